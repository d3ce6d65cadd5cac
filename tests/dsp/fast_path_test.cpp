// The shipped signal path against its per-sample reference form: every output bit and every bit of
// the state a call leaves behind must be the same, for each kernel of the registry this processor
// runs, over random call sequences a host could send. Beside them, the wavefront at layouts no
// shipped kernel has, compiled here for the baseline instruction set, is held to the same: a new
// width is its source and its flags, the loop is already right for it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/equaliser.h"
#include "dsp/kernel_registry.h"
#include "dsp/reference_equaliser.h"
#include "dsp/wavefront.h"
#include "tests/dsp/fast_path_allocations.h"
#include "tests/support/sample_bits.h"

namespace varnix::dsp {
namespace {

using test::bitsOf;
using test::sameBits;

// The kinds of input a block can carry.
enum class Signal {
    noise,         // uniform, at an amplitude drawn over many decades
    silence,       // zeros, all replaced by the guard
    tiny,          // 1e-30, replaced by the guard
    threshold,     // just below, at and just above the guard threshold, both signs
    subnormal,     // float and double subnormals
    loud,          // large enough to overflow the filters to infinity
    nonFinite,     // noise with a NaN or an infinity in one channel
    floatOverflow  // beyond the float range, so that the float output is infinite
};

// How the output arrays relate to the input arrays.
enum class Buffers { separate, inPlace, crosswise };

struct Scenario {
    const char* name;
    unsigned seed;
    int calls;
    int maxFrames;
    std::vector<Signal> signals;   // drawn uniformly per block
    bool wildParameters;           // band values outside 0..1, up to NaN gains
    std::vector<float> rates;      // drawn per block
    std::vector<Buffers> buffers;  // drawn per block
};

const std::vector<float> kHostRates{44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f, 22050.0f};

const Scenario kScenarios[] = {
    {"BlocksAroundThePipelineDepth",
     11,
     240,
     20,
     {Signal::noise},
     false,
     {44100.0f},
     {Buffers::separate}},
    {"HostBlocksWithParameterAndRateChanges",
     12,
     40,
     3000,
     {Signal::noise},
     false,
     kHostRates,
     {Buffers::separate}},
    {"InPlaceAndCrosswiseBuffers",
     13,
     60,
     700,
     {Signal::noise, Signal::silence},
     false,
     {48000.0f},
     {Buffers::separate, Buffers::inPlace, Buffers::crosswise}},
    {"GuardedAndSubnormalInput",
     14,
     60,
     600,
     {Signal::silence, Signal::tiny, Signal::threshold, Signal::subnormal, Signal::noise},
     false,
     {44100.0f, 96000.0f},
     {Buffers::separate, Buffers::inPlace}},
    {"NonFiniteRecoveryAndOverload",
     15,
     80,
     400,
     {Signal::nonFinite, Signal::loud, Signal::floatOverflow, Signal::noise},
     true,
     kHostRates,
     {Buffers::separate, Buffers::inPlace, Buffers::crosswise}},
    {"WildParameters",
     16,
     60,
     300,
     {Signal::noise, Signal::silence},
     true,
     kHostRates,
     {Buffers::separate}},
};

// Generator seeds of the range the boundaries draw them from, the same for the same test seed.
GeneratorSeeds seedsFor(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::uint32_t> drawn(0x80000001u, 0xffffffffu);
    const std::uint32_t left = drawn(rng);
    return {left, drawn(rng)};
}

template <class T>
T pick(std::mt19937& rng, const std::vector<T>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
}

BandValues drawBands(std::mt19937& rng, bool wild) {
    const float specials[] = {-0.5f, -0.6f, -1.0f, 2.0f, 1e30f, std::nanf(""), 0.0f, 1.0f};
    BandValues bands{};
    for (float& v : bands) {
        v = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
        if (wild && rng() % 4 == 0) v = specials[rng() % std::size(specials)];
    }
    return bands;
}

template <class T>
std::vector<T> drawSignal(std::mt19937& rng, Signal signal, int frames) {
    std::vector<T> v(static_cast<std::size_t>(frames));
    const double amplitude = std::pow(10.0, std::uniform_real_distribution<double>(-25, 3)(rng));
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double threshold = kGuardThreshold;
    const double nearGuard[] = {threshold,
                                -threshold,
                                std::nextafter(threshold, 0.0),
                                std::nextafter(threshold, 1.0),
                                static_cast<double>(static_cast<float>(threshold)),
                                0.0,
                                -0.0};
    const double subnormals[] = {
        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min() * 37.0,
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<float>::min() * 0.5};
    for (T& x : v) {
        double value = 0.0;
        switch (signal) {
            case Signal::noise:
            case Signal::nonFinite: value = unit(rng) * amplitude; break;
            case Signal::silence: value = 0.0; break;
            case Signal::tiny: value = 1e-30; break;
            case Signal::threshold: value = nearGuard[rng() % std::size(nearGuard)]; break;
            case Signal::subnormal: value = subnormals[rng() % std::size(subnormals)]; break;
            case Signal::loud: value = unit(rng) * 1e300; break;
            case Signal::floatOverflow: value = unit(rng) * 1e39; break;
        }
        x = static_cast<T>(value);
    }
    if (signal == Signal::nonFinite && frames > 0) {
        const T bad[] = {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                         -std::numeric_limits<T>::infinity()};
        v[rng() % v.size()] = bad[rng() % std::size(bad)];
    }
    return v;
}

// Everything a call leaves behind that the next call or a host can see: pole memory,
// coefficients and generators.
std::string stateDifference(const EqualiserState& fast, const EqualiserState& reference) {
    std::ostringstream out;
    auto compare = [&](double a, double b, auto&&... where) {
        if (bitsOf(a) != bitsOf(b)) ((out << where), ...) << ": " << a << " vs " << b << "\n";
    };
    for (int k = 0; k < kNumStages; ++k) {
        const StageRecord& a = fast.bank.stages[k];
        const StageRecord& b = reference.bank.stages[k];
        for (int pass = 0; pass < kNumPasses; ++pass) {
            for (int c = 0; c < 2; ++c) {
                compare(a.memory[pass][c].previousOutput, b.memory[pass][c].previousOutput,
                        "stage ", k, " pass ", pass, " channel ", c, " output");
                compare(a.memory[pass][c].previousSlew, b.memory[pass][c].previousSlew, "stage ", k,
                        " pass ", pass, " channel ", c, " slew");
            }
        }
        compare(a.frequency, b.frequency, "stage ", k, " frequency");
        compare(a.level, b.level, "stage ", k, " level");
    }
    compare(fast.bank.highGain, reference.bank.highGain, "highGain");
    if (fast.noiseL.state != reference.noiseL.state) out << "left generator\n";
    if (fast.noiseR.state != reference.noiseR.state) out << "right generator\n";
    return out.str();
}

// One block through both, from equal copies of the input, arranged as the buffers say.
template <class T>
::testing::AssertionResult sameBlock(Equaliser& fast, ReferenceEqualiser& reference, float rate,
                                     const BandValues& bands, const std::vector<T>& left,
                                     const std::vector<T>& right, Buffers buffers) {
    const int frames = static_cast<int>(left.size());
    std::vector<T> results[2][2];
    auto run = [&](auto& processor, std::vector<T>* result) {
        std::vector<T> a = left, b = right, outA(left.size()), outB(right.size());
        switch (buffers) {
            case Buffers::separate:
                processor.processBlock(rate, bands, a.data(), b.data(), outA.data(), outB.data(),
                                       frames);
                result[0] = outA;
                result[1] = outB;
                break;
            case Buffers::inPlace:
                processor.processBlock(rate, bands, a.data(), b.data(), a.data(), b.data(), frames);
                result[0] = a;
                result[1] = b;
                break;
            case Buffers::crosswise:
                processor.processBlock(rate, bands, a.data(), b.data(), b.data(), a.data(), frames);
                result[0] = b;
                result[1] = a;
                break;
        }
    };
    run(fast, results[0]);
    run(reference, results[1]);
    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < results[0][c].size(); ++i) {
            if (!sameBits(results[0][c][i], results[1][c][i])) {
                return ::testing::AssertionFailure()
                       << (c ? "right" : "left") << " sample " << i << " of " << frames << ": "
                       << results[0][c][i] << " vs " << results[1][c][i];
            }
        }
    }
    if (const std::string d = stateDifference(fast.state(), reference); !d.empty())
        return ::testing::AssertionFailure() << "state after the call differs:\n" << d;
    return ::testing::AssertionSuccess();
}

