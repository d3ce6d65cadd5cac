// The kernel for processors with AVX-512F, compiled with -mavx512f and nothing more (no fused
// multiply-add): eight lanes per vector. Passes 0 to 7 are two 512-bit registers of four passes
// (both channels) each, one pass per pair of lanes; pass 8 is one 512-bit register of four stages
// and a 128-bit one of the fifth, one stage per pair of lanes. Called only after a run-time check
// of the processor and of the operating system's saving of its registers (kernel_registry.cpp).
//
// Its loop is its own, not wavefront.h's: each step runs passes 0 to 7, each on its own sample,
// through all five stages, and each stage of pass 8 on its own sample, the values between passes
// and stages carried from register to register, so that nothing but part of the pole memory goes
// through the lane memory (see step below). The samples come in and go out by blocks: eight
// samples of a channel are one register, so the denormal guard and the float path's dither run
// eight samples per instruction, from a block of eight read ahead and written once the last pass
// has given all eight, instead of one sample at a time: the same operations on the same operands,
// lane by lane. Only the generators' steps stay one after the other, as each state follows from
// the one before.
// (clang cannot take FMA away from AVX-512F; there -ffp-contract=off alone keeps the operations
// apart: dsp/CMakeLists.txt.)
#if !defined(__AVX512F__) || (defined(__FMA__) && !defined(__clang__))
#error "compile this file with -mavx512f and without fused multiply-add"
#endif

#include <immintrin.h>

#include <cstddef>

#include "dsp/wavefront.h"

namespace varnix::dsp::detail {
namespace {

// SampleIo's reads and writes (wavefront.h) by blocks of eight samples, aligned to the call's
// first: the loop reads the samples in order from the first and writes them in order, each more
// than two blocks after it was read, so reading each block a block before its first sample's step
// and writing a block when its last sample (or the call's last) has come reads no input after its
// output was written, in place or crosswise.
constexpr int kBlock = 8;

// The generators' states after each sample's step, for the dither: a block is written at most
// the loop's lag and three blocks after its first sample was read.
constexpr int kStates = 64;
// The last pass's outputs by sample modulo kRing, until their block is written: at most fifteen
// are waiting at any time (written a block at a time, kept for less than two).
constexpr int kRing = 2 * kBlock;

// BlockIo's arrays, in the lane memory's kernelBuffers. They are written before they are read, so
// a call does not clear them first.
struct BlockBuffers {
    // Two blocks' samples as pairs (left, right), in order: the block the steps run and the next,
    // read a block ahead so that the generators' steps for it overlap the steps of this one.
    alignas(64) double readPairs[2 * 2 * kBlock];
    alignas(64) double writePairs[2 * kRing];
    alignas(64) std::uint32_t afterL[kStates];
    alignas(64) std::uint32_t afterR[kStates];
};

template <class Sample>
struct BlockIo {
    static constexpr bool kDithered = sizeof(Sample) == sizeof(float);

    BlockIo(BlockBuffers& arrays, const Sample* left, const Sample* right, Sample* leftOut,
            Sample* rightOut, LaneNoise state, std::int64_t length) noexcept
        : buffers(arrays),
          inL(left),
          inR(right),
          outL(leftOut),
          outR(rightOut),
          noise(state),
          frames(length),
          current(arrays.readPairs) {}

    BlockBuffers& buffers;
    const Sample* inL;
    const Sample* inR;
    Sample* outL;
    Sample* outR;
    LaneNoise noise;
    std::int64_t frames;
    const double* current;

    // The steps run the block of sample i now.
    void enter(std::int64_t i) noexcept { current = pairsOf(i); }

    // The current block's input pair at position at, (left, right) in every pair of lanes.
    __m512d pair(int at) const noexcept {
        return _mm512_castps_pd(_mm512_maskz_broadcast_f32x4(
            0xffff, _mm_load_ps(reinterpret_cast<const float*>(current + 2 * at))));
    }

    // The last pass's output of sample i.
    void writePair(std::int64_t i, __m128d last) noexcept {
        _mm_store_pd(buffers.writePairs + 2 * ring(i), last);
    }

