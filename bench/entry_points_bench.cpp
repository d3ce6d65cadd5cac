// The cost per stereo sample at 44.1 kHz through every plug-in format this build has, each
// through its real entry points, beside the signal path called directly and the per-sample
// reference form, in float and in double where the format has both: dsp::ReferenceEqualiser's and
// dsp::Equaliser's processBlock, the VST 2.4 build's processReplacing and processDoubleReplacing
// (Varnix.so through VSTPluginMain), the LV2 build's run (the bundle's library through
// lv2_descriptor; float only), the VST 3 build's process in kSample32 and kSample64 (the bundle's
// binary through GetPluginFactory) and the CLAP build's process with data32 and data64 (Varnix.clap
// through clap_entry), all with the same settings and input. A format the build leaves out is left
// out here. Every entry's first block is checked to move the signal (finite output, clearly apart
// from the input, which the default settings would nearly give back) before it is timed. Every
// format runs the same core, so the entries should agree with it to within noise; the summary
// gives, per precision, each entry's time, the reference form's time over it and its time over the
// core's, from the medians of this one run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/vst2.h"
#include "bench/bench_support.h"
#include "dsp/equaliser.h"
#include "dsp/reference_equaliser.h"

#ifdef VARNIX_LV2_LIBRARY_PATH
#include <lv2/core/lv2.h>
#endif
#ifdef VARNIX_VST3_PLUGIN_PATH
#include "bench/vst3_bench_host.h"
#endif
#ifdef VARNIX_CLAP_PLUGIN_PATH
#include "bench/clap_bench_host.h"
#endif

