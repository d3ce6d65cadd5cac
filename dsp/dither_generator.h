// One 32-bit xorshift generator per channel feeds both the denormal guard and the float dither.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace varnix::dsp {

struct DitherGenerator {
    std::uint32_t state = 1;

    // Seeds from the C library's rand sequence, which the host owns: the effect never calls srand.
    // Small states are redrawn so that the generator starts well away from zero.
    void seedFromRand() noexcept {
        state = 1;
        while (state < kMinimumSeed) {
            state = static_cast<std::uint32_t>(std::rand()) * 4294967295u;  // wraps modulo 2^32
        }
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
