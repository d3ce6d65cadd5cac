// Finding a plug-in given by a bare name: VST_PATH and LXVST_PATH first, in order, then ~/.vst;
// by file name in any case, one level into sub-folders; never in the current folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

namespace fs = std::filesystem;

// Lays out copies of a plug-in in scratch folders, runs the tool's info command with chosen search
// variables, and reads from its "Plug-in:" line which copy was picked. HOME always points into a
// scratch folder, so the user's own ~/.vst cannot answer a lookup. Failed lookups are checked by
// exit code 4 and by the message, which lists the folders in search order. The last test installs
// the tool into a prefix of its own, first alone and then with the plug-in beside it.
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
    // Several folders hold the same file name, so each row settles one question of order. "Other"
    // with VST_PATH=c and LXVST_PATH=b must give c/Other.so, as VST_PATH goes first; "Effect" with
    // c:a must give the copy in c, as the list's own order counts and not the alphabet.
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
        // The newline after the path makes the whole rest of the line match, not just its
        // beginning.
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

// The path `varnix info` reports for the plug-in it loaded, or the empty string.
std::string reportedPlugin(const RunResult& result) {
    const std::string key = "Plug-in:        ";
    const auto line = result.out.find(key);
    if (line == std::string::npos) return {};
    const auto begin = line + key.size();
    // If no newline follows, find gives npos, and npos - begin is still at least as long as what
    // remains, so substr takes the rest of the text.
    return result.out.substr(begin, result.out.find('\n', begin) - begin);
}

TEST(PluginLookup, NamesMatchInAnyCaseOneLevelIntoSubFolders) {
    ScratchFolder folder;
    // Shout.so and shout.so in one folder need a file system that tells case apart; elsewhere the
    // second copy_file would throw, because by default it refuses an existing target.
    for (const char* copy :
         {"a/lsp-plugins/para-equalizer-x16-stereo.so", "a/ProM.vst/ProM.so", "a/Both.so",
          "a/deeper/Both.so", "a/x/y/Deep.so", "a/deep/Late.so", "b/Late.so", "b/ProM.txt",
          "b/Shout.so", "b/shout.so", "cwd/Local.so"}) {
        fs::create_directories(fs::path(folder.file(copy)).parent_path());
        fs::copy_file(PASSTHROUGH_STEREO, folder.file(copy));
    }
    const std::string a = folder.file("a"), b = folder.file("b");
    // Nothing is created below home, so that search folder does not exist; lookups have to pass
    // over it. The tool runs in cwd, which holds Local.so but is in neither search variable.
    const RunOptions options{
        folder.file("cwd"),
        {{"VST_PATH", a + ":" + b}, {"LXVST_PATH", ""}, {"HOME", folder.file("home")}}};
    // Late.so lies directly in b but one level down in a, and a still wins because it comes first
    // in VST_PATH. SHOUT matches neither file's spelling, and the expected answer is the one that
    // sorts first by byte value, Shout.so.
    const struct {
        const char* request;
        std::string expected;
    } found[] = {
        {"para-equalizer-x16-stereo", folder.file("a/lsp-plugins/para-equalizer-x16-stereo.so")},
        {"PARA-Equalizer-X16-Stereo.so", folder.file("a/lsp-plugins/para-equalizer-x16-stereo.so")},
        {"prom", folder.file("a/ProM.vst/ProM.so")},
        {"Both", folder.file("a/Both.so")},       // the folder before its sub-folders
        {"late", folder.file("a/deep/Late.so")},  // folder order before depth
        {"shout", folder.file("b/shout.so")},     // the exact spelling first
        {"SHOUT", folder.file("b/Shout.so")},
        {"./Local.so", "./Local.so"},  // a path names the current folder
    };
    for (const auto& t : found) {
        SCOPED_TRACE(t.request);
        const RunResult result = runTool({"info", t.request}, options);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(reportedPlugin(result), t.expected);
    }

    const struct {
        const char* request;
        std::vector<std::string> closest;  // the names the message offers, in order
    } missing[] = {
        {"Deep", {}},   // two levels down is too deep
        {"Local", {}},  // the current folder is searched only for a path
        {"ProN", {"ProM"}}, {"para-equaliser-x16-stereo", {"para-equalizer-x16-stereo"}},
        {"Lat", {"Late"}},
    };
    for (const auto& t : missing) {
        SCOPED_TRACE(t.request);
        const RunResult result = runTool({"info", t.request}, options);
        EXPECT_EQ(result.exitCode, 4);
        // The folders appear in search order: a, b, then ~/.vst although it does not exist, then
        // the two system folders. The empty LXVST_PATH adds no entry.
        EXPECT_NE(result.err.find("no plug-in named " + std::string(t.request) + " in " + a + ", " +
                                  b + ", " + folder.file("home") + "/.vst, " +
                                  "/usr/local/lib/vst, /usr/lib/vst"),
                  std::string::npos)
            << result.err;
        std::string closest;
        // Joined with ", " as the message joins them, so the order of the names is checked as well
        // as their presence.
        for (const auto& name : t.closest) closest += (closest.empty() ? "" : ", ") + name;
        if (t.closest.empty()) {
            // With no name near enough, the message must leave out the word itself and not print
            // an empty list.
            EXPECT_EQ(result.err.find("closest:"), std::string::npos) << result.err;
        } else {
            EXPECT_NE(result.err.find("closest: " + closest), std::string::npos) << result.err;
        }
    }
    // Asking for a bare name that exists only in the current folder fails, but the message gives
    // the path form that would work.
    const RunResult local = runTool({"info", "Local"}, options);
    EXPECT_NE(local.err.find("write ./Local.so"), std::string::npos) << local.err;
}

