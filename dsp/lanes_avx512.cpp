// The kernel for processors with AVX-512F, compiled with -mavx512f and nothing more (no fused
// multiply-add): eight lanes per vector, one 512-bit register holding three passes of both
// channels (vector m holds passes m, m + 3 and m + 6; its top pair carries no pass), three vectors
// per stage. Called only after a run-time check of the processor and of the operating system's
// saving of its registers (kernel_registry.cpp).
//
// Its loop is its own, not wavefront.h's: each step runs the three vectors of one sample's step
// through all five stages, the values between passes carried from register to register, so that
// nothing but the pole memory goes through the lane memory (see runBlocks below). The samples
// come in and go out by blocks: eight samples of a channel are one register, so the denormal guard
// and the float path's dither run eight samples per instruction, from a block of eight read ahead
// and a block of eight written behind, instead of one sample at a time: the same operations on the
// same operands, lane by lane. Only the generators' steps stay one after the other, as each state
// follows from the one before.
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
// first: the loop reads the samples in order from the first and writes them in order, each a
// whole block after it was read, so reading a block ahead at its first sample and writing a block
// when its last sample (or the call's last) has come reads no input after its output was written,
// in place or crosswise.
template <class Sample>
struct BlockIo {
    static constexpr bool kDithered = sizeof(Sample) == sizeof(float);
    static constexpr int kBlock = 8;
    // The generators' states after each sample's step, for the dither: a block is written at most
    // the loop's lag and one block after its first sample was read.
    static constexpr int kStates = 64;

    const Sample* inL;
    const Sample* inR;
    Sample* outL;
    Sample* outR;
    LaneNoise noise;
    std::int64_t frames;
    // A block's samples as pairs (left, right), in order.
    alignas(64) double readPairs[2 * kBlock];
    alignas(64) double writePairs[2 * kBlock];
    alignas(64) std::uint32_t afterL[kStates];
    alignas(64) std::uint32_t afterR[kStates];

    // The block's input pair at position at, (left, right) in every pair of lanes.
    __m512d pair(int at) const noexcept {
        return _mm512_castps_pd(_mm512_maskz_broadcast_f32x4(
            0xffff, _mm_load_ps(reinterpret_cast<const float*>(readPairs + 2 * at))));
    }

    // The last pass's output of sample i, in lanes 4 and 5 of last.
    void writePair(std::int64_t i, __m512d last) noexcept {
        const int at = static_cast<int>(static_cast<std::uint64_t>(i) % kBlock);
        _mm_store_pd(writePairs + 2 * at,
                     _mm256_extractf128_pd(_mm512_maskz_extractf64x4_pd(kAll, last, 1), 0));
        if (at == kBlock - 1 || i == frames - 1) writeBlock(i - at, at + 1);
    }

    // Reads the block of sample i, guarded, into readPairs, left and right side by side.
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
        const __m512d left = guarded(load(inL + i, mask), beforeL);
        const __m512d right = guarded(load(inR + i, mask), beforeR);
        _mm512_store_pd(readPairs, _mm512_permutex2var_pd(
                                       left, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), right));
        _mm512_store_pd(
            readPairs + kBlock,
            _mm512_permutex2var_pd(left, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), right));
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
        const __m512d low = _mm512_load_pd(writePairs);
        const __m512d high = _mm512_load_pd(writePairs + kBlock);
        __m512d left =
            _mm512_permutex2var_pd(low, _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), high);
        __m512d right =
            _mm512_permutex2var_pd(low, _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), high);
        if constexpr (kDithered) {
            const int slot = static_cast<int>(static_cast<std::uint64_t>(i) % kStates);
            left = dithered(left, afterL + slot);
            right = dithered(right, afterR + slot);
        }
        store(outL + i, mask, left);
        store(outR + i, mask, right);
    }
};

