// The LV2 build in the shape of format_adaptor.h: an instance of the bundle through lilv
// (lv2_host.h), float only, its rate fixed at instantiation. A block connects the four audio ports
// and runs, as a host does for each cycle.
#pragma once

#include <cstdint>
#include <type_traits>

#include "tests/support/format_adaptor.h"
#include "tests/support/lv2_host.h"

namespace varnix::test {

struct Lv2Format {
    static constexpr const char* kName = "Lv2";
    static constexpr bool kHasDouble = false;

    class Instance {
    public:
        Instance(double rate, unsigned seed) : effect_(rate, seed) {}

        void setParameter(int index, float value) {
            effect_.bands[static_cast<std::size_t>(index)] = value;
        }
        template <typename T>
        void process(const T* inL, const T* inR, T* outL, T* outR, std::uint32_t frames) {
            static_assert(std::is_same_v<T, float>, "LV2 audio ports carry float");
            effect_.connectAudio(inL, inR, outL, outR);
            effect_.run(frames);
        }

    private:
        Lv2Instance effect_;
    };
};
static_assert(FormatAdaptor<Lv2Format>);

}  // namespace varnix::test
