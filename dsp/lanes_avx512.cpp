// The kernel for processors with AVX-512F, compiled with -mavx512f and nothing more (no fused
// multiply-add): eight lanes per group, one 512-bit register holding three passes of both channels
// (group g holds passes g, g + 3 and g + 6; its top pair carries no pass), in three groups. Called
// only after a run-time check of the processor and of the operating system's saving of its
// registers (kernel_registry.cpp).
//
// The loop is wavefront.h's; what differs is the samples' way in and out. Eight samples of a
// channel are one register, so the denormal guard and the float path's dither run eight samples
// per instruction, from a block of eight read ahead and a block of eight written behind, instead
// of one sample at a time: the same operations on the same operands, lane by lane. Only the
// generators' steps stay one after the other, as each state follows from the one before.
// (clang cannot take FMA away from AVX-512F; there -ffp-contract=off alone keeps the operations
// apart: dsp/CMakeLists.txt.)
#if !defined(__AVX512F__) || (defined(__FMA__) && !defined(__clang__))
#error "compile this file with -mavx512f and without fused multiply-add"
#endif

#include <immintrin.h>

#include "dsp/wavefront.h"

namespace varnix::dsp::detail {
namespace {

// SampleIo's reads and writes (wavefront.h) by blocks of eight samples, aligned to the call's
// first: the wavefront reads the samples in order from the first and writes them in order, each
// well after it was read, so reading a block ahead at its first sample and writing a block when
// its last sample (or the call's last) has come reads no input after its output was written, in
// place or crosswise.
template <class Sample>
struct BlockIo {
    static constexpr bool kDithered = sizeof(Sample) == sizeof(float);
    static constexpr int kBlock = 8;
    // The generators' states after each sample's step, for the dither: a block is written at most
    // the wavefront's lag and two blocks after its first sample was read.
    static constexpr int kStates = 64;

    const Sample* inL;
    const Sample* inR;
    Sample* outL;
    Sample* outR;
    LaneNoise noise;
    std::int64_t frames;
    alignas(64) double readL[kBlock];
    alignas(64) double readR[kBlock];
    alignas(64) double writeL[kBlock];
    alignas(64) double writeR[kBlock];
    alignas(64) std::uint32_t afterL[kStates];
    alignas(64) std::uint32_t afterR[kStates];

    void read(std::int64_t i, double& left, double& right) noexcept {
        const int at = static_cast<int>(static_cast<std::uint64_t>(i) % kBlock);
        if (at == 0) readBlock(i);
        left = readL[at];
        right = readR[at];
    }

    void write(std::int64_t i, double left, double right) noexcept {
        const int at = static_cast<int>(static_cast<std::uint64_t>(i) % kBlock);
        writeL[at] = left;
        writeR[at] = right;
        if (at == kBlock - 1 || i == frames - 1) writeBlock(i - at, at + 1);
    }

private:
    // Every lane: the masked forms of the conversions, whose unmasked ones leave GCC 12 warning
    // of the undefined register they start from.
    static constexpr __mmask8 kAll = 0xff;

    static __mmask8 first(std::int64_t n) noexcept {
        return static_cast<__mmask8>(n >= kBlock ? 0xff : (1u << n) - 1);
    }

    static __m512d load(const Sample* from, __mmask8 mask) noexcept {
        if constexpr (kDithered) {
            // Eight floats, the upper half of the register left as zeros by the mask.
            const __m512 wide = _mm512_maskz_loadu_ps(mask, from);
            return _mm512_maskz_cvtps_pd(kAll, _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(
                                                   kAll, _mm512_castps_pd(wide), 0)));
        } else {
            return _mm512_maskz_loadu_pd(mask, from);
        }
    }

    static void store(Sample* to, __mmask8 mask, __m512d y) noexcept {
        if constexpr (kDithered) {
            _mm512_mask_storeu_ps(to, mask, _mm512_castps256_ps512(_mm512_maskz_cvtpd_ps(kAll, y)));
        } else {
            _mm512_mask_storeu_pd(to, mask, y);
        }
    }

