// The input's text tags reach the output wherever the output's type can hold them.
#include <gtest/gtest.h>

#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

// The tags describing a recording, as a tagger would write them; the software tag is not among
// them, since it names what wrote the file.
const std::map<int, std::string> kAllTags = {
    {SF_STR_TITLE, "Night Walk (take 2)"},
    {SF_STR_ARTIST, "Ünïcødé Ensemble"},
    {SF_STR_ALBUM, "Field Notes"},
    {SF_STR_COMMENT, "room mics, no processing"},
    {SF_STR_DATE, "2026-03-14"},
    {SF_STR_GENRE, "Ambient"},
    {SF_STR_TRACKNUMBER, "7"},
    {SF_STR_COPYRIGHT, "CC BY 4.0"},
    {SF_STR_LICENSE, "https://creativecommons.org/licenses/by/4.0/"},
};

// Of `tags`, the kinds listed.
std::map<int, std::string> only(const std::map<int, std::string>& tags, std::vector<int> kinds) {
    std::map<int, std::string> kept;
    for (int kind : kinds)
        if (tags.count(kind) != 0) kept[kind] = tags.at(kind);
    return kept;
}

std::map<int, std::string> withoutSoftware(std::map<int, std::string> tags) {
    tags.erase(SF_STR_SOFTWARE);
    return tags;
}

// What each type keeps, as libsndfile writes it: WAV has no licence field, AIFF's text chunks hold
// name, author, annotation and copyright, AU has no tags at all.
const std::vector<int> kWavKinds = {SF_STR_TITLE,       SF_STR_ARTIST,   SF_STR_ALBUM,
                                    SF_STR_COMMENT,     SF_STR_DATE,     SF_STR_GENRE,
                                    SF_STR_TRACKNUMBER, SF_STR_COPYRIGHT};
const std::vector<int> kAiffKinds = {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_COPYRIGHT};

TEST(Metadata, TextTagsAreCopiedWhereTheOutputCanHoldThem) {
    const std::string plugin = builtPluginPath();
    if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    ScratchFolder folder;
    Audio tagged = sine(440.0, 0.25, 0.1, 48000, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    tagged.tags = kAllTags;
    writeAudio(folder.file("in.flac"), tagged);
    tagged.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeAudio(folder.file("in.wav"), tagged);  // libsndfile keeps what WAV holds
    const std::map<int, std::string> wavTags = only(kAllTags, kWavKinds);
    ASSERT_EQ(withoutSoftware(readAudio(folder.file("in.wav")).tags), wavTags);

    const struct {
        const char* input;
        const char* output;
        std::map<int, std::string> expected;
    } cases[] = {
        {"in.flac", "out.flac", kAllTags},
        {"in.flac", "out.ogg", kAllTags},
        {"in.flac", "out.caf", kAllTags},
        {"in.flac", "out.wav", wavTags},
        {"in.wav", "out.flac", wavTags},
        {"in.wav", "out.wav", wavTags},
        {"in.flac", "out.aiff", only(kAllTags, kAiffKinds)},
        {"in.flac", "out.au", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
        const RunResult result = runTool({"render", folder.file(c.input), folder.file(c.output),
                                          "--plugin", plugin, "--set", "Bass=0.6"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "") << "tags a type cannot hold are left out without a word";
        EXPECT_EQ(withoutSoftware(readAudio(folder.file(c.output)).tags), c.expected);
    }
}

TEST(Metadata, AnUntaggedInputGivesAnUntaggedOutput) {
    const std::string plugin = builtPluginPath();
    if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    ScratchFolder folder;
    generateSignal(folder.file("in.flac"), 0.1, 2);
    const RunResult result =
        runTool({"render", folder.file("in.flac"), folder.file("out.flac"), "--plugin", plugin});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(withoutSoftware(readAudio(folder.file("out.flac")).tags),
              (std::map<int, std::string>{}));
}

}  // namespace
}  // namespace varnix::test
