// The hand-written bundle read through lilv, as hosts read it, against the core's description of
// the effect (effect/identity.h, effect/parameters.h): identity, class, features, the ten ports and
// the presets.
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "effect/identity.h"
#include "effect/parameters.h"
#include "tests/support/lv2_host.h"
#include "tests/support/sample_bits.h"
#include "tests/support/test_host.h"

namespace varnix::test {
namespace {

// The predicate that Turtle writes as "a"; it is spelled out because lilv is asked for the full
// URI.
constexpr const char* kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

std::string lowercase(std::string text) {
    // The cast to unsigned char comes first because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The strings are copied, so the set stays valid after the caller frees the nodes. Being a set, it
// makes comparisons independent of the order in which lilv lists the values.
std::set<std::string> uris(const LilvNodes* nodes) {
    std::set<std::string> all;
    LILV_FOREACH(nodes, i, nodes) all.insert(lilv_node_as_string(lilv_nodes_get(nodes, i)));
    return all;
}

// lilv_plugin_get_value returns a collection the caller owns, so it is freed here once its strings
// are copied.
std::set<std::string> pluginValues(const char* predicate) {
    const Lv2World& w = Lv2World::shared();
    LilvNodes* nodes = lilv_plugin_get_value(w.plugin(), w.uri(predicate));
    std::set<std::string> all = uris(nodes);
    lilv_nodes_free(nodes);
    return all;
}

TEST(Lv2Description, IdentityClassAndFeatures) {
    const Lv2World& w = Lv2World::shared();
    const LilvPlugin* plugin = w.plugin();
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_get_uri(plugin)), kLv2Uri);

    // Unlike the URI above, which the plug-in keeps, the name is a new node that belongs to the
    // caller, hence the Node wrapper.
    const Node name(lilv_plugin_get_name(plugin));
    EXPECT_STREQ(lilv_node_as_string(name), effect::kEffectName);
    const Node author(lilv_plugin_get_author_name(plugin));
    // lilv returns null when the bundle names no author, so the test stops here before reading the
    // node as a string.
    ASSERT_TRUE(author.get());
    EXPECT_STREQ(lilv_node_as_string(author), effect::kVendorName);

    // LV2 carries the project's minor and patch version as minor and micro (the major version is
    // that of the URI, which stays).
    const std::set<std::string> minor = pluginValues(LV2_CORE__minorVersion);
    const std::set<std::string> micro = pluginValues(LV2_CORE__microVersion);
    // Comparing whole sets fails on a missing value and also on a second one. The comparison is of
    // text: for a minor version of 3 the bundle has to yield exactly "3".
    EXPECT_EQ(minor, std::set<std::string>{std::to_string(VARNIX_PROJECT_VERSION_MINOR)});
    EXPECT_EQ(micro, std::set<std::string>{std::to_string(VARNIX_PROJECT_VERSION_PATCH)});

    // Membership rather than equality, since a plug-in also has the general type lv2:Plugin beside
    // its class.
    EXPECT_TRUE(pluginValues(kRdfType).count(LV2_CORE__EQPlugin));

