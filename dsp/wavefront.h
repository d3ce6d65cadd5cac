// The wavefront loop of lane_kernels.h, written once over the lane width with the compiler's
// vector types. Everything here has internal linkage: each kernel source compiles its own copy for
// its own instruction set, and the linker can never hand one kernel's copy to another. For the same
// reason only builtins are called, no inline functions of other headers.
//
// Every operation is the one the per-sample form performs, on the same operands in the same order,
// one lane per (pass, channel): vector addition and multiplication are the scalar IEEE operations
// lane by lane, and the build forbids contracting them into fused multiply-adds.
#pragma once

#include <cstdint>

#include "lane_kernels.h"

namespace varnix::dsp::detail {
namespace {

// The compiler's vector types of a lane width; the width must be a literal in their declaration.
// Memory is the lane memory's doubles, read and written as vectors through a type that may alias
// them.
template <int Width>
struct VectorTypes;
template <>
struct VectorTypes<2> {
    typedef double Reg __attribute__((vector_size(16)));
    typedef double Memory __attribute__((vector_size(16), may_alias));
};
template <>
struct VectorTypes<4> {
    typedef double Reg __attribute__((vector_size(32)));
    typedef double Memory __attribute__((vector_size(32), may_alias));
};

template <int Width>
struct Lanes {
    using Reg = typename VectorTypes<Width>::Reg;
    using Memory = typename VectorTypes<Width>::Memory;
    static constexpr int kWidth = Width;

    // The address must be aligned to the vector's size.
    static Reg load(const double* from) noexcept { return *reinterpret_cast<const Memory*>(from); }
    static void store(double* to, Reg r) noexcept { *reinterpret_cast<Memory*>(to) = r; }
    static Reg broadcast(double v) noexcept {
        Reg r;
        for (int i = 0; i < Width; ++i) r[i] = v;
        return r;
    }
    // The first group's input: the new sample pair in lanes 0 and 1, and in the lanes above, the
    // lanes below them of the last group, whose passes feed the first group's upper passes.
    static Reg feed(double left, double right, Reg last) noexcept {
        Reg r;
        r[0] = left;
        r[1] = right;
        for (int i = 2; i < Width; ++i) r[i] = last[i - 2];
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
// float path dithers on the way out; as the outputs lag the inputs, the dither runs its own copy of
// the generators, started from the same states, so that it sees each sample's state after its step.
template <class Sample>
struct SampleIo {
    static constexpr bool kDithered = sizeof(Sample) == sizeof(float);

    const Sample* inL;
    const Sample* inR;
    Sample* outL;
    Sample* outR;
    LaneNoise noise;
    LaneNoise dither = noise;

    void read(std::int64_t i, double& left, double& right) noexcept {
        left = guard(static_cast<double>(inL[i]), noise.left);
        right = guard(static_cast<double>(inR[i]), noise.right);
        noise.left = xorshift(noise.left);
        noise.right = xorshift(noise.right);
    }
    void write(std::int64_t i, double left, double right) noexcept {
        if constexpr (kDithered) {
            dither.left = xorshift(dither.left);
            dither.right = xorshift(dither.right);
            left = addDither(left, dither.left);
            right = addDither(right, dither.right);
        }
        outL[i] = static_cast<Sample>(left);
        outR[i] = static_cast<Sample>(right);
    }
};

template <class V, int Groups, int Batch>
class Wavefront {
public:
    using Reg = typename V::Reg;
    static constexpr int kWidth = V::kWidth;
    static constexpr int kGroups = Groups;
    static constexpr int kBatch = Batch;                 // groups interleaved stage by stage
    static constexpr int kStride = kNumStages * kWidth;  // doubles per group and memory kind
    static constexpr int kDepth = kNumPasses - 1;  // ticks from a sample's input to its output
    static constexpr int kLastGroup = (kNumPasses - 1) % kGroups;
    static constexpr int kLastLane = 2 * ((kNumPasses - 1) / kGroups);
    static_assert(kGroups * kStride <= kLaneSlots);
    static_assert(kGroups * kWidth / 2 >= kNumPasses);

    Wavefront(LaneMemory& memory, const LaneCoefficients& c, const BankView& bank) noexcept
        : p_(memory.previousOutput),
          q_(memory.previousSlew),
          bank_(bank),
          high_(V::broadcast(c.highGain)) {
        for (int k = 0; k < kNumStages; ++k) {
            f_[k] = V::broadcast(c.frequency[k]);
            complement_[k] = V::broadcast(c.complement[k]);
            level_[k] = V::broadcast(c.level[k]);
        }
        for (Reg& o : out_) o = V::broadcast(0.0);
        // Lanes whose pass has not started compute from zeros; unused lanes stay harmless.
        __builtin_memset(&memory, 0, sizeof memory);
    }

    // Ticks 0 to frames + kDepth - 1; pass j has a sample in ticks j to j + frames - 1. Its memory
    // is copied from the bank into its lanes just before its first tick and back just after its
    // last, so whatever the lanes compute outside those ticks is never seen. Returns whether any
    // pole memory copied back is infinite or NaN.
    template <class Io>
    bool run(Io& io, std::int64_t frames) noexcept {
        const std::int64_t end = frames + kDepth;
        std::int64_t t = 0;
        if (frames - 1 > kNumPasses) {
            for (; t < kNumPasses; ++t) tick<true>(io, t, frames);
            for (; t < frames - 1; ++t) tick<false>(io, t, frames);
        }
        for (; t < end; ++t) tick<true>(io, t, frames);
        return nonFinite_;
    }

private:
    template <bool Edge, class Io>
    inline __attribute__((always_inline)) void tick(Io& io, std::int64_t t,
                                                    std::int64_t frames) noexcept {
        if (Edge && t < kNumPasses) copyIn(static_cast<int>(t));
        // Hides from the optimiser that each tick reads back the memory the previous one wrote:
        // carried in registers instead, fifty vectors would spill to the stack.
        __asm__("" : "+r"(p_), "+r"(q_));
        double left = 0.0;
        double right = 0.0;
        if (!Edge || t < frames) io.read(t, left, right);
        // Each group reads its predecessor's output of the previous tick.
        Reg x[kGroups];
        x[0] = V::feed(left, right, out_[kGroups - 1]);
#pragma GCC unroll 16
        for (int g = 1; g < kGroups; ++g) x[g] = out_[g - 1];
        passes<0>(x);
        if (!Edge || t >= kDepth) {
            io.write(t - kDepth, out_[kLastGroup][kLastLane], out_[kLastGroup][kLastLane + 1]);
        }
        if (Edge && t - frames + 1 >= 0 && t - frames + 1 < kNumPasses) {
            copyOut(static_cast<int>(t - frames + 1));
        }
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

    void copyIn(int pass) noexcept {
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < kNumStages; ++k) {
                const double* from = bank_.stage[k] + bankIndex(pass, c);
                p_[laneIndex(pass, c, k)] = from[0];
                q_[laneIndex(pass, c, k)] = from[kBankSlewOffset];
            }
        }
    }

    void copyOut(int pass) noexcept {
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < kNumStages; ++k) {
                double* to = bank_.stage[k] + bankIndex(pass, c);
                to[0] = p_[laneIndex(pass, c, k)];
                to[kBankSlewOffset] = q_[laneIndex(pass, c, k)];
                nonFinite_ = nonFinite_ || isNonFinite(to[0]) || isNonFinite(to[kBankSlewOffset]);
            }
        }
    }