bool runsEverywhere() noexcept { return true; }

// The wavefront with Width lanes in Groups groups, compiled into this test.
template <int Width, int Groups>
constexpr KernelInfo kWavefrontLayout{
    "", runsEverywhere,
    detail::KernelEntries{detail::runWavefront<detail::Lanes<Width>, Groups, double>,
                          detail::runWavefront<detail::Lanes<Width>, Groups, float>}};

struct KernelCase {
    std::string name;
    KernelInfo kernel;
};
void PrintTo(const KernelCase& kernel, std::ostream* out) { *out << kernel.name; }

// Every kernel of this build, then layouts of the loop itself: the AVX2 kernel's layout on any
// processor; four lanes in six groups, whose last three run at half the width; and eight lanes in
// three groups, whose top pair holds no pass.
std::vector<KernelCase> kernelCases() {
    std::vector<KernelCase> cases;
    for (const KernelInfo& kernel : kernels()) cases.push_back({kernel.name, kernel});
    cases.push_back({"Wavefront4x5", kWavefrontLayout<4, 5>});
    cases.push_back({"Wavefront4x6", kWavefrontLayout<4, 6>});
    cases.push_back({"Wavefront8x3", kWavefrontLayout<8, 3>});
    return cases;
}

class FastPath : public ::testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override {
        if (!GetParam().kernel.runsHere()) GTEST_SKIP() << "kernel not supported here";
    }
};