    // With no required feature, a host that offers none can still instantiate the plug-in.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(uris(required), std::set<std::string>{});
    lilv_nodes_free(required);
    LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
    EXPECT_EQ(uris(optional), std::set<std::string>{LV2_CORE__hardRTCapable});
    lilv_nodes_free(optional);
    // Without inPlaceBroken a host may connect an input and an output to the same buffer, so
    // adding that feature would change what hosts are allowed to do.
    EXPECT_FALSE(lilv_plugin_has_feature(plugin, w.uri(LV2_CORE__inPlaceBroken)));
    EXPECT_FALSE(lilv_plugin_has_latency(plugin));
}

// Audio in L and R, out L and R, then one control per band, in the VST build's parameter order,
// named as its parameters, with the core's range and default.
TEST(Lv2Description, TenPortsAtTheirFixedIndices) {
    const Lv2World& w = Lv2World::shared();
    const LilvPlugin* plugin = w.plugin();
    // This has to be fatal: lilv later writes one range entry per port into vectors of
    // kLv2NumPorts elements, and a bundle with more ports would overrun them.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), static_cast<std::uint32_t>(kLv2NumPorts));

    const Node input(lilv_new_uri(w.world(), LV2_CORE__InputPort));
    const Node output(lilv_new_uri(w.world(), LV2_CORE__OutputPort));
    const Node audio(lilv_new_uri(w.world(), LV2_CORE__AudioPort));
    const Node control(lilv_new_uri(w.world(), LV2_CORE__ControlPort));
    struct AudioPort {
        std::uint32_t index;
        const char* symbol;
        const char* name;
        bool isInput;
    };
    const AudioPort audioPorts[] = {{kLv2InputLeft, "in_l", "In L", true},
                                    {kLv2InputRight, "in_r", "In R", true},
                                    {kLv2OutputLeft, "out_l", "Out L", false},
                                    {kLv2OutputRight, "out_r", "Out R", false}};
    for (const AudioPort& expected : audioPorts) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, expected.index);
        ASSERT_TRUE(port) << expected.index;
        EXPECT_TRUE(lilv_port_is_a(plugin, port, audio));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, expected.isInput ? input : output));
        // The symbol belongs to the port and is not freed here, whereas the name fetched next is a
        // new node owned by the caller.
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), expected.symbol);
        const Node name(lilv_port_get_name(plugin, port));
        EXPECT_STREQ(lilv_node_as_string(name), expected.name);
    }

    // lilv fills these by port index and stores NaN where a port declares no value. NaN equals
    // nothing, so a band without a declared minimum, maximum or default fails the comparisons
    // below.
    std::vector<float> minimum(kLv2NumPorts), maximum(kLv2NumPorts), defaults(kLv2NumPorts);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    for (std::uint32_t band = 0; band < effect::kNumParameters; ++band) {
        const std::uint32_t index = kLv2FirstBand + band;
        const std::string name = effect::kParameterNames[band];
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        ASSERT_TRUE(port) << name;
        EXPECT_TRUE(lilv_port_is_a(plugin, port, control)) << name;
        EXPECT_TRUE(lilv_port_is_a(plugin, port, input)) << name;
        // The symbol is the parameter name in lower case, so "Bass" needs the symbol "bass", while
        // the port name checked next keeps its capitals.
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)),
                     lowercase(name).c_str());
        const Node portName(lilv_port_get_name(plugin, port));
        EXPECT_EQ(lilv_node_as_string(portName), name);
        EXPECT_EQ(minimum[index], effect::kParameterMinimum) << name;
        EXPECT_EQ(maximum[index], effect::kParameterMaximum) << name;
        EXPECT_EQ(defaults[index], effect::kParameterDefault) << name;
    }
}

// The URIs a preset's values come with, mapped as a host maps them.
class UridMap {
public:
    // The handle is this object's own address, so a copied or moved UridMap would still hand out
    // the old one; it must stay in place while lilv uses it.
    UridMap() : map_{this, &UridMap::map} {}
    LV2_URID_Map* get() { return &map_; }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& ids = static_cast<UridMap*>(handle)->ids_;
        // The new id is computed before the insertion, so the first URI gets 1 and the second 2; 0
        // is never given out, as LV2 reserves it. For a URI already present, emplace keeps the old
        // entry and its id is returned again.
        return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
    }
    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_;
};

struct Preset {
    std::string label;
    std::map<std::string, float> values;  // by port symbol
};

// The bundle's presets as a host loads them: related resources of the plug-in, each read into a
// state whose port values are emitted by symbol.
std::map<std::string, Preset> loadPresets() {
    const Lv2World& w = Lv2World::shared();
    UridMap urids;
    std::map<std::string, Preset> presets;
    LilvNodes* related = lilv_plugin_get_related(w.plugin(), w.uri(LV2_PRESETS__Preset));
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* uri = lilv_nodes_get(related, i);
        // The preset's own data file has to be loaded into the world before the state is built
        // from it, since the manifest normally only points to that file.
        lilv_world_load_resource(w.world(), uri);
        LilvState* state = lilv_state_new_from_world(w.world(), urids.get(), uri);
        // A preset that yields no state is left out of the map rather than stored empty.
        if (!state) continue;
        Preset preset;
        if (const char* label = lilv_state_get_label(state)) preset.label = label;
        // lilv takes a plain C callback, so the lambda captures nothing and reaches the preset
        // through the user data pointer.
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* data, const void* value, std::uint32_t size,
               std::uint32_t) {
                // A value of another size, such as an 8-byte double, is not stored, so its band
                // then counts as missing in the tests.
                if (size == sizeof(float))
                    static_cast<Preset*>(data)->values[symbol] = *static_cast<const float*>(value);
            },
            &preset);
        presets[lilv_node_as_uri(uri)] = preset;
        // The label and values were copied into the preset, so the state can go. The list of
        // related nodes must outlive the loop, because each uri is borrowed from it.
        lilv_state_free(state);
    }
    lilv_nodes_free(related);
    return presets;
}

