#include "tool/render/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace varnix {
namespace {

constexpr std::size_t kWidestBar = 40;
constexpr std::size_t kNarrowestBar = 10;  // below this a bar says nothing the percentage does not
constexpr std::size_t kDefaultColumns = 80;

volatile std::sig_atomic_t windowResized = 0;

void noteResize(int) { windowResized = 1; }

std::size_t terminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const long value = std::strtol(columns, nullptr, 10);
        if (value > 0 && value < 10000) return static_cast<std::size_t>(value);
    }
    return kDefaultColumns;
}

}  // namespace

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

std::string progressLine(int percent, double elapsed, double left, double speed,
                         std::size_t columns) {
    char text[96];
    std::snprintf(text, sizeof text, "%3d%%  %s elapsed", percent, clockText(elapsed).c_str());
    std::string withElapsed = text;
    std::string withLeft = withElapsed;
    if (left >= 0.0) withLeft.append(", ").append(clockText(left)).append(" left");
    std::string full = withLeft;
    if (speed >= 0.0) {
        std::snprintf(text, sizeof text, ", %.1fx real time", speed);
        full.append(text);
    }
    const std::size_t room = columns > 0 ? columns - 1 : 0;
    // The fullest line that fits, dropping the bar first, then the speed, then the time left.
    if (full.size() + 3 + kNarrowestBar <= room) {
        const std::size_t width = std::min(kWidestBar, room - full.size() - 3);
        const auto filled = static_cast<std::size_t>(percent) * width / 100;
        std::string line(1, '[');
        line.append(filled, '#').append(width - filled, '.').append("] ").append(full);
        return line;
    }
    for (const std::string* line : {&full, &withLeft, &withElapsed})
        if (line->size() <= room) return *line;
    return withElapsed.substr(0, std::min<std::size_t>(room, 4));
}

ProgressBar::ProgressBar(std::int64_t total, double sampleRate, bool wanted)
    : total_(total),
      sampleRate_(sampleRate),
      enabled_(wanted && total > 0 && (reportDescriptor_ >= 0 || isatty(STDERR_FILENO) != 0)) {
    if (!enabled_ || reportDescriptor_ >= 0) return;
    columns_ = terminalColumns();
    // The handler only notes the resize; the next update reads the new width.
    struct sigaction action {};
    action.sa_handler = noteResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

ProgressBar::~ProgressBar() {
    clearLine();
    if (enabled_ && reportDescriptor_ < 0) signal(SIGWINCH, SIG_DFL);
}

void ProgressBar::clearLine() {
    // Wipe the bar so the next message starts on a clean line.
    if (enabled_ && reportDescriptor_ < 0 && shownPercent_ >= 0) std::fputs("\r\033[K", stderr);
    shownPercent_ = -1;
}

void ProgressBar::update(std::int64_t done) {
    if (!enabled_) return;
    const int percent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total_));
    const bool resized = windowResized != 0 && reportDescriptor_ < 0;
    if (percent == shownPercent_ && !resized) return;
    shownPercent_ = percent;
    if (reportDescriptor_ >= 0) {
        const std::string line = std::to_string(done) + "\n";
        if (write(reportDescriptor_, line.data(), line.size()) < 0) {
            // The batch has gone; the render itself goes on, and the signal that ended the
            // batch reaches this process too.
        }
        return;
    }
    if (resized) {
        windowResized = 0;
        columns_ = terminalColumns();
    }
    draw(done);
}

void ProgressBar::draw(std::int64_t done) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    const bool known = done > 0 && elapsed > 0.0;
    const double left =
        known ? elapsed * static_cast<double>(total_ - done) / static_cast<double>(done) : -1.0;
    const double speed = known ? static_cast<double>(done) / sampleRate_ / elapsed : -1.0;
    // Back to the line's start and clear it: what a wider line left, even one a narrowed window
    // has re-wrapped, goes.
    std::fprintf(stderr, "\r\033[K%s",
                 progressLine(shownPercent_, elapsed, left, speed, columns_).c_str());
    std::fflush(stderr);
}

}  // namespace varnix
