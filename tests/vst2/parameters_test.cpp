// The six band gains as a host sees them: values, names, labels, display texts, the program name
// and the 24-byte state chunk, all through the built library's record.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/test_host.h"

namespace varnix::test {
namespace {

// Writes gains, names and state blocks through the effect's record and dispatcher, then checks
// what reads back and what the gains do to sound. Parameter values, names, state bytes and band
// regions all share one index order, High at 0 to Sub at 5. Tests of sound either compare the
// output with a computed scale or run two instances built with the same number. Such twins must
// get the same calls in the same order, because filter memory and noise carry over from call to
// call; only then is a difference due to the change under test.
std::array<float, 6> readParameters(const Instance& effect) {
    std::array<float, 6> values{};
    for (int i = 0; i < 6; ++i) values[i] = effect->getParameter(effect.record(), i);
    return values;
}

// Builds the expected state block by shifting, so the bytes come out lowest first whatever the
// machine's own order. 0.5f has the bits 0x3F000000 and becomes 00 00 00 3F; six values give 24
// bytes.
std::vector<unsigned char> chunkBytes(const std::array<float, 6>& values) {
    std::vector<unsigned char> bytes;
    for (float v : values) {
        std::uint32_t bits;
        // Copying the bits avoids an aliasing violation and leaves the value unconverted, which
        // matters for NaN.
        std::memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    return bytes;
}

TEST(Parameters, ANewInstanceHasUnityGainsNamesAndEmptyLabels) {
    Instance effect;
    const char* names[] = {"High", "HMid", "Mid", "LMid", "Bass", "Sub"};
    for (int i = 0; i < 6; ++i) {
        // 0.5 is unity because equal gains of v scale the signal by (v + 0.5)^4.5, which is 1
        // here.
        EXPECT_EQ(effect->getParameter(effect.record(), i), 0.5f);
        EXPECT_EQ(effect.text(vst::effGetParamName, i), names[i]);
        EXPECT_EQ(effect.text(vst::effGetParamDisplay, i), "0.500000");
        std::array<char, 16> label;
        label.fill('#');
        effect.dispatch(vst::effGetParamLabel, i, 0, label.data());
        // An empty label still writes nine bytes, NUL at 0 to 8, and byte 9 keeps the marker.
        for (int b = 0; b <= 8; ++b) EXPECT_EQ(label[b], '\0');
        EXPECT_EQ(label[9], '#');
    }
    EXPECT_EQ(effect.text(vst::effGetProgramName), "Default");
}

TEST(Parameters, ValuesAreStoredUnclampedAndOtherIndicesIgnored) {
    Instance effect;
    effect->setParameter(effect.record(), 2, 1.7f);
    effect->setParameter(effect.record(), 0, -0.25f);
    EXPECT_EQ(effect->getParameter(effect.record(), 2), 1.7f);
    EXPECT_EQ(effect->getParameter(effect.record(), 0), -0.25f);
    // The 0.0 read back for a bad index differs from the 0.9 just written and from the default
    // 0.5, so it cannot be a stored value.
    for (int index : {6, -1, 1000}) {
        effect->setParameter(effect.record(), index, 0.9f);
        EXPECT_EQ(effect->getParameter(effect.record(), index), 0.0f);
    }
    // Reading all six shows that the ignored writes did not land on a neighbouring parameter.
    EXPECT_EQ(readParameters(effect), (std::array<float, 6>{-0.25f, 0.5f, 1.7f, 0.5f, 0.5f, 0.5f}));
}

TEST(Parameters, TextRequestsForOtherIndicesLeaveTheBufferAlone) {
    Instance effect;
    for (vst::int32 opcode :
         {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay}) {
        for (int index : {6, -1}) {
            std::array<char, 16> buffer;
            // A bad index differs from an empty text: the empty label overwrites nine bytes, while
            // here not even a terminator is written.
            buffer.fill('#');
            effect.dispatch(opcode, index, 0, buffer.data());
            for (char c : buffer) EXPECT_EQ(c, '#') << opcode << " " << index;
        }
    }
}

TEST(DisplayText, TruncatesDigitsInEightPlaces) {
    struct Case {
        float value;
        const char* text;
    };
    // Digits are cut, not rounded: 0.35f is stored as about 0.34999999 and shows 0.349999, while
    // 0.3f lies just above 0.3 and shows 0.300000. The sign and the point use up places, so -3.25
    // has five decimals and 9999999 has none. 1e7 and -1e6 already need eight places before the
    // point, which leaves no room for it, and they become "Huge!". Negative zero shows no sign.
    const Case cases[] = {
        {0.0f, "0.000000"},
        {0.5f, "0.500000"},
        {0.25f, "0.250000"},
        {1.0f, "1.000000"},
        {0.3f, "0.300000"},
        {0.35f, "0.349999"},
        {0.7f, "0.699999"},
        {0.9f, "0.899999"},
        {0.1f, "0.100000"},
        {1e-7f, "0.000000"},
        {12.5f, "12.50000"},
        {123.456f, "123.4560"},
        {-0.5f, "-0.50000"},
        {-3.25f, "-3.25000"},
        {-0.0f, "0.000000"},
        {1.7f, "1.700000"},
        {9999999.0f, "9999999."},
        {-999999.0f, "-999999."},
        {1e8f, "Huge!"},
        {-1e7f, "Huge!"},
        {1e7f, "Huge!"},
        {-1e6f, "Huge!"},
        {std::numeric_limits<float>::infinity(), "Huge!"},
        {-std::numeric_limits<float>::infinity(), "Huge!"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    Instance effect;
    for (const Case& c : cases) {
        effect->setParameter(effect.record(), 3, c.value);
        std::array<char, 16> buffer;
        buffer.fill('#');
        effect.dispatch(vst::effGetParamDisplay, 3, 0, buffer.data());
        EXPECT_STREQ(buffer.data(), c.text) << c.value;
        // Holds for the short texts too: after "NaN" or "Huge!" the byte at 8 must still be NUL.
        EXPECT_EQ(buffer[8], '\0') << c.value;
        EXPECT_EQ(buffer[9], '#') << c.value << ": writes no more than nine bytes";
    }
}

TEST(ProgramName, RenamingKeepsTheFirst24Characters) {
    Instance effect;
    char name[] = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
    effect.dispatch(vst::effSetProgramName, 0, 0, name);
    EXPECT_EQ(effect.text(vst::effGetProgramName), "abcdefghijklmnopqrstuvwx");
    char shortName[] = "Warm";
    // A shorter name must replace the longer one completely, with none of the old letters left
    // after it.
    effect.dispatch(vst::effSetProgramName, 0, 0, shortName);
    EXPECT_EQ(effect.text(vst::effGetProgramName), "Warm");
}

TEST(StateChunk, HoldsTheSixValuesAsLittleEndianFloatsInIndexOrder) {
    Instance effect;
    const std::array<float, 6> values{0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.95f};
    for (int i = 0; i < 6; ++i) effect->setParameter(effect.record(), i, values[i]);
    // The effect stores its block's address through ptr, so the request gets the address of this
    // pointer and answers with the size.
    void* data = nullptr;
    EXPECT_EQ(effect.dispatch(vst::effGetChunk, 1, 0, &data), 24);
    EXPECT_NE(data, nullptr);
    // Comparing bytes instead of floats pins down the layout as well as the values.
    EXPECT_EQ(effect.saveChunk(), chunkBytes(values));
}

TEST(StateChunk, RestoreClampsToTheNominalRangeAndKeepsNaN) {
    struct Case {
        std::array<float, 6> saved;
        std::array<float, 6> restored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each value is clamped by itself: -0.25 becomes 0, 1.5 becomes 1 and the infinities go to the
    // nearer end. Values already within 0 ... 1 must come back exactly.
    const Case cases[] = {
        {{-0.25f, 0.3f, 1.5f, 0.0f, 1.0f, 0.75f}, {0.0f, 0.3f, 1.0f, 0.0f, 1.0f, 0.75f}},
        {{0.5f, 0.5f, 1.7f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 1.0f, 0.5f, 0.5f, 0.5f}},
        {{-INFINITY, INFINITY, 0.5f, 0.5f, 0.5f, 0.5f}, {0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        Instance effect;
        EXPECT_EQ(effect.restoreChunk(chunkBytes(c.saved)), 0);
        EXPECT_EQ(readParameters(effect), c.restored);
    }
    Instance effect;
    // NaN is unequal even to itself, so it cannot stand in the table and gets its own check.
    effect.restoreChunk(chunkBytes({nan, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(std::isnan(effect->getParameter(effect.record(), 0)));
}

TEST(StateChunk, SavingAValueOutsideTheRangeRestoresItClamped) {
    Instance source, target;
    source->setParameter(source.record(), 2, 1.7f);
    EXPECT_EQ(source->getParameter(source.record(), 2), 1.7f);
    // The round trip is therefore not exact for values outside 0 ... 1: the source holds 1.7 and
    // the target ends at 1.0.
    target.restoreChunk(source.saveChunk());
    EXPECT_EQ(target->getParameter(target.record(), 2), 1.0f);
}

TEST(StateChunk, AShortOrMissingBlockChangesNothingALongerOneGivesItsFirst24Bytes) {
    Instance effect;
    auto bytes = chunkBytes({0.9f, 0.8f, 0.7f, 0.6f, 0.4f, 0.3f});
    // 23 is one byte short of six floats. None of these sizes may apply even the values that would
    // fit, so all six stay at 0.5.
    for (vst::intptr size : {0, 1, 23, -24}) {
        EXPECT_EQ(effect.dispatch(vst::effSetChunk, 1, size, bytes.data()), 0);
        EXPECT_EQ(readParameters(effect),
                  (std::array<float, 6>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
    }
    EXPECT_EQ(effect.dispatch(vst::effSetChunk, 1, 24, nullptr), 0);
    // The sixteen extra bytes would read as NaN if they were taken for values, so the comparison
    // below would fail.
    bytes.resize(40, 0xff);
    effect.restoreChunk(bytes);
    EXPECT_EQ(readParameters(effect), (std::array<float, 6>{0.9f, 0.8f, 0.7f, 0.6f, 0.4f, 0.3f}));
}

// The block handed out is the instance's own: saving again reuses it instead of leaking a new one.
TEST(StateChunk, RepeatedSavesReuseOneBlockRefreshedEachTime) {
    Instance effect;
    void* first = nullptr;
    void* second = nullptr;
    effect.dispatch(vst::effGetChunk, 0, 0, &first);
    effect->setParameter(effect.record(), 5, 0.0f);
    effect.dispatch(vst::effGetChunk, 1, 0, &second);
    // With one shared address, a save also changes what an earlier pointer shows. A caller that
    // wants to keep a state must copy it before the next save.
    EXPECT_EQ(first, second);
    float sub;
    // Offset 20 is the sixth float, 5 * 4 bytes in.
    std::memcpy(&sub, static_cast<char*>(second) + 20, 4);
    EXPECT_EQ(sub, 0.0f);
}

// Restoring a state changes only the gains: filter memory and noise carry on.
TEST(StateChunk, RestoringLeavesFilterMemoryAndNoiseRunning) {
    Instance restored(8), untouched(8);
    std::vector<double> a(300, 0.0), b(300, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = b[i] = std::sin(0.05 * static_cast<double>(i));
    auto c = a, d = b;
    restored.process(a, b);
    untouched.process(c, d);
    // These are the gains the instance already has, so a difference from its twin could only come
    // from the restore disturbing other state.
    restored.restoreChunk(chunkBytes({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
    // With silence as input, the output depends on what filter memory and noise carry over, and it
    // must match exactly.
    std::vector<double> silenceL(64, 0.0), silenceR(64, 0.0);
    auto twinL = silenceL, twinR = silenceR;
    restored.process(silenceL, silenceR);
    untouched.process(twinL, twinR);
    EXPECT_EQ(silenceL, twinL);
    EXPECT_EQ(silenceR, twinR);
}

// With every band at v each pass scales its input by sqrt(v + 0.5), since the bands add up to it:
// nine passes give (v + 0.5)^4.5 at every sample.
TEST(BandGains, EqualGainsScaleEverySample) {
    // At v = 0 the scale is about 0.044 and at v = 1 about 6.2. 0.5 is left out because its scale
    // of 1 would not show whether the gains act.
    for (float v : {0.0f, 0.25f, 0.8f, 1.0f}) {
        Instance effect;
        for (int i = 0; i < 6; ++i) effect->setParameter(effect.record(), i, v);
        std::vector<double> l(2000), r(2000);
        for (std::size_t i = 0; i < l.size(); ++i) {
            const double t = static_cast<double>(i + 1);  // no exact zero: silence meets the guard
            l[i] = std::sin(0.013 * t) + 0.3 * std::sin(1.7 * t);
            // The right channel is inverted and at half level, so swapped or mixed channels would
            // fail.
            r[i] = -0.5 * l[i];
        }
        const auto inL = l, inR = r;
        effect.process(l, r);
        const double scale = std::pow(static_cast<double>(v) + 0.5, 4.5);
        for (std::size_t i = 0; i < l.size(); ++i) {
            EXPECT_NEAR(l[i], inL[i] * scale, 1e-13) << v << " at " << i;
            EXPECT_NEAR(r[i], inR[i] * scale, 1e-13) << v << " at " << i;
        }
    }
}

// Measures how much one band changes a sine: the square root of output energy over input energy,
// with the other five bands at unity. Each call uses a new instance, so no filter memory carries
// over from an earlier tone.
double toneGain(int band, float value, double frequency) {
    Instance effect;
    effect->setParameter(effect.record(), band, value);
    const std::size_t n = 8192;
    std::vector<double> l(n), r(n);
    for (std::size_t i = 0; i < n; ++i)
        l[i] = r[i] =
            std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / 44100.0);
    // Processing overwrites the vectors, so the input is copied first.
    const auto input = l;
    effect.process(l, r);
    double in = 0.0, out = 0.0;
    for (std::size_t i = n / 2; i < n; ++i) {  // after the filters have settled
        in += input[i] * input[i];
        out += l[i] * l[i];
    }
    return std::sqrt(out / in);
}

// A band at 1 lifts its own region more than any other, and at 0 cuts it most.
TEST(BandGains, EachBandActsMostOnItsOwnRegion) {
    const double regionCentres[6] = {12000.0, 2400.0, 800.0, 220.0, 75.0, 20.0};
    for (int band = 0; band < 6; ++band) {
        for (float value : {1.0f, 0.0f}) {
            // Region 0 can be the starting candidate because its gain is filled in before the
            // first comparison. The comparisons are strict, so a tie keeps the earlier region.
            int extreme = 0;
            double gains[6];
            for (int region = 0; region < 6; ++region) {
                gains[region] = toneGain(band, value, regionCentres[region]);
                const bool moreExtreme =
                    value > 0.5f ? gains[region] > gains[extreme] : gains[region] < gains[extreme];
                if (moreExtreme) extreme = region;
            }
            EXPECT_EQ(extreme, band) << "band " << band << " at " << value;
            // The absolute logarithm treats lift and cut alike: the gain must be above 1.5 or
            // below 1/1.5, about 0.67.
            EXPECT_GT(std::fabs(std::log(gains[band])), std::log(1.5)) << band;
        }
    }
}

TEST(BandGains, AChangeActsFromTheNextCall) {
    Instance changed(4), twin(4);
    std::vector<double> l(256), r(256);
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = std::sin(0.01 * static_cast<double>(i));
    auto tl = l, tr = r;
    changed.process(l, r);
    twin.process(tl, tr);
    // Equal output here shows that the twins agree before the change, so the later difference
    // belongs to it.
    EXPECT_EQ(l, tl);
    changed->setParameter(changed.record(), 4, 1.0f);
    // The second call takes the first call's output as its input, the same for both instances.
    auto l2 = l, r2 = r, tl2 = l, tr2 = r;
    changed.process(l2, r2);
    twin.process(tl2, tr2);
    // At 44100 Hz the sine lies near 70 Hz, in the region of band 4, so raising that band must
    // show. Sample 200 is well inside the block, and the source sine is near its peak there,
    // sin(2.0) being about 0.91.
    EXPECT_GT(std::fabs(l2[200]), std::fabs(tl2[200]) * 1.2);
}

}  // namespace
}  // namespace varnix::test