TEST(Lv2Description, PresetsSetEveryBandWithinTheRange) {
    const std::map<std::string, Preset> presets = loadPresets();
    EXPECT_GE(presets.size(), 3u);
    std::set<std::string> labels;
    for (const auto& [uri, preset] : presets) {
        EXPECT_FALSE(preset.label.empty()) << uri;
        // insert reports false in second when the label is already in the set.
        EXPECT_TRUE(labels.insert(preset.label).second) << "label used twice: " << preset.label;
        // The right count together with a hit for each band name below rules out values for other
        // ports.
        EXPECT_EQ(preset.values.size(), static_cast<std::size_t>(effect::kNumParameters)) << uri;
        for (const char* name : effect::kParameterNames) {
            const auto value = preset.values.find(lowercase(name));
            ASSERT_NE(value, preset.values.end()) << uri << " leaves out " << name;
            EXPECT_GE(value->second, effect::kParameterMinimum) << uri << " " << name;
            EXPECT_LE(value->second, effect::kParameterMaximum) << uri << " " << name;
        }
    }
}

// The README's example setting, Bass=0.8,High=0.3, ships as a preset; applied by symbol to an LV2
// instance it sounds as that setting made by name on the VST build.
TEST(Lv2Description, WarmPresetSoundsAsTheSameSettingOnTheVstBuild) {
    const std::map<std::string, Preset> presets = loadPresets();
    const auto warm = presets.find("urn:tolvenmark:varnix:preset:warm");
    ASSERT_NE(warm, presets.end());
    const std::map<std::string, float> expected = {{"high", 0.3f}, {"hmid", 0.5f}, {"mid", 0.5f},
                                                   {"lmid", 0.5f}, {"bass", 0.8f}, {"sub", 0.5f}};
    // Map equality compares floats exactly, so the bundle's 0.3 has to parse to the same float as
    // 0.3f.
    EXPECT_EQ(warm->second.values, expected);

    const Lv2World& w = Lv2World::shared();
    // The 2 is also given to the VST instance below; the outputs are compared bit for bit, so both
    // must start alike.
    Lv2Instance lv2(44100.0, 2);
    for (const auto& [symbol, value] : warm->second.values) {
        const Node node(lilv_new_string(w.world(), symbol.c_str()));
        const LilvPort* port = lilv_plugin_get_port_by_symbol(w.plugin(), node);
        ASSERT_TRUE(port) << symbol;
        // bands starts at the first band port, so the port's index is shifted down by
        // kLv2FirstBand.
        lv2.bands[lilv_port_get_index(w.plugin(), port) - kLv2FirstBand] = value;
    }
    Instance vst(2);
    for (int i = 0; i < effect::kNumParameters; ++i) {
        // The value is chosen by the name the effect itself reports, so the setting does not rely
        // on the parameter order.
        const std::string name = vst.text(vst::effGetParamName, i);
        vst->setParameter(vst.record(), i, name == "Bass" ? 0.8f : name == "High" ? 0.3f : 0.5f);
    }

    const std::size_t frames = 2000;
    std::vector<float> inL(frames), inR(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // At 44100 Hz, 0.01 radians per sample is about 70 Hz and 0.3 about 2.1 kHz. Different
        // signals left and right also make swapped channels show up.
        inL[i] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(i)));
        inR[i] = static_cast<float>(0.5 * std::sin(0.3 * static_cast<double>(i)));
    }
    std::vector<float> lv2L(frames), lv2R(frames), vstL(frames), vstR(frames);
    lv2.connectAudio(inL.data(), inR.data(), lv2L.data(), lv2R.data());
    lv2.run(static_cast<std::uint32_t>(frames));
    vst.processInto(inL, inR, vstL, vstR);
    EXPECT_TRUE(sameBits(lv2L, vstL));
    EXPECT_TRUE(sameBits(lv2R, vstR));
    EXPECT_NE(lv2L, inL);  // the setting is not unity
}

}  // namespace
}  // namespace varnix::test