    // Reads the block of sample i, guarded, into its half of readPairs, left and right side by
    // side.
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
                buffers.afterL[slot] = noise.left;
                buffers.afterR[slot] = noise.right;
            }
        }
        const __mmask8 mask = first(n);
        const __m512d left = guarded(load(inL + i, mask), beforeL);
        const __m512d right = guarded(load(inR + i, mask), beforeR);
        double* pairs = pairsOf(i);
        _mm512_store_pd(
            pairs, _mm512_permutex2var_pd(left, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), right));
        _mm512_store_pd(
            pairs + kBlock,
            _mm512_permutex2var_pd(left, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), right));
    }

    // Writes the n samples of the block from sample i, dithered on the float path.
    void writeBlock(std::int64_t i, int n) noexcept {
        const __mmask8 mask = first(n);
        const __m512d low = _mm512_load_pd(buffers.writePairs + 2 * ring(i));
        const __m512d high = _mm512_load_pd(buffers.writePairs + 2 * ring(i) + kBlock);
        __m512d left =
            _mm512_permutex2var_pd(low, _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), high);
        __m512d right =
            _mm512_permutex2var_pd(low, _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), high);
        if constexpr (kDithered) {
            const int slot = static_cast<int>(static_cast<std::uint64_t>(i) % kStates);
            left = dithered(left, buffers.afterL + slot);
            right = dithered(right, buffers.afterR + slot);
        }
        store(outL + i, mask, left);
        store(outR + i, mask, right);
    }

private:
    // Every lane: the masked forms of the conversions, whose unmasked ones leave GCC 12 warning
    // of the undefined register they start from.
    static constexpr __mmask8 kAll = 0xff;

    double* pairsOf(std::int64_t i) noexcept {
        return buffers.readPairs +
               2 * kBlock * static_cast<int>(static_cast<std::uint64_t>(i) / kBlock % 2);
    }

    static int ring(std::int64_t i) noexcept {
        return static_cast<int>(static_cast<std::uint64_t>(i) % kRing);
    }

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

// The loop of this width. A stage's lanes for passes 0 to 7 are two eight-lane vectors: A holds
// passes 0, 2, 4 and 6 of both channels (lane 2 * j + channel holds pass 2 * j), B passes 1, 3, 5
// and 7 (pass 2 * j + 1). At step s pass p runs sample s - p through all five stages: B takes the
// previous step's output of A lane for lane, A takes B's one pair up with the new sample in its
// first pair. Every vector of a step thus depends only on the step before, and the two run side
// by side.
//
// Pass 8 runs across its stages instead, as one vector does not fill with its two lanes: C holds
// stages 0 to 3 of both channels (lane 2 * k + channel holds stage k) and C4 stage 4, and at step
// s stage k runs sample s - 8 - k, taking stage k - 1's output and band sum of the step before
// (stage 0 B's top pair), so that a step runs the five stages of pass 8 side by side, each on its
// own sample and with its own coefficients. The last pass's output comes kLag steps after its
// sample went in.
//
// A sample's slot is what runs it: slot p < 8 is pass p, slot 8 + k stage k of pass 8; slot j runs
// sample s - j at step s.
//
// The pole memory of A's and B's first kHeldStages stages and all of C's stays in registers for
// the whole call; that of the others is loaded and stored in the lane memory every step, as the
// registers do not hold it all beside the values a step works on. In the steps where a lane's
// slot has not started or has finished (the first and last kLag of a call) its memory is kept:
// the stores and the registers take the new values only in the lanes whose sample is one of the
// call's, so that the others keep the memory they must start from or end with. In the steps
// between, every lane runs one of the call's samples.
constexpr int kWidth = 8;
constexpr int kPairs = kWidth / 2;
constexpr int kPassSlots = kNumPasses - 1;  // the slots of A and B
constexpr int kLag = kPassSlots + kNumStages - 1;
constexpr int kSlots = kLag + 1;
constexpr int kHeldStages = 2;
static_assert(kNumPasses == 2 * kPairs + 1, "A and B hold eight passes, C and C4 the ninth");
static_assert(2 * (kNumStages - 1) == kWidth, "C holds all of pass 8's stages but the last");
// The lane memory: A's stages, eight doubles each, then B's.
constexpr int kOffsetB = kNumStages * kWidth;
static_assert(2 * kNumStages * kWidth <= kLaneSlots);

// The vectors that run at a step, a bit each.
enum Vector : unsigned { kRunA = 1, kRunB = 2, kRunC = 4, kRunC4 = 8 };
constexpr unsigned kEveryVector = 15;

// What a step leaves for the next: A's and B's outputs, the pole memory held in registers, and
// the band sums of C's stages.
struct Carried {
    __m512d a;
    __m512d b;
    __m512d heldA[2][kHeldStages];  // previous output, previous slew
    __m512d heldB[2][kHeldStages];
    __m512d previousC;  // stage k's previous output, the next stage's input, in lanes 2k, 2k + 1
    __m512d slewC;
    __m512d sumC;
    __m128d previousC4;
    __m128d slewC4;
};

// C's and C4's coefficients, lane by lane.
struct StageLanes {
    __m512d frequency;
    __m512d complement;
    __m512d level;
    __m128d frequency4;
    __m128d complement4;
    __m128d level4;
    __m128d last;
};

