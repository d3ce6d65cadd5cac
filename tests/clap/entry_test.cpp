// The library as a CLAP host first meets it: the exported clap_entry, init and deinit, the plug-in
// factory and its one descriptor, an instance created and what it offers, and its tail. Names,
// vendor and version are what the VST 2.4 build reports through its own entry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/clap/clap_render.h"

namespace varnix::test {
namespace {

const clap_plugin_descriptor& theDescriptor() {
    const clap_plugin_factory& factory = clapFactory();
    const clap_plugin_descriptor* descriptor = factory.get_plugin_descriptor(&factory, 0);
    if (!descriptor) throw std::runtime_error("no descriptor at index 0");
    return *descriptor;
}

// "1.0.0" from the VST 2.4 build's vendor version, major * 1000 + minor * 100 + patch.
std::string vst2VersionText(const Instance& vst2) {
    const auto number = static_cast<int>(vst2.dispatch(vst::effGetVendorVersion));
    return std::to_string(number / 1000) + "." + std::to_string(number / 100 % 10) + "." +
           std::to_string(number % 100);
}

TEST(ClapEntry, DeclaresAReleasedInterfaceVersionAndEveryFunction) {
    const clap_plugin_entry* entry = builtClapEntry();
    ASSERT_NE(entry, nullptr) << "no clap_entry in " << builtClapPath();
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_TRUE(entry->init && entry->deinit && entry->get_factory);
}

// What a host sees once the entry is initialised: one plug-in, created, processing a block that is
// the VST 2.4 build's for the same seed.
void expectAWorkingLibrary(const clap_plugin_entry& entry) {
    const auto* factory =
        static_cast<const clap_plugin_factory*>(entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    const clap_plugin_descriptor* descriptor = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);
    ClapTestHost host;
    std::srand(5);
    const clap_plugin* plugin = factory->create_plugin(factory, host.get(), descriptor->id);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 4096));
    ASSERT_TRUE(plugin->start_processing(plugin));
    const Stereo<float> in = testSignal(1024, 5);
    Stereo<float> out(in.frames());
    ClapBlock<float> block(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 1024,
                           noEvents(), nullptr);
    EXPECT_EQ(plugin->process(plugin, &block.call), CLAP_PROCESS_CONTINUE);
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    const Vst2Twin vst2(48000.0, 5);
    EXPECT_EQ(firstDifference(vst2Render(vst2, in), out), "");
}

// A host and a wrapper in one process each init and deinit the library: only the last deinit ends
// it, and an init after that starts it again. Run on a copy of the file under another name, which
// this process loads as a library of its own that nothing has initialised yet.
TEST(ClapEntry, InitAndDeinitAreCountedAndNest) {
    namespace fs = std::filesystem;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path folder =
        fs::temp_directory_path() / ("varnix-clap-entry-" + std::to_string(stamp));
    fs::create_directories(folder);
    const fs::path copy = folder / "VarnixCounted.clap";
    fs::copy_file(builtClapPath(), copy);
    {
        const SharedLibrary library(copy.string());
        const auto* entry = static_cast<const clap_plugin_entry*>(library.symbol("clap_entry"));
        ASSERT_NE(entry, nullptr);
        const std::string path = copy.string();
        ASSERT_TRUE(entry->init(path.c_str()));
        ASSERT_TRUE(entry->init(path.c_str())) << "a second init must succeed too";
        entry->deinit();
        SCOPED_TRACE("after two inits and one deinit");
        expectAWorkingLibrary(*entry);
        entry->deinit();
        ASSERT_TRUE(entry->init(path.c_str())) << "init after the last deinit";
        {
            SCOPED_TRACE("initialised again");
            expectAWorkingLibrary(*entry);
        }
        entry->deinit();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

TEST(ClapEntry, GetFactoryAnswersThePluginFactoryAndNothingElse) {
    const clap_plugin_entry* entry = builtClapEntry();
    ASSERT_NE(entry, nullptr);
    clapFactory();  // initialised
    const void* factory = entry->get_factory("clap.plugin-factory");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(entry->get_factory(CLAP_PLUGIN_FACTORY_ID), factory);
    for (const char* other :
         {"clap.preset-discovery-factory/2", "clap.preset-discovery-factory.draft-2",
          "clap.plugin-invalidation-factory/1", "clap.plugin-state-converter-factory/1",
          "clap.plugin-factory/2", "clap.plugin-factor", "clap.plugin-factory ",
          "CLAP.PLUGIN-FACTORY", "", "com.tolvenmark.varnix"})
        EXPECT_EQ(entry->get_factory(other), nullptr) << '"' << other << '"';
    // Several threads at once, as scanning hosts ask.
    std::vector<std::thread> threads;
    std::vector<const void*> answers(4, nullptr);
    for (std::size_t t = 0; t < answers.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) answers[t] = entry->get_factory(CLAP_PLUGIN_FACTORY_ID);
        });
    for (auto& thread : threads) thread.join();
    for (const void* answer : answers) EXPECT_EQ(answer, factory);
}

