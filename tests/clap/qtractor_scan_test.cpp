// Qtractor's plug-in scanner (Debian's qtractor), a third-party CLAP host, run on the built
// Varnix.clap and on a known-good third-party one. Given "CLAP:<path>" on its input it loads the
// file, creates each plug-in it holds and prints one line for each,
//   CLAP|<name>|<audio ins>:<outs>|<midi ins>:<outs>|<param
//   ins>:<outs>|<flags>|<path>|<index>|<id>,
// and nothing for a file it cannot use. Run with a private HOME and XDG folders; it needs no
// display.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/clap_host.h"
#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

const std::string kScanner = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";
const std::string kControl = "/usr/lib/clap/ZamEQ2.clap";

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    return parts;
}

// The lines the scanner prints for one file, each cut at '|'.
std::vector<std::vector<std::string>> scan(const std::string& file) {
    ScratchFolder home;
    const RunResult result =
        runProgram({"/bin/sh", "-c", "printf 'CLAP:%s\\n' \"$1\" | exec \"$0\"", kScanner, file},
                   {home.path(),
                    {{"HOME", home.path()},
                     {"XDG_CONFIG_HOME", home.file(".config")},
                     {"XDG_CACHE_HOME", home.file(".cache")},
                     {"XDG_DATA_HOME", home.file(".local/share")}}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::vector<std::string>> lines;
    for (const std::string& line : split(result.out, '\n'))
        if (!line.empty()) lines.push_back(split(line, '|'));
    return lines;
}

class QtractorScanTest : public testing::Test {
protected:
    void SetUp() override {
        if (!fileExists(kScanner))
            GTEST_SKIP() << kScanner << " is missing (Debian package qtractor)";
    }
};

// One line, for plug-in 0, carrying what the file's descriptor, ports and parameters say, read here
// through clap_entry: the name, two channels in and out, no note ports, seven parameters in and
// none out, no editor.
TEST_F(QtractorScanTest, ListsTheBuiltPluginAsItDescribesItself) {
#ifdef VARNIX_SANITIZED_BUILD
    GTEST_SKIP() << "a sanitizer build's plug-in needs the sanitizer runtime, which the scanner "
                    "lacks";
#endif
    const auto lines = scan(builtClapPath());
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<std::string>& line = lines[0];
    ASSERT_EQ(line.size(), 9u);

    ClapInstance effect;
    clap_audio_port_info in{}, out{};
    ASSERT_TRUE(effect.audioPorts().get(effect.plugin(), 0, true, &in));
    ASSERT_TRUE(effect.audioPorts().get(effect.plugin(), 0, false, &out));
    EXPECT_EQ(line[0], "CLAP");
    EXPECT_EQ(line[1], effect->desc->name);
    EXPECT_EQ(line[2], std::to_string(in.channel_count) + ":" + std::to_string(out.channel_count));
    EXPECT_EQ(line[3], "0:0");
    EXPECT_EQ(line[4], std::to_string(effect.params().count(effect.plugin())) + ":0");
    EXPECT_EQ(line[5].find("GUI"), std::string::npos) << line[5] << ": Varnix has no editor";
    EXPECT_EQ(line[6], builtClapPath());
    EXPECT_EQ(line[7], "0");
    EXPECT_EQ(line[8].rfind("0x", 0), 0u) << line[8];
    std::cout << "qtractor_plugin_scan: ";
    for (std::size_t i = 0; i < line.size(); ++i) std::cout << (i ? "|" : "") << line[i];
    std::cout << "\n";
}

TEST_F(QtractorScanTest, ListsAKnownGoodThirdPartyPlugin) {
    if (!fileExists(kControl))
        GTEST_SKIP() << kControl << " is missing (Debian package zam-plugins)";
    const auto lines = scan(kControl);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 9u);
    EXPECT_EQ(lines[0][0], "CLAP");
    EXPECT_EQ(lines[0][1], "ZamEQ2");
    EXPECT_EQ(lines[0][6], kControl);
    EXPECT_EQ(lines[0][7], "0");
}

// A file that is no plug-in, and one that is not there, give no line.
TEST_F(QtractorScanTest, ListsNothingForAFileThatIsNoPlugin) {
    ScratchFolder folder;
    const std::string text = folder.file("NotAPlugin.clap");
    writeFileBytes(text, "this is no shared object\n");
    EXPECT_TRUE(scan(text).empty());
    EXPECT_TRUE(scan(folder.file("Missing.clap")).empty());
}

}  // namespace
}  // namespace varnix::test