// The lanes a step changes: of A, B and C as masks, of C4 (whose two lanes start and finish
// together) as one flag.
struct StepLanes {
    __mmask8 a;
    __mmask8 b;
    __mmask8 c;
    bool c4;
};

// One stage of one vector, in the order of FilterBank::processSample, with its pole memory in
// previous and slewBefore (held) or at pm and qm.
template <bool Masked, bool Held>
inline __attribute__((always_inline)) void stage8(__m512d& x, __m512d& sum, bool first,
                                                  __m512d& previousHeld, __m512d& slewHeld,
                                                  double* pm, double* qm, __m512d f,
                                                  __m512d complement, __m512d level, __m512d half,
                                                  __mmask8 lanes) noexcept {
    const __m512d previous = Held ? previousHeld : _mm512_load_pd(pm);
    const __m512d slewBefore = Held ? slewHeld : _mm512_load_pd(qm);
    const __m512d slew = _mm512_mul_pd(
        _mm512_mul_pd(_mm512_add_pd(_mm512_sub_pd(x, previous), slewBefore), f), half);
    const __m512d y = _mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(slewBefore, previous), complement),
                                    _mm512_mul_pd(f, x));
    if constexpr (Held) {
        previousHeld = Masked ? _mm512_mask_mov_pd(previous, lanes, y) : y;
        slewHeld = Masked ? _mm512_mask_mov_pd(slewBefore, lanes, slew) : slew;
    } else if constexpr (Masked) {
        _mm512_mask_store_pd(pm, lanes, y);
        _mm512_mask_store_pd(qm, lanes, slew);
    } else {
        _mm512_store_pd(pm, y);
        _mm512_store_pd(qm, slew);
    }
    const __m512d band = _mm512_mul_pd(_mm512_sub_pd(x, y), level);
    sum = first ? band : _mm512_add_pd(sum, band);
    // Each band is added as its stage is done: left to itself the compiler moves the sums to the
    // end of the step, where every stage's output would have to wait in a register.
    __asm__("" : "+v"(sum));
    x = y;
}

// Stage k of pass 8 in C's lanes 2k and 2k + 1 (k < 4), and stage 4 in C4, each lane on its
// own sample: the same operations as stage8, with the lanes' own coefficients.
template <bool Masked>
inline __attribute__((always_inline)) void stagesOfPass8(Carried& carried, const StageLanes& c,
                                                         __m512d half, __m128d half2,
                                                         const StepLanes& lanes, bool runC,
                                                         bool runC4, __m128d& out) noexcept {
    // Stage k's input is stage k - 1's output of the step before, stage 0's pass 7's.
    const __m512d previous = carried.previousC;
    const __m512d slewBefore = carried.slewC;
    const __m128d x4 = __builtin_shufflevector(previous, previous, 6, 7);
    const __m128d sum4 = __builtin_shufflevector(carried.sumC, carried.sumC, 6, 7);
    if (runC) {
        const __m512d x = _mm512_castsi512_pd(_mm512_maskz_alignr_epi64(
            0xff, _mm512_castpd_si512(previous), _mm512_castpd_si512(carried.b), kWidth - 2));
        const __m512d sumBefore = _mm512_castsi512_pd(
            _mm512_maskz_alignr_epi64(0xff, _mm512_castpd_si512(carried.sumC),
                                      _mm512_castpd_si512(carried.sumC), kWidth - 2));
        const __m512d slew = _mm512_mul_pd(
            _mm512_mul_pd(_mm512_add_pd(_mm512_sub_pd(x, previous), slewBefore), c.frequency),
            half);
        const __m512d y =
            _mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(slewBefore, previous), c.complement),
                          _mm512_mul_pd(c.frequency, x));
        carried.previousC = Masked ? _mm512_mask_mov_pd(previous, lanes.c, y) : y;
        carried.slewC = Masked ? _mm512_mask_mov_pd(slewBefore, lanes.c, slew) : slew;
        const __m512d band = _mm512_mul_pd(_mm512_sub_pd(x, y), c.level);
        // Stage 0's band starts the sum; the others add theirs to what the stage before left.
        carried.sumC = _mm512_mask_add_pd(band, 0xfc, sumBefore, band);
    }
    if (runC4) {
        const __m128d previous4 = carried.previousC4;
        const __m128d slewBefore4 = carried.slewC4;
        const __m128d slew = _mm_mul_pd(
            _mm_mul_pd(_mm_add_pd(_mm_sub_pd(x4, previous4), slewBefore4), c.frequency4), half2);
        const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_add_pd(slewBefore4, previous4), c.complement4),
                                     _mm_mul_pd(c.frequency4, x4));
        const __m128d c4 = _mm_castsi128_pd(_mm_set1_epi64x(lanes.c4 ? -1 : 0));
        carried.previousC4 = Masked ? _mm_blendv_pd(previous4, y, c4) : y;
        carried.slewC4 = Masked ? _mm_blendv_pd(slewBefore4, slew, c4) : slew;
        const __m128d band = _mm_mul_pd(_mm_sub_pd(x4, y), c.level4);
        out = _mm_add_pd(_mm_add_pd(sum4, band), _mm_mul_pd(y, c.last));
    }
}