TEST(ClapFactory, HoldsOneDescriptorOnly) {
    const clap_plugin_factory& factory = clapFactory();
    EXPECT_EQ(factory.get_plugin_count(&factory), 1u);
    const clap_plugin_descriptor* first = factory.get_plugin_descriptor(&factory, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(factory.get_plugin_descriptor(&factory, 0), first);
    for (std::uint32_t index : {1u, 2u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(factory.get_plugin_descriptor(&factory, index), nullptr) << index;
}

TEST(ClapFactory, TheDescriptorNamesTheEffectAsTheVst2BuildDoes) {
    const clap_plugin_descriptor& d = theDescriptor();
    const Instance vst2;
    EXPECT_EQ(d.clap_version.major, 1u);
    ASSERT_NE(d.id, nullptr);
    EXPECT_STREQ(d.id, "com.tolvenmark.varnix");
    ASSERT_NE(d.name, nullptr);
    EXPECT_EQ(std::string(d.name), vst2.text(vst::effGetEffectName));
    ASSERT_NE(d.vendor, nullptr);
    EXPECT_EQ(std::string(d.vendor), vst2.text(vst::effGetVendorString));
    ASSERT_NE(d.version, nullptr);
    EXPECT_EQ(std::string(d.version), vst2VersionText(vst2));
    // The optional texts: NULL or a text (hosts print them).
    for (const char* text : {d.url, d.manual_url, d.support_url, d.description})
        if (text) {
            EXPECT_LT(std::strlen(text), 4096u);
        }
    ASSERT_NE(d.features, nullptr);
    std::vector<std::string> features;
    for (std::size_t i = 0; i < 16 && d.features[i]; ++i) features.emplace_back(d.features[i]);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "equalizer", "stereo"}));
    EXPECT_EQ(d.features[features.size()], nullptr) << "the feature list is not ended by NULL";
}

TEST(ClapFactory, CreatePluginRefusesWhatItDoesNotKnow) {
    const clap_plugin_factory& factory = clapFactory();
    ClapTestHost host;
    for (const char* id : {"com.tolvenmark.varnix2", "com.tolvenmark.varni",
                           "COM.TOLVENMARK.VARNIX", "", "Varnix", "com.tolvenmark.varnix "})
        EXPECT_EQ(factory.create_plugin(&factory, host.get(), id), nullptr) << '"' << id << '"';
    EXPECT_EQ(factory.create_plugin(&factory, host.get(), nullptr), nullptr);
    EXPECT_EQ(factory.create_plugin(&factory, nullptr, theDescriptor().id), nullptr);
}

// Nothing of the host may be called before clap_plugin.init; the record is complete and points at
// the factory's descriptor.
TEST(ClapFactory, CreatePluginCallsNothingOfTheHost) {
    const clap_plugin_factory& factory = clapFactory();
    ClapTestHost host;
    const clap_plugin* plugin =
        factory.create_plugin(&factory, host.get(), "com.tolvenmark.varnix");
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(host.record.extensionQueries.empty());
    EXPECT_TRUE(host.record.logs.empty());
    EXPECT_EQ(
        host.record.restartRequests + host.record.processRequests + host.record.callbackRequests,
        0);
    EXPECT_EQ(plugin->desc, &theDescriptor());
    EXPECT_TRUE(plugin->init && plugin->destroy && plugin->activate && plugin->deactivate &&
                plugin->start_processing && plugin->stop_processing && plugin->reset &&
                plugin->process && plugin->get_extension && plugin->on_main_thread);
    EXPECT_TRUE(plugin->init(plugin));
    plugin->on_main_thread(plugin);
    plugin->destroy(plugin);
}

