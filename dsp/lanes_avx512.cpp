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
constexpr int kBlock = 8;

template <class Sample>
struct BlockIo {
    static constexpr bool kDithered = sizeof(Sample) == sizeof(float);
    // The generators' states after each sample's step, for the dither: a block is written at most
    // the loop's lag and one block after its first sample was read.
    static constexpr int kStates = 64;

    // The arrays below are written before they are read, so a call does not clear them first.
    BlockIo(const Sample* left, const Sample* right, Sample* leftOut, Sample* rightOut,
            LaneNoise state, std::int64_t length) noexcept
        : inL(left), inR(right), outL(leftOut), outR(rightOut), noise(state), frames(length) {}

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

    // The last pass's output of the block's sample at, in lanes 4 and 5 of last.
    void writePair(int at, __m512d last) noexcept {
        _mm_store_pd(writePairs + 2 * at, __builtin_shufflevector(last, last, 4, 5));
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

    // Writes the n samples of the block from sample i, dithered on the float path.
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
};

// The loop of this width: a sample's three groups in one step. Vector m of a stage holds passes m,
// m + 3 and m + 6 of both channels (lane 2 * j + channel holds pass m + 3 * j), the same lanes as
// the lane memory's (lane_kernels.h). At step s, pair j of vector m runs sample s - m - 3 * j, that
// is, pass p runs sample s - p: each vector takes the previous step's output of the vector below
// it lane for lane, and vector 0 takes vector 2's, one pair up, with the new sample in its first
// pair. Every vector of a step thus depends only on the step before, and the three run side by
// side; the last pass's output comes kLag steps after its sample went in.
//
// The pole memory of the first kHeldStages stages stays in registers for the whole call; that of
// the others is loaded and stored in the lane memory every step, as the registers do not hold it
// all beside the values a step works on. In the steps where a lane has not started or has finished
// (the first and last kLag of a call) its memory is kept: the stores are masked, and the registers
// take the new values only in the lanes whose sample is one of the call's, so that the others keep
// the memory they must start from or end with. In the steps between, every lane runs one of the
// call's samples.
constexpr int kGroups = 3;
constexpr int kWidth = 8;
constexpr int kStride = kNumStages * kWidth;  // doubles per vector and memory kind
constexpr int kLag = kNumPasses - 1;
constexpr int kLastLane = 2 * ((kNumPasses - 1) / kGroups);
constexpr int kHeldStages = 2;
static_assert((kNumPasses - 1) % kGroups == kGroups - 1, "the last pass is in the last vector");
static_assert(kLag % kBlock == 0, "a call's steps are whole blocks from its first");
// The lanes above the passes start from zeroed memory and take the last pass's output; nothing
// reads them.
constexpr __mmask8 kSpareLanes = 0xc0;
constexpr __mmask8 kPassLanes = 0x3f;
static_assert(kLastLane == 4, "BlockIo::writePair takes the last pass from lanes 4 and 5");
// Every vector of a step, as the set of vectors a step runs (bit m for vector m).
constexpr unsigned kEveryVector = (1u << kGroups) - 1;

// The vectors' outputs of the last step, and the pole memory held in registers.
struct Carried {
    __m512d out[kGroups];
    __m512d previousOutput[kHeldStages][kGroups];
    __m512d previousSlew[kHeldStages][kGroups];
};

// Step s: the input pair (left, right) in lanes 6 and 7 of pair. Each vector runs its five stages
// and band sum term by term in the order of FilterBank::processSample; the three vectors'
// operations are interleaved stage by stage, as they are independent. With Masked, the pole memory
// changes only in the lanes of masks. A vector outside vectors has no lane to run at this step and
// is left out; its output is then never read by a lane that runs.
template <bool Masked>
inline __attribute__((always_inline)) void step(double* __restrict p, double* __restrict q,
                                                const LaneCoefficients* coefficients,
                                                Carried& carried, __m512d pair,
                                                const __mmask8 (&masks)[kGroups],
                                                unsigned vectors = kEveryVector) noexcept {
    // As far as the compiler knows, the coefficients and the lane memory move from step to step:
    // it reads the coefficients again where each stage needs them instead of keeping sixteen
    // vectors live across the steps, and reads the pole memory back from memory instead of
    // carrying the values it stored in registers, both of which would run out of registers.
    __asm__ volatile("# step" : "+r"(coefficients), "+r"(p), "+r"(q));
    const LaneCoefficients& c = *coefficients;
    const __m512d half = _mm512_set1_pd(0.5);
    __m512d in[kGroups];
    // Vector 2's outputs one pair up, below them the new sample.
    in[0] = _mm512_castsi512_pd(
        _mm512_maskz_alignr_epi64(0xff, _mm512_castpd_si512(carried.out[kGroups - 1]),
                                  _mm512_castpd_si512(pair), kWidth - 2));
#pragma GCC unroll 3
    for (int m = 1; m < kGroups; ++m) in[m] = carried.out[m - 1];
    __m512d sum[kGroups];
#pragma GCC unroll 5
    for (int k = 0; k < kNumStages; ++k) {
        const __m512d f = _mm512_set1_pd(c.frequency[k]);
        const __m512d complement = _mm512_set1_pd(c.complement[k]);
        const __m512d level = _mm512_set1_pd(k == 0 ? c.highGain : c.level[k - 1]);
#pragma GCC unroll 3
        for (int m = 0; m < kGroups; ++m) {
            if (((vectors >> m) & 1u) == 0) continue;
            const bool held = k < kHeldStages;
            double* pm = p + m * kStride + k * kWidth;
            double* qm = q + m * kStride + k * kWidth;
            const __m512d previous = held ? carried.previousOutput[k][m] : _mm512_load_pd(pm);
            const __m512d slewBefore = held ? carried.previousSlew[k][m] : _mm512_load_pd(qm);
            const __m512d slew = _mm512_mul_pd(
                _mm512_mul_pd(_mm512_add_pd(_mm512_sub_pd(in[m], previous), slewBefore), f), half);
            const __m512d y =
                _mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(slewBefore, previous), complement),
                              _mm512_mul_pd(f, in[m]));
            if (held) {
                carried.previousOutput[k][m] =
                    Masked ? _mm512_mask_mov_pd(previous, masks[m], y) : y;
                carried.previousSlew[k][m] =
                    Masked ? _mm512_mask_mov_pd(slewBefore, masks[m], slew) : slew;
            } else if constexpr (Masked) {
                _mm512_mask_store_pd(pm, masks[m], y);
                _mm512_mask_store_pd(qm, masks[m], slew);
            } else {
                _mm512_store_pd(pm, y);
                _mm512_store_pd(qm, slew);
            }
            const __m512d band = _mm512_mul_pd(_mm512_sub_pd(in[m], y), level);
            sum[m] = k == 0 ? band : _mm512_add_pd(sum[m], band);
            // Each band is added as its stage is done: left to itself the compiler moves the sums
            // to the end of the step, where every stage's output would have to wait in a register.
            __asm__("" : "+v"(sum[m]));
            in[m] = y;
        }
    }
    const __m512d last = _mm512_set1_pd(c.level[kNumStages - 1]);