// Step s: the input pair (left, right) in lanes 6 and 7 of pair; returns pass 8's output. The
// vectors' operations are interleaved stage by stage, as they are independent. With Masked, the
// pole memory changes only in lanes. A vector outside vectors has no lane to run at this step and
// is left out; what it would have carried is then never read by a lane that runs.
template <bool Masked>
inline __attribute__((always_inline)) __m128d step(double* __restrict p, double* __restrict q,
                                                   const LaneCoefficients* coefficients,
                                                   const StageLanes* stageLanes, Carried& carried,
                                                   __m512d pair, const StepLanes& lanes,
                                                   unsigned vectors = kEveryVector) noexcept {
    // As far as the compiler knows, the coefficients and the lane memory move from step to step:
    // it reads the coefficients again where each stage needs them instead of keeping sixteen
    // vectors live across the steps, and reads the pole memory back from memory instead of
    // carrying the values it stored in registers, both of which would run out of registers.
    __asm__ volatile("# step" : "+r"(coefficients), "+r"(stageLanes), "+r"(p), "+r"(q));
    const LaneCoefficients& c = *coefficients;
    const bool runA = (vectors & kRunA) != 0;
    const bool runB = (vectors & kRunB) != 0;
    const __m512d half = _mm512_set1_pd(0.5);
    const __m128d half2 = _mm_set1_pd(0.5);
    // Pass 8 first: it reads B's output of the step before.
    __m128d out = half2;
    stagesOfPass8<Masked>(carried, *stageLanes, half, half2, lanes, (vectors & kRunC) != 0,
                          (vectors & kRunC4) != 0, out);
    // B's outputs one pair up, below them the new sample.
    __m512d xa = _mm512_castsi512_pd(_mm512_maskz_alignr_epi64(
        0xff, _mm512_castpd_si512(carried.b), _mm512_castpd_si512(pair), kWidth - 2));
    __m512d xb = carried.a;
    __m512d sa = xa;
    __m512d sb = xb;
#pragma GCC unroll 5
    for (int k = 0; k < kNumStages; ++k) {
        const __m512d f = _mm512_set1_pd(c.frequency[k]);
        const __m512d complement = _mm512_set1_pd(c.complement[k]);
        const __m512d level = _mm512_set1_pd(k == 0 ? c.highGain : c.level[k - 1]);
        const bool held = k < kHeldStages;
        const int h = held ? k : 0;
        __m512d none = half;
        if (runA) {
            if (held) {
                stage8<Masked, true>(xa, sa, k == 0, carried.heldA[0][h], carried.heldA[1][h],
                                     nullptr, nullptr, f, complement, level, half, lanes.a);
            } else {
                stage8<Masked, false>(xa, sa, k == 0, none, none, p + k * kWidth, q + k * kWidth, f,
                                      complement, level, half, lanes.a);
            }
        }
        if (runB) {
            if (held) {
                stage8<Masked, true>(xb, sb, k == 0, carried.heldB[0][h], carried.heldB[1][h],
                                     nullptr, nullptr, f, complement, level, half, lanes.b);
            } else {
                stage8<Masked, false>(xb, sb, k == 0, none, none, p + kOffsetB + k * kWidth,
                                      q + kOffsetB + k * kWidth, f, complement, level, half,
                                      lanes.b);
            }
        }
    }
    const __m512d last = _mm512_set1_pd(c.level[kNumStages - 1]);
    if (runA) carried.a = _mm512_add_pd(sa, _mm512_mul_pd(xa, last));
    if (runB) carried.b = _mm512_add_pd(sb, _mm512_mul_pd(xb, last));
    return out;
}

// The slots that run one of the call's samples at step s, bit j for slot j (which runs sample
// s - j), without a branch: the steps at either end of a call take every pattern.
inline unsigned activeSlots(std::int64_t s, std::int64_t frames) noexcept {
    unsigned active = 0;
#pragma GCC unroll 13
    for (int slot = 0; slot < kSlots; ++slot) {
        const auto sample = static_cast<std::uint64_t>(s - slot);
        active |= static_cast<unsigned>(sample < static_cast<std::uint64_t>(frames)) << slot;
    }
    return active;
}