TEST(ClapPlugin, OffersItsExtensionsAndNoOthers) {
    ClapInstance effect;
    for (const char* id : {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_TAIL}) {
        const void* extension = effect->get_extension(effect.plugin(), id);
        EXPECT_NE(extension, nullptr) << id;
        EXPECT_EQ(effect->get_extension(effect.plugin(), id), extension) << id;
    }
    // Every function of each one set (the helpers throw otherwise).
    EXPECT_NO_THROW(effect.params());
    EXPECT_NO_THROW(effect.state());
    EXPECT_NO_THROW(effect.audioPorts());
    const auto* tail =
        static_cast<const clap_plugin_tail*>(effect->get_extension(effect.plugin(), CLAP_EXT_TAIL));
    if (tail) {
        EXPECT_NE(tail->get, nullptr);
    }
    // Latency may be left out (no latency); if offered, it is none.
    const auto* latency = static_cast<const clap_plugin_latency*>(
        effect->get_extension(effect.plugin(), CLAP_EXT_LATENCY));
    effect.start(48000.0);
    if (latency) {
        ASSERT_NE(latency->get, nullptr);
        EXPECT_EQ(latency->get(effect.plugin()), 0u);
    }
    for (const char* id :
         {"clap.gui", "clap.note-ports", "clap.render", "clap.state-context/2",
          "clap.audio-ports-config", "clap.voice-info", "clap.preset-load", "clap.thread-pool",
          "clap.note-name", "clap.params ", "clap.Params", "clap.state/2", "", "clap"})
        EXPECT_EQ(effect->get_extension(effect.plugin(), id), nullptr) << '"' << id << '"';
}

// The ringing of the VST 2.4 build's double path after an impulse, at a rate and band values: the
// first sample after which the absolute sum of the rest of the response is below 1e-6. The
// response is the difference from a twin fed silence, which leaves the denormal guard's values
// out.
std::size_t measuredRinging(double rate, const Bands& bands, std::size_t length) {
    const Vst2Twin pulsed(rate, 3), silent(rate, 3);
    pulsed.setBands(bands);
    silent.setBands(bands);
    Stereo<double> impulse(length), silence(length);
    impulse.left[0] = impulse.right[0] = 1.0;
    processBlock(pulsed, impulse, Buffers::inPlace);
    processBlock(silent, silence, Buffers::inPlace);
    double rest = 0.0;
    for (std::size_t i = length; i-- > 0;) {
        rest += std::fabs(impulse.left[i] - silence.left[i]);
        if (rest >= 1e-6) return i + 1;
    }
    return 0;
}

// The tail covers the ringing of the settings that ring longest (each band alone at 0 and 1 with
// the others at the opposite end, and all at one value), with at most a quarter and a hundred
// samples to spare (between the rates it was measured at, the longer time of the two neighbours is
// taken); outside the measured rates (22.05 to 384 kHz) it is infinite. It follows each
// activation's rate.
TEST(ClapPlugin, TailCoversTheVst2BuildsRingingAtTheActivatedRate) {
    ClapInstance effect;
    const auto* tail =
        static_cast<const clap_plugin_tail*>(effect->get_extension(effect.plugin(), CLAP_EXT_TAIL));
    ASSERT_TRUE(tail && tail->get);
    std::vector<Bands> settings = {uniformBands(0.0f), uniformBands(0.5f), uniformBands(1.0f)};
    for (int band = 0; band < kParameterCount; ++band)
        for (float value : {0.0f, 1.0f}) {
            Bands b = uniformBands(1.0f - value);
            b[static_cast<std::size_t>(band)] = value;
            settings.push_back(b);
        }
    for (double rate : {22050.0, 44100.0, 48000.0, 50000.0, 96000.0}) {
        ASSERT_TRUE(effect.activate(rate));
        const std::uint32_t reported = tail->get(effect.plugin());
        const auto length = static_cast<std::size_t>(rate / 4);  // a quarter of a second
        effect.deactivate();
        std::size_t longest = 0;
        for (const Bands& b : settings)
            longest = std::max(longest, measuredRinging(rate, b, length));
        ASSERT_LT(longest, length) << rate << ": the ringing outlasts the measured stretch";
        EXPECT_GE(reported, longest) << rate;
        EXPECT_LE(reported, longest * 5 / 4 + 100) << rate;
    }
    for (double rate : {8000.0, 16000.0, 22049.0, 384001.0, 768000.0}) {
        ASSERT_TRUE(effect.activate(rate));
        EXPECT_GE(tail->get(effect.plugin()), 0x7FFFFFFFu) << rate << ": infinite";
        effect.deactivate();
    }
}

}  // namespace
}  // namespace varnix::test
