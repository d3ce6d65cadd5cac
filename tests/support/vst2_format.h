// The VST 2.4 build in the shape of format_adaptor.h: the test host's instance (test_host.h),
// through VSTPluginMain and the record, in both precisions.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/contract_check.h"
#include "tests/support/format_adaptor.h"
#include "tests/support/test_host.h"

namespace varnix::test {

struct Vst2Format {
    static constexpr const char* kName = "Vst2";
    static constexpr bool kHasDouble = true;

    class Instance {
    public:
        Instance(double rate, unsigned seed) : effect_(seed) { setRate(rate); }

        void setRate(double rate) const { effect_.setSampleRate(static_cast<float>(rate)); }
        void setBlockLength(std::uint32_t frames) const {
            effect_.dispatch(vst::effSetBlockSize, 0, static_cast<vst::intptr>(frames));
        }
        void setParameter(int index, float value) const {
            effect_->setParameter(effect_.record(), index, value);
        }
        template <typename T>
        void process(const T* inL, const T* inR, T* outL, T* outR, std::uint32_t frames) const {
            T* inputs[2] = {const_cast<T*>(inL), const_cast<T*>(inR)};
            T* outputs[2] = {outL, outR};
            const auto length = static_cast<vst::int32>(frames);
            if constexpr (sizeof(T) == sizeof(double))
                effect_->processDoubleReplacing(effect_.record(), inputs, outputs, length);
            else
                effect_->processReplacing(effect_.record(), inputs, outputs, length);
        }
        // Everything the record answers (parameters, texts, the state chunk, the program)
        // against a host that set these band values and nothing else.
        std::string stateDifferences(const Bands& set) const {
            ExpectedState expected;
            expected.parameters = set;
            return semicolonSeparated(contractDifferences(effect_.record(), expected));
        }

    protected:
        // The test host's instance, for the record's calls a suite of one format adds.
        const test::Instance& host() const { return effect_; }

    private:
        test::Instance effect_;
    };
};
static_assert(FormatAdaptor<Vst2Format>);

}  // namespace varnix::test
