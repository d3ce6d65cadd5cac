// The audio ports and the parameters as a CLAP host reads them: one stereo pair that may share
// buffers, seven parameters (the six bands as the VST 2.4 build names and shows them, and the
// bypass switch), their texts both ways, and the values get_value reports after each way a value
// arrives: events in a block, flush while inactive and while active, a state load.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/clap/clap_render.h"

namespace varnix::test {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// ---- Audio ports -------------------------------------------------------------------------------

clap_audio_port_info portInfo(const ClapInstance& effect, std::uint32_t index, bool input,
                              bool* answered = nullptr) {
    clap_audio_port_info info;
    std::memset(&info, 0x5A, sizeof info);
    const bool ok = effect.audioPorts().get(effect.plugin(), index, input, &info);
    if (answered) *answered = ok;
    return info;
}

TEST(ClapPorts, OneMainStereoInputAndOutputThatPairInPlaceAndTake64Bits) {
    ClapInstance effect;
    std::vector<std::string> answers;  // inactive, then active: the same
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        if (active) effect.start(44100.0);
        const clap_plugin_audio_ports& ports = effect.audioPorts();
        EXPECT_EQ(ports.count(effect.plugin(), true), 1u);
        EXPECT_EQ(ports.count(effect.plugin(), false), 1u);
        std::string answer;
        clap_audio_port_info info[2];
        for (bool input : {true, false}) {
            bool ok = false;
            const clap_audio_port_info& p = info[input] = portInfo(effect, 0, input, &ok);
            ASSERT_TRUE(ok) << (input ? "input" : "output");
            const std::size_t nameLength = strnlen(p.name, sizeof p.name);
            ASSERT_LT(nameLength, sizeof p.name) << "name not terminated";
            EXPECT_GT(nameLength, 0u);
            EXPECT_EQ(p.channel_count, 2u);
            ASSERT_NE(p.port_type, nullptr);
            EXPECT_STREQ(p.port_type, CLAP_PORT_STEREO);
            EXPECT_TRUE(p.flags & CLAP_AUDIO_PORT_IS_MAIN);
            EXPECT_TRUE(p.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS);
            EXPECT_EQ(p.flags & ~0xFu, 0u) << "flags beyond the four of the interface";
            EXPECT_NE(p.id, CLAP_INVALID_ID);
            answer += std::to_string(p.id) + p.name + std::to_string(p.flags) + ";";
            for (std::uint32_t other : {1u, 2u, 0xFFFFFFFFu}) {
                portInfo(effect, other, input, &ok);
                EXPECT_FALSE(ok) << "port " << other;
            }
        }
        EXPECT_EQ(info[true].in_place_pair, info[false].id);
        EXPECT_EQ(info[false].in_place_pair, info[true].id);
        answers.push_back(answer);
    }
    EXPECT_EQ(answers[0], answers[1]);
}

// ---- Parameter information and values ----------------------------------------------------------

TEST(ClapParams, SevenTheBandsAsTheVst2BuildNamesThemThenBypass) {
    ClapInstance effect;
    const Instance vst2;
    const clap_plugin_params& params = effect.params();
    ASSERT_EQ(params.count(effect.plugin()), kParamCount);
    for (std::uint32_t index = 0; index < kParamCount; ++index) {
        SCOPED_TRACE(index);
        clap_param_info info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_TRUE(params.get_info(effect.plugin(), index, &info));
        EXPECT_EQ(info.id, index);
        ASSERT_LT(strnlen(info.name, sizeof info.name), sizeof info.name);
        ASSERT_LT(strnlen(info.module, sizeof info.module), sizeof info.module);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
        if (index < kParameterCount) {
            const auto band = static_cast<vst::int32>(index);
            EXPECT_EQ(std::string(info.name), vst2.text(vst::effGetParamName, band));
            EXPECT_EQ(info.flags, CLAP_PARAM_IS_AUTOMATABLE);
            EXPECT_EQ(info.default_value, vst2->getParameter(vst2.record(), band));
        } else {
            EXPECT_STREQ(info.name, "Bypass");
            EXPECT_EQ(info.flags,
                      CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_AUTOMATABLE);
            EXPECT_EQ(info.default_value, 0.0);
        }
        // A new instance stands at the default.
        EXPECT_EQ(effect.value(info.id), info.default_value);
    }
    clap_param_info info;
    for (std::uint32_t index : {7u, 8u, 1000u, 0xFFFFFFFFu})
        EXPECT_FALSE(params.get_info(effect.plugin(), index, &info)) << index;
    for (clap_id id : {7u, 8u, 1000u, CLAP_INVALID_ID}) EXPECT_EQ(effect.value(id), std::nullopt);
}

