// A one-line progress bar on stderr, drawn only when stderr is a terminal and the job is long
// enough to be worth watching, so logs and pipes stay clean. Beside the bar: the time taken so
// far, an estimate of the time left, and the speed as a multiple of real time. The line fits the
// terminal's width (TIOCGWINSZ, else COLUMNS, else 80 columns), read again when the window is
// resized; on a narrow one the bar goes first, then the speed, then the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace varnix {

class ProgressBar {
public:
    // `total` frames of audio at `sampleRate`, the rate that makes "real time".
    ProgressBar(std::int64_t total, double sampleRate, bool wanted);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::int64_t done);
    // Wipes the bar so that a message can be printed on a clean line; the next update redraws it.
    void clearLine();

    // A worker of a batch draws no bar: it reports its frames done on this descriptor, one
    // decimal number per line, whenever its percentage changes, for the batch's own bar.
    static void reportTo(int descriptor);

private:
    using Clock = std::chrono::steady_clock;
    void draw(std::int64_t done);

    std::int64_t total_;
    double sampleRate_;
    bool enabled_;
    int shownPercent_ = -1;
    std::size_t columns_ = 0;
    Clock::time_point start_ = Clock::now();
    static int reportDescriptor_;
};

// A duration as the bar shows it: m:ss, or h:mm:ss from an hour on.
std::string clockText(double seconds);

// The progress line for `columns` columns: "[####....]  42%  0:03 elapsed, 0:04 left, 12.5x real
// time", shorter than `columns` (a line that reaches the last column wraps on some terminals).
// `left` and `speed` are left out while negative (not known yet).
std::string progressLine(int percent, double elapsed, double left, double speed,
                         std::size_t columns);

}  // namespace varnix
