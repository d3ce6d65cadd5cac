/*
 * Draws a fixed-width percentage bar on stderr, each redraw overwriting the last through a
 * carriage return. Whether anything is drawn is settled once, at construction.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace varnix {
namespace {
constexpr int kBarWidth = 40;
}

ProgressBar::ProgressBar(std::int64_t total, bool wanted)
    : total_(total), enabled_(wanted && total > 0 && isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() {
    // Wipe the bar so the next message starts on a clean line.
    if (enabled_ && shownPercent_ >= 0) std::fprintf(stderr, "\r%*s\r", kBarWidth + 8, "");
}

void ProgressBar::update(std::int64_t done) {
    if (!enabled_) return;
    const int percent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total_));
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    // The division rounds down: 42 percent fills 42 * 40 / 100 = 16 cells, and the last cell fills
    // only at 100.
    const int filled = percent * kBarWidth / 100;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
}

}  // namespace varnix
