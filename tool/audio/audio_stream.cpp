/*
 * Serves interleaved samples from one vector and gathers them into another; the source's read
 * position only moves forward, so its signal is given once.
 */
#include "tool/audio/audio_stream.h"

#include <algorithm>

namespace varnix {

MemorySource::MemorySource(std::vector<double> interleaved, int channels, double sampleRate)
    : samples_(std::move(interleaved)), channels_(channels), sampleRate_(sampleRate) {}

std::int64_t MemorySource::frames() const {
    return static_cast<std::int64_t>(samples_.size() / static_cast<std::size_t>(channels_));
}

std::int64_t MemorySource::read(double* interleaved, std::int64_t frames) {
    const std::size_t wanted =
        static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
    // position_ counts samples, not frames, and never passes the end, so the subtraction cannot
    // wrap; once everything is given, count and the answer are 0.
    const std::size_t count = std::min(wanted, samples_.size() - position_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), count, interleaved);
    position_ += count;
    return static_cast<std::int64_t>(count / static_cast<std::size_t>(channels_));
}

void MemorySink::write(const double* interleaved, std::int64_t frames) {
    samples_.insert(samples_.end(), interleaved,
                    interleaved + frames * static_cast<std::int64_t>(channels_));
}

}  // namespace varnix
