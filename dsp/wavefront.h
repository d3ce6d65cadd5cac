// The kernels' loop (the schedule is described in lane_kernels.h), written once over the lane
// width with the compiler's vector types. Everything here has internal linkage: each kernel source
// compiles its own copy for its own instruction set, and the linker can never hand one kernel's
// copy to another. For the same reason only builtins are called, no inline functions of other
// headers.
//
// Every operation is the one the per-sample form performs, on the same operands in the same order,
// one lane per (pass, channel): vector addition and multiplication are the scalar IEEE operations
// lane by lane, and the build forbids contracting them into fused multiply-adds.
#pragma once

#include <cstdint>

#include "dsp/lane_kernels.h"

namespace varnix::dsp::detail {
namespace {

// The compiler's vector types of Bytes bytes of doubles (GCC takes a size that depends on a
// template's argument in a typedef of a class template, not in an alias template). Memory is the
// lane memory's doubles, read and written as vectors through a type that may alias them.
template <int Bytes>
struct VectorTypes {
    typedef double Reg __attribute__((vector_size(Bytes)));
    typedef double Memory __attribute__((vector_size(Bytes), may_alias));
};

// A group of Width lanes, any power of two: where the instruction set has no register that wide,
// the compiler carries the vector in several.
template <int Width>
struct Lanes {
    using Reg = typename VectorTypes<8 * Width>::Reg;
    using Memory = typename VectorTypes<8 * Width>::Memory;
    static constexpr int kWidth = Width;
    static_assert(sizeof(Reg) == sizeof(double) * Width);
    static_assert(Width >= 2 && (Width & (Width - 1)) == 0);