    // The guard of wavefront.h: the state before the sample's step stands in where |x| is below
    // the threshold (a NaN is not).
    static __m512d guarded(__m512d x, const std::uint32_t* before) noexcept {
        const __m512d replacement =
            _mm512_mul_pd(_mm512_maskz_cvtepu32_pd(
                              kAll, _mm256_load_si256(reinterpret_cast<const __m256i*>(before))),
                          _mm512_set1_pd(kGuardScale));
        const __mmask8 tiny =
            _mm512_cmp_pd_mask(_mm512_abs_pd(x), _mm512_set1_pd(kGuardThreshold), _CMP_LT_OQ);
        return _mm512_mask_blend_pd(tiny, x, replacement);
    }

    void readBlock(std::int64_t i) noexcept {
        const std::int64_t n = frames - i < kBlock ? frames - i : kBlock;
        alignas(32) std::uint32_t beforeL[kBlock] = {};
        alignas(32) std::uint32_t beforeR[kBlock] = {};
        for (int k = 0; k < n; ++k) {
            beforeL[k] = noise.left;
            beforeR[k] = noise.right;
            noise.left = xorshift(noise.left);
            noise.right = xorshift(noise.right);
            if constexpr (kDithered) {
                const int slot = static_cast<int>(static_cast<std::uint64_t>(i + k) % kStates);
                afterL[slot] = noise.left;
                afterR[slot] = noise.right;
            }
        }
        const __mmask8 mask = first(n);
        _mm512_store_pd(readL, guarded(load(inL + i, mask), beforeL));
        _mm512_store_pd(readR, guarded(load(inR + i, mask), beforeR));
    }

    // addDither and ditherPower of wavefront.h, eight samples at a time.
    static __m512d dithered(__m512d y, const std::uint32_t* after) noexcept {
        const __m512d rounded = _mm512_maskz_cvtps_pd(kAll, _mm512_maskz_cvtpd_ps(kAll, y));
        typedef std::uint64_t Bits __attribute__((vector_size(64)));
        const Bits biased = (reinterpret_cast<Bits>(rounded) >> 52) & 0x7ff;
        constexpr std::uint64_t kBias = 1023;
        constexpr std::uint64_t kOffset = 62;
        const Bits power = (biased == 0 || biased == 0x7ff) ? Bits{} + (kBias + kOffset)
                                                            : biased - 1022 + kBias + kOffset;
        const __m512d scale = reinterpret_cast<__m512d>(power << 52);
        const __m512d state = _mm512_maskz_cvtepu32_pd(
            kAll, _mm256_load_si256(reinterpret_cast<const __m256i*>(after)));
        const __m512d noise = _mm512_mul_pd(_mm512_sub_pd(state, _mm512_set1_pd(2147483647.0)),
                                            _mm512_set1_pd(5.5e-36));
        return _mm512_add_pd(y, _mm512_mul_pd(scale, noise));
    }

    void writeBlock(std::int64_t i, int n) noexcept {
        const __mmask8 mask = first(n);
        __m512d left = _mm512_load_pd(writeL);
        __m512d right = _mm512_load_pd(writeR);
        if constexpr (kDithered) {
            const int slot = static_cast<int>(static_cast<std::uint64_t>(i) % kStates);
            left = dithered(left, afterL + slot);
            right = dithered(right, afterR + slot);
        }
        store(outL + i, mask, left);
        store(outR + i, mask, right);
    }
};

template <class Sample>
bool runBlocks(LaneMemory& memory, const LaneCoefficients& coefficients, LaneNoise& noise,
               const BankView& bank, const Sample* inL, const Sample* inR, Sample* outL,
               Sample* outR, int frames) noexcept {
    BlockIo<Sample> io{inL, inR, outL, outR, noise, frames, {}, {}, {}, {}, {}, {}};
    Wavefront<Lanes<8>, 3> wave(memory, coefficients, bank);
    const bool runaway = wave.run(io, frames);
    noise = io.noise;
    return runaway;
}

}  // namespace
}  // namespace varnix::dsp::detail

namespace varnix::dsp::detail::avx512 {
VARNIX_LANE_KERNEL(run, double) {
    return runBlocks(memory, coefficients, noise, bank, inL, inR, outL, outR, frames);
}
VARNIX_LANE_KERNEL(run, float) {
    return runBlocks(memory, coefficients, noise, bank, inL, inR, outL, outR, frames);
}
}  // namespace varnix::dsp::detail::avx512
