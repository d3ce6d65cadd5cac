// The signal path of one effect instance: the filter bank and the two channel generators, run by
// the widest kernel of kernel_registry.h the processor supports. Knows nothing of the host
// interface: it takes plain arrays. Its output is bit for bit that of ReferenceEqualiser.
#pragma once

#include <string_view>

#include "dsp/equaliser_state.h"
#include "dsp/kernel_registry.h"

namespace varnix::dsp {

class Equaliser {
public:
    // Picks the widest kernel this processor runs.
    Equaliser() noexcept;

    // One processing call. Coefficients are prepared from sampleRate and bands first, even when
    // frames is 0 or negative, in which case nothing else happens. The input and output arrays may
    // be the same, also crosswise (left out as right in): each sample pair is read in full before
    // its outputs are written. Runs on the host's audio thread: no allocation, no locks, no system
    // calls, whatever the number of frames.
    void processBlock(float sampleRate, const BandValues& bands, const double* inL,
                      const double* inR, double* outL, double* outR, int frames) noexcept;
    void processBlock(float sampleRate, const BandValues& bands, const float* inL, const float* inR,
                      float* outL, float* outR, int frames) noexcept;

    // Starts the two channels' generators from the given states.
    void seedGenerators(GeneratorSeeds seeds) noexcept { state_.seedGenerators(seeds); }

    // What the next call starts from.
    const EqualiserState& state() const noexcept { return state_; }
    // Replaces all of it, coefficients included: the next call prepares its coefficients afresh
    // whatever it is given, so the state loaded is never mistaken for what the cache holds.
    void loadState(const EqualiserState& state) noexcept;

    // Whether this build has the kernel of that name (kernels()) and the processor runs it.
    static bool supports(std::string_view name) noexcept;
    // For tests and benchmarks: switches to the kernel if this processor runs it, else keeps the
    // current one. By name from kernels(), or any kernel of the same entry points.
    bool useKernel(std::string_view name) noexcept;
    bool useKernel(const KernelInfo& kernel) noexcept;
    std::string_view kernel() const noexcept { return kernel_; }

private:
    template <class Sample>
    void process(float sampleRate, const BandValues& bands, const Sample* inL, const Sample* inR,
                 Sample* outL, Sample* outR, int frames) noexcept;

    void prepareCoefficients(float sampleRate, const BandValues& bands) noexcept;

    EqualiserState state_;
    const char* kernel_;
    detail::KernelEntries run_;
    // The rate and band values the bank's coefficients were last prepared from, and a copy of
    // those coefficients in the kernels' form.
    bool coefficientsValid_ = false;
    float preparedRate_ = 0.0f;
    BandValues preparedBands_{};
    detail::LaneCoefficients coefficients_{};
    detail::LaneMemory lanes_{};  // the kernels' working copy of the pole memory during a call
};

}  // namespace varnix::dsp