// The lanes of A (first 0), B (first 1) or C (first kPassSlots, a slot per pair, step 1) whose
// slot is among active.
constexpr __mmask8 lanesOf(unsigned active, int first, int stride) noexcept {
    unsigned mask = 0;
    for (int j = 0; j < kPairs; ++j)
        mask |= ((active >> (first + stride * j)) & 1u) * (3u << (2 * j));
    return static_cast<__mmask8>(mask);
}
constexpr __mmask8 lanesOfA(unsigned active) noexcept { return lanesOf(active, 0, 2); }
constexpr __mmask8 lanesOfB(unsigned active) noexcept { return lanesOf(active, 1, 2); }
constexpr __mmask8 lanesOfC(unsigned active) noexcept { return lanesOf(active, kPassSlots, 1); }
constexpr bool runsC4(unsigned active) noexcept { return ((active >> kLag) & 1u) != 0; }

// The vectors with a slot among active.
constexpr unsigned vectorsOf(unsigned active) noexcept {
    return (lanesOfA(active) != 0 ? kRunA : 0u) | (lanesOfB(active) != 0 ? kRunB : 0u) |
           (lanesOfC(active) != 0 ? kRunC : 0u) | (runsC4(active) ? kRunC4 : 0u);
}

constexpr StepLanes stepLanes(unsigned active) noexcept {
    return {lanesOfA(active), lanesOfB(active), lanesOfC(active), runsC4(active)};
}

// The slots that run at step at of a call's first steps, and at step at after its last sample,
// where a call of at least kLag samples has them whatever its length: slots up to at have
// started, and those up to at have finished.
constexpr unsigned kEverySlot = (1u << kSlots) - 1;
constexpr unsigned startingSlots(int at) noexcept { return kEverySlot & ((2u << at) - 1); }
constexpr unsigned finishingSlots(int at) noexcept { return kEverySlot & ~startingSlots(at); }

// The bank keeps a pass's memory of one stage as four neighbouring doubles (left output, left
// slew, right output, right slew), the passes one after the other: passes 2 * i and 2 * i + 1 are
// one row of eight doubles, and pass 8 the four after the last row.
static_assert(kBankPassStride == 4 && kBankChannelStride == 2 && kBankSlewOffset == 1);
constexpr int kRow = 2 * kBankPassStride;

// Copies the bank's pole memory into the lanes, the held stages' into registers, and builds C's
// coefficients.
inline __attribute__((always_inline)) void copyIn(double* p, double* q, Carried& carried,
                                                  StageLanes& stageLanes,
                                                  const LaneCoefficients& coefficients,
                                                  const BankView& bank) noexcept {
    // Of two rows, the outputs (or slews) of their first passes, then of their second.
    const __m512i outputs = _mm512_set_epi64(14, 12, 6, 4, 10, 8, 2, 0);
    const __m512i slews = _mm512_set_epi64(15, 13, 7, 5, 11, 9, 3, 1);
    // C's lanes are filled pair by pair in registers: a vector loaded from separate smaller
    // stores would wait for all of them.
    __m512 previousC = _mm512_setzero_ps();
    __m512 slewC = _mm512_setzero_ps();
    for (int k = 0; k < kNumStages; ++k) {
        const double* from = bank.stage[k];
        const __m512d r0 = _mm512_loadu_pd(from);
        const __m512d r1 = _mm512_loadu_pd(from + kRow);
        const __m512d r2 = _mm512_loadu_pd(from + 2 * kRow);
        const __m512d r3 = _mm512_loadu_pd(from + 3 * kRow);
        // Passes 0 and 2 in the lower half, 1 and 3 in the upper; then passes 4 to 7.
        const __m512d p01 = _mm512_permutex2var_pd(r0, outputs, r1);
        const __m512d p23 = _mm512_permutex2var_pd(r2, outputs, r3);
        const __m512d q01 = _mm512_permutex2var_pd(r0, slews, r1);
        const __m512d q23 = _mm512_permutex2var_pd(r2, slews, r3);
        const __m512d pa = __builtin_shufflevector(p01, p23, 0, 1, 2, 3, 8, 9, 10, 11);
        const __m512d pb = __builtin_shufflevector(p01, p23, 4, 5, 6, 7, 12, 13, 14, 15);
        const __m512d qa = __builtin_shufflevector(q01, q23, 0, 1, 2, 3, 8, 9, 10, 11);
        const __m512d qb = __builtin_shufflevector(q01, q23, 4, 5, 6, 7, 12, 13, 14, 15);
        const __m128d left = _mm_loadu_pd(from + 4 * kRow);
        const __m128d right = _mm_loadu_pd(from + 4 * kRow + kBankChannelStride);
        const __m128d pc = _mm_unpacklo_pd(left, right);
        const __m128d qc = _mm_unpackhi_pd(left, right);
        if (k < kHeldStages) {
            carried.heldA[0][k] = pa;
            carried.heldA[1][k] = qa;
            carried.heldB[0][k] = pb;
            carried.heldB[1][k] = qb;
        } else {
            _mm512_store_pd(p + k * kWidth, pa);
            _mm512_store_pd(q + k * kWidth, qa);
            _mm512_store_pd(p + kOffsetB + k * kWidth, pb);
            _mm512_store_pd(q + kOffsetB + k * kWidth, qb);
        }
        if (k < kNumStages - 1) {
            const auto pairOfStage = static_cast<__mmask16>(0xfu << (4 * k));
            previousC = _mm512_mask_broadcast_f32x4(previousC, pairOfStage, _mm_castpd_ps(pc));
            slewC = _mm512_mask_broadcast_f32x4(slewC, pairOfStage, _mm_castpd_ps(qc));
        } else {
            carried.previousC4 = pc;
            carried.slewC4 = qc;
        }
    }
    carried.previousC = _mm512_castps_pd(previousC);
    carried.slewC = _mm512_castps_pd(slewC);

    // Stage k's coefficients in lanes 2k and 2k + 1; stage 0's band gain is the high band's.
    const __m512i twice = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
    stageLanes.frequency = _mm512_maskz_permutexvar_pd(
        0xff, twice, _mm512_maskz_loadu_pd(0x0f, coefficients.frequency));
    stageLanes.complement = _mm512_maskz_permutexvar_pd(
        0xff, twice, _mm512_maskz_loadu_pd(0x0f, coefficients.complement));
    const __m512d levels =
        _mm512_maskz_permutexvar_pd(0xff, _mm512_set_epi64(2, 2, 1, 1, 0, 0, 0, 0),
                                    _mm512_maskz_loadu_pd(0x07, coefficients.level));
    stageLanes.level = _mm512_mask_mov_pd(levels, 0x03, _mm512_set1_pd(coefficients.highGain));
    constexpr int kFour = kNumStages - 1;
    stageLanes.frequency4 = _mm_set1_pd(coefficients.frequency[kFour]);
    stageLanes.complement4 = _mm_set1_pd(coefficients.complement[kFour]);
    stageLanes.level4 = _mm_set1_pd(coefficients.level[kFour - 1]);
    stageLanes.last = _mm_set1_pd(coefficients.level[kFour]);
}