    // The address must be aligned to the vector's size.
    static Reg load(const double* from) noexcept { return *reinterpret_cast<const Memory*>(from); }
    static void store(double* to, Reg r) noexcept { *reinterpret_cast<Memory*>(to) = r; }
    static Reg broadcast(double v) noexcept {
        Reg r;
        for (int i = 0; i < Width; ++i) r[i] = v;
        return r;
    }
};

// Marsaglia's xorshift with shifts 13, 17, 5, as DitherGenerator::step.
inline std::uint32_t xorshift(std::uint32_t s) noexcept {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// The denormal guard: the generator state before this sample's step stands in for tiny inputs.
// Both candidates are computed, so that the choice is a blend rather than a branch.
inline double guard(double x, std::uint32_t state) noexcept {
    const double replacement = static_cast<double>(state) * kGuardScale;
    std::uint64_t xBits = 0;
    std::uint64_t replacementBits = 0;
    __builtin_memcpy(&xBits, &x, sizeof xBits);
    __builtin_memcpy(&replacementBits, &replacement, sizeof replacementBits);
    const std::uint64_t tiny = __builtin_fabs(x) < kGuardThreshold ? ~std::uint64_t{0} : 0;
    const std::uint64_t bits = (replacementBits & tiny) | (xBits & ~tiny);
    double guarded = 0.0;
    __builtin_memcpy(&guarded, &bits, sizeof guarded);
    return guarded;
}

// pow(2, e + 62), where e is the exponent frexp reports for y rounded to float, built from the
// representation: a float widened to double is zero, infinite, NaN or a normal double, even when
// the float is subnormal, so e is the double's biased exponent less 1022. frexp stores 0 for zero
// and leaves the exponent at its initial 0 for infinities and NaN.
inline double ditherPower(double y) noexcept {
    const double rounded = static_cast<double>(static_cast<float>(y));
    std::uint64_t bits = 0;
    __builtin_memcpy(&bits, &rounded, sizeof bits);
    const std::uint64_t biased = (bits >> 52) & 0x7ff;
    constexpr std::uint64_t kBias = 1023;
    constexpr std::uint64_t kOffset = 62;
    const std::uint64_t power =
        (biased == 0 || biased == 0x7ff) ? kBias + kOffset : biased - 1022 + kBias + kOffset;
    const std::uint64_t powerBits = power << 52;
    double scale = 0.0;
    __builtin_memcpy(&scale, &powerBits, sizeof scale);
    return scale;
}

// The float path's dither, with the state after this sample's step.
inline double addDither(double y, std::uint32_t state) noexcept {
    return y + ditherPower(y) * ((static_cast<double>(state) - 2147483647.0) * 5.5e-36);
}

// Reads guarded sample pairs and writes results, advancing the generators once per sample. The
// float path dithers on the way out with each sample's generator states after its step; as the
// outputs lag the inputs, read keeps those states for the last kStates samples (Wavefront::run
// checks that they cover its lag).
template <class Sample>
struct SampleIo {
    static constexpr bool kDithered = sizeof(Sample) == sizeof(float);
    static constexpr int kStates = 32;
    static_assert((kStates & (kStates - 1)) == 0);

    const Sample* inL;
    const Sample* inR;
    Sample* outL;
    Sample* outR;
    LaneNoise noise;
    LaneNoise after[kDithered ? kStates : 1];

    void read(std::int64_t i, double& left, double& right) noexcept {
        left = guard(static_cast<double>(inL[i]), noise.left);
        right = guard(static_cast<double>(inR[i]), noise.right);
        noise.left = xorshift(noise.left);
        noise.right = xorshift(noise.right);
        if constexpr (kDithered) after[slot(i)] = noise;
    }
    void write(std::int64_t i, double left, double right) noexcept {
        if constexpr (kDithered) {
            const LaneNoise& states = after[slot(i)];
            left = addDither(left, states.left);
            right = addDither(right, states.right);
        }
        outL[i] = static_cast<Sample>(left);
        outR[i] = static_cast<Sample>(right);
    }
    // Samples are never negative; said with an unsigned modulo, it is a mask.
    static std::uint64_t slot(std::int64_t i) noexcept {
        return static_cast<std::uint64_t>(i) % kStates;
    }
};

template <class V, int Groups>
class Wavefront {
public:
    using Reg = typename V::Reg;
    static constexpr int kWidth = V::kWidth;
    static constexpr int kGroups = Groups;
    static constexpr int kPairs = kWidth / 2;            // pass slots per group
    static constexpr int kStride = kNumStages * kWidth;  // doubles per group and memory kind
    static constexpr int kSegment = kLaneSegment;        // the most ticks run at a time
    // Pair j of group g holds pass g + j * kGroups; the pairs that hold a pass in some group.
    static constexpr int kUsedPairs = (kNumPasses + kGroups - 1) / kGroups;
    // Ticks each pair runs behind the one below it, and the top used pair behind the first.
    static constexpr int kLag = kSegment;
    static constexpr int kLastLag = (kUsedPairs - 1) * kLag;
    static constexpr int kLastGroup = (kNumPasses - 1) % kGroups;
    static constexpr int kLastLane = 2 * ((kNumPasses - 1) / kGroups);
    static_assert(kWidth <= kLaneWidth);
    // The doubles of delayed_ per tick: the last group's lanes but the top pair.
    static constexpr int kDelayedRow = kWidth - 2;
    static_assert(kSegment * kDelayedRow <= kLaneSegment * (kLaneWidth - 2));
    static_assert(kGroups * kStride <= kLaneSlots);
    static_assert(kGroups <= kNumPasses && kUsedPairs <= kPairs);

    // The narrowest vector that holds group g's passes: where a group holds fewer passes than
    // its pairs (the AVX2 kernel's last group, pass 4 alone), the lanes above would carry passes
    // that nothing reads, so it runs at that width instead.
    static constexpr int widthOf(int g) {
        const int used = (kNumPasses - g + kGroups - 1) / kGroups;
        int width = 2;
        while (width < 2 * used) width *= 2;
        return width < kWidth ? width : kWidth;
    }

    // The first group narrower than w, or kGroups: widthOf(g) does not grow with g.
    static constexpr int narrowerFrom(int w) {
        int g = 0;
        while (g < kGroups && widthOf(g) >= w) ++g;
        return g;
    }

    Wavefront(LaneMemory& memory, const LaneCoefficients& c, const BankView& bank) noexcept
        : p_(memory.previousOutput),
          q_(memory.previousSlew),
          work_(memory.work),
          delayed_(memory.delayed),
          bank_(bank),
          high_(V::broadcast(c.highGain)) {
        for (int k = 0; k < kNumStages; ++k) {
            f_[k] = V::broadcast(c.frequency[k]);
            complement_[k] = V::broadcast(c.complement[k]);
            level_[k] = V::broadcast(c.level[k]);
        }
        // Lanes whose pass has not started, or has finished, or that hold no pass, compute from
        // whatever the previous call left in them: their results are never copied back or
        // written out.
    }

    // Tick t gives pair j of every group sample t - j * kLag. The ticks run in segments of at
    // most kSegment; in a segment, each group in turn runs all the segment's ticks with its pole
    // memory in registers, each tick reading what the group before wrote for the same tick. The
    // first group's pair j reads the last group's pair j - 1 output of kLag ticks before, which
    // an earlier segment wrote.
    //
    // A pass's memory is copied in from the bank before the segment of its first sample and back
    // after the segment of its last, so whatever its lanes compute outside those ticks is never
    // seen: segments end where passes start or finish. Returns whether any pole memory copied
    // back is infinite or NaN.
    template <class Io>
    bool run(Io& io, std::int64_t frames) noexcept {
        // A sample's output is written at most kLastLag ticks and one segment after it is read.
        static_assert(Io::kStates >= kLastLag + kSegment);
        const std::int64_t end = frames + kLastLag;
        std::int64_t t = 0;
        copyIn(firstPass(0), lastPass(0));
        while (t < end) {
            std::int64_t next = t + kSegment;
            beforeSegment(t, frames, next);
            segment(io, t, static_cast<int>(next - t), frames);
            t = next;
            afterSegment(t, frames);
        }
        return runaway_;
    }

private:
    // The pass bookkeeping of run() for pairs J and up: the copies in of the pairs that start at
    // tick t (pair 0's is made before the first segment), and next brought back to the first start
    // or finish after t. Unrolled over the pairs at compile time, so that every copy runs over
    // constant passes: a loop over the pairs, with the copies inlined over passes it only knows at
    // run time, made the compiler spill the baseline kernel's registers more often, 16 % more
    // instructions per sample.
    template <int J = 0>
    void beforeSegment(std::int64_t t, std::int64_t frames, std::int64_t& next) noexcept {
        constexpr std::int64_t kStarts = J * kLag;
        const std::int64_t finishes = frames + J * kLag;
        if constexpr (J > 0) {
            if (t == kStarts) copyIn(firstPass(J), lastPass(J));
        }
        if (t < kStarts && kStarts < next) next = kStarts;
        if (t < finishes && finishes < next) next = finishes;
        if constexpr (J + 1 < kUsedPairs) beforeSegment<J + 1>(t, frames, next);
    }

    // The copies back of the pairs J and up that finish at tick t.
    template <int J = 0>
    void afterSegment(std::int64_t t, std::int64_t frames) noexcept {
        if (t == frames + J * kLag) copyOut(firstPass(J), lastPass(J));
        if constexpr (J + 1 < kUsedPairs) afterSegment<J + 1>(t, frames);
    }

    // The passes of pair j: firstPass(j) to lastPass(j) - 1.
    static constexpr int firstPass(int j) noexcept { return j * kGroups; }
    static constexpr int lastPass(int j) noexcept {
        return (j + 1) * kGroups < kNumPasses ? (j + 1) * kGroups : kNumPasses;
    }

    // Where delayed_ keeps tick t, which is never negative.
    static int delayedRow(std::int64_t t) noexcept {
        return static_cast<int>(static_cast<std::uint64_t>(t) % kSegment) * kDelayedRow;
    }

    template <class Io>
    void segment(Io& io, std::int64_t first, int ticks, std::int64_t frames) noexcept {
        for (int i = 0; i < ticks; ++i) {
            const std::int64_t t = first + i;
            double left = 0.0;
            double right = 0.0;
            if (t < frames) io.read(t, left, right);
            Reg x = V::broadcast(0.0);
            x[0] = left;
            x[1] = right;
            for (int lane = 2; lane < kWidth; ++lane) x[lane] = delayed_[delayedRow(t) + lane - 2];
            V::store(work_ + i * kWidth, x);
        }
        groups<kWidth>(io, first, ticks, frames);
        for (int i = 0; i < ticks; ++i) {
            for (int lane = 0; lane + 2 < kWidth; ++lane)
                delayed_[delayedRow(first + i) + lane] = work_[i * kWidth + lane];
        }
    }

    // The groups of width W in turn, then the narrower ones; the outputs are written after group
    // kLastGroup, before any later group runs. Each width has a loop of its own over constant
    // bounds: choosing the width group by group inside one loop left the AVX2 kernel's full-width
    // group out of line, 15 % more instructions per sample.
    template <int W, class Io>
    void groups(Io& io, std::int64_t first, int ticks, std::int64_t frames) noexcept {
        constexpr int kFrom = W == kWidth ? 0 : narrowerFrom(2 * W);
        constexpr int kTo = narrowerFrom(W);
        for (int g = kFrom; g < kTo; ++g) {
            group<Lanes<W>>(g, ticks);
            if (g == kLastGroup) {
                for (int i = 0; i < ticks; ++i) {
                    const std::int64_t sample = first + i - kLastLag;
                    if (sample >= 0 && sample < frames)
                        io.write(sample, work_[i * kWidth + kLastLane],
                                 work_[i * kWidth + kLastLane + 1]);
                }
            }
        }
        if constexpr (W > 2) groups<W / 2>(io, first, ticks, frames);
    }

    // One group through the segment's ticks, in place in work_: per tick five cascaded pole steps,
    // the bands between them, and their weighted sum from High down to Sub.
    //
    // The steps run skewed: step i takes stage k through tick i - k, for every k at once, so the
    // five pole steps of a step depend only on the step before and the processor always has five
    // independent ones at hand, instead of one cascade waiting on each multiply and add. Stages go
    // from the last to the first within a step, so that stage k reads stage k - 1's output of
    // tick i - k from the pole memory before stage k - 1 moves on to the next tick. Each tick's
    // band sum builds up in work_, term by term in the order of the per-sample form.
    template <class W>
    void group(int g, int ticks) noexcept {
        using R = typename W::Reg;
        double* pMemory = p_ + g * kStride;
        double* qMemory = q_ + g * kStride;
        R p[kNumStages];
        R q[kNumStages];
        for (int k = 0; k < kNumStages; ++k) {
            p[k] = W::load(pMemory + k * kWidth);
            q[k] = W::load(qMemory + k * kWidth);
        }
        if (ticks == kSegment) {
            // A whole segment, the usual case, as straight-line code.
#pragma GCC unroll 16
            for (int i = 0; i < kSegment + kNumStages - 1; ++i) skewedStep<W>(p, q, i, kSegment);
        } else {
#pragma GCC unroll 1
            for (int i = 0; i < ticks + kNumStages - 1; ++i) skewedStep<W>(p, q, i, ticks);
        }
        for (int k = 0; k < kNumStages; ++k) {
            W::store(pMemory + k * kWidth, p[k]);
            W::store(qMemory + k * kWidth, q[k]);
        }
    }

    // A coefficient for a group of width W: the first W lanes of the broadcast.
    template <class W>
    static typename W::Reg narrow(Reg r) noexcept {
        if constexpr (W::kWidth == kWidth) {
            return r;
        } else if constexpr (W::kWidth == 2) {
            return __builtin_shufflevector(r, r, 0, 1);
        } else {
            static_assert(W::kWidth == 4);
            return __builtin_shufflevector(r, r, 0, 1, 2, 3);
        }
    }

    template <class W>
    inline __attribute__((always_inline)) void skewedStep(typename W::Reg (&p)[kNumStages],
                                                          typename W::Reg (&q)[kNumStages], int i,
                                                          int ticks) noexcept {
        using R = typename W::Reg;
#pragma GCC unroll 8
        for (int k = kNumStages - 1; k >= 1; --k) {
            const int t = i - k;
            if (t < 0 || t >= ticks) continue;
            double* w = work_ + t * kWidth;
            const R lowPass = p[k - 1];
            const R next = pole<W>(p[k], q[k], k, lowPass);
            R sum = W::load(w) + (lowPass - next) * narrow<W>(level_[k - 1]);
            if (k == kNumStages - 1) sum = sum + next * narrow<W>(level_[k]);
            W::store(w, sum);
        }
        if (i < ticks) {
            double* w = work_ + i * kWidth;
            const R x = W::load(w);
            const R lowPass = pole<W>(p[0], q[0], 0, x);
            W::store(w, (x - lowPass) * narrow<W>(high_));
        }
    }

    template <class W>
    inline __attribute__((always_inline)) typename W::Reg pole(typename W::Reg& previous,
                                                               typename W::Reg& slewBefore, int k,
                                                               typename W::Reg x) noexcept {
        const typename W::Reg slew = ((x - previous) + slewBefore) * narrow<W>(f_[k]) * 0.5;
        const typename W::Reg y =
            (slewBefore + previous) * narrow<W>(complement_[k]) + narrow<W>(f_[k]) * x;
        previous = y;
        slewBefore = slew;
        return y;
    }

    // Index in the lane memory of a pass, channel and stage.
    static int laneIndex(int pass, int channel, int stage) noexcept {
        const int group = pass % kGroups;
        const int lane = 2 * (pass / kGroups) + channel;
        return group * kStride + stage * kWidth + lane;
    }

    static int bankIndex(int pass, int channel) noexcept {
        return kBankPassStride * pass + kBankChannelStride * channel;
    }

    // Passes first to last - 1. The bank keeps a pass's memory of one stage as four neighbouring
    // slots (left output, left slew, right output, right slew); the lanes keep the two outputs side
    // by side and the two slews side by side, so each pass and stage is one pair of two-double
    // loads, a shuffle and two stores.
    static_assert(kBankChannelStride == 2 && kBankSlewOffset == 1);
    typedef double Pair __attribute__((vector_size(16)));
    typedef double BankPair __attribute__((vector_size(16), may_alias, aligned(8)));
    typedef double LanePair __attribute__((vector_size(16), may_alias));
    typedef long long PairMask __attribute__((vector_size(16)));

    static int lanePair(int pass, int stage) noexcept { return laneIndex(pass, 0, stage); }

    void copyIn(int first, int last) noexcept {
        for (int pass = first; pass < last; ++pass) {
            for (int k = 0; k < kNumStages; ++k) {
                const double* from = bank_.stage[k] + bankIndex(pass, 0);
                const Pair left = *reinterpret_cast<const BankPair*>(from);
                const Pair right = *reinterpret_cast<const BankPair*>(from + 2);
                *reinterpret_cast<LanePair*>(p_ + lanePair(pass, k)) =
                    __builtin_shufflevector(left, right, 0, 2);
                *reinterpret_cast<LanePair*>(q_ + lanePair(pass, k)) =
                    __builtin_shufflevector(left, right, 1, 3);
            }
        }
    }

    // Also notes whether any value copied back is a runaway, by the test of FilterBank::isRunaway,
    // kept here so that this kernel shares no inline code with the other translation units.
    void copyOut(int first, int last) noexcept {
        constexpr Pair kLimit = {kRunawayLimit, kRunawayLimit};
        PairMask inRange = {-1, -1};
        for (int pass = first; pass < last; ++pass) {
            for (int k = 0; k < kNumStages; ++k) {
                double* to = bank_.stage[k] + bankIndex(pass, 0);
                const Pair p = *reinterpret_cast<const LanePair*>(p_ + lanePair(pass, k));
                const Pair q = *reinterpret_cast<const LanePair*>(q_ + lanePair(pass, k));
                *reinterpret_cast<BankPair*>(to) = __builtin_shufflevector(p, q, 0, 2);
                *reinterpret_cast<BankPair*>(to + 2) = __builtin_shufflevector(p, q, 1, 3);
                inRange &= (p <= kLimit) & (p >= -kLimit) & (q <= kLimit) & (q >= -kLimit);
            }
        }
        runaway_ = runaway_ || inRange[0] == 0 || inRange[1] == 0;
    }

    double* __restrict p_;
    double* __restrict q_;
    double* __restrict work_;     // each tick's value between groups
    double* __restrict delayed_;  // the last group's lower pairs, kDelayedRow by tick
    BankView bank_;
    bool runaway_ = false;
    Reg f_[kNumStages];
    Reg complement_[kNumStages];
    Reg level_[kNumStages];
    Reg high_;
};

// Runs one call's samples through the wavefront with lane width V and the given number of groups.
// Returns whether the bank's pole memory ran away (see FilterBank::isRunaway).
template <class V, int Groups, class Sample>
bool runWavefront(LaneMemory& memory, const LaneCoefficients& coefficients, LaneNoise& noise,
                  const BankView& bank, const Sample* inL, const Sample* inR, Sample* outL,
                  Sample* outR, int frames) noexcept {
    SampleIo<Sample> io{inL, inR, outL, outR, noise, {}};
    Wavefront<V, Groups> wave(memory, coefficients, bank);
    const bool runaway = wave.run(io, frames);
    noise = io.noise;
    return runaway;
}

}  // namespace
}  // namespace varnix::dsp::detail

// Defines the entry points of kernel (see VARNIX_LANE_KERNEL_ENTRIES) as the wavefront with lane
// width Width in Groups groups. For a kernel source, at global scope.
#define VARNIX_WAVEFRONT_KERNEL(kernel, Width, Groups)                                         \
    namespace varnix::dsp::detail::kernel {                                                    \
    VARNIX_LANE_KERNEL(run, double) {                                                          \
        return runWavefront<Lanes<Width>, Groups>(memory, coefficients, noise, bank, inL, inR, \
                                                  outL, outR, frames);                         \
    }                                                                                          \
    VARNIX_LANE_KERNEL(run, float) {                                                           \
        return runWavefront<Lanes<Width>, Groups>(memory, coefficients, noise, bank, inL, inR, \
                                                  outL, outR, frames);                         \
    }                                                                                          \
    }
