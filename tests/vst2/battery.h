// Helpers of the validation battery: the contract assertion, block processing with either precision
// and buffer arrangement, and test signals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/contract_check.h"
#include "tests/support/sample_bits.h"
#include "tests/support/test_host.h"

namespace varnix::validation {

// The shared test support (the host, the expected state, the contract check, the bit rule) is
// this battery's vocabulary.
using namespace varnix::test;

// Sanitizer, Debug and emulated cross builds run the long signal runs shortened, so that the
// whole battery stays within a couple of minutes there; the native Release build runs them in
// full.
#ifdef VARNIX_SHORT_RUNS
inline constexpr bool kShortRuns = true;
#else
inline constexpr bool kShortRuns = false;
#endif

inline ::testing::AssertionResult keepsContract(const Instance& effect,
                                                const ExpectedState& expected) {
    const auto differences = contractDifferences(effect.record(), expected);
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << semicolonSeparated(differences);
}

// Two channels of one precision, processed in place or into separate output buffers.
template <typename T>
struct StereoBlock {
    std::vector<T> left, right;

    explicit StereoBlock(std::size_t frames = 0, T value = T(0))
        : left(frames, value), right(frames, value) {}

    std::size_t frames() const { return left.size(); }
    void process(const Instance& effect, bool inPlace) {
        if (inPlace) {
            effect.process(left, right);
        } else {
            std::vector<T> outL(left.size(), T(-7)), outR(right.size(), T(-7));
            effect.processInto(left, right, outL, outR);
            left.swap(outL);
            right.swap(outR);
        }
    }
    bool finite() const {
        for (std::size_t i = 0; i < frames(); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
        return true;
    }
};

template <typename T>
StereoBlock<T> noiseBlock(std::size_t frames, std::mt19937& rng, double scale = 1.0) {
    std::uniform_real_distribution<double> dist(-scale, scale);
    StereoBlock<T> block(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        block.left[i] = static_cast<T>(dist(rng));
        block.right[i] = static_cast<T>(dist(rng));
    }
    return block;
}

// Feeds one random block to every instance, the i-th in place when bit i of inPlaceMask is set,
// and answers whether all of them gave the first one's output bits.
template <typename T>
bool sameOutputFromAll(std::initializer_list<const Instance*> effects, std::size_t frames,
                       std::mt19937& rng, unsigned inPlaceMask) {
    const StereoBlock<T> input = noiseBlock<T>(frames, rng);
    std::vector<StereoBlock<T>> outputs;
    for (const Instance* effect : effects) {
        outputs.push_back(input);
        outputs.back().process(*effect, (inPlaceMask >> (outputs.size() - 1)) & 1u);
    }
    for (const auto& output : outputs)
        if (!sameBits(output.left, outputs[0].left) || !sameBits(output.right, outputs[0].right))
            return false;
    return true;
}

inline bool sameOutputFromAll(std::initializer_list<const Instance*> effects, std::size_t frames,
                              std::mt19937& rng, unsigned inPlaceMask, bool useDouble) {
    return useDouble ? sameOutputFromAll<double>(effects, frames, rng, inPlaceMask)
                     : sameOutputFromAll<float>(effects, frames, rng, inPlaceMask);
}

}  // namespace varnix::validation