// Copies the pole memory back to the bank. Also returns whether any value copied back is a
// runaway, by the test of FilterBank::isRunaway (a NaN compares false).
inline __attribute__((always_inline)) bool copyOut(const double* p, const double* q,
                                                   const Carried& carried,
                                                   const BankView& bank) noexcept {
    // Of a vector's outputs and slews, the four doubles of its passes 2 * j (lower half) and
    // 2 * j + 2 (upper half), for j = 0 and then j = 2.
    const __m512i lower = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i upper = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512d limit = _mm512_set1_pd(kRunawayLimit);
    const __m128d limit2 = _mm_set1_pd(kRunawayLimit);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    alignas(64) double previousC[kWidth];
    alignas(64) double slewC[kWidth];
    _mm512_store_pd(previousC, carried.previousC);
    _mm512_store_pd(slewC, carried.slewC);
    __mmask8 inRange = 0xff;
    for (int k = 0; k < kNumStages; ++k) {
        double* to = bank.stage[k];
        const bool held = k < kHeldStages;
        const int h = held ? k : 0;
        const __m512d pa = held ? carried.heldA[0][h] : _mm512_load_pd(p + k * kWidth);
        const __m512d qa = held ? carried.heldA[1][h] : _mm512_load_pd(q + k * kWidth);
        const __m512d pb = held ? carried.heldB[0][h] : _mm512_load_pd(p + kOffsetB + k * kWidth);
        const __m512d qb = held ? carried.heldB[1][h] : _mm512_load_pd(q + kOffsetB + k * kWidth);
        const __m512d a02 = _mm512_permutex2var_pd(pa, lower, qa);  // passes 0 and 2
        const __m512d a46 = _mm512_permutex2var_pd(pa, upper, qa);  // passes 4 and 6
        const __m512d b13 = _mm512_permutex2var_pd(pb, lower, qb);
        const __m512d b57 = _mm512_permutex2var_pd(pb, upper, qb);
        _mm512_storeu_pd(to, __builtin_shufflevector(a02, b13, 0, 1, 2, 3, 8, 9, 10, 11));
        _mm512_storeu_pd(to + kRow, __builtin_shufflevector(a02, b13, 4, 5, 6, 7, 12, 13, 14, 15));
        _mm512_storeu_pd(to + 2 * kRow,
                         __builtin_shufflevector(a46, b57, 0, 1, 2, 3, 8, 9, 10, 11));
        _mm512_storeu_pd(to + 3 * kRow,
                         __builtin_shufflevector(a46, b57, 4, 5, 6, 7, 12, 13, 14, 15));
        const __m128d pc = k < kNumStages - 1 ? _mm_load_pd(previousC + 2 * k) : carried.previousC4;
        const __m128d qc = k < kNumStages - 1 ? _mm_load_pd(slewC + 2 * k) : carried.slewC4;
        _mm_storeu_pd(to + 4 * kRow, _mm_unpacklo_pd(pc, qc));
        _mm_storeu_pd(to + 4 * kRow + kBankChannelStride, _mm_unpackhi_pd(pc, qc));
        inRange = _mm512_mask_cmp_pd_mask(inRange, _mm512_abs_pd(pa), limit, _CMP_LE_OQ);
        inRange = _mm512_mask_cmp_pd_mask(inRange, _mm512_abs_pd(qa), limit, _CMP_LE_OQ);
        inRange = _mm512_mask_cmp_pd_mask(inRange, _mm512_abs_pd(pb), limit, _CMP_LE_OQ);
        inRange = _mm512_mask_cmp_pd_mask(inRange, _mm512_abs_pd(qb), limit, _CMP_LE_OQ);
    }
    inRange = _mm512_mask_cmp_pd_mask(inRange, _mm512_abs_pd(carried.previousC), limit, _CMP_LE_OQ);
    inRange = _mm512_mask_cmp_pd_mask(inRange, _mm512_abs_pd(carried.slewC), limit, _CMP_LE_OQ);
    __m128d inRangeC4 = _mm_cmp_pd(_mm_and_pd(carried.previousC4, magnitude), limit2, _CMP_LE_OQ);
    inRangeC4 = _mm_and_pd(inRangeC4,
                           _mm_cmp_pd(_mm_and_pd(carried.slewC4, magnitude), limit2, _CMP_LE_OQ));
    return inRange != 0xff || _mm_movemask_pd(inRangeC4) != 0x3;
}

