#include "tool/render/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varnix {
namespace {
constexpr int kBarWidth = 40;
}

int ProgressBar::reportDescriptor_ = -1;

void ProgressBar::reportTo(int descriptor) { reportDescriptor_ = descriptor; }

std::string clockText(double seconds) {
    const auto whole = static_cast<long long>(std::max(0.0, std::round(seconds)));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

ProgressBar::ProgressBar(std::int64_t total, double sampleRate, bool wanted)
    : total_(total),
      sampleRate_(sampleRate),
      enabled_(wanted && total > 0 && (reportDescriptor_ >= 0 || isatty(STDERR_FILENO) != 0)) {}

ProgressBar::~ProgressBar() { clearLine(); }

void ProgressBar::clearLine() {
    // Wipe the bar so the next message starts on a clean line.
    if (enabled_ && reportDescriptor_ < 0 && shownPercent_ >= 0)
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(shownWidth_), "");
    shownPercent_ = -1;
}

void ProgressBar::update(std::int64_t done) {
    if (!enabled_) return;
    const int percent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total_));
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    if (reportDescriptor_ >= 0) {
        const std::string line = std::to_string(done) + "\n";
        if (write(reportDescriptor_, line.data(), line.size()) < 0) {
            // The batch has gone; the render itself goes on, and the signal that ended the
            // batch reaches this process too.
        }
        return;
    }
    const int filled = percent * kBarWidth / 100;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    std::string timing = clockText(elapsed) + " elapsed";
    if (done > 0 && elapsed > 0.0) {
        const double left =
            elapsed * static_cast<double>(total_ - done) / static_cast<double>(done);
        const double speed = static_cast<double>(done) / sampleRate_ / elapsed;
        char text[64];
        std::snprintf(text, sizeof text, ", %s left, %.1fx real time", clockText(left).c_str(),
                      speed);
        timing += text;
    }
    char line[160];
    const int width =
        std::snprintf(line, sizeof line, "\r[%s] %3d%%  %s", bar.c_str(), percent, timing.c_str());
    // Pad over what a longer previous line left behind.
    const std::size_t length = static_cast<std::size_t>(std::max(0, width)) - 1;
    std::fprintf(stderr, "%s%*s", line,
                 static_cast<int>(shownWidth_ > length ? shownWidth_ - length : 0), "");
    shownWidth_ = std::max(shownWidth_, length);
    std::fflush(stderr);
}

}  // namespace varnix
