// Audio read and written in large pieces whatever length the caller asks for. The renderer calls a
// plug-in in blocks of --block frames, down to one, and a sound file read or written a block at a
// time would cost a system call or more per block; between the two these hold one piece each.
#pragma once

#include <cstdint>
#include <vector>

#include "tool/audio/audio_stream.h"

namespace varnix {

// Bytes of samples in one piece: a fixed budget, so that a file of many channels takes no more
// memory than a stereo one, which gets 65536 frames.
constexpr std::int64_t kChunkBytes = std::int64_t{1} << 20;

// The frames of one piece of `channels`-channel audio.
std::int64_t chunkFrames(int channels);

class ChunkedSource : public AudioSource {
public:
    ChunkedSource(AudioSource& source, std::int64_t chunkFrames);
    int channels() const override { return source_.channels(); }
    double sampleRate() const override { return source_.sampleRate(); }
    std::int64_t frames() const override { return source_.frames(); }
    // Gives all `frames` unless the source ends first, asking it for one whole piece at a time.
    std::int64_t read(double* interleaved, std::int64_t frames) override;

private:
    AudioSource& source_;
    std::int64_t chunkFrames_;
    std::vector<double> piece_;
    std::int64_t filled_ = 0;    // frames in the piece
    std::int64_t position_ = 0;  // of them, those already given
    bool ended_ = false;
};

class ChunkedSink : public AudioSink {
public:
    ChunkedSink(AudioSink& sink, int channels, std::int64_t chunkFrames);
    // Passes the frames on a whole piece at a time.
    void write(const double* interleaved, std::int64_t frames) override;
    // Passes on the frames still held; call after the last write, before the sink is finished.
    void flush();

private:
    AudioSink& sink_;
    std::size_t channels_;
    std::int64_t chunkFrames_;
    std::vector<double> piece_;
    std::int64_t held_ = 0;
};

}  // namespace varnix
