// Where an instance's generator seeds come from: the C library's rand sequence, which the host
// owns. The effect never calls srand, so a host that seeds rand before creating an instance gets
// the same noise and dither every time. Every format's boundary draws them with this rule when it
// creates an instance; the signal path below only takes them as values.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "dsp/dither_generator.h"

namespace varnix::effect {

// A draw that lands below this (rand returned 0) is redrawn, so that the generator starts well
// away from zero.
inline constexpr std::uint32_t kMinimumGeneratorSeed = 16386;

// rand's value times 2^32 - 1 modulo 2^32, that is 2^32 minus the value, high in the generator's
// range.
inline std::uint32_t drawGeneratorSeed() noexcept {
    std::uint32_t seed = 0;
    while (seed < kMinimumGeneratorSeed)
        seed = static_cast<std::uint32_t>(std::rand()) * 4294967295u;
    return seed;
}

// The left channel's seed first, then the right one's.
inline dsp::GeneratorSeeds drawGeneratorSeeds() noexcept {
    const std::uint32_t left = drawGeneratorSeed();
    const std::uint32_t right = drawGeneratorSeed();
    return {left, right};
}

}  // namespace varnix::effect