TEST_P(FastPath, MatchesTheReferenceBitForBit) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        ReferenceEqualiser reference;
        reference.seedGenerators(seedsFor(scenario.seed));
        Equaliser fast;
        ASSERT_TRUE(fast.useKernel(GetParam().kernel));
        fast.loadState(reference);
        std::mt19937 rng(scenario.seed);
        BandValues bands = drawBands(rng, scenario.wildParameters);
        float rate = pick(rng, scenario.rates);
        for (int call = 0; call < scenario.calls; ++call) {
            if (rng() % 3 == 0) bands = drawBands(rng, scenario.wildParameters);
            if (rng() % 4 == 0) rate = pick(rng, scenario.rates);
            const int frames = std::uniform_int_distribution<int>(0, scenario.maxFrames)(rng);
            const Signal signal = pick(rng, scenario.signals);
            const Buffers buffers = pick(rng, scenario.buffers);
            SCOPED_TRACE(::testing::Message() << "call " << call << ", " << frames << " frames");
            if (rng() % 2) {
                ASSERT_TRUE(sameBlock(fast, reference, rate, bands,
                                      drawSignal<float>(rng, signal, frames),
                                      drawSignal<float>(rng, signal, frames), buffers));
            } else {
                ASSERT_TRUE(sameBlock(fast, reference, rate, bands,
                                      drawSignal<double>(rng, signal, frames),
                                      drawSignal<double>(rng, signal, frames), buffers));
            }
        }
    }
}

// A host may also hand the instance a state it did not produce itself, or change it between calls
// as the tests do: the next call must start from that state, coefficients included.
TEST_P(FastPath, FollowsStateChangedBetweenCalls) {
    ReferenceEqualiser reference;
    reference.seedGenerators(seedsFor(21));
    Equaliser fast;
    ASSERT_TRUE(fast.useKernel(GetParam().kernel));
    fast.loadState(reference);
    std::mt19937 rng(21);
    const BandValues bands = drawBands(rng, false);
    for (int call = 0; call < 12; ++call) {
        SCOPED_TRACE(::testing::Message() << "call " << call);
        const auto left = drawSignal<double>(rng, Signal::noise, 100);
        const auto right = drawSignal<double>(rng, Signal::noise, 100);
        ASSERT_TRUE(sameBlock(fast, reference, 44100.0f, bands, left, right, Buffers::separate));
        // Alternately: other pole memory, coefficients of another rate, and a generator state.
        if (call % 3 == 0)
            reference.bank.stages[call % kNumStages]
                .memory[call % kNumPasses][call % 2]
                .previousOutput = 0.125 * call;
        if (call % 3 == 1) reference.bank.prepareCoefficients(8000.0f, bands);
        if (call % 3 == 2) reference.noiseR.state = 0x12345678u + static_cast<unsigned>(call);
        fast.loadState(reference);
    }
}

