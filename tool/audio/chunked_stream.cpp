/*
 * Lets callers use blocks of varying length while the source or sink behind works in pieces.
 * Reading refills the piece once it is used up; writing passes it on when full, so a partial last
 * piece waits for flush().
 */
#include "tool/audio/chunked_stream.h"

#include <algorithm>

namespace varnix {

std::int64_t chunkFrames(int channels) {
    const std::int64_t frameBytes =
        static_cast<std::int64_t>(sizeof(double)) * std::max(channels, 1);
    // Six channels take 48 bytes a frame, so 1048576 / 48 gives 21845 frames; the floor of 1
    // covers a frame larger than the budget.
    return std::max<std::int64_t>(kChunkBytes / frameBytes, 1);
}

ChunkedSource::ChunkedSource(AudioSource& source, std::int64_t chunkFrames)
    : source_(source),
      chunkFrames_(chunkFrames),
      piece_(static_cast<std::size_t>(chunkFrames * source.channels())) {}

std::int64_t ChunkedSource::read(double* interleaved, std::int64_t frames) {
    const auto channels = static_cast<std::int64_t>(source_.channels());
    std::int64_t given = 0;
    while (given < frames) {
        if (position_ == filled_) {
            if (ended_) break;
            filled_ = source_.read(piece_.data(), chunkFrames_);
            position_ = 0;
            // A short piece is served like a full one; only 0 ends the stream, and ended_ then
            // stops further calls to the source.
            if (filled_ == 0) {
                ended_ = true;
                break;
            }
        }
        const std::int64_t count = std::min(frames - given, filled_ - position_);
        std::copy_n(piece_.data() + position_ * channels, count * channels,
                    interleaved + given * channels);
        position_ += count;
        given += count;
    }
    return given;
}

ChunkedSink::ChunkedSink(AudioSink& sink, int channels, std::int64_t chunkFrames)
    : sink_(sink),
      channels_(static_cast<std::size_t>(channels)),
      chunkFrames_(chunkFrames),
      piece_(static_cast<std::size_t>(chunkFrames) * channels_) {}

void ChunkedSink::write(const double* interleaved, std::int64_t frames) {
    while (frames > 0) {
        // With pieces of 4 frames and 3 held, a write of 6 copies 1, then 4, flushing after each,
        // and leaves 1 held.
        const std::int64_t count = std::min(frames, chunkFrames_ - held_);
        std::copy_n(interleaved, static_cast<std::size_t>(count) * channels_,
                    piece_.data() + static_cast<std::size_t>(held_) * channels_);
        held_ += count;
        frames -= count;
        interleaved += static_cast<std::size_t>(count) * channels_;
        if (held_ == chunkFrames_) flush();
    }
}

void ChunkedSink::flush() {
    if (held_ == 0) return;
    sink_.write(piece_.data(), held_);
    held_ = 0;
}

}  // namespace varnix
