// One 32-bit xorshift generator per channel feeds both the denormal guard and the float dither.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace varnix::dsp {

struct DitherGenerator {
    std::uint32_t state = 1;

    // Seeds from the C library's rand sequence, which the host owns: the effect never calls srand.
    // The seed is rand's value times 2^32 - 1 modulo 2^32, that is 2^32 minus the value, high in
    // the generator's range; a draw that lands below kMinimumSeed (rand returned 0) is redrawn, so
    // that the generator starts well away from zero.
    void seedFromRand() noexcept {
        state = 0;
        while (state < kMinimumSeed) state = static_cast<std::uint32_t>(std::rand()) * 4294967295u;
    }

    // Marsaglia's xorshift with shifts 13, 17, 5.
    void step() noexcept {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
    }

    static constexpr std::uint32_t kMinimumSeed = 16386;
};

}  // namespace varnix::dsp