#pragma GCC unroll 3
    for (int m = 0; m < kGroups; ++m) {
        if (((vectors >> m) & 1u) == 0) continue;
        carried.out[m] = _mm512_add_pd(sum[m], _mm512_mul_pd(in[m], last));
    }
}

// The passes that run one of the call's samples at step s, bit p for pass p (which runs sample
// s - p), without a branch: the steps at either end of a call take every pattern.
inline unsigned activePasses(std::int64_t s, std::int64_t frames) noexcept {
    unsigned active = 0;
#pragma GCC unroll 9
    for (int pass = 0; pass < kNumPasses; ++pass) {
        const auto sample = static_cast<std::uint64_t>(s - pass);
        active |= static_cast<unsigned>(sample < static_cast<std::uint64_t>(frames)) << pass;
    }
    return active;
}

// The lanes of vector m whose pass is among active, and the spare lanes.
constexpr __mmask8 lanesOf(unsigned active, int m) noexcept {
    unsigned mask = kSpareLanes;
    for (int j = 0; 2 * j < kLastLane + 2; ++j)
        mask |= ((active >> (m + kGroups * j)) & 1u) * (3u << (2 * j));
    return static_cast<__mmask8>(mask);
}

// The vectors with a pass among active.
constexpr unsigned vectorsOf(unsigned active) noexcept {
    unsigned vectors = 0;
    for (int m = 0; m < kGroups; ++m)
        vectors |= (lanesOf(active, m) & kPassLanes) != 0 ? 1u << m : 0;
    return vectors;
}

