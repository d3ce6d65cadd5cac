// The cost per stereo sample at 44.1 kHz through each plug-in's real entry points, beside the
// signal path called directly: dsp::Equaliser's float processBlock, the VST build's
// processReplacing (Varnix.so through VSTPluginMain) and the LV2 build's run (the bundle's library
// through lv2_descriptor), with the same settings and input. Both formats run the same core, so
// the three should agree to within noise; the summary gives each entry's time relative to the
// core's, from the medians of this one run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/vst2.h"
#include "bench/bench_support.h"
#include "dsp/equaliser.h"

namespace varnix::bench {
namespace {

enum class Entry { core, vst, lv2 };
constexpr Entry kEntries[] = {Entry::core, Entry::vst, Entry::lv2};

const char* nameOf(Entry entry) {
    switch (entry) {
        case Entry::core: return "Equaliser::processBlock";
        case Entry::vst: return "VST processReplacing";
        case Entry::lv2: return "LV2 run";
    }
    return "";
}

void* openLibrary(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
    return handle;
}

template <class Process>
void runBlocks(benchmark::State& state, int frames, Process&& process) {
    bench::processBlocks(state, bench::noiseBlock<float>(frames, 1),
                         bench::noiseBlock<float>(frames, 2), process);
}

void core(benchmark::State& state, int frames) {
    dsp::Equaliser equaliser;
    equaliser.seedGenerators(kGeneratorSeeds);
    runBlocks(state, frames, [&](const float* inL, const float* inR, float* outL, float* outR) {
        equaliser.processBlock(kSampleRate, kBands, inL, inR, outL, outR, frames);
    });
}

void vstEntry(benchmark::State& state, int frames) {
    static void* library = openLibrary(VARNIX_PLUGIN_PATH);
    const auto entry = reinterpret_cast<vst::AEffect* (*)(vst::audioMasterCallback)>(
        dlsym(library, "VSTPluginMain"));
    vst::AEffect* effect = entry ? entry(benchHostCallback) : nullptr;
    if (!effect) {
        state.SkipWithError("VSTPluginMain answered no effect");
        return;
    }
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, kSampleRate);
    for (int i = 0; i < dsp::kNumBands; ++i)
        effect->setParameter(effect, i, kBands[static_cast<std::size_t>(i)]);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    runBlocks(state, frames, [&](const float* inL, const float* inR, float* outL, float* outR) {
        float* inputs[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
        float* outputs[2] = {outL, outR};
        effect->processReplacing(effect, inputs, outputs, frames);
    });
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

void lv2Entry(benchmark::State& state, int frames) {
    static void* library = openLibrary(VARNIX_LV2_LIBRARY_PATH);
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    const LV2_Descriptor* descriptor = entry ? entry(0) : nullptr;
    const LV2_Feature* const features[] = {nullptr};
    LV2_Handle instance = descriptor ? descriptor->instantiate(descriptor, kSampleRate,
                                                               VARNIX_LV2_BUNDLE "/", features)
                                     : nullptr;
    if (!instance) {
        state.SkipWithError("the LV2 descriptor gave no instance");
        return;
    }
    dsp::BandValues bands = kBands;
    for (std::uint32_t i = 0; i < dsp::kNumBands; ++i)
        descriptor->connect_port(instance, 4 + i, &bands[i]);
    descriptor->activate(instance);
    // The audio ports are connected before every run, as hosts that hand out new buffers each
    // cycle do.
    runBlocks(state, frames, [&](const float* inL, const float* inR, float* outL, float* outR) {
        descriptor->connect_port(instance, 0, const_cast<float*>(inL));
        descriptor->connect_port(instance, 1, const_cast<float*>(inR));
        descriptor->connect_port(instance, 2, outL);
        descriptor->connect_port(instance, 3, outR);
        descriptor->run(instance, static_cast<std::uint32_t>(frames));
    });
    descriptor->deactivate(instance);
    descriptor->cleanup(instance);
}

void processing(benchmark::State& state, Entry entry, int frames) {
    switch (entry) {
        case Entry::core: core(state, frames); break;
        case Entry::vst: vstEntry(state, frames); break;
        case Entry::lv2: lv2Entry(state, frames); break;
    }
}

struct Case {
    Entry entry;
    int frames;
};

std::map<std::string, Case>& cases() {
    static std::map<std::string, Case> all;
    return all;
}

void addAll() {
    for (Entry entry : kEntries) {
        for (int frames : kBlocks) {
            const std::string name = std::string(nameOf(entry)) + "/" + std::to_string(frames);
            cases()[name] = Case{entry, frames};
            benchmark::RegisterBenchmark(name.c_str(), processing, entry, frames)
                ->Unit(benchmark::kNanosecond);
        }
    }
}

// The console output, then a table from the median real time of each benchmark's runs.
class SummaryReporter : public PerSampleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nns per stereo sample (median), float, 44.1 kHz; ratio = entry / "
            "Equaliser::processBlock\n");
        std::printf("%6s %24s %28s %28s\n", "block", nameOf(Entry::core), nameOf(Entry::vst),
                    nameOf(Entry::lv2));
        for (int frames : kBlocks) {
            const double core = median(Entry::core, frames);
            std::printf("%6d %24.1f", frames, core);
            for (Entry entry : {Entry::vst, Entry::lv2}) {
                const double ns = median(entry, frames);
                if (ns > 0.0 && core > 0.0) {
                    std::printf(" %20.1f %6.3fx", ns, ns / core);
                } else {
                    std::printf(" %28s", "-");
                }
            }
            std::printf("\n");
        }
    }

protected:
    int framesOf(const std::string& name) const override {
        const auto found = cases().find(name);
        return found == cases().end() ? 0 : found->second.frames;
    }

private:
    // 0 where the benchmark did not run.
    double median(Entry entry, int frames) const {
        return medianOf(std::string(nameOf(entry)) + "/" + std::to_string(frames));
    }
};

}  // namespace
}  // namespace varnix::bench

int main(int argc, char** argv) {
    using namespace varnix::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    addAll();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
