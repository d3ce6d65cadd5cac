#include "equaliser.h"

#include <cstddef>

namespace varnix::dsp {
namespace {

using Slot = StageRecord;
constexpr std::size_t kStages = kNumStages;

static_assert(Slot::previousOutput(0, 0) == 0 &&
              Slot::previousOutput(1, 0) == detail::kBankPassStride &&
              Slot::previousOutput(0, 1) == detail::kBankChannelStride &&
              Slot::previousSlew(0, 0) == detail::kBankSlewOffset);

detail::BankView viewOf(FilterBank& bank) noexcept {
    detail::BankView view{};
    for (std::size_t k = 0; k < kStages; ++k) view.stage[k] = bank.stages[k].slot.data();
    return view;
}

detail::LaneCoefficients coefficientsOf(const FilterBank& bank) noexcept {
    detail::LaneCoefficients c{};
    for (std::size_t k = 0; k < kStages; ++k) {
        c.frequency[k] = bank.stages[k].slot[Slot::kFrequency];
        c.complement[k] = 1.0 - c.frequency[k];
        c.level[k] = bank.stages[k].slot[Slot::kLevel];
    }
    c.highGain = bank.highGain;
    return c;
}

bool sameBits(double a, double b) noexcept { return __builtin_memcmp(&a, &b, sizeof a) == 0; }

bool processorHasAvx2() noexcept {
#if VARNIX_AVX2_KERNEL
    // The plug-in may be constructed before the runtime's own initialisers have run.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

Equaliser::Equaliser() noexcept : kernel_(processorHasAvx2() ? Kernel::avx2 : Kernel::baseline) {}

bool Equaliser::supports(Kernel kernel) noexcept {
    return kernel == Kernel::baseline || (kernel == Kernel::avx2 && processorHasAvx2());
}

bool Equaliser::useKernel(Kernel kernel) noexcept {
    if (!supports(kernel)) return false;
    kernel_ = kernel;
    return true;
}

template <class Sample>
void Equaliser::process(float sampleRate, const BandValues& bands, const Sample* inL,
                        const Sample* inR, Sample* outL, Sample* outR, int frames) noexcept {
    prepareCoefficients(sampleRate, bands);
    if (frames <= 0) return;
    const detail::BankView view = viewOf(bank);
    detail::LaneNoise noise{noiseL.state, noiseR.state};
    bool runaway = false;
#if VARNIX_AVX2_KERNEL
    if (kernel_ == Kernel::avx2) {
        runaway = detail::runAvx2(lanes_, coefficients_, noise, view, inL, inR, outL, outR, frames);
    } else
#endif
    {
        runaway =
            detail::runBaseline(lanes_, coefficients_, noise, view, inL, inR, outL, outR, frames);
    }
    noiseL.state = noise.left;
    noiseR.state = noise.right;
    if (runaway) bank.clearRunawayChannels();
}

// The bank computes the same coefficients from the same parameters, so while the parameters and
// the bank's coefficient slots are those of the previous call, the five pow and seven sqrt are
// skipped. Compared as bits: NaN parameters are recomputed every time, which gives the same.
void Equaliser::prepareCoefficients(float sampleRate, const BandValues& bands) noexcept {
    const bool same =
        __builtin_memcmp(&sampleRate, &preparedRate_, sizeof sampleRate) == 0 &&
        __builtin_memcmp(bands.data(), preparedBands_.data(), sizeof bands) == 0 &&
        sameBits(bank.highGain, coefficients_.highGain) && [&] {
            for (std::size_t k = 0; k < kStages; ++k) {
                if (!sameBits(bank.stages[k].slot[Slot::kFrequency], coefficients_.frequency[k]) ||
                    !sameBits(bank.stages[k].slot[Slot::kLevel], coefficients_.level[k]))
                    return false;
            }
            return true;
        }();
    if (same && coefficientsValid_) return;
    bank.prepareCoefficients(sampleRate, bands);
    coefficients_ = coefficientsOf(bank);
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
