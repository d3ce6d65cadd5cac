// Writing onto a full disk: over a range of free space on a small tmpfs, every run either succeeds
// with the whole output or fails with an output error naming the cause, leaving the file that was
// there as it was and no temporary file behind. Mounting needs root; elsewhere the tests skip.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/small_disk.h"
#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

namespace fs = std::filesystem;

constexpr int kOutputExit = 6;
constexpr std::int64_t kStepBytes = 4096;  // tmpfs counts whole pages
const std::string kNoSpace = std::strerror(ENOSPC);

std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class FullDiskTest : public BuiltPluginTest {
protected:
    FullDiskTest() : BuiltPluginTest(0.5) {}

    void SetUp() override {
        BuiltPluginTest::SetUp();
        if (IsSkipped()) return;
        disk = folder.file("disk");
        mounted_ = std::make_unique<SmallDisk>(disk, "2m");
        if (!mounted_->mounted()) GTEST_SKIP() << mounted_->whyNot();
    }

    void TearDown() override { mounted_.reset(); }

    std::int64_t freeBytes() const {
        struct statvfs status {};
        statvfs(disk.c_str(), &status);
        return static_cast<std::int64_t>(status.f_bavail) *
               static_cast<std::int64_t>(status.f_frsize);
    }

    // Leaves `left` bytes free on the disk (as near as its pages allow) with a file of zeros.
    void fillLeaving(std::int64_t left) {
        fs::remove(filler());
        std::int64_t size = freeBytes() - left;
        std::ofstream file(filler(), std::ios::binary);
        const std::vector<char> zeros(1 << 16);
        while (size > 0 && file) {
            const auto chunk = static_cast<std::streamsize>(
                std::min<std::int64_t>(size, static_cast<std::int64_t>(zeros.size())));
            file.write(zeros.data(), chunk);
            size -= chunk;
        }
    }

    std::string filler() const { return disk + "/filler"; }

    // Everything on the disk but the filler and `kept`.
    std::vector<std::string> othersThan(const std::string& kept) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(disk)) {
            const std::string name = entry.path().filename().string();
            if (name != "filler" && name != kept) names.push_back(name);
        }
        return names;
    }

    // Runs `arguments` writing `target` (a name on the disk that holds `old` at the start of each
    // step) with from 0 to `size` + 16 KiB free, and checks each outcome: success with an output
    // `complete` accepts, or an output error naming the full disk that leaves `old` as it was.
    template <typename Complete>
    void overFreeSpace(const std::vector<std::string>& arguments, const std::string& target,
                       const std::string& old, std::int64_t size, Complete complete) {
        const std::string path = disk + "/" + target;
        for (const auto& entry : fs::directory_iterator(disk)) fs::remove_all(entry.path());
        const auto failures = [] {
            return testing::UnitTest::GetInstance()
                ->current_test_info()
                ->result()
                ->total_part_count();
        };
        const int failuresBefore = failures();
        int succeeded = 0, failed = 0;
        for (std::int64_t left = 0; left <= size + 4 * kStepBytes; left += kStepBytes) {
            SCOPED_TRACE(std::to_string(left / 1024) + " KiB free");
            fs::remove(filler());
            writeFileBytes(path, old);
            fillLeaving(left);
            const RunResult result = runTool(arguments);
            if (result.exitCode == 0) {
                ++succeeded;
                EXPECT_TRUE(complete(path)) << "exit 0 with an incomplete " << target;
            } else {
                ++failed;
                EXPECT_EQ(result.exitCode, kOutputExit) << result.err;
                EXPECT_NE(result.err.find(kNoSpace), std::string::npos) << result.err;
                EXPECT_TRUE(fileBytes(path) == old) << target << " changed by a failed run";
            }
            EXPECT_EQ(othersThan(target), std::vector<std::string>{});
            if (failures() > failuresBefore) return;  // one step tells the fault
        }
        // The range reaches from too little space to enough.
        EXPECT_GT(succeeded, 0);
        EXPECT_GT(failed, 0);
    }

    std::string disk;

private:
    std::unique_ptr<SmallDisk> mounted_;
};

