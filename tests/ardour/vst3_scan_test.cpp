// Ardour's VST 3 scanner, run on the built bundle as Ardour runs it before a session may use a
// plug-in: what it records of the class must be Varnix's, and a third-party stereo bundle must
// scan too, so that a failure points at the bundle and not at the scanner or the harness.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

const std::string kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";
const std::string kArdourLibraries = "/usr/lib/ardour7";

using Attributes = std::map<std::string, std::string>;

// The attributes of the VST3Info element the scanner prints (-v) for the one class of a bundle,
// scanned with a private HOME, where it also leaves its cache.
Attributes scanVst3(const std::string& bundle) {
    ScratchFolder home;
    const RunResult result =
        runProgram({kScanner, "-v", "-f", bundle}, {home.path(),
                                                    {{"HOME", home.path()},
                                                     {"XDG_CACHE_HOME", home.file(".cache")},
                                                     {"XDG_CONFIG_HOME", home.file(".config")},
                                                     {"LD_LIBRARY_PATH", kArdourLibraries}}});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    Attributes attributes;
    std::smatch element;
    const std::string printed = result.out + result.err;
    if (!std::regex_search(printed, element, std::regex("<VST3Info([^>]*)>"))) {
        ADD_FAILURE() << "the scanner recorded no class of " << bundle << ": " << printed;
        return attributes;
    }
    const std::string text = element[1];
    const std::regex attribute("([a-z_-]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), attribute);
         it != std::sregex_iterator(); ++it)
        attributes[(*it)[1]] = (*it)[2];
    return attributes;
}

class ArdourVst3Scan : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kScanner))
            GTEST_SKIP() << kScanner << " is missing (Debian package ardour)";
#ifdef VARNIX_SANITIZED_BUILD
        GTEST_SKIP() << "a sanitizer build's plug-ins need the sanitizer runtime, which Ardour's "
                        "scanner lacks";
#endif
    }
};

// The class ID is the one derived from the VST 2.4 ID "vrnx" and the name "varnix"; the version is
// the project's.
TEST_F(ArdourVst3Scan, ListsTheBuiltBundlesClass) {
    const std::string bundle =
        std::filesystem::path(VARNIX_VST3_MODULE).parent_path().parent_path().parent_path();
    const Attributes scanned = scanVst3(bundle);
    const Attributes expected = {{"uid", "56535476726E787661726E6978000000"},
                                 {"name", "Varnix"},
                                 {"vendor", "tolvenmark"},
                                 {"category", "Fx|EQ"},
                                 {"version", VARNIX_PROJECT_VERSION},
                                 {"n_inputs", "2"},
                                 {"n_outputs", "2"},
                                 {"n_aux_inputs", "0"},
                                 {"n_aux_outputs", "0"},
                                 {"n_midi_inputs", "0"},
                                 {"n_midi_outputs", "0"}};
    for (const auto& [key, value] : expected) {
        const auto found = scanned.find(key);
        ASSERT_NE(found, scanned.end()) << key;
        EXPECT_EQ(found->second, value) << key;
    }
}

TEST_F(ArdourVst3Scan, ListsAThirdPartyStereoBundle) {
    const std::string bundle = "/usr/lib/vst3/ZamCompX2.vst3";
    if (!std::filesystem::exists(bundle)) GTEST_SKIP() << bundle << " is missing (zam-plugins)";
    const Attributes scanned = scanVst3(bundle);
    EXPECT_EQ(scanned.at("name"), "ZamCompX2");
    EXPECT_EQ(scanned.at("n_inputs"), "2");
    EXPECT_EQ(scanned.at("n_outputs"), "2");
}

}  // namespace
}  // namespace varnix::test
