#include "dsp/equaliser.h"

#include <cstddef>

namespace varnix::dsp {
namespace {

constexpr std::size_t kStages = kNumStages;

// The strides the kernels read the stages' pole memory by, from the first double on.
constexpr std::size_t kDouble = sizeof(double);
static_assert(offsetof(StageRecord, memory) == 0 &&
              sizeof(StageRecord::memory[0]) == detail::kBankPassStride * kDouble &&
              sizeof(PoleMemory) == detail::kBankChannelStride * kDouble &&
              offsetof(PoleMemory, previousOutput) == 0 &&
              offsetof(PoleMemory, previousSlew) == detail::kBankSlewOffset * kDouble);

detail::BankView viewOf(FilterBank& bank) noexcept {
    detail::BankView view{};
    for (std::size_t k = 0; k < kStages; ++k) view.stage[k] = bank.stages[k].poleMemory();
    return view;
}

detail::LaneCoefficients coefficientsOf(const FilterBank& bank) noexcept {
    detail::LaneCoefficients c{};
    for (std::size_t k = 0; k < kStages; ++k) {
        c.frequency[k] = bank.stages[k].frequency;
        c.complement[k] = 1.0 - c.frequency[k];
        c.level[k] = bank.stages[k].level;
    }
    c.highGain = bank.highGain;
    return c;
}

const KernelInfo& widest() noexcept {
    for (const KernelInfo& kernel : kernels()) {
        if (kernel.runsHere()) return kernel;
    }
    return kernels().back();
}

}  // namespace

Equaliser::Equaliser() noexcept : kernel_(widest().name), run_(widest().entries) {}

bool Equaliser::supports(std::string_view name) noexcept {
    const KernelInfo* kernel = findKernel(name);
    return kernel != nullptr && kernel->runsHere();
}

bool Equaliser::useKernel(std::string_view name) noexcept {
    const KernelInfo* kernel = findKernel(name);
    return kernel != nullptr && useKernel(*kernel);
}

bool Equaliser::useKernel(const KernelInfo& kernel) noexcept {
    if (!kernel.runsHere()) return false;
    kernel_ = kernel.name;
    run_ = kernel.entries;
    return true;
}

void Equaliser::loadState(const EqualiserState& state) noexcept {
    state_ = state;
    coefficientsValid_ = false;
}

template <class Sample>
void Equaliser::process(float sampleRate, const BandValues& bands, const Sample* inL,
                        const Sample* inR, Sample* outL, Sample* outR, int frames) noexcept {
    prepareCoefficients(sampleRate, bands);
    if (frames <= 0) return;
    const detail::BankView view = viewOf(state_.bank);
    detail::LaneNoise noise{state_.noiseL.state, state_.noiseR.state};
    detail::LaneKernel<Sample> run = nullptr;
    if constexpr (sizeof(Sample) == sizeof(float)) {
        run = run_.forFloat;
    } else {
        run = run_.forDouble;
    }
    const bool runaway = run(lanes_, coefficients_, noise, view, inL, inR, outL, outR, frames);
    state_.noiseL.state = noise.left;
    state_.noiseR.state = noise.right;
    if (runaway) state_.bank.clearRunawayChannels();
}

// The same rate and band values give the same coefficients, so while they have the bits of the
// call that last prepared them the five pow and seven sqrt are skipped; the bank's coefficients
// change nowhere else, as loadState drops the cache. Compared as bits, not with ==, which
// would take -0.0 for 0.0 and never find a NaN value unchanged: equal bits are equal inputs to
// every formula, and a NaN value is computed once and kept like any other.
void Equaliser::prepareCoefficients(float sampleRate, const BandValues& bands) noexcept {
    const bool same = __builtin_memcmp(&sampleRate, &preparedRate_, sizeof sampleRate) == 0 &&
                      __builtin_memcmp(bands.data(), preparedBands_.data(), sizeof bands) == 0;
    if (same && coefficientsValid_) return;
    state_.bank.prepareCoefficients(sampleRate, bands);
    coefficients_ = coefficientsOf(state_.bank);
    preparedRate_ = sampleRate;
    preparedBands_ = bands;
    coefficientsValid_ = true;
}

void Equaliser::processBlock(float sampleRate, const BandValues& bands, const double* inL,
                             const double* inR, double* outL, double* outR, int frames) noexcept {
    process(sampleRate, bands, inL, inR, outL, outR, frames);
}

void Equaliser::processBlock(float sampleRate, const BandValues& bands, const float* inL,
                             const float* inR, float* outL, float* outR, int frames) noexcept {
    process(sampleRate, bands, inL, inR, outL, outR, frames);
}

}  // namespace varnix::dsp
