// The signal path's cost per stereo sample at 44.1 kHz, at two levels. Through the VST entry
// points: the built plug-in, loaded with dlopen, its processReplacing (float) and
// processDoubleReplacing (double) called as a host calls them. At the DSP level: the shipped
// Equaliser with the kernel it picks, each kernel of the registry forced (dsp/kernel_registry.h),
// and the per-sample reference form, which
// is the measure of every ratio. After the usual output, tables give from the medians of this one
// run each path's ratio to the reference and the share of one core an instance takes in real time,
// how silent or tiny input compares with noise, the ratios the signal path is held to, and the
// processor's floor for the arithmetic alone (arithmetic_floor.h) with the ratio it bounds.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "abi/vst2.h"
#include "bench/arithmetic_floor.h"
#include "bench/bench_support.h"
#include "dsp/equaliser.h"
#include "dsp/reference_equaliser.h"

namespace varnix::bench {
namespace {

constexpr int kSignalBlock = 512;

// vst: the built plug-in through its record; the others the DSP level, a kernel forced by its name
// in the registry.
struct Path {
    enum Kind { vst, reference, shipped, kernel } kind;
    std::string_view kernelName{};
    bool operator==(const Path&) const = default;
};
enum class Signal { noise, silence, tiny };

constexpr Path kVst{Path::vst};
constexpr Path kReference{Path::reference};
constexpr Path kShipped{Path::shipped};

std::string_view nameOf(Path path) {
    switch (path.kind) {
        case Path::vst: return "plug-in";
        case Path::reference: return "reference";
        case Path::shipped: return "shipped";
        case Path::kernel: return path.kernelName;
    }
    return "";
}

// Every kernel of this build that the processor runs.
std::vector<Path> kernelPaths() {
    std::vector<Path> paths;
    for (const dsp::KernelInfo& kernel : dsp::kernels()) {
        if (kernel.runsHere()) paths.push_back({Path::kernel, kernel.name});
    }
    return paths;
}

// The paths of the summary's columns: the plug-in, the shipped path, then each kernel.
std::vector<Path> measuredPaths() {
    std::vector<Path> paths{kVst, kShipped};
    for (Path path : kernelPaths()) paths.push_back(path);
    return paths;
}

const char* nameOf(Signal signal) {
    switch (signal) {
        case Signal::noise: return "noise";
        case Signal::silence: return "silence";
        case Signal::tiny: return "1e-30";
    }
    return "";
}

const char* entryName(bool isFloat) {
    return isFloat ? "processReplacing" : "processDoubleReplacing";
}

template <class Sample>
std::vector<Sample> input(Signal signal, int frames, unsigned seed) {
    switch (signal) {
        case Signal::noise: return noiseBlock<Sample>(frames, seed);
        case Signal::silence: return std::vector<Sample>(static_cast<std::size_t>(frames));
        case Signal::tiny:
            return std::vector<Sample>(static_cast<std::size_t>(frames),
                                       static_cast<Sample>(1e-30));
    }
    return {};
}

// The built plug-in, opened once for the whole run.
class Plugin {
public:
    static vst::AEffect* create() {
        static Plugin plugin;
        if (plugin.entry_ == nullptr) return nullptr;
        std::srand(1);
        vst::AEffect* effect = plugin.entry_(benchHostCallback);
        if (effect == nullptr) return nullptr;
        effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, kSampleRate);
        for (int i = 0; i < dsp::kNumBands; ++i) effect->setParameter(effect, i, kBands[i]);
        effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        return effect;
    }

private:
    using Entry = vst::AEffect* (*)(vst::audioMasterCallback);
    Plugin() : handle_(dlopen(VARNIX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ != nullptr) entry_ = reinterpret_cast<Entry>(dlsym(handle_, "VSTPluginMain"));
    }
    ~Plugin() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    void* handle_;
    Entry entry_ = nullptr;
};

template <class Sample>
void processEntry(vst::AEffect* effect, Sample** in, Sample** out, int frames) {
    if constexpr (sizeof(Sample) == sizeof(float)) {
        effect->processReplacing(effect, in, out, frames);
    } else {
        effect->processDoubleReplacing(effect, in, out, frames);
    }
}

template <class Sample, class Process>
void runBlocks(benchmark::State& state, int frames, Signal signal, Process process) {
    bench::processBlocks(state, input<Sample>(signal, frames, 1), input<Sample>(signal, frames, 2),
                         process);
}

template <class Sample>
void processing(benchmark::State& state, Path path, int frames, Signal signal) {
    if (path == kVst) {
        vst::AEffect* effect = Plugin::create();
        if (effect == nullptr) {
            state.SkipWithError("the built plug-in could not be loaded");
            return;
        }
        runBlocks<Sample>(state, frames, signal,
                          [&](Sample* l, Sample* r, Sample* ol, Sample* orr) {
                              Sample* in[2] = {l, r};
                              Sample* out[2] = {ol, orr};
                              processEntry(effect, in, out, frames);
                          });
        effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
        return;
    }
    if (path == kReference) {
        dsp::ReferenceEqualiser reference;
        reference.seedGenerators(kGeneratorSeeds);
        runBlocks<Sample>(state, frames, signal,
                          [&](Sample* l, Sample* r, Sample* ol, Sample* orr) {
                              reference.processBlock(kSampleRate, kBands, l, r, ol, orr, frames);
                          });
        return;
    }
    dsp::Equaliser equaliser;
    equaliser.seedGenerators(kGeneratorSeeds);
    if (path.kind == Path::kernel && !equaliser.useKernel(path.kernelName)) {
        state.SkipWithError("kernel not supported on this processor");
        return;
    }
    runBlocks<Sample>(state, frames, signal, [&](Sample* l, Sample* r, Sample* ol, Sample* orr) {
        equaliser.processBlock(kSampleRate, kBands, l, r, ol, orr, frames);
    });
}

struct Case {
    bool isFloat;
    Path path;
    int frames;
    Signal signal;
};

// Each benchmark's case by name, for the summary.
std::map<std::string, Case>& cases() {
    static std::map<std::string, Case> all;
    return all;
}

constexpr FloorForm kFloorForms[] = {FloorForm::twoDouble, FloorForm::fourDouble,
                                     FloorForm::eightDouble, FloorForm::twoDoubleAdditionsOnFma,
                                     FloorForm::fourDoubleAdditionsOnFma};

constexpr const char* kFloorPrefix = "floor/";

std::string floorName(FloorForm form) { return std::string(kFloorPrefix) + nameOf(form); }

void addFloors() {
    for (FloorForm form : kFloorForms) {
        if (!floorRuns(form)) continue;
        benchmark::RegisterBenchmark(floorName(form).c_str(), measureFloor, form, kSignalBlock)
            ->Unit(benchmark::kNanosecond);
    }
}

template <class Sample>
void add(Path path, int frames, Signal signal) {
    constexpr bool kFloat = sizeof(Sample) == sizeof(float);
    std::string name;
    if (path == kVst) {
        name.append("vst/").append(entryName(kFloat));
    } else {
        name.append("dsp/").append(kFloat ? "float/" : "double/").append(nameOf(path));
    }
    name.append("/").append(std::to_string(frames));
    if (signal != Signal::noise) name.append("/").append(nameOf(signal));
    cases()[name] = Case{kFloat, path, frames, signal};
    benchmark::RegisterBenchmark(name.c_str(), processing<Sample>, path, frames, signal)
        ->Unit(benchmark::kNanosecond);
}

template <class Sample>
void addAll() {
    std::vector<Path> paths = measuredPaths();
    paths.insert(paths.begin() + 1, kReference);
    for (Path path : paths) {
        for (int frames : kBlocks) add<Sample>(path, frames, Signal::noise);
    }
    for (Signal signal : {Signal::silence, Signal::tiny}) {
        add<Sample>(kVst, kSignalBlock, signal);
        add<Sample>(kShipped, kSignalBlock, signal);
    }
}

// The console output, then the summary from the median real time of each benchmark's runs.
class SummaryReporter : public PerSampleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nns per stereo sample (median), ratio = reference / path, "
            "%% = share of one core per instance at 44.1 kHz\n");
        std::printf("%-24s %6s %10s", "entry", "block", "reference");
        for (Path path : measuredPaths()) {
            std::printf(" %21.*s", static_cast<int>(nameOf(path).size()), nameOf(path).data());
        }
        std::printf("\n");
        for (bool isFloat : {true, false}) {
            for (int frames : kBlocks) {
                const double reference = median(isFloat, kReference, frames);
                std::printf("%-24s %6d %10.1f", entryName(isFloat), frames, reference);
                for (Path path : measuredPaths()) {
                    const double ns = median(isFloat, path, frames);
                    if (ns > 0.0 && reference > 0.0) {
                        std::printf(" %6.1f %5.1fx %5.2f%%", ns, reference / ns,
                                    ns * kSampleRate * 1e-7);
                    } else {
                        std::printf(" %21s", "-");
                    }
                }
                std::printf("\n");
            }
        }
        std::printf("\nblock %d, time relative to noise input:\n", kSignalBlock);
        for (bool isFloat : {true, false}) {
            for (Path path : {kVst, kShipped}) {
                const double noise = median(isFloat, path, kSignalBlock);
                for (Signal signal : {Signal::silence, Signal::tiny}) {
                    const double ns = median(isFloat, path, kSignalBlock, signal);
                    if (noise > 0.0 && ns > 0.0) {
                        std::printf("%-24s %-9s %-8s %6.1f ns  %5.2fx\n", entryName(isFloat),
                                    nameOf(path).data(), nameOf(signal), ns, ns / noise);
                    }
                }
            }
        }
        goals();
        floors();
    }