// The passes that run at step at of the call's first block, and at step at of the block that
// follows its last sample, where a call of at least one block has them whatever its length:
// passes up to at have started, and those up to at have finished.
constexpr unsigned startingPasses(int at) noexcept { return (2u << at) - 1; }
constexpr unsigned finishingPasses(int at) noexcept {
    return ((1u << kNumPasses) - 1) & ~startingPasses(at);
}

// The bank keeps a pass's memory of one stage as four neighbouring doubles (left output, left slew,
// right output, right slew), the passes one after the other; vector m's lanes take passes m, m + 3
// and m + 6, twelve doubles apart, the outputs in one vector and the slews in another.
static_assert(kBankPassStride == 4 && kBankChannelStride == 2 && kBankSlewOffset == 1);
constexpr int kPassesApart = kGroups * kBankPassStride;

// Copies the bank's pole memory into the lanes, the spare lanes zeroed, and the held stages' into
// registers.
void copyIn(double* p, double* q, Carried& carried, const BankView& bank) noexcept {
    const __m512i outputs = _mm512_set_epi64(0, 0, 10, 8, 6, 4, 2, 0);
    const __m512i slews = _mm512_set_epi64(0, 0, 11, 9, 7, 5, 3, 1);
    for (int k = 0; k < kNumStages; ++k) {
        for (int m = 0; m < kGroups; ++m) {
            const double* from = bank.stage[k] + kBankPassStride * m;
            // Passes m and m + 3, then m + 6 alone.
            const __m512d low =
                __builtin_shufflevector(_mm256_loadu_pd(from), _mm256_loadu_pd(from + kPassesApart),
                                        0, 1, 2, 3, 4, 5, 6, 7);
            const __m512d high = _mm512_maskz_loadu_pd(0x0f, from + 2 * kPassesApart);
            const __m512d previousOutput =
                _mm512_maskz_permutex2var_pd(kPassLanes, low, outputs, high);
            const __m512d previousSlew = _mm512_maskz_permutex2var_pd(kPassLanes, low, slews, high);
            if (k < kHeldStages) {
                carried.previousOutput[k][m] = previousOutput;
                carried.previousSlew[k][m] = previousSlew;
            } else {
                _mm512_store_pd(p + m * kStride + k * kWidth, previousOutput);
                _mm512_store_pd(q + m * kStride + k * kWidth, previousSlew);
            }
        }
    }
}

// Copies the pole memory back to the bank. Also returns whether any value copied back is a
// runaway, by the test of FilterBank::isRunaway (a NaN compares false).
bool copyOut(const double* p, const double* q, const Carried& carried,
             const BankView& bank) noexcept {
    const __m512i lower = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i upper = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512d limit = _mm512_set1_pd(kRunawayLimit);
    __mmask8 inRange = kPassLanes;
    for (int k = 0; k < kNumStages; ++k) {
        for (int m = 0; m < kGroups; ++m) {
            double* to = bank.stage[k] + kBankPassStride * m;
            const __m512d outputs = k < kHeldStages ? carried.previousOutput[k][m]
                                                    : _mm512_load_pd(p + m * kStride + k * kWidth);
            const __m512d slews = k < kHeldStages ? carried.previousSlew[k][m]
                                                  : _mm512_load_pd(q + m * kStride + k * kWidth);
            // Passes m and m + 3, then m + 6 in the lower half.
            const __m512d low = _mm512_permutex2var_pd(outputs, lower, slews);
            const __m512d high = _mm512_permutex2var_pd(outputs, upper, slews);
            _mm256_storeu_pd(to, __builtin_shufflevector(low, low, 0, 1, 2, 3));
            _mm256_storeu_pd(to + kPassesApart, __builtin_shufflevector(low, low, 4, 5, 6, 7));
            _mm256_storeu_pd(to + 2 * kPassesApart,
                             __builtin_shufflevector(high, high, 0, 1, 2, 3));
            inRange = _mm512_mask_cmp_pd_mask(inRange, _mm512_abs_pd(outputs), limit, _CMP_LE_OQ);
            inRange = _mm512_mask_cmp_pd_mask(inRange, _mm512_abs_pd(slews), limit, _CMP_LE_OQ);
        }
    }
    return inRange != kPassLanes;
}

