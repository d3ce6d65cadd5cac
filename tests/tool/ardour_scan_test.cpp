// Ardour's VST2 scanner, run on the built plug-in and on third-party ones: the identity Ardour
// records must be the plug-in's and must agree with what `varnix info` reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

// Runs two programs on the same plug-in file and compares what they say about it. ardourScan
// starts Ardour's scanner and parses the cache it leaves, toolInfo parses the text the tool
// prints, and expectArdourAgreesWithTheTool compares the two maps, whose keys and wording differ.
// One test also pins the built plug-in's values to literals, so an error shared by both programs
// would still show. The maps are read with at(), which throws on a missing key and so fails the
// test.
const std::string kScanner = "/usr/lib/ardour7/ardour-vst-scanner";
const std::string kArdourLibraries = "/usr/lib/ardour7";

using Attributes = std::map<std::string, std::string>;

// Scans with a private HOME (and XDG folders inside it, which the scanner prefers when set), where
// it leaves an XML cache file (…/*.v2i) whose VST2Info element carries what Ardour learnt.
Attributes ardourScan(const std::string& plugin) {
    // A new folder for each call, so the search below cannot pick up a cache file from an earlier
    // scan.
    ScratchFolder home;
    const RunResult result =
        runProgram({kScanner, "-f", plugin}, {home.path(),
                                              {{"HOME", home.path()},
                                               {"XDG_CACHE_HOME", home.file(".cache")},
                                               {"XDG_CONFIG_HOME", home.file(".config")},
                                               {"LD_LIBRARY_PATH", kArdourLibraries}}});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    std::string cache;
    // With no cache file the string stays empty, and the regex search below then reports the
    // failure.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        if (entry.path().extension() == ".v2i") cache = fileText(entry.path().string());
    Attributes attributes;
    std::smatch element;
    if (!std::regex_search(cache, element, std::regex("<VST2Info([^>]*)>"))) {
        ADD_FAILURE() << "no VST2Info in Ardour's cache for " << plugin << ": " << result.out
                      << result.err;
        return attributes;
    }
    const std::string text = element[1];
    // Turns n_inputs="2" into the pair n_inputs, 2. Values are kept as written in the XML;
    // entities are not decoded.
    const std::regex attribute("([a-z_]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), attribute);
         it != std::sregex_iterator(); ++it)
        attributes[(*it)[1]] = (*it)[2];
    return attributes;
}

// "Key:  value" lines of `varnix info`.
Attributes toolInfo(const std::string& plugin) {
    const RunResult result = runTool({"info", plugin});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    Attributes lines;
    // The value runs to the end of the line, so a colon inside it does not start another key.
    const std::regex line("([A-Za-z -]+):[ ]+([^\n]*)");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), line);
         it != std::sregex_iterator(); ++it)
        lines[(*it)[1]] = (*it)[2];
    return lines;
}

void expectArdourAgreesWithTheTool(const std::string& plugin) {
    SCOPED_TRACE(plugin);
    const Attributes ardour = ardourScan(plugin);
    const Attributes tool = toolInfo(plugin);
    EXPECT_EQ(ardour.at("name"), tool.at("Effect name"));
    EXPECT_EQ(ardour.at("creator"), tool.at("Vendor"));
    // The tool shows the ID with its decimal form in brackets. Searching with the brackets
    // included keeps 12 from matching inside (123).
    EXPECT_NE(tool.at("Unique ID").find("(" + ardour.at("id") + ")"), std::string::npos)
        << tool.at("Unique ID");
    EXPECT_EQ(ardour.at("n_inputs"), tool.at("Inputs"));
    EXPECT_EQ(ardour.at("n_outputs"), tool.at("Outputs"));
    // The two name categories differently, so this compares yes with yes: both must call it an
    // effect, or neither.
    EXPECT_EQ(ardour.at("category") == "Effect", tool.at("Category") == "effect (1)")
        << ardour.at("category");
    EXPECT_EQ(ardour.at("can_process_replace") == "1",
              tool.at("Flags").find("canReplacing") != std::string::npos);
}

class ArdourScanTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running.
        if (!fileExists(kScanner))
            GTEST_SKIP() << kScanner << " is missing (Debian package ardour)";
    }
};

TEST_F(ArdourScanTest, RecordsTheBuiltPluginsIdentity) {
    const std::string plugin = builtPluginPath();
    if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
#ifdef VARNIX_SANITIZED_BUILD
    GTEST_SKIP()
        << "a sanitizer build's plug-in needs the sanitizer runtime, which Ardour's scanner lacks";
#endif
    const Attributes ardour = ardourScan(plugin);
    EXPECT_EQ(ardour.at("name"), "Varnix");
    EXPECT_EQ(ardour.at("creator"), "tolvenmark");
    // The scanner writes the ID in decimal, here 1987210872, hence to_string rather than the hex
    // digits.
    EXPECT_EQ(ardour.at("id"), std::to_string(0x76726e78));  // "vrnx"
    EXPECT_EQ(ardour.at("n_inputs"), "2");
    EXPECT_EQ(ardour.at("n_outputs"), "2");
    EXPECT_EQ(ardour.at("category"), "Effect");
    EXPECT_EQ(ardour.at("is_instrument"), "0");
    EXPECT_EQ(ardour.at("can_process_replace"), "1");
    expectArdourAgreesWithTheTool(plugin);
}

TEST_F(ArdourScanTest, AgreesWithTheToolOnThirdPartyPlugins) {
    int scanned = 0;
    for (const char* name : {"ZamAutoSat-vst.so", "ZamEQ2-vst.so"}) {
        const std::string plugin = std::string("/usr/lib/vst/") + name;
        if (!fileExists(plugin)) continue;
        ++scanned;
        expectArdourAgreesWithTheTool(plugin);
    }
    // One installed plug-in is enough for the test to count; it is skipped when neither is there.
    if (scanned == 0) GTEST_SKIP() << "no zam-plugins installed in /usr/lib/vst";
}

}  // namespace
}  // namespace varnix::test
