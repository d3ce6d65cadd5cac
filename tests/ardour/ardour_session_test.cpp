// The harness in headless Ardour: its own path from input to output, known-good third-party
// plug-ins through every step, and the VST 2.4 build of Varnix.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ardour/ardour_fixture.h"
#include "tests/support/test_audio.h"

namespace varnix::test {
namespace {

// The exported file is what the harness's export format asks for: 2-channel 32-bit float WAV at the
// session's rate, exactly the session range long.
void expectFloatWavOfTheInputsLength(const std::string& path) {
    const Audio audio = readAudio(path);
    EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << path;
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sampleRate, ArdourSession::kSampleRate);
    EXPECT_EQ(audio.frames(), harnessInput().left.size());
}

using ArdourHarness = ArdourTest;

// No fade, pan law, gain or dither on the way: without a plug-in the export is the input, to the
// bit. Everything the other tests see beyond this is the plug-in's doing.
TEST_F(ArdourHarness, TrackWithoutPluginExportsItsInputUnchanged) {
    ArdourSession session(std::nullopt);
    session.create(harnessInput());
    const std::string exported = session.exportSessionRange();
    expectFloatWavOfTheInputsLength(exported);
    EXPECT_EQ(wavData(exported), interleavedFloatBytes(harnessInput()));
}

// Known-good plug-ins, in both formats, through every step: ZamEQ2's first band boosted. ZamEQ2
// is mono, so Ardour runs two instances of it on the stereo track, one per channel. Its VST 3
// build shows its values plain (dB) and two hidden parameters first; its VST 2.4 build shows them
// normalised (-50 ... +20 dB over 0 ... 1).
struct ControlCase {
    PluginFormat format;
    const char* path;
    int boostIndex;
    double boost;  // +12 dB
};
const ControlCase kControls[] = {
    {PluginFormat::kVst3, "/usr/lib/vst3/ZamEQ2.vst3", 2, 12.0},
    {PluginFormat::kVst2, "/usr/lib/vst/ZamEQ2-vst.so", 0, 62.0 / 70.0},
};

TEST_F(ArdourHarness, ControlPluginsRenderExportAndKeepTheirValues) {
    int ran = 0;
    for (const ControlCase& control : kControls) {
        if (!fileExists(control.path)) continue;
        ++ran;
        SCOPED_TRACE(control.path);
        ArdourSession session(PluginFile{control.format, control.path});
        const auto created = session.create(harnessInput(), {{control.boostIndex, control.boost}});
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].name, "ZamEQ2");
        EXPECT_EQ(created[0].instances, 2);
        const double boost = created[0].parameters.at(control.boostIndex);
        EXPECT_NEAR(boost, control.boost, 1e-5);

        const StereoSignal rendered = session.render();
        EXPECT_GT(peak(rendered), 0.1);
        EXPECT_GT(largestDifference(rendered, harnessInput()), 0.1) << "the boost did nothing";

        // ZamEQ2 keeps no generator running, so the export through the master bus is the same
        // processing as the offline render, whatever ran before it.
        const std::string exported = session.exportSessionRange();
        expectFloatWavOfTheInputsLength(exported);
        EXPECT_EQ(wavData(exported), interleavedFloatBytes(rendered));

        // The moved value, as the reloaded instances hold it. (ZamEQ2's VST 3 build also shows the
        // sample rate as a hidden parameter, 44100 until an instance is set up, 48000 after.)
        const ReloadResult reloaded = session.reload();
        ASSERT_EQ(reloaded.inserts.size(), 1u);
        EXPECT_EQ(reloaded.inserts[0].parameters.at(control.boostIndex), boost);
        EXPECT_EQ(reloaded.stateAfter, reloaded.stateBefore);
    }
    if (ran == 0) GTEST_SKIP() << "zam-plugins is not installed (/usr/lib/vst3, /usr/lib/vst)";
}

// The VST 2.4 build of Varnix. Its six bands are parameters 0 ... 5, normalised, 0.5 by default.
class ArdourVarnixVst2 : public ArdourTest {
protected:
    void SetUp() override {
        ArdourTest::SetUp();
        if (IsSkipped()) return;
        if (builtPluginPath().empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
#ifdef VARNIX_SANITIZED_BUILD
        GTEST_SKIP()
            << "a sanitizer build's plug-in needs the sanitizer runtime, which Ardour lacks";
#endif
    }
};

// The six values a setting leaves the bands at, as the plug-in stores them (floats).
std::vector<float> bandValues(const ParameterValues& setting) {
    std::vector<float> values(6, 0.5f);
    for (const auto& [index, value] : setting)
        values[static_cast<std::size_t>(index)] = float(value);
    return values;
}

// The base64 text of the VST 2.4 chunk Ardour stored (<chunk program="0">...</chunk>), decoded.
std::string storedChunk(const std::string& state) {
    const auto start = state.find('>', state.find("<chunk"));
    const auto end = state.find("</chunk>");
    if (start == std::string::npos || end == std::string::npos) return {};
    const std::string text = state.substr(start + 1, end - start - 1);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned int bits = 0;
    int count = 0;
    for (const char c : text) {
        const auto digit = alphabet.find(c);
        if (digit == std::string::npos) continue;  // padding, white space
        bits = (bits << 6) | static_cast<unsigned int>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xffu));
        }
    }
    return bytes;
}

