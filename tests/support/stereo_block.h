// Two channels of one precision, and one block of them through any format's adaptor with the
// buffers arranged as a host may arrange them. Shared by the suites that run every format.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace varnix::test {

template <typename T>
struct Stereo {
    std::vector<T> left, right;

    explicit Stereo(std::size_t frames = 0, T value = T(0))
        : left(frames, value), right(frames, value) {}
    std::size_t frames() const { return left.size(); }
    bool finite() const {
        for (std::size_t i = 0; i < frames(); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
        return true;
    }
    // Frames [at, at + n) of both channels, in arrays of their own.
    Stereo part(std::size_t at, std::size_t n) const {
        Stereo s;
        s.left.assign(left.begin() + at, left.begin() + at + n);
        s.right.assign(right.begin() + at, right.begin() + at + n);
        return s;
    }
    void place(const Stereo& s, std::size_t at) {
        std::copy(s.left.begin(), s.left.end(), left.begin() + at);
        std::copy(s.right.begin(), s.right.end(), right.begin() + at);
    }
};

// Uniform noise in -scale ... scale on both channels.
template <typename T>
Stereo<T> noiseBlock(std::size_t frames, std::mt19937& rng, double scale = 1.0) {
    std::uniform_real_distribution<double> dist(-scale, scale);
    Stereo<T> block(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        block.left[i] = static_cast<T>(dist(rng));
        block.right[i] = static_cast<T>(dist(rng));
    }
    return block;
}

// How the host hands its buffers to the call.
enum class Buffers {
    separate,   // four arrays
    inPlace,    // each output on its own channel's input
    crosswise,  // left out on the right input's array and the other way round
};
inline const char* nameOf(Buffers buffers) {
    return buffers == Buffers::separate  ? "separate buffers"
           : buffers == Buffers::inPlace ? "in place"
                                         : "crosswise";
}

// One processing call over `block`, which holds the output afterwards. `spare` has the block's
// length and takes the output of separate buffers, filled beforehand with a value the output
// cannot have by chance; nothing here allocates, so that the call can be watched alone.
template <typename Instance, typename T>
void processBlock(Instance& effect, Stereo<T>& block, Stereo<T>& spare, Buffers buffers) {
    const auto frames = static_cast<std::uint32_t>(block.frames());
    T* const left = block.left.data();
    T* const right = block.right.data();
    switch (buffers) {
        case Buffers::separate:
            std::fill(spare.left.begin(), spare.left.end(), T(-7));
            std::fill(spare.right.begin(), spare.right.end(), T(-7));
            effect.process(left, right, spare.left.data(), spare.right.data(), frames);
            block.left.swap(spare.left);
            block.right.swap(spare.right);
            break;
        case Buffers::inPlace: effect.process(left, right, left, right, frames); break;
        case Buffers::crosswise:
            effect.process(left, right, right, left, frames);
            block.left.swap(block.right);
            break;
    }
}

template <typename Instance, typename T>
void processBlock(Instance& effect, Stereo<T>& block, Buffers buffers) {
    Stereo<T> spare(block.frames());
    processBlock(effect, block, spare, buffers);
}

}  // namespace varnix::test
