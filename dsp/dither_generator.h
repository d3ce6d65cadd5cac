// One 32-bit xorshift generator per channel feeds both the denormal guard and the float dither.
#pragma once

#include <cstdint>

namespace varnix::dsp {

struct DitherGenerator {
    std::uint32_t state = 1;

    // Marsaglia's xorshift with shifts 13, 17, 5. A state of 0 stays 0: the boundaries draw seeds
    // well away from it (effect/generator_seeds.h).
    void step() noexcept {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
    }
};

// The two channels' generator states an instance starts from, chosen by whoever makes it.
struct GeneratorSeeds {
    std::uint32_t left;
    std::uint32_t right;
};

}  // namespace varnix::dsp
