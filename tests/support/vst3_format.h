// The VST 3 build in the shape of format_adaptor.h: an instance of the bundle through its factory
// (vst3_host.h), set up, active and processing in the precision of the calls it is given. A band
// value goes as Ardour sends it: to the controller with setParamNormalized and to the processor as
// a queue point at offset 0 of the next call (or a flush, when the state is read before one). A new
// rate or block length is a new setupProcessing between setActive(false) and setActive(true), the
// only time a VST 3 host may make it; so is a change of precision.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/support/format_adaptor.h"
#include "tests/support/sample_bits.h"
#include "tests/support/vst3_host.h"

namespace varnix::test {

struct Vst3Format {
    static constexpr const char* kName = "Vst3";
    static constexpr bool kHasDouble = true;

    class Instance {
    public:
        Instance(double rate, unsigned seed) : effect_(seed), rate_(rate) {
            configure(vst3host::kSample32);
        }

        void setRate(double rate) {
            rate_ = rate;
            configure(sampleSize_);
        }
        void setBlockLength(std::uint32_t frames) {
            maxBlock_ = static_cast<std::int32_t>(std::max<std::uint32_t>(frames, 1));
            configure(sampleSize_);
        }
        void setParameter(int index, float value) {
            const auto id = static_cast<vst3host::ParamID>(index);
            effect_.controller()->setParamNormalized(id, value);
            changes_.add(id, 0, value);
        }
        // In calls of at most the block length set up, as a VST 3 host makes them; the changes
        // go with the first.
        template <typename T>
        void process(const T* inL, const T* inR, T* outL, T* outR, std::uint32_t frames) {
            if (vst3host::kSampleSize<T> != sampleSize_) configure(vst3host::kSampleSize<T>);
            std::uint32_t done = 0;
            do {
                const std::uint32_t n =
                    std::min(frames - done, static_cast<std::uint32_t>(maxBlock_));
                vst3host::ProcessCall<T> call(inL + done, inR + done, outL + done, outR + done,
                                              static_cast<std::int32_t>(n),
                                              changes_.empty() ? nullptr : &changes_);
                effect_.processor()->process(call.data);
                changes_.clear();
                done += n;
            } while (done < frames);
        }
        // The controller's values and the component's saved state against a host that set these
        // band values and nothing else (bypass off).
        std::string stateDifferences(const Bands& set) {
            if (!changes_.empty()) {
                vst3host::ProcessData flush = vst3host::flushCall(sampleSize_, &changes_);
                effect_.processor()->process(flush);
                changes_.clear();
            }
            std::string differences;
            std::vector<unsigned char> expected;
            for (int i = 0; i <= kParameterCount; ++i) {
                const double want = i < kParameterCount ? set[static_cast<std::size_t>(i)] : 0.0;
                const double got = effect_.value(static_cast<vst3host::ParamID>(i));
                if (!sameBits(got, want))
                    differences += "getParamNormalized(" + std::to_string(i) + ") is " +
                                   std::to_string(got) + "; ";
                const std::uint32_t bits =
                    i < kParameterCount ? bitsOf(static_cast<float>(want)) : 0;
                for (int b = 0; b < 4; ++b)
                    expected.push_back(static_cast<unsigned char>(bits >> (8 * b)));
            }
            if (effect_.state() != expected) differences += "getState gives other bytes; ";
            return differences;
        }

    private:
        // Inactive, set up anew, active and processing again.
        void configure(std::int32_t sampleSize) {
            if (configured_) effect_.stop();
            sampleSize_ = sampleSize;
            effect_.start(rate_, sampleSize_, maxBlock_);
            configured_ = true;
        }

        vst3host::Effect effect_;
        vst3host::ParameterChanges changes_;
        double rate_;
        std::int32_t sampleSize_ = vst3host::kSample32;
        // Above any block the suites hand over, so that a call is one call unless a length is set.
        std::int32_t maxBlock_ = 1 << 16;
        bool configured_ = false;
    };
};
static_assert(FormatAdaptor<Vst3Format>);

}  // namespace varnix::test