    static bool isNonFinite(double v) noexcept {
        constexpr std::uint64_t kExponent = 0x7ff0000000000000;
        std::uint64_t bits = 0;
        __builtin_memcpy(&bits, &v, sizeof bits);
        return (bits & kExponent) == kExponent;
    }

    // One pass of each group from First on, kBatch groups at a time: five cascaded pole steps, the
    // bands between them, and their weighted sum from High down to Sub. The groups of a batch are
    // independent and advance stage by stage together, so that the processor always has several
    // chains to work on.
    template <int First>
    inline __attribute__((always_inline)) void passes(const Reg* x) noexcept {
        constexpr int kCount = kGroups - First < kBatch ? kGroups - First : kBatch;
        Reg lowPass[kCount];
        Reg sum[kCount];
#pragma GCC unroll 16
        for (int i = 0; i < kCount; ++i) {
            lowPass[i] = pole(First + i, 0, x[First + i]);
            sum[i] = (x[First + i] - lowPass[i]) * high_;
        }
#pragma GCC unroll 8
        for (int k = 1; k < kNumStages; ++k) {
#pragma GCC unroll 16
            for (int i = 0; i < kCount; ++i) {
                const Reg next = pole(First + i, k, lowPass[i]);
                sum[i] = sum[i] + (lowPass[i] - next) * level_[k - 1];
                lowPass[i] = next;
            }
        }
#pragma GCC unroll 16
        for (int i = 0; i < kCount; ++i) {
            out_[First + i] = sum[i] + lowPass[i] * level_[kNumStages - 1];
        }
        if constexpr (First + kCount < kGroups) passes<First + kCount>(x);
    }

    inline __attribute__((always_inline)) Reg pole(int g, int k, Reg x) noexcept {
        double* p = p_ + g * kStride + k * kWidth;
        double* q = q_ + g * kStride + k * kWidth;
        const Reg previous = V::load(p);
        const Reg slewBefore = V::load(q);
        const Reg slew = ((x - previous) + slewBefore) * f_[k] * 0.5;
        const Reg y = (slewBefore + previous) * complement_[k] + f_[k] * x;
        V::store(p, y);
        V::store(q, slew);
        return y;
    }

    double* __restrict p_;
    double* __restrict q_;
    BankView bank_;
    bool nonFinite_ = false;
    Reg f_[kNumStages];
    Reg complement_[kNumStages];
    Reg level_[kNumStages];
    Reg high_;
    Reg out_[kGroups];  // each group's output of the latest tick
};

// Runs one call's samples through the wavefront with lane width V, the given number of groups and
// the given number interleaved. Returns whether the bank's pole memory went non-finite.
template <class V, int Groups, int Batch, class Sample>
bool runWavefront(LaneMemory& memory, const LaneCoefficients& coefficients, LaneNoise& noise,
                  const BankView& bank, const Sample* inL, const Sample* inR, Sample* outL,
                  Sample* outR, int frames) noexcept {
    SampleIo<Sample> io{inL, inR, outL, outR, noise};
    Wavefront<V, Groups, Batch> wave(memory, coefficients, bank);
    const bool nonFinite = wave.run(io, frames);
    noise = io.noise;
    return nonFinite;
}

}  // namespace
}  // namespace varnix::dsp::detail