// The lanes of the steps at a call's ends, where the call is long enough for the slots up to a
// step to have started and none to have finished (its first two blocks), or for every slot to
// have started (the steps after its last sample): kStarting[at] for step at of the call,
// kFinishing[at] for step at after its last sample.
struct EndLanes {
    StepLanes lanes[2 * kBlock];
};
template <bool Finishing>
constexpr EndLanes endLanes() noexcept {
    EndLanes table{};
    for (int at = 0; at < 2 * kBlock; ++at)
        table.lanes[at] = stepLanes(Finishing ? finishingSlots(at) : startingSlots(at));
    return table;
}
constexpr EndLanes kStarting = endLanes<false>();
constexpr EndLanes kFinishing = endLanes<true>();
// The vectors that run in the call's first block (C's slots have not started), and in the steps
// from a block after its last sample (A's and B's have finished).
constexpr unsigned kStartingVectors = kRunA | kRunB;
constexpr unsigned kFinishingVectors = kRunC | kRunC4;
static_assert(vectorsOf(startingSlots(kBlock - 1)) == kStartingVectors);
static_assert(vectorsOf(finishingSlots(kBlock)) == kFinishingVectors);
// At the call's first step only pass 0 runs, and in the last two steps of the block after its last
// sample pass 7 and then no pass of A or B.
constexpr unsigned kFirstStepVectors = kRunA;
constexpr unsigned kLastPass7Vectors = kRunB | kRunC | kRunC4;
static_assert(vectorsOf(startingSlots(0)) == kFirstStepVectors);
static_assert(vectorsOf(finishingSlots(kBlock - 2)) == kLastPass7Vectors);
static_assert(vectorsOf(finishingSlots(kBlock - 1)) == kFinishingVectors);

// The steps from from to count of a block from step s0, masked, with lanes[at] for step at and
// the outputs from step firstWritten on kept for writing. Only the vectors in Vectors run; every
// step has one loop body, so that the code a short call runs stays small.
template <unsigned Vectors, class Sample>
inline __attribute__((always_inline)) void maskedSteps(
    double* p, double* q, const LaneCoefficients& coefficients, const StageLanes& stageLanes,
    Carried& carried, BlockIo<Sample>& io, std::int64_t s0, const StepLanes* lanes, int from,
    int count, int firstWritten) noexcept {
#pragma GCC unroll 1
    for (int at = from; at < count; ++at) {
        const __m128d last =
            step<true>(p, q, &coefficients, &stageLanes, carried, io.pair(at), lanes[at], Vectors);
        if (at >= firstWritten) io.writePair(s0 + at - kLag, last);
    }
}

// What a call keeps in the lane memory's kernelBuffers.
struct CallBuffers {
    BlockBuffers blocks;
    StageLanes stageLanes;
};
static_assert(sizeof(CallBuffers) <= sizeof(LaneMemory::kernelBuffers));
static_assert(alignof(CallBuffers) <= alignof(LaneMemory));
static_assert(offsetof(LaneMemory, kernelBuffers) % alignof(CallBuffers) == 0);