template <class Sample>
bool runBlocks(LaneMemory& memory, const LaneCoefficients& coefficients, LaneNoise& noise,
               const BankView& bank, const Sample* inL, const Sample* inR, Sample* outL,
               Sample* outR, int frames) noexcept {
    BlockIo<Sample> io{inL, inR, outL, outR, noise, frames};
    double* p = memory.previousOutput;
    double* q = memory.previousSlew;
    Carried carried;
    for (__m512d& out : carried.out) out = _mm512_setzero_pd();
    copyIn(p, q, carried, bank);

    // The steps run in blocks of eight, from the call's first: a block's samples are read at its
    // first step, and the samples kLag before them written after its last.
    const std::int64_t n = frames;
    const std::int64_t steps = n + kLag;
    for (std::int64_t s0 = 0; s0 < steps; s0 += kBlock) {
        if (s0 < n) io.readBlock(s0);
        if (s0 >= kLag && s0 + kBlock <= n) {
            // Every lane runs one of the call's samples.
            constexpr __mmask8 kAll[kGroups] = {0xff, 0xff, 0xff};
#pragma GCC unroll 8
            for (int at = 0; at < kBlock; ++at) {
                step<false>(p, q, &coefficients, carried, io.pair(at), kAll);
                io.writePair(at, carried.out[kGroups - 1]);
            }
            io.writeBlock(s0 - kLag, kBlock);
        } else if (s0 == 0 && n >= kBlock) {
            // The passes start one after the other, whatever the call's length.
#pragma GCC unroll 8
            for (int at = 0; at < kBlock; ++at) {
                const unsigned active = startingPasses(at);
                const __mmask8 masks[kGroups] = {lanesOf(active, 0), lanesOf(active, 1),
                                                 lanesOf(active, 2)};
                step<true>(p, q, &coefficients, carried, io.pair(at), masks, vectorsOf(active));
            }
        } else if (s0 == n && n >= kBlock) {
            // The passes finish one after the other.
#pragma GCC unroll 8
            for (int at = 0; at < kBlock; ++at) {
                const unsigned active = finishingPasses(at);
                const __mmask8 masks[kGroups] = {lanesOf(active, 0), lanesOf(active, 1),
                                                 lanesOf(active, 2)};
                step<true>(p, q, &coefficients, carried, io.pair(at), masks, vectorsOf(active));
                io.writePair(at, carried.out[kGroups - 1]);
            }
            io.writeBlock(s0 - kLag, kBlock);
        } else {
            const int count = steps - s0 < kBlock ? static_cast<int>(steps - s0) : kBlock;
#pragma GCC unroll 1
            for (int at = 0; at < count; ++at) {
                const unsigned active = activePasses(s0 + at, n);
                const __mmask8 masks[kGroups] = {lanesOf(active, 0), lanesOf(active, 1),
                                                 lanesOf(active, 2)};
                step<true>(p, q, &coefficients, carried, io.pair(at), masks);
                io.writePair(at, carried.out[kGroups - 1]);
            }
            if (s0 >= kLag) io.writeBlock(s0 - kLag, count);
        }
    }
    noise = io.noise;
    return copyOut(p, q, carried, bank);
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
