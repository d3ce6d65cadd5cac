// Finding a plug-in given by a bare name: VST_PATH and LXVST_PATH first, in order, then ~/.vst.
#include <gtest/gtest.h>

#include <filesystem>

#include "tool_runner.h"

namespace varnix::test {
namespace {

namespace fs = std::filesystem;

TEST(PluginLookup, BareNamesAreSearchedInTheConventionalFolders) {
    const std::string plugin = builtPluginPath();
    if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    ScratchFolder folder;
    for (const char* copy :
         {"a/Effect.so", "b/Other.so", "c/Other.so", "c/Effect.so", "home/.vst/Homely.so"}) {
        fs::create_directories(fs::path(folder.file(copy)).parent_path());
        fs::copy_file(plugin, folder.file(copy));
    }
    const std::string a = folder.file("a"), b = folder.file("b"), c = folder.file("c"),
                      home = folder.file("home");
    const struct {
        const char* request;
        std::string vstPath, lxvstPath;
        std::string expected;
    } cases[] = {
        {"Effect", a, "", folder.file("a/Effect.so")},
        {"Effect.so", "", c, folder.file("c/Effect.so")},
        {"Other", "", b + ":" + c, folder.file("b/Other.so")},
        {"Other", c, b, folder.file("c/Other.so")},
        {"Effect", c + ":" + a, "", folder.file("c/Effect.so")},
        {"Homely", a, b, folder.file("home/.vst/Homely.so")},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.request) + " VST_PATH=" + t.vstPath +
                     " LXVST_PATH=" + t.lxvstPath);
        const RunResult result =
            runTool({"info", t.request},
                    {folder.path(),
                     {{"VST_PATH", t.vstPath}, {"LXVST_PATH", t.lxvstPath}, {"HOME", home}}});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("Plug-in:        " + t.expected + "\n"), std::string::npos)
            << result.out;
    }
}

TEST(PluginLookup, WithoutAPluginTheToolUsesTheOneBuiltBesideIt) {
    const std::string plugin = builtPluginPath();
    if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    ScratchFolder home;
    const RunResult result =
        runTool({"info"}, {home.path(), {{"HOME", home.path()}, {"VST_PATH", ""}}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string key = "Plug-in:        ";
    const auto line = result.out.find(key);
    ASSERT_NE(line, std::string::npos) << result.out;
    const auto begin = line + key.size();
    const std::string found = result.out.substr(begin, result.out.find('\n', begin) - begin);
    // The tool finds it by the layout of the build folder, so compare the files, not the spellings.
    EXPECT_EQ(fs::canonical(found), fs::canonical(plugin));
    EXPECT_NE(result.out.find("Effect name:    Varnix\n"), std::string::npos);
}

}  // namespace
}  // namespace varnix::test