template <class Sample>
bool runBlocks(LaneMemory& memory, const LaneCoefficients& coefficients, LaneNoise& noise,
               const BankView& bank, const Sample* inL, const Sample* inR, Sample* outL,
               Sample* outR, int frames) noexcept {
    // The buffers are an object of an implicit-lifetime type in storage of the right size and
    // alignment, created with the lane memory: nothing to initialise, nothing allocated. (The
    // builtin rather than std::launder or a placement new, which a build without inlining would
    // emit as shared code of this object.)
    CallBuffers& buffers = *__builtin_launder(reinterpret_cast<CallBuffers*>(memory.kernelBuffers));
    BlockIo<Sample> io{buffers.blocks, inL, inR, outL, outR, noise, frames};
    double* p = memory.previousOutput;
    double* q = memory.previousSlew;
    Carried carried;
    carried.a = _mm512_setzero_pd();
    carried.b = _mm512_setzero_pd();
    carried.sumC = _mm512_setzero_pd();
    StageLanes& stageLanes = buffers.stageLanes;
    copyIn(p, q, carried, stageLanes, coefficients, bank);

    // The steps run in blocks of eight, from the call's first: a block's samples are read at the
    // first step of the block before, each output is kept until its block is whole and then
    // written.
    const std::int64_t n = frames;
    const std::int64_t steps = n + kLag;
    std::int64_t written = 0;
    io.readBlock(0);
    for (std::int64_t s0 = 0; s0 < steps; s0 += kBlock) {
        io.enter(s0);
        if (s0 + kBlock < n) io.readBlock(s0 + kBlock);
        const int count = steps - s0 < kBlock ? static_cast<int>(steps - s0) : kBlock;
        if (s0 >= kLag && s0 + kBlock <= n) {
            // Every lane runs one of the call's samples. Four steps to a loop body run as fast as
            // eight and leave less code for a short call to fetch.
            const StepLanes all{0xff, 0xff, 0xff, true};
#pragma GCC unroll 4
            for (int at = 0; at < kBlock; ++at)
                io.writePair(s0 + at - kLag, step<false>(p, q, &coefficients, &stageLanes, carried,
                                                         io.pair(at), all));
        } else if (s0 == 0 && n >= kBlock) {
            // The slots start one after the other, whatever the call's length.
            step<true>(p, q, &coefficients, &stageLanes, carried, io.pair(0), kStarting.lanes[0],
                       kFirstStepVectors);
            maskedSteps<kStartingVectors>(p, q, coefficients, stageLanes, carried, io, s0,
                                          kStarting.lanes, 1, kBlock, kBlock);
        } else if ((s0 == kBlock && n >= 2 * kBlock) || (s0 == n && n >= kLag)) {
            // The second block's slots start, or after the last sample the slots finish, one
            // after the other.
            const bool finishing = s0 == n;
            const StepLanes* lanes = finishing ? kFinishing.lanes : kStarting.lanes + kBlock;
            maskedSteps<kEveryVector>(p, q, coefficients, stageLanes, carried, io, s0, lanes, 0,
                                      finishing ? kBlock - 2 : kBlock,
                                      finishing ? 0 : kLag - kBlock);
            if (finishing) {
                constexpr int at = kBlock - 2;
                io.writePair(s0 + at - kLag, step<true>(p, q, &coefficients, &stageLanes, carried,
                                                        io.pair(at), lanes[at], kLastPass7Vectors));
                io.writePair(s0 + at + 1 - kLag,
                             step<true>(p, q, &coefficients, &stageLanes, carried, io.pair(at + 1),
                                        lanes[at + 1], kFinishingVectors));
            }
        } else if (s0 == n + kBlock && n >= kLag) {
            maskedSteps<kFinishingVectors>(p, q, coefficients, stageLanes, carried, io, s0,
                                           kFinishing.lanes + kBlock, 0, count, 0);
        } else {
#pragma GCC unroll 1
            for (int at = 0; at < count; ++at) {
                const StepLanes lanes = stepLanes(activeSlots(s0 + at, n));
                const __m128d last =
                    step<true>(p, q, &coefficients, &stageLanes, carried, io.pair(at), lanes);
                if (s0 + at >= kLag) io.writePair(s0 + at - kLag, last);
            }
        }
        // The samples done so far, and every whole block among them.
        const std::int64_t done = s0 + count - kLag;
        for (; written + kBlock <= done; written += kBlock) io.writeBlock(written, kBlock);
    }
    if (written < n) io.writeBlock(written, static_cast<int>(n - written));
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