// The loop of this width: a sample's three groups in one step. Vector m of a stage holds passes m,
// m + 3 and m + 6 of both channels (lane 2 * j + channel holds pass m + 3 * j), the same lanes as
// the lane memory's (lane_kernels.h). At step s, pair j of vector m runs sample s - m - 3 * j, that
// is, pass p runs sample s - p: each vector takes the previous step's output of the vector below
// it lane for lane, and vector 0 takes vector 2's, one pair up, with the new sample in its first
// pair. Every vector of a step thus depends only on the step before, and the three run side by
// side; the last pass's output comes kLag steps after its sample went in.
//
// The coefficients stay in registers; the pole memory is loaded and stored in the lane memory every
// step, the store masked to the lanes whose sample is one of the call's, so that the lanes that
// have not started or have finished keep the memory they must start from or end with. In the steps
// between kLag and the call's length, every lane runs one of the call's samples.
constexpr int kGroups = 3;
constexpr int kWidth = 8;
constexpr int kStride = kNumStages * kWidth;  // doubles per vector and memory kind
constexpr int kLag = kNumPasses - 1;
constexpr int kLastLane = 2 * ((kNumPasses - 1) / kGroups);
static_assert((kNumPasses - 1) % kGroups == kGroups - 1, "the last pass is in the last vector");
// The lanes above the passes start from zeroed memory and take the last pass's output; nothing
// reads them.
constexpr __mmask8 kSpareLanes = 0xc0;
static_assert(kLastLane == 4, "BlockIo::writePair takes the last pass from lanes 4 and 5");

struct Coefficients {
    __m512d frequency[kNumStages];
    __m512d complement[kNumStages];
    __m512d level[kNumStages];
    __m512d high;
};

// The vectors' outputs of the last step.
struct Carried {
    __m512d out[kGroups];
};

// Step s: the input pair (left, right) in lanes 6 and 7 of pair, the stores masked by masks. Each
// vector runs its five stages and band sum term by term in the order of FilterBank::processSample;
// the three vectors' operations are interleaved stage by stage, as they are independent.
inline __attribute__((always_inline)) void step(LaneMemory& memory, const Coefficients& c,
                                                Carried& carried, __m512d pair,
                                                const __mmask8 (&masks)[kGroups]) noexcept {
    __m512d in[kGroups];
    // Vector 2's outputs one pair up, below them the new sample.
    in[0] = _mm512_castsi512_pd(
        _mm512_maskz_alignr_epi64(0xff, _mm512_castpd_si512(carried.out[kGroups - 1]),
                                  _mm512_castpd_si512(pair), kWidth - 2));
    for (int m = 1; m < kGroups; ++m) in[m] = carried.out[m - 1];
    __m512d sum[kGroups];
    for (int k = 0; k < kNumStages; ++k) {
        for (int m = 0; m < kGroups; ++m) {
            double* p = memory.previousOutput + m * kStride + k * kWidth;
            double* q = memory.previousSlew + m * kStride + k * kWidth;
            const __m512d previous = _mm512_load_pd(p);
            const __m512d slewBefore = _mm512_load_pd(q);
            const __m512d slew = _mm512_mul_pd(
                _mm512_mul_pd(_mm512_add_pd(_mm512_sub_pd(in[m], previous), slewBefore),
                              c.frequency[k]),
                _mm512_set1_pd(0.5));
            const __m512d y =
                _mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(slewBefore, previous), c.complement[k]),
                              _mm512_mul_pd(c.frequency[k], in[m]));
            _mm512_mask_store_pd(p, masks[m], y);
            _mm512_mask_store_pd(q, masks[m], slew);
            const __m512d band = _mm512_sub_pd(in[m], y);
            sum[m] = k == 0 ? _mm512_mul_pd(band, c.high)
                            : _mm512_add_pd(sum[m], _mm512_mul_pd(band, c.level[k - 1]));
            in[m] = y;
        }
    }
    for (int m = 0; m < kGroups; ++m) {
        carried.out[m] = _mm512_add_pd(sum[m], _mm512_mul_pd(in[m], c.level[kNumStages - 1]));
    }
}

// The lanes of vector m whose sample is one of the call's at step s.
inline __mmask8 edgeMask(std::int64_t s, int m, std::int64_t frames) noexcept {
    unsigned mask = kSpareLanes;
    for (int j = 0; 2 * j < kLastLane + 2; ++j) {
        const std::int64_t sample = s - m - kGroups * j;
        if (sample >= 0 && sample < frames) mask |= 3u << (2 * j);
    }
    return static_cast<__mmask8>(mask);
}

int laneIndex(int pass, int channel, int stage) noexcept {
    return (pass % kGroups) * kStride + stage * kWidth + 2 * (pass / kGroups) + channel;
}

