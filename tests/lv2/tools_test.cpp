// The ecosystem's own programs over the installed bundle (LV2_PATH holds only it): lv2info shows
// the ten ports with their ranges, and lv2apply renders a file to the same samples as the varnix
// tool through the VST build.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "effect/identity.h"
#include "effect/parameters.h"
#include "tests/support/lv2_host.h"
#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

RunOptions withInstalledBundle() {
    RunOptions options;
    options.environment["LV2_PATH"] = VARNIX_LV2_INSTALLED_PATH;
    return options;
}

struct PortInfo {
    std::string types, symbol, name, minimum, maximum, defaultValue;
};

// lv2info's port sections: "Port N:" followed by indented "Key: value" lines, a second type on a
// line of its own.
std::map<int, PortInfo> portsShown(const std::string& text) {
    std::map<int, PortInfo> ports;
    std::istringstream lines(text);
    std::string line;
    PortInfo* port = nullptr;
    std::string key;
    while (std::getline(lines, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        const std::string content = line.substr(start);
        if (content.rfind("Port ", 0) == 0 && content.back() == ':') {
            port = &ports[std::stoi(content.substr(5))];
            continue;
        }
        if (!port) continue;
        const auto colon = content.find(':');
        std::string value = content;
        if (colon != std::string::npos && content.find("://") != colon) {
            key = content.substr(0, colon);
            value = content.substr(content.find_first_not_of(' ', colon + 1));
        }
        if (key == "Type") port->types += value + " ";
        if (key == "Symbol") port->symbol = value;
        if (key == "Name") port->name = value;
        if (key == "Minimum") port->minimum = value;
        if (key == "Maximum") port->maximum = value;
        if (key == "Default") port->defaultValue = value;
    }
    return ports;
}

std::string shown(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

TEST(Lv2Tools, Lv2infoShowsTheTenPortsWithTheirRanges) {
    const RunResult result = runProgram({VARNIX_LV2INFO, kLv2Uri}, withInstalledBundle());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Name:              " + std::string(effect::kEffectName)),
              std::string::npos)
        << result.out;
    const std::map<int, PortInfo> ports = portsShown(result.out);
    ASSERT_EQ(ports.size(), static_cast<std::size_t>(kLv2NumPorts)) << result.out;
    for (int index = 0; index < static_cast<int>(kLv2FirstBand); ++index) {
        const PortInfo& port = ports.at(index);
        EXPECT_NE(port.types.find("#AudioPort"), std::string::npos) << index;
        EXPECT_NE(port.types.find(index < static_cast<int>(kLv2OutputLeft) ? "#InputPort"
                                                                           : "#OutputPort"),
                  std::string::npos)
            << index;
        EXPECT_EQ(port.minimum, "") << index;
    }
    for (int band = 0; band < effect::kNumParameters; ++band) {
        const PortInfo& port = ports.at(static_cast<int>(kLv2FirstBand) + band);
        EXPECT_NE(port.types.find("#ControlPort"), std::string::npos) << band;
        EXPECT_NE(port.types.find("#InputPort"), std::string::npos) << band;
        EXPECT_EQ(port.name, effect::kParameterNames[band]);
        EXPECT_EQ(port.minimum, shown(effect::kParameterMinimum)) << port.name;
        EXPECT_EQ(port.maximum, shown(effect::kParameterMaximum)) << port.name;
        EXPECT_EQ(port.defaultValue, shown(effect::kParameterDefault)) << port.name;
    }
}

// lv2apply neither seeds nor calls rand, so the generators draw their seeds from the process's
// unseeded sequence, which the C library defines to be the one srand(1) starts: the varnix tool
// with --seed 1 gives the VST build the same seeds. Both read the same float file and write float
// files, so any difference in the signal path would show.
TEST(Lv2Tools, Lv2applyRendersTheSamplesOfVarnixRenderAtSeed1) {
    struct Case {
        int rate;
        std::vector<std::pair<std::string, std::string>> controls;  // symbol, value
        std::string settings;                                       // the same for varnix
    };
    const Case cases[] = {
        {44100, {{"bass", "0.8"}, {"high", "0.3"}}, "Bass=0.8,High=0.3"},
        {96000,
         {{"high", "0.9"},
          {"hmid", "0.1"},
          {"mid", "0.65"},
          {"lmid", "0.2"},
          {"bass", "1"},
          {"sub", "0"}},
         "High=0.9,HMid=0.1,Mid=0.65,LMid=0.2,Bass=1,Sub=0"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        const std::string in = folder.file("in.wav");
        const RunResult generated = runTool({"generate", in, "--seconds", "0.5", "--rate",
                                             std::to_string(c.rate), "--format", "wav:float"});
        ASSERT_EQ(generated.exitCode, 0) << generated.err;

        std::vector<std::string> apply = {VARNIX_LV2APPLY, "-i", in, "-o", folder.file("lv2.wav")};
        for (const auto& [symbol, value] : c.controls)
            apply.insert(apply.end(), {"-c", symbol, value});
        apply.push_back(kLv2Uri);
        const RunResult applied = runProgram(apply, withInstalledBundle());
        ASSERT_EQ(applied.exitCode, 0) << applied.err;

        const RunResult rendered = runTool({"render", in, folder.file("vst.wav"), "--plugin",
                                            VARNIX_PLUGIN_PATH, "--precision", "float", "--seed",
                                            "1", "--format", "wav:float", "--set", c.settings});
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err;

        const Audio input = readAudio(in);
        const Audio lv2 = readAudio(folder.file("lv2.wav"));
        const Audio vst = readAudio(folder.file("vst.wav"));
        EXPECT_EQ(lv2.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
        EXPECT_EQ(vst.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
        EXPECT_EQ(lv2.channels, 2);
        EXPECT_EQ(lv2.sampleRate, c.rate);
        ASSERT_EQ(lv2.samples.size(), input.samples.size());
        ASSERT_EQ(vst.samples.size(), input.samples.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < lv2.samples.size(); ++i)
            if (lv2.samples[i] != vst.samples[i]) ++differing;
        EXPECT_EQ(differing, 0u) << c.settings << " at " << c.rate << " Hz";
        EXPECT_NE(lv2.samples, input.samples) << "the setting changed nothing";
    }
}

}  // namespace
}  // namespace varnix::test
