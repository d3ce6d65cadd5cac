// The LV2 host boundary: the descriptor a host finds through lv2_descriptor, and the instance
// behind it. This file alone sees LV2's types and ports; it hands plain numbers and arrays to the
// shared signal path, dsp::Equaliser, exactly as the VST 2.4 boundary does, so both formats give
// the same bits. The ports are described in varnix.ttl; their indices are fixed forever, since
// hosts store them in their sessions.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <new>

#include "dsp/equaliser.h"
#include "effect/generator_seeds.h"
#include "effect/host_values.h"
#include "effect/parameters.h"

namespace varnix::lv2 {
namespace {

// The plug-in's URI, given by the build to this file and to the bundle's Turtle files alike.
constexpr const char* kUri = VARNIX_LV2_URI;

// Port indices of varnix.ttl: the audio ports, then one control input per band in the band order
// of dsp::BandValues.
enum Port : std::uint32_t {
    kInputLeft = 0,
    kInputRight = 1,
    kOutputLeft = 2,
    kOutputRight = 3,
    kFirstBand = 4,
    kNumPorts = kFirstBand + effect::kNumParameters,
};

// The equaliser takes a frame count as int; longer blocks are processed in pieces, which gives the
// same output as one call.
constexpr std::uint32_t kMaxFramesPerCall = 1u << 30;

struct Instance {
    float sampleRate = 0.0f;
    const float* input[2] = {};
    float* output[2] = {};
    const float* band[effect::kNumParameters] = {};
    dsp::Equaliser equaliser;
};

// A host promises values inside the ports' declared range; one outside it is brought to the
// nearest end, and NaN, like a port left unconnected, reads as the default (effect/host_values.h).
float bandValue(const float* port) noexcept {
    if (!port) return effect::kParameterDefault;
    return effect::valueInRange(*port, effect::NotANumber::readAsDefault);
}

// Any thread the host instantiates on. Seeds the two generators from the C library's rand, as the
// VST entry does, and keeps the host's rate for the life of the instance.
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char* /*bundlePath*/,
                       const LV2_Feature* const* /*features: none needed*/) {
    auto* instance = new (std::nothrow) Instance;
    if (!instance) return nullptr;
    instance->sampleRate = static_cast<float>(sampleRate);
    instance->equaliser.seedGenerators(effect::drawGeneratorSeeds());
    return instance;
}

// May come at any time, between runs too; buffers may be shared between ports. Only the pointer is
// kept: it is read when run comes.
void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    auto* instance = static_cast<Instance*>(handle);
    switch (port) {
        case kInputLeft: instance->input[0] = static_cast<const float*>(data); break;
        case kInputRight: instance->input[1] = static_cast<const float*>(data); break;
        case kOutputLeft: instance->output[0] = static_cast<float*>(data); break;
        case kOutputRight: instance->output[1] = static_cast<float*>(data); break;
        default:
            if (port < kNumPorts)
                instance->band[port - kFirstBand] = static_cast<const float*>(data);
            break;
    }
}

// The host's audio thread: no allocation, lock or system call. The band values are read once, at
// the start; inputs and outputs may be the same buffers, also crosswise. With no frames, or an
// audio port the host never connected, no sample is touched.
void run(LV2_Handle handle, std::uint32_t frames) {
    auto* instance = static_cast<Instance*>(handle);
    dsp::BandValues bands{};
    for (int i = 0; i < effect::kNumParameters; ++i) bands[i] = bandValue(instance->band[i]);

    const float* inL = instance->input[0];
    const float* inR = instance->input[1];
    float* outL = instance->output[0];
    float* outR = instance->output[1];
    if (frames == 0 || !inL || !inR || !outL || !outR) {
        instance->equaliser.processBlock(instance->sampleRate, bands,
                                         static_cast<const float*>(nullptr), nullptr, nullptr,
                                         nullptr, 0);
        return;
    }
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t count =
            frames - done < kMaxFramesPerCall ? frames - done : kMaxFramesPerCall;
        instance->equaliser.processBlock(instance->sampleRate, bands, inL + done, inR + done,
                                         outL + done, outR + done, static_cast<int>(count));
        done += count;
    }
}

// Filter memory and generators carry on across deactivate and activate, as across the VST build's
// suspend and resume: the two formats stay sample for sample the same.
void activate(LV2_Handle) {}
void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* extensionData(const char* /*uri: no extension is offered*/) { return nullptr; }

constexpr LV2_Descriptor kDescriptor = {
    kUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace
}  // namespace varnix::lv2

// The library's only export (LV2_SYMBOL_EXPORT: C linkage, default visibility). Index 0 is the one
// plug-in of the bundle.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &varnix::lv2::kDescriptor : nullptr;
}