const ParameterValues kSettings[] = {
    {},                                                              // the defaults
    {{0, 0.3}, {4, 0.8}},                                            // High=0.3, Bass=0.8
    {{0, 1.0}, {1, 0.0}, {2, 0.25}, {3, 0.75}, {4, 0.6}, {5, 0.1}},  // every band moved
};

// What Ardour renders through the plug-in is what the project's own host renders from the same
// file: the tool with --seed 1. Ardour creates one instance in the rendering step's process,
// where nothing called rand or srand before, so the generators' seeds are the first two draws of
// rand's unseeded sequence, which is the one srand(1) starts. Save and reload keep the six values
// and the 24-byte chunk of six little-endian floats.
TEST_F(ArdourVarnixVst2, RendersAsTheToolAndKeepsItsValues) {
    for (const ParameterValues& setting : kSettings) {
        SCOPED_TRACE(testing::PrintToString(setting));
        ArdourSession session(PluginFile{PluginFormat::kVst2, builtPluginPath()});
        const auto created = session.create(harnessInput(), setting);
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].name, "Varnix");
        const std::vector<float> bands = bandValues(setting);
        for (int band = 0; band < 6; ++band)
            EXPECT_EQ(float(created[0].parameters.at(band)), bands[std::size_t(band)]) << band;

        std::vector<InsertReport> rendering;
        const StereoSignal rendered = session.render(&rendering);
        ASSERT_EQ(rendering.size(), 1u);
        EXPECT_EQ(rendering[0].instances, 1);
        EXPECT_GT(peak(rendered), 0.1);

        const std::string in = session.folder() + "/in.wav";
        Audio input{2, ArdourSession::kSampleRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, {}};
        for (std::size_t i = 0; i < harnessInput().left.size(); ++i)
            input.samples.insert(input.samples.end(),
                                 {harnessInput().left[i], harnessInput().right[i]});
        writeAudio(in, input);
        std::string sets;
        for (const auto& [index, value] : setting) {
            if (!sets.empty()) sets += ',';
            sets.append(std::to_string(index)).append("=").append(std::to_string(value));
        }
        std::vector<std::string> arguments{"render",
                                           in,
                                           session.folder() + "/tool.wav",
                                           "--plugin",
                                           builtPluginPath(),
                                           "--seed",
                                           "1",
                                           "--precision",
                                           "float",
                                           "--format",
                                           "wav:float",
                                           "--quiet"};
        if (!sets.empty()) arguments.insert(arguments.end(), {"--set", sets});
        const RunResult tool = runTool(arguments);
        ASSERT_EQ(tool.exitCode, 0) << tool.err;
        EXPECT_EQ(wavData(session.folder() + "/tool.wav"), interleavedFloatBytes(rendered));

        // The export runs the plug-in after it has processed silence for however many engine
        // cycles passed first, so its generators stand elsewhere in their sequences: the samples
        // differ from the render's by the generators' share alone, below -120 dB (measured: up
        // to 6e-8 at the defaults, 2.4e-7 with every band moved, the bands' gain on it).
        const std::string exported = session.exportSessionRange();
        expectFloatWavOfTheInputsLength(exported);
        EXPECT_LE(largestDifference(exportedSamples(exported), rendered), 1e-6);
        if (!setting.empty()) {
            EXPECT_GT(largestDifference(rendered, harnessInput()), 0.01);
        }

        const ReloadResult reloaded = session.reload();
        ASSERT_EQ(reloaded.inserts.size(), 1u);
        EXPECT_EQ(reloaded.inserts[0].parameters, created[0].parameters);
        EXPECT_EQ(reloaded.stateAfter, reloaded.stateBefore);
        const std::string chunk = storedChunk(reloaded.stateAfter);
        ASSERT_EQ(chunk.size(), 24u) << reloaded.stateAfter;
        std::vector<float> stored(6);
        std::memcpy(stored.data(), chunk.data(), 24);
        EXPECT_EQ(stored, bands);
    }
}

}  // namespace
}  // namespace varnix::test