void copyIn(LaneMemory& memory, const BankView& bank) noexcept {
    for (int m = 0; m < kGroups; ++m) {
        for (int k = 0; k < kNumStages; ++k) {
            for (int lane = kLastLane + 2; lane < kWidth; ++lane) {
                memory.previousOutput[m * kStride + k * kWidth + lane] = 0.0;
                memory.previousSlew[m * kStride + k * kWidth + lane] = 0.0;
            }
        }
    }
    for (int pass = 0; pass < kNumPasses; ++pass) {
        for (int k = 0; k < kNumStages; ++k) {
            for (int channel = 0; channel < 2; ++channel) {
                const double* from =
                    bank.stage[k] + kBankPassStride * pass + kBankChannelStride * channel;
                memory.previousOutput[laneIndex(pass, channel, k)] = from[0];
                memory.previousSlew[laneIndex(pass, channel, k)] = from[kBankSlewOffset];
            }
        }
    }
}

// Also returns whether any value copied back is a runaway, by the test of FilterBank::isRunaway.
bool copyOut(const LaneMemory& memory, const BankView& bank) noexcept {
    bool inRange = true;
    for (int pass = 0; pass < kNumPasses; ++pass) {
        for (int k = 0; k < kNumStages; ++k) {
            for (int channel = 0; channel < 2; ++channel) {
                double* to = bank.stage[k] + kBankPassStride * pass + kBankChannelStride * channel;
                const double p = memory.previousOutput[laneIndex(pass, channel, k)];
                const double q = memory.previousSlew[laneIndex(pass, channel, k)];
                to[0] = p;
                to[kBankSlewOffset] = q;
                inRange = inRange && p <= kRunawayLimit && p >= -kRunawayLimit &&
                          q <= kRunawayLimit && q >= -kRunawayLimit;
            }
        }
    }
    return !inRange;
}

template <class Sample>
bool runBlocks(LaneMemory& memory, const LaneCoefficients& coefficients, LaneNoise& noise,
               const BankView& bank, const Sample* inL, const Sample* inR, Sample* outL,
               Sample* outR, int frames) noexcept {
    BlockIo<Sample> io{inL, inR, outL, outR, noise, frames, {}, {}, {}, {}};
    Coefficients c;
    for (int k = 0; k < kNumStages; ++k) {
        c.frequency[k] = _mm512_set1_pd(coefficients.frequency[k]);
        c.complement[k] = _mm512_set1_pd(coefficients.complement[k]);
        c.level[k] = _mm512_set1_pd(coefficients.level[k]);
    }
    c.high = _mm512_set1_pd(coefficients.highGain);
    copyIn(memory, bank);
    Carried carried{{_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()}};

    // A step at the call's start or end: its masks worked out, the block reads and writes where
    // they fall.
    const std::int64_t n = frames;
    auto edgeStep = [&](std::int64_t s) noexcept {
        const int at = static_cast<int>(static_cast<std::uint64_t>(s) % BlockIo<Sample>::kBlock);
        if (s < n && at == 0) io.readBlock(s);
        const __mmask8 masks[kGroups] = {edgeMask(s, 0, n), edgeMask(s, 1, n), edgeMask(s, 2, n)};
        step(memory, c, carried, io.pair(at), masks);
        if (s >= kLag) io.writePair(s - kLag, carried.out[kGroups - 1]);
    };
    constexpr __mmask8 kAll[kGroups] = {0xff, 0xff, 0xff};
    const std::int64_t steady = n > kLag ? n : kLag;
    std::int64_t s = 0;
    for (; s < kLag; ++s) edgeStep(s);
    // Whole blocks of eight with every lane in the call: their reads and writes at fixed steps.
    static_assert(kLag % BlockIo<Sample>::kBlock == 0);
    for (; s + BlockIo<Sample>::kBlock <= steady; s += BlockIo<Sample>::kBlock) {
        io.readBlock(s);
#pragma GCC unroll 8
        for (int at = 0; at < BlockIo<Sample>::kBlock; ++at) {
            step(memory, c, carried, io.pair(at), kAll);
            io.writePair(s + at - kLag, carried.out[kGroups - 1]);
        }
    }
    for (; s < n + kLag; ++s) edgeStep(s);
    noise = io.noise;
    return copyOut(memory, bank);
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