namespace varnix::bench {
namespace {

enum class Entry { reference, core, vst2, lv2, vst3, clap };
constexpr Entry kEntries[] = {Entry::reference, Entry::core, Entry::vst2,
                              Entry::lv2,       Entry::vst3, Entry::clap};

// The formats this build has besides VST 2.4.
#ifdef VARNIX_LV2_LIBRARY_PATH
constexpr bool kHasLv2 = true;
#else
constexpr bool kHasLv2 = false;
#endif
#ifdef VARNIX_VST3_PLUGIN_PATH
constexpr bool kHasVst3 = true;
#else
constexpr bool kHasVst3 = false;
#endif
#ifdef VARNIX_CLAP_PLUGIN_PATH
constexpr bool kHasClap = true;
#else
constexpr bool kHasClap = false;
#endif

// Whether this build has the entry, in that precision.
bool measured(Entry entry, bool isFloat) {
    switch (entry) {
        case Entry::reference:
        case Entry::core:
        case Entry::vst2: return true;
        case Entry::lv2: return kHasLv2 && isFloat;
        case Entry::vst3: return kHasVst3;
        case Entry::clap: return kHasClap;
    }
    return false;
}

// The entry's part of a benchmark's name.
const char* keyOf(Entry entry) {
    switch (entry) {
        case Entry::reference: return "reference";
        case Entry::core: return "core";
        case Entry::vst2: return "vst2";
        case Entry::lv2: return "lv2";
        case Entry::vst3: return "vst3";
        case Entry::clap: return "clap";
    }
    return "";
}

// The call that is timed, as the summary names it.
const char* callOf(Entry entry, bool isFloat) {
    switch (entry) {
        case Entry::reference: return "ReferenceEqualiser::processBlock";
        case Entry::core: return "Equaliser::processBlock";
        case Entry::vst2:
            return isFloat ? "VST 2.4 processReplacing" : "VST 2.4 processDoubleReplacing";
        case Entry::lv2: return "LV2 run";
        case Entry::vst3: return isFloat ? "VST 3 process, kSample32" : "VST 3 process, kSample64";
        case Entry::clap: return isFloat ? "CLAP process, data32" : "CLAP process, data64";
    }
    return "";
}

const char* formatOf(Entry entry) {
    switch (entry) {
        case Entry::lv2: return "LV2";
        case Entry::vst3: return "VST 3";
        case Entry::clap: return "CLAP";
        default: return "";
    }
}

std::string benchmarkName(Entry entry, bool isFloat, int frames) {
    std::string name = isFloat ? "float/" : "double/";
    name.append(keyOf(entry)).append("/").append(std::to_string(frames));
    return name;
}

void* openLibrary(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
    return handle;
}

// The output is finite and clearly apart from the input: the default settings give the input back
// to within rounding (relative RMS of the difference near 1e-7 in float, 1e-16 in double), the
// benchmark's about 0.5.
template <class Sample>
bool moves(const std::vector<Sample>& in, const std::vector<Sample>& out) {
    double difference = 0.0, signal = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (!std::isfinite(out[i])) return false;
        const double d = static_cast<double>(out[i]) - static_cast<double>(in[i]);
        difference += d * d;
        signal += static_cast<double>(in[i]) * static_cast<double>(in[i]);
    }
    return difference > 1e-4 * signal;
}

// The entry's first block is the check: it may carry the settings (the VST 3 and CLAP builds take
// them with it), and its output must move the signal. Then one timed block per iteration.
template <class Sample, class Process>
void checkAndRun(benchmark::State& state, int frames, Process&& process) {
    std::vector<Sample> inL = noiseBlock<Sample>(frames, 1), inR = noiseBlock<Sample>(frames, 2);
    std::vector<Sample> outL(inL.size()), outR(inR.size());
    if (!process(inL.data(), inR.data(), outL.data(), outR.data())) {
        state.SkipWithError("the entry refused its first block");
        return;
    }
    if (!moves(inL, outL) || !moves(inR, outR)) {
        state.SkipWithError(
            "the first block's output is not finite or barely moved from the input");
        return;
    }
    processBlocks(state, std::move(inL), std::move(inR),
                  [&](Sample* l, Sample* r, Sample* ol, Sample* orr) { process(l, r, ol, orr); });
}

template <class Sample>
void reference(benchmark::State& state, int frames) {
    dsp::ReferenceEqualiser equaliser;
    equaliser.seedGenerators(kGeneratorSeeds);
    checkAndRun<Sample>(state, frames, [&](Sample* inL, Sample* inR, Sample* outL, Sample* outR) {
        equaliser.processBlock(kSampleRate, kBands, inL, inR, outL, outR, frames);
        return true;
    });
}

template <class Sample>
void core(benchmark::State& state, int frames) {
    dsp::Equaliser equaliser;
    equaliser.seedGenerators(kGeneratorSeeds);
    checkAndRun<Sample>(state, frames, [&](Sample* inL, Sample* inR, Sample* outL, Sample* outR) {
        equaliser.processBlock(kSampleRate, kBands, inL, inR, outL, outR, frames);
        return true;
    });
}

template <class Sample>
void vst2Entry(benchmark::State& state, int frames) {
    static void* library = openLibrary(VARNIX_PLUGIN_PATH);
    const auto entry = reinterpret_cast<vst::AEffect* (*)(vst::audioMasterCallback)>(
        dlsym(library, "VSTPluginMain"));
    vst::AEffect* effect = entry ? entry(benchHostCallback) : nullptr;
    if (!effect) {
        state.SkipWithError("VSTPluginMain answered no effect");
        return;
    }
    effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, kSampleRate);
    effect->dispatcher(effect, vst::effSetBlockSize, 0, frames, nullptr, 0.0f);
    for (int i = 0; i < dsp::kNumBands; ++i)
        effect->setParameter(effect, i, kBands[static_cast<std::size_t>(i)]);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    constexpr bool kDouble = sizeof(Sample) == sizeof(double);
    if (kDouble && !(effect->flags & vst::effFlagsCanDoubleReplacing)) {
        state.SkipWithError("the effect has no processDoubleReplacing");
    } else {
        checkAndRun<Sample>(state, frames,
                            [&](Sample* inL, Sample* inR, Sample* outL, Sample* outR) {
                                Sample* inputs[2] = {inL, inR};
                                Sample* outputs[2] = {outL, outR};
                                if constexpr (kDouble) {
                                    effect->processDoubleReplacing(effect, inputs, outputs, frames);
                                } else {
                                    effect->processReplacing(effect, inputs, outputs, frames);
                                }
                                return true;
                            });
    }
    effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

#ifdef VARNIX_LV2_LIBRARY_PATH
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
    checkAndRun<float>(state, frames, [&](float* inL, float* inR, float* outL, float* outR) {
        descriptor->connect_port(instance, 0, inL);
        descriptor->connect_port(instance, 1, inR);
        descriptor->connect_port(instance, 2, outL);
        descriptor->connect_port(instance, 3, outR);
        descriptor->run(instance, static_cast<std::uint32_t>(frames));
        return true;
    });
    descriptor->deactivate(instance);
    descriptor->cleanup(instance);
}
#endif

#ifdef VARNIX_VST3_PLUGIN_PATH
template <class Sample>
void vst3Entry(benchmark::State& state, int frames) {
    vst3host::Instance<Sample> instance(kSampleRate, frames, kBands);
    if (!instance.failure().empty()) {
        state.SkipWithError(instance.failure().c_str());
        return;
    }
    checkAndRun<Sample>(state, frames, [&](Sample* inL, Sample* inR, Sample* outL, Sample* outR) {
        return instance.process(inL, inR, outL, outR, frames) == ::vst3::kResultOk;
    });
}
#endif

