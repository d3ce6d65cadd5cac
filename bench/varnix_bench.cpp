// The signal path's cost per stereo sample at 44.1 kHz, as the host's processReplacing (float) and
// processDoubleReplacing (double) reach it: the shipped Equaliser with the kernel it picks, each
// kernel forced, and the per-sample reference form. After the usual output a table gives, from the
// medians of this one run, each path's ratio to the reference and the share of one core an
// instance takes in real time, and how silent or tiny input compares with noise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dsp/equaliser.h"
#include "dsp/reference_equaliser.h"

namespace varnix::bench {
namespace {

using dsp::Kernel;

constexpr float kSampleRate = 44100.0f;
constexpr dsp::BandValues kBands{0.62f, 0.41f, 0.5f, 0.73f, 0.35f, 0.56f};
constexpr int kBlocks[] = {32, 128, 512, 4096};
constexpr int kSignalBlock = 512;

enum class Path { reference, shipped, baseline, avx2 };
enum class Signal { noise, silence, tiny };

const char* nameOf(Path path) {
    switch (path) {
        case Path::reference: return "reference";
        case Path::shipped: return "shipped";
        case Path::baseline: return "baseline";
        case Path::avx2: return "avx2";
    }
    return "";
}

const char* nameOf(Signal signal) {
    switch (signal) {
        case Signal::noise: return "noise";
        case Signal::silence: return "silence";
        case Signal::tiny: return "1e-30";
    }
    return "";
}

template <class Sample>
const char* entryName() {
    return sizeof(Sample) == sizeof(float) ? "processReplacing" : "processDoubleReplacing";
}

template <class Sample>
std::vector<Sample> input(Signal signal, int frames, unsigned seed) {
    std::vector<Sample> v(static_cast<std::size_t>(frames));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    for (Sample& x : v) {
        switch (signal) {
            case Signal::noise: x = static_cast<Sample>(noise(rng)); break;
            case Signal::silence: x = Sample(0); break;
            case Signal::tiny: x = static_cast<Sample>(1e-30); break;
        }
    }
    return v;
}

// Processes one host block per iteration, from fixed input into separate output, as a host does.
template <class Sample, class Processor>
void processBlocks(benchmark::State& state, Processor& processor, int frames, Signal signal) {
    const std::vector<Sample> inL = input<Sample>(signal, frames, 1);
    const std::vector<Sample> inR = input<Sample>(signal, frames, 2);
    std::vector<Sample> outL(inL.size()), outR(inR.size());
    for (auto _ : state) {
        processor.processBlock(kSampleRate, kBands, inL.data(), inR.data(), outL.data(),
                               outR.data(), frames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

template <class Sample>
void processing(benchmark::State& state, Path path, int frames, Signal signal) {
    if (path == Path::reference) {
        dsp::ReferenceEqualiser reference;
        reference.seedGenerators();
        processBlocks<Sample>(state, reference, frames, signal);
        return;
    }
    dsp::Equaliser equaliser;
    equaliser.seedGenerators();
    if ((path == Path::baseline && !equaliser.useKernel(Kernel::baseline)) ||
        (path == Path::avx2 && !equaliser.useKernel(Kernel::avx2))) {
        state.SkipWithError("kernel not supported on this processor");
        return;
    }
    processBlocks<Sample>(state, equaliser, frames, signal);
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

template <class Sample>
void add(Path path, int frames, Signal signal) {
    std::string name =
        std::string(entryName<Sample>()) + "/" + nameOf(path) + "/" + std::to_string(frames);
    if (signal != Signal::noise) name += std::string("/") + nameOf(signal);
    cases()[name] = Case{sizeof(Sample) == sizeof(float), path, frames, signal};
    benchmark::RegisterBenchmark(name.c_str(), processing<Sample>, path, frames, signal)
        ->Unit(benchmark::kNanosecond);
}

template <class Sample>
void addAll() {
    for (Path path : {Path::reference, Path::shipped, Path::baseline, Path::avx2}) {
        if (path == Path::avx2 && !dsp::Equaliser::supports(Kernel::avx2)) continue;
        for (int frames : kBlocks) add<Sample>(path, frames, Signal::noise);
    }
    for (Signal signal : {Signal::silence, Signal::tiny})
        add<Sample>(Path::shipped, kSignalBlock, signal);
}

// The console output, then the summary from the median real time of each benchmark's runs.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const auto found = cases().find(run.run_name.function_name);
            if (found == cases().end()) continue;
            const double ns = run.GetAdjustedRealTime() / found->second.frames;
            if (run.run_type == Run::RT_Iteration) {
                perSample_[found->first].push_back(ns);
            } else if (run.aggregate_name == "median") {
                medians_[found->first] = ns;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nns per stereo sample (median), ratio = reference / path, "
            "%% = share of one core per instance at 44.1 kHz\n");
        std::printf("%-24s %6s %10s %21s %21s %21s\n", "entry", "block", "reference", "shipped",
                    "baseline", "avx2");
        for (bool isFloat : {true, false}) {
            for (int frames : kBlocks) {
                const double reference = median(isFloat, Path::reference, frames, Signal::noise);
                std::printf("%-24s %6d %10.1f",
                            isFloat ? "processReplacing" : "processDoubleReplacing", frames,
                            reference);
                for (Path path : {Path::shipped, Path::baseline, Path::avx2}) {
                    const double ns = median(isFloat, path, frames, Signal::noise);
                    if (ns > 0.0) {
                        std::printf(" %6.1f %5.1fx %5.2f%%", ns, reference / ns,
                                    ns * kSampleRate * 1e-7);
                    } else {
                        std::printf(" %21s", "-");
                    }
                }
                std::printf("\n");
            }
        }
        std::printf("\nshipped path, block %d, time relative to noise input:\n", kSignalBlock);
        for (bool isFloat : {true, false}) {
            const double noise = median(isFloat, Path::shipped, kSignalBlock, Signal::noise);
            for (Signal signal : {Signal::silence, Signal::tiny}) {
                const double ns = median(isFloat, Path::shipped, kSignalBlock, signal);
                if (noise > 0.0 && ns > 0.0) {
                    std::printf("%-24s %-8s %6.1f ns  %5.2fx\n",
                                isFloat ? "processReplacing" : "processDoubleReplacing",
                                nameOf(signal), ns, ns / noise);
                }
            }
        }
    }

private:
    // 0 where the benchmark did not run.
    double median(bool isFloat, Path path, int frames, Signal signal) const {
        for (const auto& [name, c] : cases()) {
            if (c.isFloat != isFloat || c.path != path || c.frames != frames || c.signal != signal)
                continue;
            if (const auto m = medians_.find(name); m != medians_.end()) return m->second;
            const auto runs = perSample_.find(name);
            if (runs == perSample_.end() || runs->second.empty()) return 0.0;
            std::vector<double> v = runs->second;
            std::sort(v.begin(), v.end());
            const std::size_t n = v.size();
            return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
        }
        return 0.0;
    }

    std::map<std::string, std::vector<double>> perSample_;
    std::map<std::string, double> medians_;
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
