// What the benchmarks share: the setting and block lengths they measure, the answers of a minimal
// VST 2.4 host, their noise input, one host block per iteration, and a console reporter that keeps
// each benchmark's time per stereo sample for the summaries.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "abi/vst2.h"
#include "dsp/dither_generator.h"
#include "dsp/filter_bank.h"

namespace varnix::bench {

// Every benchmark runs at 44.1 kHz with one setting away from the defaults, at these block lengths.
inline constexpr float kSampleRate = 44100.0f;
inline constexpr dsp::BandValues kBands{0.62f, 0.41f, 0.5f, 0.73f, 0.35f, 0.56f};
inline constexpr int kBlocks[] = {32, 128, 512, 4096};
// The generators' seeds where a benchmark makes the signal path itself.
inline constexpr dsp::GeneratorSeeds kGeneratorSeeds{0xfffe9ab1u, 0x8d2c41f7u};

// Answers the version query as a 2.4 host and nothing else.
extern "C" inline vst::intptr benchHostCallback(vst::AEffect*, vst::int32 opcode, vst::int32,
                                                vst::intptr, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// A block of uniform noise between -0.5 and 0.5, the same for the same seed.
template <class Sample>
std::vector<Sample> noiseBlock(int frames, unsigned seed) {
    std::vector<Sample> v(static_cast<std::size_t>(frames));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-0.5, 0.5);
    for (Sample& x : v) x = static_cast<Sample>(value(rng));
    return v;
}

// One host block per iteration, from fixed input into separate output, as a host calls:
// process(inL, inR, outL, outR) processes the whole block.
template <class Sample, class Process>
void processBlocks(benchmark::State& state, std::vector<Sample> inL, std::vector<Sample> inR,
                   Process&& process) {
    std::vector<Sample> outL(inL.size()), outR(inR.size());
    for (auto _ : state) {
        process(inL.data(), inR.data(), outL.data(), outR.data());
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() *
                            static_cast<benchmark::IterationCount>(inL.size()));
}

// The usual console output, and for every benchmark the summary knows (framesOf gives its block
// length, 0 for any other) the real time per stereo sample of each run and of the median.
class PerSampleReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            const int frames = framesOf(name);
            if (frames <= 0) continue;
            const double ns = run.GetAdjustedRealTime() / frames;
            if (run.run_type == Run::RT_Iteration) {
                perSample_[name].push_back(ns);
            } else if (run.aggregate_name == "median") {
                medians_[name] = ns;
            }
        }
    }

protected:
    virtual int framesOf(const std::string& name) const = 0;

    // The median aggregate where repetitions were asked for, else the median of the runs; 0 where
    // the benchmark did not run.
    double medianOf(const std::string& name) const {
        if (const auto m = medians_.find(name); m != medians_.end()) return m->second;
        const auto runs = perSample_.find(name);
        if (runs == perSample_.end() || runs->second.empty()) return 0.0;
        std::vector<double> v = runs->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

private:
    std::map<std::string, std::vector<double>> perSample_;
    std::map<std::string, double> medians_;
};

}  // namespace varnix::bench