#ifdef VARNIX_CLAP_PLUGIN_PATH
template <class Sample>
void clapEntry(benchmark::State& state, int frames) {
    claphost::Instance<Sample> instance(kSampleRate, frames, kBands);
    if (!instance.failure().empty()) {
        state.SkipWithError(instance.failure().c_str());
        return;
    }
    checkAndRun<Sample>(state, frames, [&](Sample* inL, Sample* inR, Sample* outL, Sample* outR) {
        return instance.process(inL, inR, outL, outR, frames) != CLAP_PROCESS_ERROR;
    });
}
#endif

template <class Sample>
void processing(benchmark::State& state, Entry entry, int frames) {
    switch (entry) {
        case Entry::reference: reference<Sample>(state, frames); return;
        case Entry::core: core<Sample>(state, frames); return;
        case Entry::vst2: vst2Entry<Sample>(state, frames); return;
#ifdef VARNIX_LV2_LIBRARY_PATH
        case Entry::lv2:
            if constexpr (sizeof(Sample) == sizeof(float)) lv2Entry(state, frames);
            return;
#endif
#ifdef VARNIX_VST3_PLUGIN_PATH
        case Entry::vst3: vst3Entry<Sample>(state, frames); return;
#endif
#ifdef VARNIX_CLAP_PLUGIN_PATH
        case Entry::clap: clapEntry<Sample>(state, frames); return;
#endif
        default: state.SkipWithError("not in this build"); return;
    }
}

// Each benchmark's block length by name, for the summary.
std::map<std::string, int>& blockLengths() {
    static std::map<std::string, int> all;
    return all;
}

template <class Sample>
void addAll() {
    constexpr bool kFloat = sizeof(Sample) == sizeof(float);
    for (Entry entry : kEntries) {
        if (!measured(entry, kFloat)) continue;
        for (int frames : kBlocks) {
            const std::string name = benchmarkName(entry, kFloat, frames);
            blockLengths()[name] = frames;
            benchmark::RegisterBenchmark(name.c_str(), processing<Sample>, entry, frames)
                ->Unit(benchmark::kNanosecond);
        }
    }
}

// The console output, then a table per precision from the median real time of each benchmark's
// runs.
class SummaryReporter : public PerSampleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nns per stereo sample at 44.1 kHz (medians of this run); reference / entry: the "
            "reference form's time\nover the entry's; entry / core: the entry's time over "
            "Equaliser::processBlock's, in the same precision\n");
        for (bool isFloat : {true, false}) table(isFloat);
        std::string missing;
        for (Entry entry : {Entry::lv2, Entry::vst3, Entry::clap}) {
            if (!measured(entry, true))
                missing.append(missing.empty() ? "" : ", ").append(formatOf(entry));
        }
        if (!missing.empty()) std::printf("\nnot in this build: %s\n", missing.c_str());
    }

protected:
    int framesOf(const std::string& name) const override {
        const auto found = blockLengths().find(name);
        return found == blockLengths().end() ? 0 : found->second;
    }

private:
    void table(bool isFloat) const {
        std::printf("\n%s\n", isFloat ? "float" : "double");
        std::printf("%6s  %-32s %9s %18s %13s\n", "block", "entry", "ns", "reference / entry",
                    "entry / core");
        bool first = true;
        for (int frames : kBlocks) {
            bool ran = false;
            for (Entry entry : kEntries) ran = ran || median(entry, isFloat, frames) > 0.0;
            if (!ran) continue;
            if (!first) std::printf("\n");
            first = false;
            const double reference = median(Entry::reference, isFloat, frames);
            const double core = median(Entry::core, isFloat, frames);
            for (Entry entry : kEntries) {
                if (!measured(entry, isFloat)) continue;
                const double ns = median(entry, isFloat, frames);
                std::printf("%6d  %-32s", frames, callOf(entry, isFloat));
                if (ns <= 0.0) {
                    std::printf(" %9s %18s %13s\n", "-", "-", "-");
                    continue;
                }
                std::printf(" %9.1f", ns);
                if (reference > 0.0) {
                    std::printf(" %17.2fx", reference / ns);
                } else {
                    std::printf(" %18s", "-");
                }
                if (core > 0.0) {
                    std::printf(" %12.3fx\n", ns / core);
                } else {
                    std::printf(" %13s\n", "-");
                }
            }
        }
    }

    // 0 where the benchmark did not run.
    double median(Entry entry, bool isFloat, int frames) const {
        return medianOf(benchmarkName(entry, isFloat, frames));
    }
};

}  // namespace
}  // namespace varnix::bench

int main(int argc, char** argv) {
    using namespace varnix::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    addAll<float>();
    addAll<double>();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
