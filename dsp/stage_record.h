// The memory and coefficients of one of the five filter stages, addressed by slot as the effect
// object lays them out. Each of the nine passes owns four pole-memory slots per stage, so that
// every pass filters with its own history.
#pragma once

#include <array>
#include <cstddef>

#include "signal_path_constants.h"

namespace varnix::dsp {

// 44 slots: 0 to 35 pole memory, 37, 38 and 41 scratch of the pass being computed, 42 and 43 the
// coefficients. Slots 36, 39 and 40 belong to the record's layout but hold nothing: they keep the
// other slots at the positions the effect object has always had, and nothing reads or writes
// them after construction.
struct StageRecord {
    static constexpr std::size_t kNumSlots = 44;
    // Pole memory of pass j, channel c (0 left, 1 right): previous output and previous slew.
    static constexpr std::size_t previousOutput(int pass, int channel) {
        return static_cast<std::size_t>(4 * pass + 2 * channel);
    }
    static constexpr std::size_t previousSlew(int pass, int channel) {
        return previousOutput(pass, channel) + 1;
    }
    // The channels' values between the pole steps of a pass, and the slew a step just computed.
    static constexpr std::size_t kWorkLeft = 37;
    static constexpr std::size_t kWorkRight = 38;
    static constexpr std::size_t kSlewScratch = 41;
    static constexpr std::size_t kFrequency = 42;
    static constexpr std::size_t kLevel = 43;  // gain of the band this stage holds after a pass

    std::array<double, kNumSlots> slot{};
};

static_assert(StageRecord::previousOutput(kNumPasses, 0) == 36);

}  // namespace varnix::dsp