TEST(PluginLookup, VarnixByNameIsTheDefaultPlugin) {
    const std::string plugin = builtPluginPath();
    if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    ScratchFolder home;
    for (const char* name : {"Varnix", "varnix", "VARNIX.so"}) {
        SCOPED_TRACE(name);
        const RunResult result =
            runTool({"info", name}, {home.path(), {{"HOME", home.path()}, {"VST_PATH", ""}}});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(fs::canonical(reportedPlugin(result)), fs::canonical(plugin));
    }
}

#if defined(VARNIX_TOOL_INSTALL_SCRIPT) && defined(VARNIX_PLUGIN_INSTALL_SCRIPT)
// Installs by the tree's own rules (the install script of one build folder) below `prefix`.
void installInto(const std::string& prefix, const char* script) {
    // CMake's install scripts put DESTDIR in front of the prefix. Emptying it keeps a value from
    // the caller's environment from sending the files somewhere else than `prefix`.
    const RunResult result =
        runProgram({VARNIX_CMAKE_COMMAND, "-DCMAKE_INSTALL_PREFIX=" + prefix, "-P", script},
                   {{}, {{"DESTDIR", ""}}});
    // Throws because the steps after an install depend on its files; gtest reports the exception
    // as a failure of the test.
    if (result.exitCode != 0)
        throw std::runtime_error("install failed: " + result.out + result.err);
}

// An installed tool is a file of its own: it uses the plug-in installed beside it (PREFIX/lib/vst)
// or one in the search folders, never the build tree it was made in.
TEST(PluginLookup, AnInstalledToolKnowsNoBuildTree) {
    // The system folders are searched too and cannot be redirected by a variable, so a copy there
    // would make the "not found" half of this test fail.
    for (const char* system : {"/usr/local/lib/vst/Varnix.so", "/usr/lib/vst/Varnix.so"})
        if (fileExists(system)) GTEST_SKIP() << system << " is installed, so a tool would find it";
    ScratchFolder folder;
    const std::string prefix = folder.file("prefix");
    const std::string empty = folder.file("empty");
    fs::create_directories(empty);
    installInto(prefix, VARNIX_TOOL_INSTALL_SCRIPT);
    const std::string tool = prefix + "/bin/varnix";
    // One empty folder stands for all three variables, which is why the message below names it
    // twice as it is and once with /.vst added.
    const RunOptions alone{folder.path(),
                           {{"HOME", empty}, {"VST_PATH", empty}, {"LXVST_PATH", empty}}};

    const RunResult info = runProgram({tool, "info"}, alone);
    EXPECT_EQ(info.exitCode, 4) << info.out << info.err;
    EXPECT_NE(info.err.find("no Varnix.so in " + prefix + "/lib/vst, " + empty + ", " + empty +
                            ", " + empty +
                            "/.vst, /usr/local/lib/vst, /usr/lib/vst; name one "
                            "with --plugin"),
              std::string::npos)
        << info.err;
    // A missing plug-in is an error for info, but --version still succeeds and just says that none
    // was found.
    const RunResult version = runProgram({tool, "--version"}, alone);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_NE(version.out.find("default plug-in: none found"), std::string::npos) << version.out;
    for (const RunResult* result : {&info, &version})
        EXPECT_EQ((result->out + result->err).find(builtPluginPath()), std::string::npos)
            << result->out << result->err;

    // Must come after the checks above, which need lib/vst to hold no plug-in. The command and
    // environment stay the same, so only the newly installed file can explain the success.
    installInto(prefix, VARNIX_PLUGIN_INSTALL_SCRIPT);
    const RunResult beside = runProgram({tool, "info"}, alone);
    ASSERT_EQ(beside.exitCode, 0) << beside.err;
    EXPECT_EQ(reportedPlugin(beside), prefix + "/lib/vst/Varnix.so");
}
#endif

}  // namespace
}  // namespace varnix::test
