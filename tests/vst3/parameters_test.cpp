// The seven parameters as a host lists, shows and types them: the six bands under the VST 2.4
// build's names, defaults and display texts (read through its own entry), the bypass switch, the
// way back from a text to a value, plain values equal to normalised ones, and unknown IDs refused.
// The controller's values are the host's alone: setting them changes neither the sound nor the
// saved state, and is never reported back.
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/vst3/vst3_suite.h"

namespace varnix::vst3test {
namespace {

ParameterInfo parameterInfo(const Effect& effect, std::int32_t index, int pattern,
                            tresult* result = nullptr) {
    ParameterInfo info;
    std::memset(&info, pattern, sizeof info);
    const tresult r = effect.controller()->getParameterInfo(index, info);
    if (result) *result = r;
    return info;
}

std::string vst2Display(const Vst2& effect, int index, float value) {
    effect->setParameter(effect.record(), index, value);
    return effect.text(vst::effGetParamDisplay, index);
}

// Values whose texts are compared: the ends, the default, decimals that no float holds exactly,
// values whose display rounds or truncates, tiny and subnormal ones, doubles between two floats,
// and random ones.
std::vector<double> textValues() {
    std::vector<double> values = {0.0,
                                  1.0,
                                  0.5,
                                  0.7,
                                  0.1,
                                  0.3333333333333333,
                                  0.123456789,
                                  0.999999,
                                  0.9999999,
                                  0.99999999,
                                  0.0000001,
                                  1e-7,
                                  1e-12,
                                  1e-30,
                                  1e-40,
                                  5e-324,
                                  std::nextafter(0.7, 1.0),
                                  static_cast<double>(std::nextafter(0.7f, 1.0f)),
                                  0.25,
                                  0.0625,
                                  0.55555555,
                                  0.05,
                                  -0.0};
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < (kShortRuns ? 100 : 400); ++i) values.push_back(unit(rng));
    return values;
}

TEST(Vst3Parameters, SevenParametersTheBandsUnderTheirVst2NamesThenBypass) {
    Effect effect;
    Vst2 vst2;
    ASSERT_EQ(effect.controller()->getParameterCount(), kParameters);
    for (std::int32_t i = 0; i < kParameters; ++i) {
        tresult r0 = kInternalError, r1 = kInternalError;
        const ParameterInfo zeros = parameterInfo(effect, i, 0x00, &r0);
        const ParameterInfo ones = parameterInfo(effect, i, 0xFF, &r1);
        ASSERT_EQ(r0, kResultOk);
        ASSERT_EQ(r1, kResultOk);
        EXPECT_EQ(std::memcmp(&zeros, &ones, sizeof zeros), 0) << "parameter " << i;
        const ParameterInfo& info = zeros;
        EXPECT_EQ(info.id, static_cast<ParamID>(i)) << "the VST 2.4 index is the ID";
        EXPECT_EQ(narrow(info.units), "") << i;
        EXPECT_EQ(narrow(info.shortTitle).find("<no NUL>"), std::string::npos) << i;
        EXPECT_EQ(info.unitId, 0) << i;
        if (i < kBands) {
            EXPECT_EQ(narrow(info.title), vst2.text(vst::effGetParamName, i)) << i;
            EXPECT_EQ(info.stepCount, 0) << i;
            EXPECT_EQ(info.defaultNormalizedValue,
                      static_cast<double>(vst2->getParameter(vst2.record(), i)))
                << i;
            EXPECT_EQ(info.flags, kCanAutomate) << i;
        } else {
            EXPECT_EQ(narrow(info.title), "Bypass");
            EXPECT_EQ(info.stepCount, 1);
            EXPECT_EQ(info.defaultNormalizedValue, 0.0);
            EXPECT_EQ(info.flags, kCanAutomate | kIsBypass);
        }
        EXPECT_EQ(effect.value(static_cast<ParamID>(i)), info.defaultNormalizedValue) << i;
    }
    for (std::int32_t index : {7, -1, 1000}) {
        tresult r = kResultOk;
        const ParameterInfo info = parameterInfo(effect, index, 0x3C, &r);
        EXPECT_EQ(r, kInvalidArgument) << index;
        ParameterInfo untouched;
        std::memset(&untouched, 0x3C, sizeof untouched);
        EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << index;
    }
}

// A band's text for a value is the VST 2.4 build's display of that value as its float parameter;
// typed back, that text gives a value in range whose text is the same again.
TEST(Vst3Parameters, TextsAreTheVst2DisplaysAndParseBackToTheSameText) {
    Effect effect;
    Vst2 vst2;
    for (double v : textValues()) {
        for (int band = 0; band < kBands; ++band) {
            const auto id = static_cast<ParamID>(band);
            const std::string expected = vst2Display(vst2, band, static_cast<float>(v));
            const std::string text = displayText(effect, id, v);
            ASSERT_EQ(text, expected) << "band " << band << ", value " << v;

            auto typed = wide(text);
            double back = -1.0;
            ASSERT_EQ(effect.controller()->getParamValueByString(id, typed.data(), back),
                      kResultTrue)
                << "\"" << text << "\"";
            EXPECT_TRUE(back >= 0.0 && back <= 1.0) << text << " gives " << back;
            EXPECT_EQ(displayText(effect, id, back), text) << "value " << v << " gives " << back;
            EXPECT_EQ(vst2Display(vst2, band, static_cast<float>(back)), text);
        }
    }
}

// What a user may type besides a display text: blanks around a number, numbers outside the range
// (brought into it), and what is no number at all (refused).
TEST(Vst3Parameters, TypedTextsAreBroughtIntoRangeOrRefused) {
    Effect effect;
    struct Typed {
        const char* text;
        double expected;  // NaN: refused
    };
    const double refused = std::numeric_limits<double>::quiet_NaN();
    const Typed typed[] = {
        {"0.5", 0.5},         {"  0.25  ", 0.25}, {"1", 1.0},         {"0", 0.0},
        {"-0.5", 0.0},        {"2", 1.0},         {"17.25", 1.0},     {"", refused},
        {"abc", refused},     {"0.5x", refused},  {"nan", refused},   {"NaN", refused},
        {"inf", refused},     {"-inf", refused},  {"Huge!", refused}, {"0,5", refused},
        {"0.5 0.5", refused}, {"--1", refused},   {"On", refused},
    };
    for (const Typed& t : typed) {
        for (int band : {0, 5}) {
            auto text = wide(t.text);
            double value = 0.375;
            const tresult r = effect.controller()->getParamValueByString(static_cast<ParamID>(band),
                                                                         text.data(), value);
            if (std::isnan(t.expected)) {
                EXPECT_EQ(r, kResultFalse) << "\"" << t.text << "\" gives " << value;
            } else {
                EXPECT_EQ(r, kResultTrue) << "\"" << t.text << "\"";
                EXPECT_EQ(value, t.expected) << "\"" << t.text << "\"";
            }
        }
    }
    // A character beyond ASCII.
    auto text = wide("0.5");
    text[3] = 0x00E9;
    double value = 0.0;
    EXPECT_EQ(effect.controller()->getParamValueByString(0, text.data(), value), kResultFalse);
}

// The switch: off below one half, on from it (a toggle's rule); "Off"/"On" and "0"/"1" typed.
TEST(Vst3Parameters, TheBypassSwitchShowsAndTakesOffAndOn) {
    Effect effect;
    struct Shown {
        double value;
        const char* text;
    };
    for (const Shown& s : {Shown{0.0, "Off"}, Shown{0.25, "Off"}, Shown{0.4999999, "Off"},
                           Shown{0.5, "On"}, Shown{0.75, "On"}, Shown{1.0, "On"}})
        EXPECT_EQ(displayText(effect, kBypassId, s.value), s.text) << s.value;
    struct Typed {
        const char* text;
        tresult result;
        double value;
    };
    for (const Typed& t : {Typed{"Off", kResultTrue, 0.0}, Typed{"On", kResultTrue, 1.0},
                           Typed{"0", kResultTrue, 0.0}, Typed{"1", kResultTrue, 1.0},
                           Typed{"Maybe", kResultFalse, 0.0}, Typed{"", kResultFalse, 0.0},
                           Typed{"0.5", kResultFalse, 0.0}}) {
        auto text = wide(t.text);
        double value = 0.625;
        EXPECT_EQ(effect.controller()->getParamValueByString(kBypassId, text.data(), value),
                  t.result)
            << t.text;
        if (t.result == kResultTrue) {
            EXPECT_EQ(value, t.value) << t.text;
        }
    }
}

// Plain values are the normalised ones (Ardour stores plain values): both conversions give back
// the very bits they were given.
TEST(Vst3Parameters, PlainValuesAreTheNormalisedValues) {
    Effect effect;
    for (double v : textValues()) {
        for (int band = 0; band < kBands; ++band) {
            const auto id = static_cast<ParamID>(band);
            EXPECT_TRUE(sameBits(effect.controller()->normalizedParamToPlain(id, v), v)) << v;
            EXPECT_TRUE(sameBits(effect.controller()->plainParamToNormalized(id, v), v)) << v;
        }
    }
}

// IDs the plug-in does not have: text conversions refused as kInvalidArgument, setting one
// refused, and the known values untouched.
TEST(Vst3Parameters, UnknownIdsAreRefused) {
    Effect effect;
    const auto before = controllerValues(effect);
    for (ParamID id : {ParamID{7}, ParamID{100}, ParamID{0x7FFFFFFF}, kNoParamId}) {
        String128 text;
        EXPECT_EQ(effect.controller()->getParamStringByValue(id, 0.5, text), kInvalidArgument)
            << id;
        auto typed = wide("0.5");
        double value = 0.0;
        EXPECT_EQ(effect.controller()->getParamValueByString(id, typed.data(), value),
                  kInvalidArgument)
            << id;
        EXPECT_NE(effect.controller()->setParamNormalized(id, 0.25), kResultOk) << id;
        const double plain = effect.controller()->normalizedParamToPlain(id, 0.25);
        EXPECT_TRUE(plain == 0.25 || plain == 0.0) << id;
    }
    EXPECT_EQ(controllerValues(effect), before);
}

// The controller's values are what the host last set, to the bit; the sound and the saved state
// stay the VST 2.4 build's with its defaults, and the component handler hears nothing.
TEST(Vst3Parameters, SettingTheControllersValuesChangesNeitherSoundNorStateNorTellsTheHost) {
    Effect effect(3);
    Vst2 vst2(3);
    ComponentHandler handler;
    ASSERT_EQ(effect.controller()->setComponentHandler(&handler), kResultOk);
    ASSERT_TRUE(effect.start(48000.0));
    vst2.setSampleRate(48000.0f);
    const std::vector<unsigned char> saved = effect.state();
    std::mt19937 rng(3);
    for (int block = 0; block < 20; ++block) {
        for (int i = 0; i < kParameters; ++i) {
            const double v = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
            ASSERT_EQ(effect.controller()->setParamNormalized(static_cast<ParamID>(i), v),
                      kResultOk);
            EXPECT_TRUE(sameBits(effect.value(static_cast<ParamID>(i)), v));
        }
        Stereo<float> in = noiseBlock<float>(256, rng);
        Stereo<float> out = in, want = in;
        ASSERT_EQ(vst3Block(effect, out, block % 2 == 0), kResultOk);
        vst2Block(vst2, want, {});
        ASSERT_EQ(firstDifference(want, out), "") << "block " << block;
    }
    EXPECT_EQ(effect.state(), saved);
    EXPECT_EQ(handler.calls(), 0);
    effect.stop();
    EXPECT_EQ(effect.controller()->setComponentHandler(nullptr), kResultOk);
}

}  // namespace
}  // namespace varnix::vst3test
