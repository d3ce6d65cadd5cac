// The shape every plug-in format's test adaptor has, so that one suite runs over every format this
// build has: a new format joins the suites by adding an adaptor beside vst2_format.h and
// lv2_format.h and its name to the suites' list, not by copying a suite.
//
//   struct SomeFormat {
//       static constexpr const char* kName;   // a C identifier: it names the typed tests
//       static constexpr bool kHasDouble;     // whether it processes double as well as float
//       class Instance {                      // one, through the built file's entry
//           Instance(double rate, unsigned seed);  // seeds rand right before creating it
//           void setParameter(int index, float value);  // band 0 ... 5, normalised
//           template <typename T>                       // float, or double where kHasDouble
//           void process(const T* inL, const T* inR, T* outL, T* outR, std::uint32_t frames);
//           // Where the format has the call, and only there:
//           void setRate(double rate);                  // a new rate for a living instance
//           void setBlockLength(std::uint32_t frames);  // the length of the blocks to come
//           std::string stateDifferences(const Bands& set) const;  // its answers against `set`
//       };
//   };
//
// The output buffers may be the inputs, crosswise or not, as a host may hand them. The optional
// calls are found by the suites themselves (kCanChangeRate and its neighbours below).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <string>

#include "tests/support/expected_state.h"

namespace varnix::test {

// One normalised value per band, in band order.
using Bands = std::array<float, kParameterCount>;

inline Bands uniformBands(float value) {
    Bands b;
    b.fill(value);
    return b;
}

template <typename Format>
concept FormatAdaptor = requires(typename Format::Instance& effect, const float* in, float* out) {
    { Format::kName } -> std::convertible_to<const char*>;
    { Format::kHasDouble } -> std::convertible_to<bool>;
    typename Format::Instance;
    requires std::constructible_from<typename Format::Instance, double, unsigned>;
    effect.setParameter(0, 0.5f);
    effect.process(in, in, out, out, std::uint32_t{0});
};

// The calls a format may lack.
template <typename Instance>
inline constexpr bool kCanChangeRate = requires(Instance& effect) {
    effect.setRate(44100.0);
};
template <typename Instance>
inline constexpr bool kTakesBlockLength = requires(Instance& effect) {
    effect.setBlockLength(std::uint32_t{64});
};
template <typename Instance>
inline constexpr bool kAnswersState = requires(const Instance& effect, const Bands& set) {
    { effect.stateDifferences(set) } -> std::convertible_to<std::string>;
};

// Every value of the bands at once.
template <typename Instance>
void setAllBands(Instance& effect, float value) {
    for (int i = 0; i < kParameterCount; ++i) effect.setParameter(i, value);
}
template <typename Instance>
void setBands(Instance& effect, const Bands& bands) {
    for (int i = 0; i < kParameterCount; ++i)
        effect.setParameter(i, bands[static_cast<std::size_t>(i)]);
}

// Runs f.template operator()<T>() for every sample type the format processes.
template <typename Format, typename F>
void forEachPrecision(F&& f) {
    f.template operator()<float>();
    if constexpr (Format::kHasDouble) f.template operator()<double>();
}

template <typename T>
inline constexpr const char* kPrecisionName = sizeof(T) == sizeof(double) ? "double" : "float";

// Names the typed tests after the formats: "SameSound/Vst2.…".
struct FormatNames {
    template <typename Format>
    static std::string GetName(int) {
        return Format::kName;
    }
};

}  // namespace varnix::test
