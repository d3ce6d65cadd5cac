// The host's model of the state it has written into one instance: what every answer a host can read
// back must agree with, once parameter writes, restored chunks and program names are counted.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "abi/vst2.h"
#include "tests/support/sample_bits.h"

namespace varnix::test {

inline constexpr int kParameterCount = 6;
// Every band's value in a new instance: unity gain.
inline constexpr float kParameterDefault = 0.5f;
inline constexpr std::size_t kChunkBytes = 4 * kParameterCount;

struct ExpectedState {
    std::string programName = "Default";
    std::array<float, kParameterCount> parameters{kParameterDefault, kParameterDefault,
                                                  kParameterDefault, kParameterDefault,
                                                  kParameterDefault, kParameterDefault};

    void setParameter(vst::int32 index, float value) {
        if (index >= 0 && index < kParameterCount)
            parameters[static_cast<std::size_t>(index)] = value;
    }
    // A restore takes the first 24 bytes, clamped to 0 ... 1 with NaN kept; a missing or short
    // block changes nothing.
    void restore(const void* data, vst::intptr size) {
        if (!data || size < static_cast<vst::intptr>(kChunkBytes)) return;
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            float value = loadLittleEndianFloat(bytes + 4 * i);
            if (value < 0.0f) value = 0.0f;
            if (value > 1.0f) value = 1.0f;
            parameters[i] = value;
        }
    }
    void rename(const char* text) { programName = std::string(text).substr(0, 24); }

    // Where "finite output for finite input" is promised.
    bool nominal() const {
        for (float value : parameters)
            if (!(value >= 0.0f && value <= 1.0f)) return false;
        return true;
    }
};

}  // namespace varnix::test