protected:
    int framesOf(const std::string& name) const override {
        if (name.rfind(kFloorPrefix, 0) == 0) return kSignalBlock;
        const auto found = cases().find(name);
        return found == cases().end() ? 0 : found->second.frames;
    }

private:
    // The ratios the signal path is held to, each against the per-sample reference form.
    void goals() const {
        struct Goal {
            const char* what;
            Path path;
            int frames;
            double atLeast;
        };
        const Goal kGoals[] = {
            {"plug-in, block 512", kVst, 512, 14.0},
            {"plug-in, block 128", kVst, 128, 12.0},
            {"plug-in, block 32", kVst, 32, 10.0},
            {"baseline forced, block 512", {Path::kernel, "baseline"}, 512, 6.5}};
        // Where the AVX-512 kernel runs, the plug-in is held to more.
        const Goal kWideGoals[] = {{"plug-in (AVX-512), block 512", kVst, 512, 18.0},
                                   {"plug-in (AVX-512), block 128", kVst, 128, 16.0},
                                   {"plug-in (AVX-512), block 32", kVst, 32, 13.0}};
        const dsp::KernelInfo* wide = dsp::findKernel("avx512");
        std::vector<Goal> all(std::begin(kGoals), std::end(kGoals));
        if (wide != nullptr && wide->runsHere())
            all.insert(all.end(), std::begin(kWideGoals), std::end(kWideGoals));
        std::printf("\nratios to the reference form (goal):\n");
        for (const Goal& goal : all) {
            std::printf("%-30s >= %4.1fx:", goal.what, goal.atLeast);
            for (bool isFloat : {true, false}) {
                const double reference = median(isFloat, kReference, goal.frames);
                const double ns = median(isFloat, goal.path, goal.frames);
                if (reference > 0.0 && ns > 0.0) {
                    std::printf("  %s %5.2fx%s", isFloat ? "float" : "double", reference / ns,
                                reference / ns >= goal.atLeast ? "" : " (below)");
                } else {
                    std::printf("  %s -", isFloat ? "float" : "double");
                }
            }
            std::printf("\n");
        }
    }

    // The arithmetic's floor in each form, and the most any kernel of these operations could
    // reach on this processor: the reference form's time at block 512 over the lowest floor.
    void floors() const {
        std::printf(
            "\nthe arithmetic alone (1008 operations per stereo sample, independent, "
            "no memory access):\n");
        double lowest = 0.0;
        for (FloorForm form : kFloorForms) {
            const double ns = medianOf(floorName(form));
            if (ns <= 0.0) continue;
            std::printf("%-30s %6.1f ns per stereo sample\n", nameOf(form), ns);
            if (lowest == 0.0 || ns < lowest) lowest = ns;
        }
        if (lowest == 0.0) {
            std::printf("not measured on this processor\n");
            return;
        }
        std::printf("%-28s   at most:", "ratio it bounds, block 512");
        for (bool isFloat : {true, false}) {
            const double reference = median(isFloat, kReference, kSignalBlock);
            if (reference > 0.0) {
                std::printf("  %s %5.2fx", isFloat ? "float" : "double", reference / lowest);
            } else {
                std::printf("  %s -", isFloat ? "float" : "double");
            }
        }
        std::printf("\n");
        // The shipped path against the floor of the widest vectors this processor has.
        for (FloorForm form : {FloorForm::eightDouble, FloorForm::fourDouble}) {
            const double floor = medianOf(floorName(form));
            if (floor <= 0.0) continue;
            std::printf("%-28s  shipped /", "block 512");
            for (bool isFloat : {true, false}) {
                const double ns = median(isFloat, kShipped, kSignalBlock);
                if (ns > 0.0) {
                    std::printf("  %s %5.2fx", isFloat ? "float" : "double", ns / floor);
                } else {
                    std::printf("  %s -", isFloat ? "float" : "double");
                }
            }
            std::printf("  the %s floor\n", nameOf(form));
            break;
        }
        // A path measured below the floor would mean the floor misses part of the units.
        for (bool isFloat : {true, false}) {
            for (Path path : measuredPaths()) {
                const double ns = median(isFloat, path, kSignalBlock);
                if (ns > 0.0 && ns < lowest) {
                    std::printf("note: %s %s ran below the floor (%.1f ns)\n",
                                isFloat ? "float" : "double", nameOf(path).data(), ns);
                }
            }
        }
    }

    // 0 where the benchmark did not run.
    double median(bool isFloat, Path path, int frames, Signal signal = Signal::noise) const {
        for (const auto& [name, c] : cases()) {
            if (c.isFloat == isFloat && c.path == path && c.frames == frames && c.signal == signal)
                return medianOf(name);
        }
        return 0.0;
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
    addFloors();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