// The ways a value reaches the instance, each to be reported by get_value as sent.
enum class Route { eventInABlock, flushInactive, flushActive, flushActiveNotProcessing };

void send(ClapInstance& effect, Route route, const std::vector<Change>& changes) {
    ClapEvents events;
    addChanges(events, changes);
    if (route == Route::flushInactive) {
        effect.flush(events);
        return;
    }
    effect.start(44100.0);
    if (route == Route::eventInABlock) {
        clapRender(effect, testSignal(256, 1), events);
        return;
    }
    if (route == Route::flushActiveNotProcessing) effect.stopProcessing();
    effect.flush(events);
}

// Values in the range are reported as sent; values outside it are clamped to it; values that are
// not finite, events for ids the plug-in does not have, and events of every other kind change
// nothing — on every route.
TEST(ClapParams, GetValueReportsWhatArrivedByEventsAndFlush) {
    struct Case {
        const char* name;
        std::vector<Change> changes;
        std::vector<double> expected;  // ids 0 ... 6
    };
    const Case cases[] = {
        {"in range",
         {{0, 0, 0.1},
          {3, 1, 0.25},
          {3, 2, 0.123456789},
          {9, 3, 1.0},
          {9, 4, 0.0},
          {9, 5, 0.7},
          {20, 6, 1.0}},
         {0.1, 0.25, 0.123456789, 1.0, 0.0, 0.7, 1.0}},
        {"clamped",
         {{0, 0, 1.7}, {0, 1, -0.5}, {0, 5, 1e300}, {0, 6, 3.0}},
         {1.0, 0.0, 0.5, 0.5, 0.5, 1.0, 1.0}},
        {"not finite",
         {{0, 0, kNaN}, {0, 1, kInf}, {0, 2, -kInf}, {0, 6, kNaN}},
         {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0}},
        {"the last of one id wins",
         {{0, 2, 0.9}, {0, 2, 0.2}, {5, 2, 0.3}},
         {0.5, 0.5, 0.3, 0.5, 0.5, 0.5, 0.0}},
        {"unknown ids",
         {{0, 7, 0.9}, {0, 100, 0.1}, {0, CLAP_INVALID_ID, 0.2}},
         {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0}},
    };
    for (Route route : {Route::eventInABlock, Route::flushInactive, Route::flushActive,
                        Route::flushActiveNotProcessing}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", route " << static_cast<int>(route));
            ClapInstance effect;
            send(effect, route, c.changes);
            for (clap_id id = 0; id < kParamCount; ++id)
                EXPECT_EQ(effect.value(id), c.expected[id]) << "id " << id;
            EXPECT_EQ(effect.pushedEvents(), 0);
        }
    }
}