TEST_F(FullDiskTest, AnAudioOutputIsWrittenWholeOrNotAtAll) {
    for (const char* type : {"wav", "aiff", "caf", "w64", "rf64", "flac", "ogg"}) {
        SCOPED_TRACE(type);
        const std::string name = std::string("out.") + type;
        const std::string reference = folder.file("reference." + std::string(type));
        ASSERT_EQ(
            runTool({"render", input, reference, "--plugin", plugin, "--format", type}).exitCode,
            0);
        const Audio expected = readAudio(reference);
        const std::string oldPath = folder.file("old." + std::string(type));
        generateSignal(oldPath, 0.3, 1);
        overFreeSpace(
            {"render", input, disk + "/" + name, "--plugin", plugin, "--format", type, "--quiet"},
            name, fileBytes(oldPath), static_cast<std::int64_t>(fs::file_size(reference)),
            [&expected](const std::string& path) {
                try {
                    const Audio written = readAudio(path);
                    return written.frames() == expected.frames() &&
                           written.samples == expected.samples;
                } catch (const std::exception&) {
                    return false;  // unreadable
                }
            });
    }
}

TEST_F(FullDiskTest, APlotIsDrawnWholeOrNotAtAll) {
    const struct {
        const char* name;
        std::string end;  // what a complete file of the type ends with
    } cases[] = {
        {"eq.png", std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12)},
        {"eq.svg", "</svg>\n\n"},
        {"eq.pdf", "%%EOF\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reference = folder.file(std::string("reference-") + c.name);
        const std::string oldPath = folder.file(std::string("old-") + c.name);
        ASSERT_EQ(runTool({"response", "--plugin", plugin, "--set", "Bass=0.8", "--plot", reference,
                           "--quiet"})
                      .exitCode,
                  0);
        ASSERT_EQ(runTool({"response", "--plugin", plugin, "--set", "High=0.1", "--plot", oldPath,
                           "--quiet"})
                      .exitCode,
                  0);
        const std::string expected = fileBytes(reference);
        ASSERT_GT(expected.size(), c.end.size());
        ASSERT_EQ(expected.substr(expected.size() - c.end.size()), c.end);
        overFreeSpace({"response", "--plugin", plugin, "--set", "Bass=0.8", "--plot",
                       disk + "/" + c.name, "--csv", folder.file("eq.csv"), "--quiet"},
                      c.name, fileBytes(oldPath), static_cast<std::int64_t>(expected.size()),
                      [&](const std::string& path) {
                          const std::string written = fileBytes(path);
                          return written.size() == expected.size() &&
                                 written.substr(written.size() - c.end.size()) == c.end;
                      });
    }
}

// An hour of two float channels at 192 kHz is 5.5 GB, more than a WAV or AIFF header counts. The
// choice is made before the audio: the small disk stops the run soon after, whatever was chosen.
TEST_F(FullDiskTest, AnOutputTooLongForItsHeaderIsWrittenAsRf64OrRefused) {
    const std::string shortInput = folder.file("short.wav");
    generateSignal(shortInput, 0.1, 2, 192000);
    const std::vector<std::string> generate{"generate", "--rate", "192000", "--seconds", "3600"};
    const std::vector<std::string> render{"render", shortInput, "--tail",
                                          "3600",   "--plugin", plugin};
    const struct {
        const std::vector<std::string>* command;
        const char* output;
        const char* format;
        const char* message;  // what stderr holds
    } cases[] = {
        {&generate, "big.wav", "wav:float", "big.wav is written as RF64"},
        {&render, "big.wav", "wav:float", "big.wav is written as RF64"},
        {&generate, "big.aiff", "aiff:float", "choose w64, rf64 or caf"},
        {&render, "big.aiff", "aiff:float", "choose w64, rf64 or caf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command->front() + " " + c.output);
        std::vector<std::string> arguments = *c.command;
        arguments.insert(arguments.end(), {disk + "/" + c.output, "--format", c.format});
        const RunResult result = runTool(arguments);
        EXPECT_EQ(result.exitCode, kOutputExit) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(othersThan(""), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace varnix::test
