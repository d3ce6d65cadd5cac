// `varnix info` on the Varnix plug-in: every identity field, the capabilities and the parameter
// table, as the plug-in answers them through the dispatcher.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

TEST(Info, ShowsTheIdentityCapabilitiesAndParameters) {
    const std::string plugin = builtPluginPath();
    if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    const RunResult result = runTool({"info", plugin});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const char* lines[] = {
        "Effect name:    Varnix\n",
        "Vendor:         tolvenmark\n",
        "Product:        tolvenmark Varnix\n",
        "Vendor version: 1000\n",
        "Unique ID:      vrnx (1987210872)\n",
        "Version:        1\n",
        "VST version:    2400\n",
        "Category:       effect (1)\n",
        "Inputs:         2\n",
        "Outputs:        2\n",
        "Flags:          canReplacing programChunks canDoubleReplacing\n",
        "Can do:         plugAsChannelInsert plugAsSend x2in2out\n",
        "current: Default)\n",
        "Parameters:     6\n",
    };
    for (const char* line : lines) EXPECT_NE(result.out.find(line), std::string::npos) << line;
    // It answers no to every text it does not know, its own layout among them: the record's
    // channel counts say that one, and only the other layouts are listed as not done.
    std::smatch cannot;
    ASSERT_TRUE(std::regex_search(result.out, cannot, std::regex("\nCannot do: +([^\n]*)")));
    std::string cannotDo(1, ' ');
    cannotDo.append(cannot[1].str()).append(" ");
    EXPECT_EQ(cannotDo.find(" 2in2out "), std::string::npos) << cannotDo;
    for (const char* layout : {" 1in1out ", " 1in2out ", " 4in4out ", " receiveVstEvents "})
        EXPECT_NE(cannotDo.find(layout), std::string::npos) << layout;

    // One row per parameter: index, name, value, display text, and an empty label.
    const std::regex row(R"(\n +(\d) +(\w+) +([0-9.]+) +(\S+) *(?=\n|$))");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), row);
         it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[1], std::to_string(names.size()));
        EXPECT_EQ((*it)[3], "0.500000");
        EXPECT_EQ((*it)[4], "0.500000");
        names.push_back((*it)[2]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"High", "HMid", "Mid", "LMid", "Bass", "Sub"}));
}

TEST(Info, ShowsValuesAndDisplayTextsAsSet) {
    const std::string plugin = builtPluginPath();
    if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    const RunResult result = runTool({"info", "--plugin", plugin, "--set", "Mid=0.75,0=0.125"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(\n +0 +High +0\.125000 +0\.125000)")))
        << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(\n +2 +Mid +0\.750000 +0\.750000)")))
        << result.out;
}

}  // namespace
}  // namespace varnix::test
