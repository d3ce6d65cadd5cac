/*
 * Measures settings by rendering a synthetic signal from memory to memory through the same
 * Renderer that processes files. Each setting gets its own Renderer, so no filter state carries
 * from one curve to the next. The impulse response cut from the output is turned into decibels at
 * one list of frequencies shared by all curves.
 */
#include "tool/response/response_measurement.h"

#include <filesystem>

#include "tool/audio/audio_stream.h"
#include "tool/render/render.h"
#include "tool/response/spectrum.h"

namespace varnix {
namespace {

// Half a second of silence lets smoothed parameters reach their targets; the impulse response is
// then read over at least a second, a resolution under 1 Hz at any rate, fine enough for 10 Hz.
constexpr double kSettleSeconds = 0.5;

// An exact power is kept (65536 gives 65536), and values up to 1 give 1.
std::size_t powerOfTwoAtLeast(double value) {
    std::size_t size = 1;
    while (static_cast<double>(size) < value) size <<= 1;
    return size;
}

}  // namespace

std::vector<double> measureImpulseResponse(const PluginLibrary& library, const PluginSetup& setup,
                                           double sampleRate, Precision precision) {
    const auto settle = static_cast<std::size_t>(kSettleSeconds * sampleRate);
    // At 48000 Hz the length is 65536 and the settling time 24000 frames, so the signal has 89536
    // frames with the impulse at index 24000.
    const std::size_t length = powerOfTwoAtLeast(sampleRate);
    std::vector<double> signal(settle + length, 0.0);
    signal[settle] = 1.0;

    RenderOptions options;
    options.precision = precision;
    options.showProgress = false;
    // With a single source channel, a stereo effect receives the same impulse on both inputs.
    Renderer renderer(library, setup, 1, sampleRate, options);
    MemorySource source(std::move(signal), 1, sampleRate);
    MemorySink sink;
    // The sink takes its channel count from the renderer, so it is set after construction and
    // before the run.
    sink.setChannels(renderer.outputChannels());
    renderer.run(source, sink);

    std::vector<double> impulse(length);
    const auto channels = static_cast<std::size_t>(renderer.outputChannels());
    // Samples are interleaved, so this picks the first channel and skips the settling time: for
    // stereo at 48000 Hz, impulse[0] is sample 48000.
    for (std::size_t i = 0; i < length; ++i) impulse[i] = sink.samples()[(settle + i) * channels];
    return impulse;
}

std::string effectNameOf(const PluginLibrary& library) {
    // A temporary instance, made only to ask for the name; an empty answer falls back to the file
    // name without folder or extension.
    const PluginInstance instance(library, kDefaultSeed);
    const std::string name = instance.text(vst::effGetEffectName);
    return name.empty() ? std::filesystem::path(library.path()).stem().string() : name;
}

PluginSetup withAssignments(PluginSetup base, const std::vector<ParameterAssignment>& extra) {
    base.assignments.insert(base.assignments.end(), extra.begin(), extra.end());
    return base;
}

Response measureResponse(const PluginLibrary& library, const std::vector<NamedSetting>& settings,
                         double sampleRate, Precision precision) {
    Response response;
    response.sampleRate = sampleRate;
    response.frequencies =
        logSpacedFrequencies(kLowestFrequency, sampleRate / 2.0, kResponsePoints);
    for (const auto& setting : settings) {
        const auto impulse = measureImpulseResponse(library, setting.setup, sampleRate, precision);
        response.curves.push_back(
            {setting.label, magnitudeDecibels(impulse, sampleRate, response.frequencies)});
    }
    return response;
}

}  // namespace varnix
