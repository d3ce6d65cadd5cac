// The CLAP build in the shape of format_adaptor.h: an instance of the built Varnix.clap through
// clap_entry and its factory (clap_host.h), activated and processing, in both precisions (data32,
// data64). A band value the suite sets goes to the instance as a CLAP_EVENT_PARAM_VALUE at time 0
// of the next process call, as a host sends automation; a new rate or block length is a deactivate
// and an activate with that rate or that length as the least and the most frames, as a CLAP host
// changes either. Every call must answer CLAP_PROCESS_CONTINUE, push no event and clear the
// output's constant_mask.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/clap_host.h"
#include "tests/support/format_adaptor.h"
#include "tests/support/sample_bits.h"

namespace varnix::test {

struct ClapFormat {
    static constexpr const char* kName = "Clap";
    static constexpr bool kHasDouble = true;

    class Instance {
    public:
        Instance(double rate, unsigned seed) : effect_(seed), rate_(rate) {
            effect_.start(rate);
            if (!effect_.processing()) ADD_FAILURE() << "the instance did not start at " << rate;
        }

        void setRate(double rate) { restart(rate, minFrames_, maxFrames_); }
        void setBlockLength(std::uint32_t frames) {
            if (frames > 0) restart(rate_, frames, frames);
        }
        void setParameter(int index, float value) {
            events_.paramValue(0, static_cast<clap_id>(index), static_cast<double>(value));
        }
        template <typename T>
        void process(const T* inL, const T* inR, T* outL, T* outR, std::uint32_t frames) {
            ClapBlock<T> block(inL, inR, outL, outR, frames, events_.list(), outEvents_.list());
            const clap_process_status status = effect_->process(effect_.plugin(), &block.call);
            events_.clear();
            if (status != CLAP_PROCESS_CONTINUE || outEvents_.pushed != 0 ||
                (frames > 0 && block.output.constant_mask != 0))
                ADD_FAILURE() << "process of " << frames << " frames answered " << status
                              << ", pushed " << outEvents_.pushed << " events, left the mask "
                              << block.output.constant_mask;
        }
        // The values get_value reports and the state save writes, against a host that set these
        // band values and nothing else: 28 bytes, the six values as little-endian floats and the
        // bypass switch off.
        std::string stateDifferences(const Bands& set) const {
            std::string differences;
            for (int i = 0; i <= kParameterCount; ++i) {
                const double expected = i < kParameterCount
                                            ? static_cast<double>(set[static_cast<std::size_t>(i)])
                                            : 0.0;
                const std::optional<double> value = effect_.value(static_cast<clap_id>(i));
                if (!value || !sameBits(*value, expected))
                    differences += "value of id " + std::to_string(i) + "; ";
            }
            const auto saved = effect_.save();
            if (!saved || saved->size() != kChunkBytes + 4) return differences + "saved state; ";
            for (int i = 0; i < kParameterCount; ++i)
                if (!sameBits(loadLittleEndianFloat(saved->data() + 4 * i),
                              set[static_cast<std::size_t>(i)]))
                    differences += "saved value " + std::to_string(i) + "; ";
            for (std::size_t b = kChunkBytes; b < saved->size(); ++b)
                if ((*saved)[b] != 0) differences += "saved bypass; ";
            return differences;
        }

    private:
        void restart(double rate, std::uint32_t minFrames, std::uint32_t maxFrames) {
            effect_.deactivate();
            rate_ = rate;
            minFrames_ = minFrames;
            maxFrames_ = maxFrames;
            if (!effect_.activate(rate, minFrames, maxFrames) || !effect_.startProcessing())
                ADD_FAILURE() << "the instance did not start again at " << rate;
        }

        ClapInstance effect_;
        double rate_;
        std::uint32_t minFrames_ = 1;
        std::uint32_t maxFrames_ = ClapInstance::kMaxFrames;
        ClapEvents events_;
        ClapOutputEvents outEvents_;
    };
};
static_assert(FormatAdaptor<ClapFormat>);

}  // namespace varnix::test
