// Helpers of the validation battery: the contract assertion, blocks processed by the test host in
// either precision and buffer arrangement, and the comparison of several instances' outputs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/contract_check.h"
#include "tests/support/sample_bits.h"
#include "tests/support/stereo_block.h"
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

// Two channels of one precision (stereo_block.h), processed by the test host's instance in place
// or into separate output buffers. A noise block (noiseBlock) converts to one.
template <typename T>
struct StereoBlock : Stereo<T> {
    explicit StereoBlock(std::size_t frames = 0, T value = T(0)) : Stereo<T>(frames, value) {}
    StereoBlock(Stereo<T> block) : Stereo<T>(std::move(block)) {}

    void process(const Instance& effect, bool inPlace) {
        if (inPlace) {
            effect.process(this->left, this->right);
        } else {
            std::vector<T> outL(this->frames(), T(-7)), outR(this->frames(), T(-7));
            effect.processInto(this->left, this->right, outL, outR);
            this->left.swap(outL);
            this->right.swap(outR);
        }
    }
};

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
