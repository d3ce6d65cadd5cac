// Reading and writing in pieces: the blocks handed out and taken in keep their lengths and samples,
// while the source and the sink underneath see one call per piece.
#include "tool/audio/chunked_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace varnix {
namespace {

// Frame f, channel c holds f * 10 + c; given in reads of at most `most` frames, counted.
class CountingSource : public AudioSource {
public:
    CountingSource(std::int64_t frames, int channels, std::int64_t most)
        : frames_(frames), channels_(channels), most_(most) {}
    int channels() const override { return channels_; }
    double sampleRate() const override { return 48000.0; }
    std::int64_t frames() const override { return frames_; }
    std::int64_t read(double* interleaved, std::int64_t frames) override {
        ++reads;
        const std::int64_t count = std::min({frames, most_, frames_ - position_});
        for (std::int64_t f = 0; f < count; ++f)
            for (int c = 0; c < channels_; ++c)
                interleaved[f * channels_ + c] = static_cast<double>((position_ + f) * 10 + c);
        position_ += count;
        return count;
    }
    int reads = 0;

private:
    std::int64_t frames_;
    int channels_;
    std::int64_t most_;
    std::int64_t position_ = 0;
};

class CountingSink : public AudioSink {
public:
    void write(const double* interleaved, std::int64_t frames) override {
        lengths.push_back(frames);
        samples.insert(samples.end(), interleaved, interleaved + frames * channels);
    }
    int channels = 1;
    std::vector<std::int64_t> lengths;
    std::vector<double> samples;
};

TEST(ChunkedStream, BlocksKeepTheirLengthsWhileTheFilesSeeOneCallPerPiece) {
    constexpr std::int64_t kPiece = 64;
    const struct {
        std::int64_t block, frames, sourceMost;
        int channels;
    } cases[] = {
        {1, 1000, 1000, 2},    // the smallest block
        {7, 1000, 1000, 1},    // a block that does not divide the piece
        {64, 640, 640, 2},     // blocks and pieces that end together
        {100, 1000, 1000, 3},  // a block longer than a piece
        {5, 1000, 9, 2},       // a source that gives less than a piece per read
        {1, 0, 0, 2},          // nothing at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("block " + std::to_string(c.block) + ", " + std::to_string(c.frames) +
                     " frames, reads of at most " + std::to_string(c.sourceMost));
        CountingSource source(c.frames, c.channels, c.sourceMost);
        CountingSink sink;
        sink.channels = c.channels;
        ChunkedSource input(source, kPiece);
        ChunkedSink output(sink, c.channels, kPiece);
        std::vector<double> block(static_cast<std::size_t>(c.block * c.channels));
        std::int64_t done = 0;
        while (const std::int64_t got = input.read(block.data(), c.block)) {
            ASSERT_EQ(got, std::min(c.block, c.frames - done)) << "at frame " << done;
            output.write(block.data(), got);
            done += got;
        }
        output.flush();
        ASSERT_EQ(done, c.frames);

        std::vector<double> expected;
        for (std::int64_t f = 0; f < c.frames; ++f)
            for (int ch = 0; ch < c.channels; ++ch)
                expected.push_back(static_cast<double>(f * 10 + ch));
        EXPECT_EQ(sink.samples, expected);
        const std::int64_t pieces = (c.frames + kPiece - 1) / kPiece;
        EXPECT_EQ(static_cast<std::int64_t>(sink.lengths.size()), pieces);
        for (std::size_t i = 0; i + 1 < sink.lengths.size(); ++i)
            EXPECT_EQ(sink.lengths[i], kPiece) << "write " << i;
        // One read per piece the source gives, and the one that finds its end.
        const std::int64_t sourcePieces =
            c.frames == 0
                ? 0
                : (c.frames + std::min(kPiece, c.sourceMost) - 1) / std::min(kPiece, c.sourceMost);
        EXPECT_EQ(source.reads, sourcePieces + 1);
    }
}

TEST(ChunkedStream, APieceHoldsAFixedNumberOfBytes) {
    EXPECT_EQ(chunkFrames(2), 65536);
    EXPECT_EQ(chunkFrames(1), 131072);
    EXPECT_GE(chunkFrames(1 << 20), 1) << "at least a frame, however many channels";
}

}  // namespace
}  // namespace varnix