// Everything in an event list that is no parameter value of this plug-in is skipped, in a block and
// in flush; the value events around them still count.
TEST(ClapParams, EventsOfOtherKindsAndSpacesChangeNothing) {
    ClapEvents events;
    clap_event_note note{};
    note.header = eventHeader(sizeof note, 0, CLAP_EVENT_NOTE_ON);
    note.note_id = 1;
    note.key = 60;
    note.velocity = 1.0;
    events.add(note);
    clap_event_param_mod mod{};
    mod.header = eventHeader(sizeof mod, 0, CLAP_EVENT_PARAM_MOD);
    mod.param_id = 1;
    mod.amount = 0.3;
    events.add(mod);
    clap_event_param_gesture gesture{};
    gesture.header = eventHeader(sizeof gesture, 0, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    gesture.param_id = 2;
    events.add(gesture);
    clap_event_transport transport{};
    transport.header = eventHeader(sizeof transport, 0, CLAP_EVENT_TRANSPORT);
    transport.tempo = 120.0;
    events.add(transport);
    clap_event_midi midi{};
    midi.header = eventHeader(sizeof midi, 1, CLAP_EVENT_MIDI);
    midi.data[0] = 0xB0;
    midi.data[1] = 7;
    midi.data[2] = 0;
    events.add(midi);
    events.paramValue(2, 0, 0.8);  // counts
    clap_event_param_value other{};
    other.header = eventHeader(sizeof other, 2, CLAP_EVENT_PARAM_VALUE);
    other.header.space_id = 1;  // another space's type 5
    other.param_id = 3;
    other.value = 0.9;
    events.add(other);
    clap_event_param_value shortEvent = other;  // a value event shorter than its struct
    shortEvent.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    shortEvent.header.size = sizeof(clap_event_header);
    shortEvent.param_id = 4;
    events.add(shortEvent);
    gesture.header.type = CLAP_EVENT_PARAM_GESTURE_END;
    events.add(gesture);
    events.paramValue(3, 5, 0.1);  // counts
    const std::vector<double> expected = {0.8, 0.5, 0.5, 0.5, 0.5, 0.1, 0.0};
    for (bool inBlock : {true, false}) {
        SCOPED_TRACE(inBlock ? "in a block" : "by flush");
        ClapInstance effect;
        if (inBlock) {
            effect.start(48000.0);
            clapRender(effect, testSignal(64, 2), events);
        } else {
            effect.flush(events);
        }
        for (clap_id id = 0; id < kParamCount; ++id)
            EXPECT_EQ(effect.value(id), expected[id]) << "id " << id;
    }
}

// A host hands back the cookie of the parameter's info, or NULL; the plug-in goes by the id, so a
// pointer it never issued does no harm.
TEST(ClapParams, EventsAreTakenByIdWhateverTheCookie) {
    ClapInstance effect;
    clap_param_info info;
    ASSERT_TRUE(effect.params().get_info(effect.plugin(), 2, &info));
    int foreign = 0;
    ClapEvents events;
    events.paramValue(0, 2, 0.9, info.cookie);
    events.paramValue(0, 3, 0.2, &foreign);
    events.paramValue(0, 4, 0.3, nullptr);
    effect.flush(events);
    EXPECT_EQ(effect.value(2), 0.9);
    EXPECT_EQ(effect.value(3), 0.2);
    EXPECT_EQ(effect.value(4), 0.3);
    EXPECT_EQ(foreign, 0);
}

// ---- Texts -------------------------------------------------------------------------------------

// Values a host shows: the ends, values whose display truncates, values of no float.
const double kShownValues[] = {0.0,  0.5,  0.25,     1.0,          0.3,         0.35,
                               0.7,  0.9,  0.1,      1e-7,         0.123456789, 0.999999999,
                               0.05, 0.01, 0.333333, 0.6666666666, 1e-300,      0.4999999};

// The VST 2.4 build's display of a value given through setParameter.
std::string vst2Display(const Instance& vst2, int band, double value) {
    vst2->setParameter(vst2.record(), band, static_cast<float>(value));
    return vst2.text(vst::effGetParamDisplay, band);
}

TEST(ClapParamTexts, BandTextsAreTheVst2BuildsDisplay) {
    ClapInstance effect;
    const Instance vst2;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> any(0.0, 1.0);
    std::vector<double> values(std::begin(kShownValues), std::end(kShownValues));
    for (int i = 0; i < 500; ++i) values.push_back(any(rng));
    for (int band = 0; band < kParameterCount; ++band)
        for (double v : values)
            EXPECT_EQ(effect.text(static_cast<clap_id>(band), v), vst2Display(vst2, band, v))
                << "band " << band << ", value " << v;
}

TEST(ClapParamTexts, BypassReadsOffAndOn) {
    ClapInstance effect;
    EXPECT_EQ(effect.text(kBypassId, 0.0), "Off");
    EXPECT_EQ(effect.text(kBypassId, 1.0), "On");
}

// The text is cut to the capacity, the NUL included; nothing is written beyond it; no room at all
// is refused.
TEST(ClapParamTexts, TextsAreCutToTheCapacity) {
    ClapInstance effect;
    const Instance vst2;
    struct Case {
        clap_id id;
        double value;
        std::string full;
    };
    const Case cases[] = {{3, 0.35, vst2Display(vst2, 3, 0.35)},
                          {0, 1.0, vst2Display(vst2, 0, 1.0)},
                          {kBypassId, 0.0, "Off"},
                          {kBypassId, 1.0, "On"}};
    for (const Case& c : cases) {
        for (std::uint32_t capacity = 1; capacity <= 12; ++capacity) {
            std::vector<char> buffer(16, '#');
            ASSERT_TRUE(effect.params().value_to_text(effect.plugin(), c.id, c.value, buffer.data(),
                                                      capacity))
                << c.full << " in " << capacity;
            const std::string expected = c.full.substr(0, capacity - 1);
            EXPECT_EQ(std::string(buffer.data()), expected) << capacity;
            for (std::size_t b = capacity; b < buffer.size(); ++b)
                EXPECT_EQ(buffer[b], '#') << c.full << " in " << capacity << ": byte " << b;
        }
        std::vector<char> buffer(4, '#');
        EXPECT_FALSE(
            effect.params().value_to_text(effect.plugin(), c.id, c.value, buffer.data(), 0));
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "####");
    }
}