// Every block length from one sample to past the deepest lag of any layout (the top pair's lag
// and a segment), in turn, each precision and arrangement of buffers, so that no length where a
// pass starts or finishes inside a segment is left to chance.
TEST_P(FastPath, EveryShortBlockLength) {
    ReferenceEqualiser reference;
    reference.seedGenerators(seedsFor(41));
    Equaliser fast;
    ASSERT_TRUE(fast.useKernel(GetParam().kernel));
    fast.loadState(reference);
    std::mt19937 rng(41);
    const BandValues bands = drawBands(rng, false);
    const Buffers arrangements[] = {Buffers::separate, Buffers::inPlace, Buffers::crosswise};
    for (int frames = 1; frames <= 80; ++frames) {
        SCOPED_TRACE(::testing::Message() << frames << " frames");
        const Buffers buffers = arrangements[frames % 3];
        ASSERT_TRUE(sameBlock(fast, reference, 44100.0f, bands,
                              drawSignal<float>(rng, Signal::noise, frames),
                              drawSignal<float>(rng, Signal::noise, frames), buffers));
        ASSERT_TRUE(sameBlock(fast, reference, 44100.0f, bands,
                              drawSignal<double>(rng, Signal::noise, frames),
                              drawSignal<double>(rng, Signal::noise, frames), buffers));
    }
}

// Far longer than any scratch space: the kernels stream, whatever the host's block length, and
// neither precision allocates.
TEST_P(FastPath, LongBlocksStreamWithoutAllocating) {
    constexpr int kFrames = 50000;
    std::mt19937 rng(31);
    const auto left = drawSignal<float>(rng, Signal::noise, kFrames);
    const auto right = drawSignal<float>(rng, Signal::noise, kFrames);
    std::vector<double> leftD(left.begin(), left.end()), rightD(right.begin(), right.end());
    ReferenceEqualiser reference;
    reference.seedGenerators(seedsFor(31));
    Equaliser fast;
    ASSERT_TRUE(fast.useKernel(GetParam().kernel));
    fast.loadState(reference);
    const BandValues bands{0.2f, 0.9f, 0.5f, 0.3f, 0.7f, 0.6f};

    // Output and expected output per precision and channel.
    std::vector<float> outF[2][2];
    std::vector<double> outD[2][2];
    for (auto* out : {&outF[0][0], &outF[0][1], &outF[1][0], &outF[1][1]}) out->resize(kFrames);
    for (auto* out : {&outD[0][0], &outD[0][1], &outD[1][0], &outD[1][1]}) out->resize(kFrames);
    const long before = test::allocationCount();
    fast.processBlock(48000.0f, bands, left.data(), right.data(), outF[0][0].data(),
                      outF[0][1].data(), kFrames);
    fast.processBlock(96000.0f, bands, leftD.data(), rightD.data(), outD[0][0].data(),
                      outD[0][1].data(), kFrames);
    EXPECT_EQ(test::allocationCount(), before);

    reference.processBlock(48000.0f, bands, left.data(), right.data(), outF[1][0].data(),
                           outF[1][1].data(), kFrames);
    reference.processBlock(96000.0f, bands, leftD.data(), rightD.data(), outD[1][0].data(),
                           outD[1][1].data(), kFrames);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_EQ(bitsOf(outF[0][c][i]), bitsOf(outF[1][c][i])) << "float sample " << i;
            ASSERT_EQ(bitsOf(outD[0][c][i]), bitsOf(outD[1][c][i])) << "double sample " << i;
        }
    }
    EXPECT_EQ(stateDifference(fast.state(), reference), "");
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastPath, ::testing::ValuesIn(kernelCases()),
                         [](const ::testing::TestParamInfo<KernelCase>& kernel) {
                             return kernel.param.name;
                         });

