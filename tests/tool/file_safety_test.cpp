// What writing an output does to what is already there: pipes, devices and standard output are
// written into, links are followed, permissions are kept and respected, an interrupted render
// leaves nothing behind, and a render's audio and saved preset appear together or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/small_disk.h"
#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"
#include "tests/tool/unprivileged.h"

// Renders into unusual or hostile destinations and then looks at the file system itself: file
// type, inode, owner, mode, contents and leftover temporary names. FileSafetyTest runs the tool
// with a private TMPDIR, and reference() supplies the expected bytes by rendering the same input
// to a fresh regular file. UnprivilegedTest repeats the idea as a user bound by permission checks.
// The signal tests start the tool through startTool, because they need its process id while it is
// running, and wait for a temporary file or a stop before they send a signal.
extern char** environ;

namespace varnix::test {
namespace {

namespace fs = std::filesystem;

// The code the tool's help lists as "6  output".
constexpr int kOutputExit = 6;

// Uses lstat, so a symbolic link is reported as a link and not as the file it points to. The tests
// that ask whether a link is still a link depend on this.
struct stat statusOf(const std::string& path) {
    struct stat status {};
    // With mode 0 all the S_IS... checks are false, so a file that has vanished fails the caller's
    // check of its type without separate handling.
    if (lstat(path.c_str(), &status) != 0) status.st_mode = 0;
    return status;
}

// Names in `folder` that look like a temporary file the tool made.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> names;
    // Looks at the folder's own entries and not below them, so a test that writes into a subfolder
    // has to check that one separately.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The first two marks count anywhere in a name, "varnix-" only at its start. Test files
        // must avoid these patterns, or they would be taken for leftovers.
        if (name.find(".partial-") != std::string::npos ||
            name.find(".previous-") != std::string::npos || name.rfind("varnix-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

// Adds to the built plug-in and input of its base a private folder for temporary files, so that
// what the tool leaves there can be told from the files of other programs.
class FileSafetyTest : public BuiltPluginTest {
protected:
    FileSafetyTest() : BuiltPluginTest(0.2) {}

    void SetUp() override {
        BuiltPluginTest::SetUp();
        // A skip in the base's SetUp returns only from that function, so the derived one has to
        // notice it and stop by itself.
        if (IsSkipped()) return;
        fs::create_directory(privateTemporaries);
    }

    // Runs in the scratch folder, so `out` may be a bare file name. Options in `extra` go after
    // the fixed arguments.
    RunResult render(const std::string& out, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"render", input, out, "--plugin", plugin};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runTool(arguments, {folder.path(), {{"TMPDIR", privateTemporaries}}});
    }

    // The bytes a render of the input gives as a new regular file.
    std::string reference(std::vector<std::string> extra = {}) {
        // The counter gives each call a name not used before, so the reference is always a new
        // file and never itself a replacement.
        const std::string path = folder.file("reference-" + std::to_string(references++));
        const RunResult result = render(path, extra);
        // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
        // cannot be used in a function that returns a string.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return fileText(path);
    }

    // What a pipe gets of a type streamed to it: the bytes of `expected`, a file of the same
    // render, but for the lengths its header counts (4 bytes each, 0xFFFFFFFF in the stream); the
    // samples read back are the same.
    void expectStreamOf(const std::string& piped, const std::string& expected) {
        const std::string stream = fileText(piped);
        // Must stop here on a mismatch: the loop below uses one index for both strings.
        ASSERT_EQ(stream.size(), expected.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < stream.size(); ++i)
            if (stream[i] != expected[i]) {
                ++differing;
                EXPECT_EQ(stream[i], '\xff') << "at byte " << i;
            }
        // Three lengths of 4 bytes make 12. Fewer may differ, since a byte of a true length can
        // happen to be 0xFF as well and is then not counted.
        EXPECT_LE(differing, 12u) << "no more than three lengths differ";
        // readAudio takes a path, so the expected bytes have to go into a file before their
        // samples can be compared.
        writeFileBytes(folder.file("expected-file"), expected);
        EXPECT_EQ(readAudio(piped).samples, readAudio(folder.file("expected-file")).samples);
    }

    // Runs a shell command line in the scratch folder with $VARNIX, $PLUGIN and $IN set.
    RunResult shell(const std::string& script) {
        // The paths travel as environment variables, so a script can quote them as "$IN" whatever
        // characters they hold. For a pipeline, sh returns the status of the last command, so a
        // caller that pipes the tool into cat sees the status of cat.
        return runProgram({"/bin/sh", "-c", script}, {folder.path(),
                                                      {{"VARNIX", VARNIX_TOOL_PATH},
                                                       {"PLUGIN", plugin},
                                                       {"IN", input},
                                                       {"TMPDIR", privateTemporaries}}});
    }

    // Checks both places where the tool may put temporary files: beside the output and in TMPDIR.
    void expectNoLeftovers() {
        EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
        EXPECT_EQ(leftovers(privateTemporaries), std::vector<std::string>{});
    }

    // Only the path is set here, which works because the base class has already built `folder`.
    // SetUp creates the folder itself.
    std::string privateTemporaries = folder.file("tmp");
    int references = 0;
};

TEST_F(FileSafetyTest, ADeviceIsWrittenIntoNotReplaced) {
    // On Linux, character device 1:3 is the null device. A node of its own in the scratch folder
    // keeps the machine's /dev/null out of reach should the tool replace its output.
    const std::string device = folder.file("mynull");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno)
                     << "); this needs CAP_MKNOD, as CI has when run as root";
    const RunResult result = render(device);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Renaming a finished file over the node would leave a regular file under this name.
    EXPECT_TRUE(S_ISCHR(statusOf(device).st_mode)) << "the device node is still there";
    EXPECT_EQ(statusOf(device).st_rdev, makedev(1, 3));
    expectNoLeftovers();
}

TEST_F(FileSafetyTest, ANamedPipesReaderGetsTheWholeFile) {
    const std::string expected = reference();
    const std::string pipe = folder.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    // Held open from the start, so that a tool that replaced the pipe cannot leave the reader
    // waiting for ever: once the tool is done, whatever the pipe still holds is the end.
    const int end = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    // Opening a pipe for reading with O_NONBLOCK succeeds at once, even though no writer has
    // opened it yet.
    ASSERT_GE(end, 0) << std::strerror(errno);
    std::atomic<bool> toolDone{false};
    std::string received;
    // Drains the pipe while the tool writes, as a pipe holds only a limited amount and the tool
    // would otherwise block once it was full.
    std::thread reader([&] {
        char buffer[4096];
        while (true) {
            pollfd ready{end, POLLIN, 0};
            // Waits at most 20 ms for data so that the loop does not spin. The result of poll is
            // not needed, since the read after it tells whether anything came.
            poll(&ready, 1, 20);
            // Gives 0 while no writer has the pipe open and -1 while a writer has sent nothing
            // new. Neither means the end before the tool is done, so the loop goes on until
            // toolDone is set.
            const ssize_t got = read(end, buffer, sizeof buffer);
            if (got > 0)
                received.append(buffer, static_cast<std::size_t>(got));
            else if (toolDone)
                break;
        }
    });
    const RunResult result = render(pipe);
    // The order matters: the flag lets the reader finish, join waits until it has, and only then
    // may the descriptor it reads from be closed.
    toolDone = true;
    reader.join();
    close(end);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(S_ISFIFO(statusOf(pipe).st_mode)) << "the pipe is still a pipe";
    EXPECT_EQ(received, expected);
    expectNoLeftovers();
}

TEST_F(FileSafetyTest, ASocketIsRefusedAndKept) {
    const std::string path = folder.file("socket");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below also needs room for the terminating null.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // Binding is what creates the socket's name in the file system. Closing the descriptor later
    // does not remove it, so the check of its type after the render still finds it.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const RunResult result = render(path);
    close(listener);
    EXPECT_EQ(result.exitCode, kOutputExit);
    EXPECT_NE(result.err.find("cannot write " + path), std::string::npos) << result.err;
    EXPECT_TRUE(S_ISSOCK(statusOf(path).st_mode));
    expectNoLeftovers();
}

// Through a pipe, every type gets the header it would have in a file, seeks and all.
// A pipe gets the bytes of a file, or, for the types streamed to it (WAV, WAVEX, AU), the same but
// for its header's lengths.
TEST_F(FileSafetyTest, StandardOutputGetsTheSameBytesAsAFile) {
    for (const char* type : {"wav", "wavex", "w64", "rf64", "aiff", "caf", "au", "flac"}) {
        SCOPED_TRACE(type);
        const std::string expected = reference({"--format", type});
        const RunResult result =
            shell(std::string("{ \"$VARNIX\" render \"$IN\" - --plugin \"$PLUGIN\" --format ") +
                  type + "; echo $? > status; } | cat > piped");
        // This is the status of cat, the last command of the pipeline. The tool's own status is
        // saved by the script in the file "status" and checked on the next line.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(fileText(folder.file("status")), "0\n") << result.err;
        // A std::string, so that the comparisons below compare text and not pointers.
        const std::string name = type;
        if (name == "wav" || name == "wavex" || name == "au")
            expectStreamOf(folder.file("piped"), expected);
        else
            EXPECT_EQ(fileText(folder.file("piped")), expected);
    }
    // Into a regular file, standard output gets the file's bytes, lengths and all.
    const RunResult redirected =
        shell("\"$VARNIX\" render \"$IN\" - --plugin \"$PLUGIN\" > redirected");
    // No pipe here, so the exit code is that of the tool itself.
    ASSERT_EQ(redirected.exitCode, 0) << redirected.err;
    EXPECT_EQ(fileText(folder.file("redirected")), reference());
    // Without --format, "-" has no extension to go by: WAV, whatever the input's type.
    const std::string flac = folder.file("in.flac");
    // The input has to differ in type from WAV, or the test could not tell a default of WAV from a
    // type copied from the input.
    ASSERT_EQ(runTool({"generate", flac, "--seconds", "0.2", "--format", "flac"}).exitCode, 0);
    const RunResult plain =
        shell("\"$VARNIX\" render in.flac - --plugin \"$PLUGIN\" | cat > piped");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(
        runTool({"render", flac, folder.file("as-wav"), "--plugin", plugin, "--format", "wav"})
            .exitCode,
        0);
    expectStreamOf(folder.file("piped"), fileText(folder.file("as-wav")));
    // The format value holds container and sample encoding together, and the mask keeps just the
    // container.
    EXPECT_EQ(readAudio(folder.file("piped")).format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    expectNoLeftovers();
}

// libsndfile cannot read FLAC from a pipe, and counts no frames in Ogg from one.
TEST_F(FileSafetyTest, StandardInputIsReadAsAFileWouldBe) {
    for (const char* type : {"wav", "flac", "ogg"}) {
        SCOPED_TRACE(type);
        const std::string source = folder.file(std::string("source.") + type);
        ASSERT_EQ(runTool({"generate", source, "--seconds", "0.2", "--format", type}).exitCode, 0);
        // The same options are written out again in the shell script below. Both renders need
        // identical ones, or the final comparison of bytes would fail for no good reason.
        const std::vector<std::string> options{"--tail", "0.1", "--format", "wav:float"};
        std::vector<std::string> arguments{"render", source, folder.file("direct.wav"), "--plugin",
                                           plugin};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ASSERT_EQ(runTool(arguments).exitCode, 0);
        const RunResult piped = shell("cat " + source +
                                      " | \"$VARNIX\" render - piped.wav --plugin \"$PLUGIN\" "
                                      "--tail 0.1 --format wav:float");
        // The tool is the last command of this pipeline, so this is its own exit code.
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        EXPECT_EQ(fileText(folder.file("piped.wav")), fileText(folder.file("direct.wav")));
    }
    expectNoLeftovers();
}

TEST_F(FileSafetyTest, ASymbolicLinkStaysALinkToTheNewFile) {
    const std::string expected = reference();
    struct Case {
        const char* name;
        bool targetExists;
    };
    for (const Case c : {Case{"existing target", true}, Case{"dangling link", false}}) {
        SCOPED_TRACE(c.name);
        const std::string target = folder.file("target.wav");
        const std::string link = folder.file("link.wav");
        // Both names are cleared first, since the previous case leaves them behind. Removing a
        // symbolic link removes the link and not its target.
        fs::remove(target);
        fs::remove(link);
        // Without this the link points to nothing, and the tool has to create the target through
        // it.
        if (c.targetExists) writeFileBytes(target, "old contents");
        // The target is relative and is resolved from the link's own folder. The check of
        // read_symlink below expects this exact text to survive.
        fs::create_symlink("target.wav", link);
        const RunResult result = render(link);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(S_ISLNK(statusOf(link).st_mode)) << "the link is still a link";
        EXPECT_EQ(fs::read_symlink(link), "target.wav");
        EXPECT_TRUE(S_ISREG(statusOf(target).st_mode));
        EXPECT_EQ(fileText(target), expected);
    }
    expectNoLeftovers();
}

// Renaming a new file over one name would leave the other with the old contents. The result
// therefore has to go into the existing file, which the inode and the link count confirm.
TEST_F(FileSafetyTest, EveryHardLinkSeesTheResult) {
    const std::string expected = reference();
    const std::string first = folder.file("first.wav");
    const std::string second = folder.file("second.wav");
    writeFileBytes(first, "old contents");
    fs::create_hard_link(first, second);
    const RunResult result = render(first);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(statusOf(first).st_ino, statusOf(second).st_ino) << "still one file";
    EXPECT_EQ(statusOf(first).st_nlink, 2u);
    EXPECT_EQ(fileText(second), expected);
    expectNoLeftovers();
}

TEST_F(FileSafetyTest, AReplacedFileKeepsItsPermissionBits) {
    for (const mode_t mode : {0600, 0640, 0664, 0755}) {
        const std::string out = folder.file("out.wav");
        writeFileBytes(out, "old contents");
        // Set by chmod after the file exists, because the mode given at creation is narrowed by
        // the umask: with 022, a wish for 0664 would end as 0644.
        ASSERT_EQ(chmod(out.c_str(), mode), 0);
        const RunResult result = render(out);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(statusOf(out).st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(fileText(out), reference());
    }
}

// Permission checks apply: see unprivileged.h.
class UnprivilegedTest : public FileSafetyTest {
protected:
    // Gives the tool's user a folder of its own with a copy of the input. The copy is made by the
    // test's user and so has to be handed over afterwards.
    void SetUp() override {
        FileSafetyTest::SetUp();
        if (IsSkipped()) return;
        own = folder.file("own");
        fs::create_directory(own);
        // Returns the reason why the tests cannot run, or an empty string when the user is ready.
        const std::string why = user.prepare(folder, own);
        if (!why.empty()) GTEST_SKIP() << why;
        fs::copy_file(input, own + "/in.wav");
        user.give(own + "/in.wav");
    }

    RunResult runUnprivileged(std::vector<std::string> command) { return user.run(command); }

    // A file in the folder the tool's user owns, made by that user with `mode`.
    std::string ownFile(const std::string& name, mode_t mode) {
        const std::string path = own + "/" + name;
        // The order matters: the contents go in before the mode may forbid writing, and the mode
        // is set before the file is given away, as only the owner or root may change it.
        writeFileBytes(path, "old contents");
        chmod(path.c_str(), mode);
        user.give(path);
        return path;
    }

    std::string own;
    Unprivileged user;
};

TEST_F(UnprivilegedTest, AReadOnlyOutputIsRefusedAsOpenWouldRefuseIt) {
    // The folder belongs to the tool's user, so replacing the file by a rename would succeed
    // despite its mode of 0444. The tool has to look at the file's own permissions to refuse.
    const std::string out = ownFile("out.wav", 0444);
    const RunResult result =
        runUnprivileged({user.tool(), "render", "in.wav", "out.wav", "--plugin", user.plugin()});
    EXPECT_EQ(result.exitCode, kOutputExit) << result.err;
    EXPECT_NE(result.err.find("cannot write out.wav: Permission denied"), std::string::npos)
        << result.err;
    EXPECT_EQ(fileText(out), "old contents");
    EXPECT_EQ(statusOf(out).st_mode & 07777, 0444u);
    EXPECT_EQ(leftovers(own), std::vector<std::string>{});
}

TEST_F(UnprivilegedTest, ARenderAndItsPresetAppearTogetherOrNotAtAll) {
    // In each case one of the two outputs is read-only and the other could be written. Both
    // read-only files are made while the table is built, before the first run.
    const struct {
        const char* name;
        std::string out;
        std::string preset;
        std::string untouched;  // the file that would have been written without the other
    } cases[] = {
        {"read-only preset", "out.wav", ownFile("ro.fxp", 0444), own + "/out.wav"},
        {"read-only output", ownFile("ro.wav", 0444), "saved.fxp", own + "/saved.fxp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result =
            runUnprivileged({user.tool(), "render", "in.wav", c.out, "--plugin", user.plugin(),
                             "--set", "Bass=0.8", "--save-preset", c.preset});
        EXPECT_EQ(result.exitCode, kOutputExit) << result.err;
        EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
        // This output had no obstacle of its own, so finding it would mean that it was committed
        // although its partner failed.
        EXPECT_FALSE(fileExists(c.untouched));
        EXPECT_EQ(leftovers(own), std::vector<std::string>{});
    }
}

TEST_F(UnprivilegedTest, AnothersFileInAStickyFolderIsWrittenIntoAndKeepsItsOwner) {
    // The shared file has to belong to someone other than the tool's user. Here that is root, as
    // the check for owner 0 below expects.
    if (geteuid() != 0) GTEST_SKIP() << "another user's file needs a second user";
    const std::string shared = folder.file("shared");  // as /tmp: anyone may add files
    fs::create_directory(shared);
    // The leading 1 is the sticky bit: in such a folder a file can be renamed or deleted only by
    // its owner, the folder's owner or root. The usual way of renaming a finished file over the
    // old one is thus closed to the tool.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string out = shared + "/out.wav";
    writeFileBytes(out, "old contents");
    ASSERT_EQ(chmod(out.c_str(), 0666), 0);  // anyone may write it; only its owner may replace it
    // Taken before the render: the same inode afterwards shows that the file was written into and
    // not replaced.
    const ino_t inode = statusOf(out).st_ino;
    const RunResult result =
        runUnprivileged({user.tool(), "render", "in.wav", out, "--plugin", user.plugin()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(fileText(out), reference());
    EXPECT_EQ(statusOf(out).st_uid, 0u) << "still the owner's file";
    EXPECT_EQ(statusOf(out).st_ino, inode);
    EXPECT_EQ(statusOf(out).st_mode & 07777, 0666u);
    EXPECT_EQ(leftovers(shared), std::vector<std::string>{});
    EXPECT_EQ(leftovers(own), std::vector<std::string>{});
}

TEST_F(FileSafetyTest, APresetThatCannotBeSavedLeavesNoOutput) {
    // A folder under the preset's name cannot be replaced by a file, so saving fails even for
    // root, whom permissions would not stop.
    fs::create_directory(folder.file("folder.fxp"));
    const std::string out = folder.file("out.wav");
    // New output first, existing one second. The check after the loop relies on the "old contents"
    // that the second round puts there.
    for (const bool outputExisted : {false, true}) {
        SCOPED_TRACE(outputExisted ? "existing output" : "new output");
        if (outputExisted) writeFileBytes(out, "old contents");
        const RunResult result = render(out, {"--save-preset", folder.file("folder.fxp")});
        EXPECT_EQ(result.exitCode, kOutputExit) << result.err;
        EXPECT_NE(result.err.find("folder.fxp"), std::string::npos) << result.err;
        if (outputExisted)
            EXPECT_EQ(fileText(out), "old contents");
        else
            EXPECT_FALSE(fileExists(out));
    }
    // Giving one name to both outputs is a mistake in the command line, hence code 2 and not the
    // output code.
    const RunResult same = render(out, {"--save-preset", out});
    EXPECT_EQ(same.exitCode, 2) << "one file cannot hold both: " << same.err;
    EXPECT_EQ(fileText(out), "old contents");
    expectNoLeftovers();
}

TEST_F(FileSafetyTest, APresetIsSavedBeforeAPipeIsWritten) {
    const RunResult result = shell(
        "\"$VARNIX\" render \"$IN\" - --plugin \"$PLUGIN\" --save-preset saved.fxp | "
        "cat > piped");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    expectStreamOf(folder.file("piped"), reference());
    // "CcnK" is the mark that opens a VST 2 preset file.
    EXPECT_EQ(fileText(folder.file("saved.fxp")).substr(0, 4), "CcnK");
    expectNoLeftovers();
}

// Every signal whose default action ends a process and that another process may send; the faults
// too where no sanitizer handles them in the tool.
std::vector<int> terminatingSignals() {
    // Built at run time because SIGRTMIN and SIGRTMAX need not be constants. SIGKILL is absent,
    // since no process can catch it and clean up.
    std::vector<int> signals{SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM,  SIGPIPE,      SIGUSR1,
                             SIGUSR2, SIGALRM, SIGXCPU,   SIGXFSZ,  SIGVTALRM,    SIGPROF,
                             SIGPOLL, SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
#ifndef VARNIX_SANITIZED_BUILD
    signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGABRT});
#endif
    return signals;
}

// The tool started directly, so that it can be signalled mid-render.
pid_t startTool(const std::vector<std::string>& arguments, const std::string& folder,
                const std::string& temporaries, int standardInput) {
    std::vector<std::string> strings{VARNIX_TOOL_PATH};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into `strings`, so nothing may be added to it from here on: growing the
    // vector could move the texts.
    for (auto& text : strings) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"TMPDIR=" + temporaries};
    // Copies the test's environment but for an inherited TMPDIR, so that the tool sees just the
    // one set above. Variables that a test sets with setenv shortly before reach the tool this
    // way.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "TMPDIR=", 7) != 0) environment.push_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor means no input: the tool reads /dev/null and cannot wait on the
    // terminal of whoever runs the tests.
    if (standardInput >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardInput, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Changes the folder in the child only. The test's own working folder stays as it is.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The signals a shell would leave at their default actions.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored in a started program. Under nohup, for example, SIGHUP would
    // have no effect on the tool and the test would wait for the end of a very long render.
    for (int signal : terminatingSignals()) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    // Blocked signals are inherited too, so the tool starts with none blocked.
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags posix_spawn takes no notice of the two sets stored above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns an error number and leaves the process id unusable on failure. Callers
    // test for a value above 0 and have to wait for the child themselves.
    return spawned == 0 ? child : -1;
}

bool waitForLeftover(const std::string& folder) {
    // 2000 rounds of 5 ms give the tool about 10 seconds before the wait is given up.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (!leftovers(folder).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Starts a render in the folder that runs for a long time, sends it the signal once its
// temporary file exists, and holds it to ending by that signal (re-raised, so a shell shows 128 +
// the signal).
void interruptLongRender(const std::vector<std::string>& arguments, const std::string& folder,
                         const std::string& temporaries, int signal) {
    const pid_t tool = startTool(arguments, folder, temporaries, -1);
    // Has to stop here on failure: kill with a process id of -1 would signal every process the
    // test is allowed to signal.
    ASSERT_GT(tool, 0);
    const bool started = waitForLeftover(folder);
    // Sent even if no temporary file appeared, so that waitpid ends and no render is left running.
    // The result of the wait is asserted only after that.
    kill(tool, signal);
    int status = 0;
    waitpid(tool, &status, 0);
    ASSERT_TRUE(started) << "the render never made its temporary file";
    // True only for a process ended by a signal. A tool that cleaned up and then called exit with
    // 130 would look the same in a shell but fails here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    // For SIGINT, which is 2, a shell shows 128 + 2 = 130.
    EXPECT_EQ(WTERMSIG(status), signal) << "re-raised, so a shell shows " << 128 + signal;
}

TEST_F(FileSafetyTest, AnInterruptedRenderLeavesNoTemporaryFiles) {
    // A long tail keeps the render going for many seconds, well past the signal.
    const std::string shortInput = folder.file("short.wav");
    // A tenth of a second in mono at 8 kHz, so practically the whole render is the tail of 3600
    // seconds.
    generateSignal(shortInput, 0.1, 1, 8000);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        interruptLongRender({"render", shortInput, "out.wav", "--plugin", plugin, "--tail", "3600"},
                            folder.path(), privateTemporaries, signal);
        expectNoLeftovers();
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
    }
}

TEST_F(FileSafetyTest, EveryTerminatingSignalRemovesTheTemporaryFiles) {
    // The signals that dump core are re-raised too; no core file is wanted here.
    rlimit savedCore{};
    // Kept so that the old limit can be put back at the end. The tool inherits the limit in force
    // when it is started.
    getrlimit(RLIMIT_CORE, &savedCore);
    rlimit noCore = savedCore;
    // Lowers the soft limit alone. Lowering the hard one could not be undone without privileges.
    noCore.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &noCore);
    const std::string shortInput = folder.file("short.wav");
    generateSignal(shortInput, 0.1, 1, 8000);
    for (const int signal : terminatingSignals()) {
        SCOPED_TRACE(std::to_string(signal) + " " + strsignal(signal));
        // Also asks for a preset, so the cleanup has to cover the temporary files of both outputs.
        interruptLongRender({"render", shortInput, "out.wav", "--plugin", plugin, "--tail", "3600",
                             "--save-preset", "saved.fxp"},
                            folder.path(), privateTemporaries, signal);
        expectNoLeftovers();
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
        EXPECT_FALSE(fileExists(folder.file("saved.fxp")));
    }
    setrlimit(RLIMIT_CORE, &savedCore);
}

// A signal at any moment of the commit leaves the output and the preset both new or both old. The
// tool stops itself at each named moment (VARNIX_TEST_STOP_AT), is sent SIGTERM, and continued.
TEST_F(FileSafetyTest, ASignalDuringTheCommitLeavesBothFilesOrNeither) {
    const std::string out = folder.file("out.wav");
    const std::string preset = folder.file("saved.fxp");
    for (const char* point : {"commit-between", "commit-end"}) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(std::string(point) + (existed ? ", replacing both" : ", both new"));
            // Clears what the previous round left, which may be either the new files or the old
            // ones.
            fs::remove(out);
            fs::remove(preset);
            if (existed) {
                writeFileBytes(out, "old audio");
                writeFileBytes(preset, "old preset");
            }
            // Has to be set before startTool, which copies the environment, and is removed right
            // after it so that later runs of the tool do not stop.
            setenv("VARNIX_TEST_STOP_AT", point, 1);
            const pid_t tool = startTool({"render", input, "out.wav", "--plugin", plugin, "--set",
                                          "Bass=0.8", "--save-preset", "saved.fxp"},
                                         folder.path(), privateTemporaries, -1);
            unsetenv("VARNIX_TEST_STOP_AT");
            ASSERT_GT(tool, 0);
            int status = 0;
            // WUNTRACED makes the wait return when the tool stops and not just when it ends, so
            // from here on it is known to stand at the chosen moment.
            ASSERT_EQ(waitpid(tool, &status, WUNTRACED), tool);
            ASSERT_TRUE(WIFSTOPPED(status)) << "the tool did not reach " << point;
            // SIGTERM stays pending while the tool is stopped and is there as soon as SIGCONT lets
            // it run. In the opposite order the tool could finish its commit before the signal
            // came.
            kill(tool, SIGTERM);
            kill(tool, SIGCONT);
            ASSERT_EQ(waitpid(tool, &status, 0), tool);
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
            // A file counts as new if it exists with something other than the old text. This one
            // test serves both for replaced files and for those that did not exist before.
            const bool outNew = fileExists(out) && fileText(out) != "old audio";
            const bool presetNew = fileExists(preset) && fileText(preset) != "old preset";
            // Either outcome is accepted, both new or both old, as long as the two agree. The
            // checks below then make sure that "old" means the exact state before the run.
            EXPECT_EQ(outNew, presetNew) << "one file new, the other not";
            if (existed && !outNew) {
                EXPECT_EQ(fileText(out), "old audio");
                EXPECT_EQ(fileText(preset), "old preset");
            }
            if (!existed && !outNew) {
                EXPECT_FALSE(fileExists(out));
                EXPECT_FALSE(fileExists(preset));
            }
            expectNoLeftovers();
        }
    }
}

TEST_F(FileSafetyTest, AFullDiskLeavesEveryNameOfTheOutputAsItWas) {
    const std::string longInput = folder.file("long.wav");
    generateSignal(longInput, 8.0, 2);  // 2.3 MB of 24-bit audio: more than the disk holds
    // The small disk holds only the output. The input and TMPDIR lie outside it, so it is writing
    // the output that runs out of room.
    const SmallDisk disk(folder.file("disk"), "2m");
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    const std::string first = folder.file("disk/first.wav");
    const struct {
        const char* name;
        bool hardLinked;
    } cases[] = {{"an output with two names, written into", true},
                 {"an output with one name, replaced", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(first, "old contents");
        const std::string second = folder.file("disk/second.wav");
        if (c.hardLinked) fs::create_hard_link(first, second);
        // Calls runTool directly because render() would use the fixture's short input, which fits
        // on the disk.
        const RunResult result = runTool({"render", longInput, first, "--plugin", plugin},
                                         {folder.path(), {{"TMPDIR", privateTemporaries}}});
        EXPECT_EQ(result.exitCode, kOutputExit) << result.err;
        EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
        // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of
        // audio.
        EXPECT_TRUE(fileText(first) == "old contents") << fileText(first).size() << " bytes";
        if (c.hardLinked) {
            EXPECT_TRUE(fileText(second) == "old contents") << fileText(second).size() << " bytes";
            EXPECT_EQ(statusOf(first).st_ino, statusOf(second).st_ino);
        }
        // The usual check for leftovers does not look into subfolders, so the disk is named here.
        EXPECT_EQ(leftovers(folder.file("disk")), std::vector<std::string>{});
        EXPECT_EQ(leftovers(privateTemporaries), std::vector<std::string>{});
        // The next case needs an output with a single name. If no second name was made, removing
        // it does nothing.
        fs::remove(second);
    }
}

TEST_F(FileSafetyTest, NamesUpToTheLongestTheFileSystemTakesAreWritten) {
    // The loop stops at 250 bytes, which is 125 characters. With the "d" added below, the stem has
    // 251 bytes but far fewer characters, so a limit counted in characters would go wrong.
    std::string twoByteName;
    while (twoByteName.size() + 2 <= 251) twoByteName += "\xc3\xa9";  // 'é'
    // File names on common Linux file systems may have 255 bytes: 251 + 4 just fits and 252 + 4 =
    // 256 does not. From 246 on, adding even ".partial-" to the full name gives 246 + 4 + 9 = 259,
    // so temporary names need shortening.
    const struct {
        std::string stem;  // the names are stem + ".wav" and stem + ".fxp"
        int exitCode;
    } cases[] = {
        {std::string(236, 'a'), 0},           {std::string(246, 'b'), 0},
        {std::string(251, 'c'), 0},           {twoByteName + "d", 0},
        {std::string(252, 'e'), kOutputExit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stem.size() + 4) + " bytes");
        // Twice: a new file, then one replaced (with a backup kept while both are committed).
        for (int run = 0; run < 2; ++run) {
            const RunResult result =
                render(c.stem + ".wav", {"--set", "Bass=0.8", "--save-preset", c.stem + ".fxp"});
            EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
            if (c.exitCode == 0) {
                // The reference takes the same setting but saves no preset, so this also shows
                // that saving one does not alter the audio.
                EXPECT_EQ(fileText(folder.file(c.stem + ".wav")), reference({"--set", "Bass=0.8"}));
                EXPECT_EQ(fileText(folder.file(c.stem + ".fxp")).substr(0, 4), "CcnK");
            } else {
                EXPECT_NE(result.err.find("File name too long"), std::string::npos) << result.err;
            }
            expectNoLeftovers();
        }
    }
}

TEST_F(FileSafetyTest, AnEmptyPresetNameIsRefusedByEveryCommand) {
    const std::vector<std::vector<std::string>> commands{
        {"info", "--plugin", plugin, "--save-preset", ""},
        {"render", input, "out.wav", "--plugin", plugin, "--save-preset", ""},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        const RunResult result = runTool(command, {folder.path(), {}});
        // An empty name counts as an output that cannot be written and not as a usage error, even
        // though it stands on the command line.
        EXPECT_EQ(result.exitCode, kOutputExit) << result.err;
        EXPECT_NE(result.err.find("output name '' is not a file name"), std::string::npos)
            << result.err;
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
    }
}

TEST_F(FileSafetyTest, AnInterruptWhileReadingStandardInputRemovesItsCopy) {
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    const pid_t tool = startTool({"render", "-", "out.wav", "--plugin", plugin}, folder.path(),
                                 privateTemporaries, feed[0]);
    // The tool has its own copy of the read end as standard input, so the test no longer needs
    // this one.
    close(feed[0]);
    ASSERT_GT(tool, 0);
    // Just the beginning of the file, and the write end stays open: the tool has to keep waiting
    // for more and is still copying when the signal comes.
    const std::string bytes = fileText(input).substr(0, 1000);
    EXPECT_EQ(write(feed[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The copy of standard input is made in TMPDIR and not beside the output, so this is the
    // folder to watch.
    const bool started = waitForLeftover(privateTemporaries);
    kill(tool, SIGTERM);
    int status = 0;
    waitpid(tool, &status, 0);
    // Closed only once the tool has ended. Closing it earlier could show the tool the end of its
    // input and let it go on past the copying that is tested here.
    close(feed[1]);
    ASSERT_TRUE(started) << "standard input was not being copied";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    expectNoLeftovers();
}

}  // namespace
}  // namespace varnix::test
