// A one-line progress bar on stderr, drawn only when stderr is a terminal and the job is long
// enough to be worth watching, so logs and pipes stay clean.
#pragma once

#include <cstdint>

namespace varnix {

class ProgressBar {
public:
    ProgressBar(std::int64_t total, bool wanted);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::int64_t done);

private:
    std::int64_t total_;
    bool enabled_;
    int shownPercent_ = -1;
};

}  // namespace varnix
