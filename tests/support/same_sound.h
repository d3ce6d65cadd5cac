// Holding one format's output to the VST 2.4 build's, sample for sample: the test signal, the
// stretches of it with one set of band values, the runs a host cuts them into, the two outputs and
// the first place where they differ. Shared by the typed same-sound suite and the suites of one
// format's own ways.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "tests/support/format_adaptor.h"
#include "tests/support/sample_bits.h"
#include "tests/support/stereo_block.h"
#include "tests/support/vst2_format.h"

namespace varnix::test {

// Noise with a stretch of silence and one of values below the denormal guard's threshold, so the
// generators' guard values reach the output too.
template <typename T = float>
Stereo<T> testSignal(std::size_t frames, unsigned seed) {
    Stereo<T> s(frames);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t part = 8 * i / frames;
        s.left[i] = part == 3 ? T(0) : part == 5 ? T(1e-25f) : noise(rng);
        s.right[i] = part == 3 ? T(0) : noise(rng);
    }
    return s;
}

// A stretch of the signal during which the host's band values stay the same.
struct Segment {
    std::size_t frames;
    Bands bands;
};

// `count` stretches of random values in 0 ... 1, the second all at 0 and the third all at 1.
inline std::vector<Segment> randomSegments(std::size_t frames, std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<Segment> segments;
    for (std::size_t k = 0; k < count; ++k) {
        Bands bands;
        for (float& b : bands) b = value(rng);
        if (k == 1) bands = uniformBands(0.0f);
        if (k == 2) bands = uniformBands(1.0f);
        const std::size_t n =
            k + 1 == count ? frames - (count - 1) * (frames / count) : frames / count;
        segments.push_back({n, bands});
    }
    return segments;
}

// Lengths of the runs a host makes: any, including none, up to maxBlock.
class Splitter {
public:
    Splitter(unsigned seed, std::size_t maxBlock) : rng_(seed), maxBlock_(maxBlock) {}
    std::size_t next(std::size_t left) {
        if (std::uniform_int_distribution<int>(0, 9)(rng_) == 0) return 0;
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, maxBlock_)(rng_);
        return std::min(n, left);
    }

private:
    std::mt19937 rng_;
    std::size_t maxBlock_;
};

// The VST 2.4 build, one call per segment into separate buffers: what every format must sound as.
template <typename T>
Stereo<T> referenceOutput(const Stereo<T>& in, const std::vector<Segment>& segments, double rate,
                          unsigned seed) {
    Vst2Format::Instance effect(rate, seed);
    Stereo<T> out(in.frames());
    std::size_t at = 0;
    for (const Segment& segment : segments) {
        setBands(effect, segment.bands);
        Stereo<T> block = in.part(at, segment.frames);
        processBlock(effect, block, Buffers::separate);
        out.place(block, at);
        at += segment.frames;
    }
    return out;
}

// A format's instance: every segment cut into runs by the splitter, each run with buffers of its
// own length, as a host hands them out.
template <typename Format, typename T>
Stereo<T> formatOutput(const Stereo<T>& in, const std::vector<Segment>& segments, double rate,
                       unsigned seed, Splitter& splitter, Buffers buffers) {
    typename Format::Instance effect(rate, seed);
    Stereo<T> out(in.frames());
    std::size_t at = 0;
    for (const Segment& segment : segments) {
        setBands(effect, segment.bands);
        for (std::size_t done = 0; done < segment.frames;) {
            const std::size_t n = splitter.next(segment.frames - done);
            Stereo<T> block = in.part(at, n);
            processBlock(effect, block, buffers);
            out.place(block, at);
            at += n;
            done += n;
        }
    }
    return out;
}

// Empty when the two are the same bits (the suites' one rule), else where they first differ.
template <typename T>
std::string firstDifference(const Stereo<T>& expected, const Stereo<T>& actual) {
    if (expected.frames() != actual.frames()) return "lengths differ";
    for (std::size_t i = 0; i < expected.frames(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const T e = c ? expected.right[i] : expected.left[i];
            const T a = c ? actual.right[i] : actual.left[i];
            if (!sameBits(e, a))
                return (c ? "right" : "left") + std::string(" sample ") + std::to_string(i) +
                       ": expected " + std::to_string(e) + ", got " + std::to_string(a);
        }
    }
    return "";
}

}  // namespace varnix::test