TEST(KernelChoice, TheWidestTheProcessorRunsByDefault) {
    const std::span<const KernelInfo> all = kernels();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(std::string_view(all.back().name), "baseline");
    const KernelInfo* widest = nullptr;
    for (const KernelInfo& kernel : all) {
        EXPECT_EQ(findKernel(kernel.name), &kernel);
        EXPECT_EQ(Equaliser::supports(kernel.name), kernel.runsHere()) << kernel.name;
        if (widest == nullptr && kernel.runsHere()) widest = &kernel;
    }
    ASSERT_NE(widest, nullptr);
    const Equaliser equaliser;
    EXPECT_EQ(equaliser.kernel(), widest->name);
    Equaliser other;
    EXPECT_TRUE(other.useKernel("baseline"));
    EXPECT_EQ(other.kernel(), "baseline");
    EXPECT_FALSE(Equaliser::supports("no such kernel"));
    EXPECT_FALSE(other.useKernel("no such kernel"));
    EXPECT_EQ(other.kernel(), "baseline");
}

// The AVX-512 kernel's check, on registers as a processor and an operating system report them:
// it needs AVX-512F and AVX2 from CPUID and the opmask and zmm state saved by the system.
TEST(KernelChoice, AvxFiveTwelveOnlyWhereTheSystemSavesItsRegisters) {
    constexpr std::uint32_t kOsxsave = 1u << 27;
    constexpr std::uint32_t kAvx2 = 1u << 5;
    constexpr std::uint32_t kAvx512f = 1u << 16;
    const X86Registers full{0xd, kOsxsave | 0x1, kAvx2 | kAvx512f | 0x8, 0x2e7};
    EXPECT_TRUE(avx512Usable(full));
    EXPECT_TRUE(avx512Usable({7, kOsxsave, kAvx2 | kAvx512f, 0xe6}));

    X86Registers registers = full;
    registers.maxLeaf = 6;  // leaf 7 not there: its register says nothing
    EXPECT_FALSE(avx512Usable(registers));
    registers = full;
    registers.leaf1Ecx &= ~kOsxsave;  // XCR0 may not be read
    EXPECT_FALSE(avx512Usable(registers));
    registers = full;
    registers.leaf7Ebx &= ~kAvx512f;
    EXPECT_FALSE(avx512Usable(registers));
    registers = full;
    registers.leaf7Ebx &= ~kAvx2;
    EXPECT_FALSE(avx512Usable(registers));
    // Each state component the kernel's registers need: SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM.
    for (const std::uint64_t bit : {0x2u, 0x4u, 0x20u, 0x40u, 0x80u}) {
        registers = full;
        registers.xcr0 &= ~bit;
        EXPECT_FALSE(avx512Usable(registers)) << "XCR0 without " << bit;
    }
    // A system that saves AVX but not the AVX-512 state, as one that predates it.
    EXPECT_FALSE(avx512Usable({0xd, kOsxsave, kAvx2 | kAvx512f, 0x7}));
}

// The float dither's power of two, built from the representation, against frexp and pow for every
// class of float the rounded value can be: zeros, subnormals of every length, every normal
// exponent, the largest values, infinities and NaN, and doubles that round into another binade.
TEST(DitherPower, MatchesFrexpAndPowForEveryKindOfFloat) {
    std::vector<double> values{0.0,
                               -0.0,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::nan("0x123"),
                               std::numeric_limits<double>::max(),
                               1e39,
                               -3.5e38,
                               std::numeric_limits<double>::denorm_min(),
                               1e-46,
                               7e-46,
                               -1.5e-45,
                               0x1.fffffffp0,
                               0x1.fffffefp-127,
                               0x1.fffffffp127};
    for (int length = 1; length <= 23; ++length) {
        for (std::uint32_t mantissa : {1u << (length - 1), (1u << length) - 1}) {
            float f = 0.0f;
            std::memcpy(&f, &mantissa, sizeof f);
            values.push_back(f);
            values.push_back(-static_cast<double>(f));
        }
    }
    for (std::uint32_t exponent = 1; exponent < 255; ++exponent) {
        for (std::uint32_t mantissa : {0u, 1u, 0x400000u, 0x7fffffu}) {
            const std::uint32_t bits = exponent << 23 | mantissa;
            float f = 0.0f;
            std::memcpy(&f, &bits, sizeof f);
            values.push_back(f);
            values.push_back(-static_cast<double>(f) * (1.0 + 0x1p-30));
        }
    }
    for (double y : values) {
        int e = 0;
        std::frexp(static_cast<double>(static_cast<float>(y)), &e);
        EXPECT_EQ(bitsOf(detail::ditherPower(y)), bitsOf(std::pow(2.0, e + 62))) << y;
    }
}

}  // namespace
}  // namespace varnix::dsp