TEST(ClapParamTexts, UnknownIdsHaveNoTexts) {
    ClapInstance effect;
    for (clap_id id : {7u, 8u, 1000u, CLAP_INVALID_ID}) {
        EXPECT_EQ(effect.text(id, 0.5), std::nullopt) << id;
        EXPECT_EQ(effect.fromText(id, "0.500000"), std::nullopt) << id;
        EXPECT_EQ(effect.fromText(id, "On"), std::nullopt) << id;
    }
}

// A band's text reads back as a value in the range that has the same text, in the CLAP build and
// in the VST 2.4 build's display.
TEST(ClapParamTexts, EveryBandTextReadsBackAsAValueWithTheSameText) {
    ClapInstance effect;
    const Instance vst2;
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> any(0.0, 1.0);
    std::vector<double> values(std::begin(kShownValues), std::end(kShownValues));
    for (int i = 0; i < 500; ++i) values.push_back(any(rng));
    for (double v : values) {
        const clap_id id = static_cast<clap_id>(std::uniform_int_distribution<int>(0, 5)(rng));
        const std::optional<std::string> text = effect.text(id, v);
        ASSERT_TRUE(text) << v;
        const std::optional<double> back = effect.fromText(id, text->c_str());
        ASSERT_TRUE(back) << '"' << *text << '"';
        EXPECT_GE(*back, 0.0);
        EXPECT_LE(*back, 1.0);
        EXPECT_EQ(effect.text(id, *back), *text) << v;
        EXPECT_EQ(vst2Display(vst2, static_cast<int>(id), *back), *text) << v;
    }
}

// Typed texts: numbers outside the range come back inside it; the switch reads its words and 0, 1.
TEST(ClapParamTexts, TypedTextsBecomeValuesInTheRange) {
    ClapInstance effect;
    struct Case {
        clap_id id;
        const char* text;
        double value;
    };
    const Case cases[] = {{0, "1.5", 1.0},       {1, "-3", 0.0},          {2, "1", 1.0},
                          {3, "0", 0.0},         {4, "0.5", 0.5},         {5, "0.25", 0.25},
                          {2, "12.5", 1.0},      {kBypassId, "Off", 0.0}, {kBypassId, "On", 1.0},
                          {kBypassId, "0", 0.0}, {kBypassId, "1", 1.0}};
    for (const Case& c : cases)
        EXPECT_EQ(effect.fromText(c.id, c.text), c.value) << c.id << " \"" << c.text << '"';
    // Blanks around a number are a user's typing.
    const std::optional<double> blanks = effect.fromText(3, "  0.75 ");
    ASSERT_TRUE(blanks);
    EXPECT_EQ(effect.text(3, *blanks), effect.text(3, 0.75));
}

TEST(ClapParamTexts, TextsThatAreNoValueAreRefused) {
    ClapInstance effect;
    for (const char* text : {"", " ", "abc", "nan", "NaN", "inf", "-inf", "Huge!", "0.5x", "--1",
                             "0,5", "1e", "0x", "On", "Off", "0.5 0.5"})
        for (clap_id id : {0u, 5u})
            EXPECT_EQ(effect.fromText(id, text), std::nullopt) << id << " \"" << text << '"';
    for (const char* text : {"", "maybe", "Of", "Onn", "2", "yes", "0.5x"})
        EXPECT_EQ(effect.fromText(kBypassId, text), std::nullopt) << '"' << text << '"';
}

}  // namespace
}  // namespace varnix::test
