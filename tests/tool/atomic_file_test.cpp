// Files that appear together: when the second cannot be committed, the first is undone. A commit
// fails this late only when something changes under the tool (here: the second file's folder is
// moved away mid-render), which a unit test can arrange and a run of the tool cannot.
#include "tool/files/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tool/common/tool_error.h"

namespace varnix {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class CommitTogetherTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "varnix-unit-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        fs::create_directory(folder / "second");
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<std::string> names(const fs::path& where) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(where))
            found.push_back(fs::relative(entry.path(), folder).string());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path folder;
};

TEST_F(CommitTogetherTest, AFailedSecondCommitUndoesTheFirst) {
    for (const bool firstExisted : {true, false}) {
        SCOPED_TRACE(firstExisted ? "first replaced an old file" : "first was new");
        const fs::path first = folder / "out.wav";
        if (firstExisted) std::ofstream(first) << "old audio";
        {
            AtomicFile audio(first.string());
            AtomicFile preset((folder / "second" / "saved.fxp").string());
            audio.writeAll("new audio", 9);
            preset.writeAll("new preset", 10);
            fs::rename(folder / "second", folder / "moved");
            EXPECT_THROW(commitTogether({&audio, &preset}), ToolError);
        }
        if (firstExisted)
            EXPECT_EQ(contents(first), "old audio");
        else
            EXPECT_FALSE(fs::exists(first));
        // Nothing else is left beside it: no temporary, no kept-aside copy of the old file. (The
        // preset's temporary went with its folder, out of the tool's reach.)
        const std::vector<std::string> expected = firstExisted
                                                      ? std::vector<std::string>{"moved", "out.wav"}
                                                      : std::vector<std::string>{"moved"};
        EXPECT_EQ(names(folder), expected);
        fs::remove_all(folder / "moved");
        fs::remove(first);
        fs::create_directory(folder / "second");
    }
}

TEST_F(CommitTogetherTest, BothAppearWhenBothCommit) {
    std::ofstream(folder / "out.wav") << "old audio";
    {
        AtomicFile audio((folder / "out.wav").string());
        AtomicFile preset((folder / "second" / "saved.fxp").string());
        audio.writeAll("new audio", 9);
        preset.writeAll("new preset", 10);
        commitTogether({&audio, &preset});
    }
    EXPECT_EQ(contents(folder / "out.wav"), "new audio");
    EXPECT_EQ(contents(folder / "second" / "saved.fxp"), "new preset");
    EXPECT_EQ(names(folder), (std::vector<std::string>{"out.wav", "second"}));
    EXPECT_EQ(names(folder / "second"), (std::vector<std::string>{"second/saved.fxp"}));
}

}  // namespace
}  // namespace varnix
