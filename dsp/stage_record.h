// The memory and coefficients of one of the five filter stages, addressed by slot as the effect
// object lays them out. Each of the nine passes owns four pole-memory slots per stage, so that
// every pass filters with its own history.
#pragma once

#include <array>
#include <cstddef>

namespace varnix::dsp {

inline constexpr int kNumStages = 5;
inline constexpr int kNumPasses = 9;
inline constexpr int kNumBands = 6;  // High, HMid, Mid, LMid, Bass, Sub

struct StageRecord {
    static constexpr std::size_t kNumSlots = 44;
    // Pole memory of pass j, channel c (0 left, 1 right): previous output and previous slew.
    static constexpr std::size_t previousOutput(int pass, int channel) {
        return static_cast<std::size_t>(4 * pass + 2 * channel);
    }
    static constexpr std::size_t previousSlew(int pass, int channel) {
        return previousOutput(pass, channel) + 1;
    }
    static constexpr std::size_t kWorkLeft = 37;
    static constexpr std::size_t kWorkRight = 38;
    static constexpr std::size_t kSlewScratch = 41;
    static constexpr std::size_t kFrequency = 42;
    static constexpr std::size_t kLevel = 43;  // gain of the band this stage holds after a pass

    std::array<double, kNumSlots> slot{};
};

}  // namespace varnix::dsp
