// The input's text tags and broadcast metadata reach the output wherever the output's type can
// hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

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
    // A kind that `tags` lacks is skipped, because `at` would throw for it. The result is a map,
    // so neither the order of `kinds` nor a repeated kind changes it.
    std::map<int, std::string> kept;
    for (int kind : kinds)
        if (tags.count(kind) != 0) kept[kind] = tags.at(kind);
    return kept;
}

// The map is taken by value, so erasing leaves the caller's copy alone, and erasing a tag that is
// absent does nothing. Tags read from a file pass through here before they are compared, since the
// expected maps hold no software entry.
std::map<int, std::string> withoutSoftware(std::map<int, std::string> tags) {
    tags.erase(SF_STR_SOFTWARE);
    return tags;
}

// What each type keeps, as libsndfile writes it: WAV has no licence field, AIFF's text chunks hold
// name, author, annotation and copyright, AU has no tags at all.
const std::vector<int> kWavKinds = {SF_STR_TITLE,       SF_STR_ARTIST,   SF_STR_ALBUM,
                                    SF_STR_COMMENT,     SF_STR_DATE,     SF_STR_GENRE,
                                    SF_STR_TRACKNUMBER, SF_STR_COPYRIGHT};
// Four of the nine kinds in kAllTags are left, so the AIFF case also expects album, date, genre,
// track number and licence to be gone.
const std::vector<int> kAiffKinds = {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_COPYRIGHT};

// The same nine tags go into a FLAC and a WAV input, and each case renders one of them and
// compares the output's whole tag map. Whole maps are compared so that a tag too many fails as
// surely as a lost one.
TEST(Metadata, TextTagsAreCopiedWhereTheOutputCanHoldThem) {
    const std::string plugin = builtPluginPath();
    if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    ScratchFolder folder;
    Audio tagged = sine(440.0, 0.25, 0.1, 48000, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    tagged.tags = kAllTags;
    writeAudio(folder.file("in.flac"), tagged);
    // Only the format changes: `tagged` still carries the licence when it is written as WAV, and
    // the read-back below shows it dropped.
    tagged.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    writeAudio(folder.file("in.wav"), tagged);  // libsndfile keeps what WAV holds
    const std::map<int, std::string> wavTags = only(kAllTags, kWavKinds);
    // Checks the input before the tool runs. If kWavKinds did not match what libsndfile keeps in a
    // WAV, the cases below would blame the tool for it.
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
        // A failed ASSERT ends the whole test, not just this case; without a successful render
        // there may be no output to read.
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
    // The extra parentheses around the empty map keep the comma in its template arguments from
    // splitting the macro's arguments.
    EXPECT_EQ(withoutSoftware(readAudio(folder.file("out.flac")).tags),
              (std::map<int, std::string>{}));
}

using Broadcast = SF_BROADCAST_INFO_VAR(1024);

// A Broadcast WAV's bext chunk as a recorder fills it.
Broadcast recordersBroadcast() {
    // The braces zero the whole struct, so fields not set below, such as the high half of the time
    // reference, are 0 and the strings copied in are followed by zeros.
    Broadcast info{};
    std::strcpy(info.description, "Interview, room 4, second take");
    std::strcpy(info.originator, "Field Recorder FR-2");
    std::strcpy(info.originator_reference, "FR2-0042-7731");
    // The date and time fields are exactly 10 and 8 bytes, with no room for a terminator. With
    // strcpy the closing null would land in the field that follows.
    std::memcpy(info.origination_date, "2026-03-14", 10);
    std::memcpy(info.origination_time, "09:41:07", 8);
    info.time_reference_low = 172800000;  // an hour at 48 kHz
    info.version = 1;
    const char history[] = "A=PCM,F=48000,W=24,M=stereo,T=FR-2\r\n";
    std::strcpy(info.coding_history, history);
    // The size counts the text without its terminating null: the array is 37 bytes, so 36 is
    // stored.
    info.coding_history_size = sizeof history - 1;
    return info;
}

// Gives nothing both for a file without the chunk and for one that does not open. The second also
// records a failure, so a missing output cannot pass for one without metadata. ADD_FAILURE is used
// because the ASSERT macros return void and cannot stand in a function with a result.
std::optional<Broadcast> broadcastOf(const std::string& path) {
    SF_INFO format{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &format);
    if (file == nullptr) ADD_FAILURE() << path << " does not open";
    if (file == nullptr) return {};
    Broadcast info{};
    const bool found = sf_command(file, SFC_GET_BROADCAST_INFO, &info, sizeof info) == SF_TRUE;
    sf_close(file);
    if (!found) return {};
    return info;
}

// The input is made in two steps: a plain WAV, then a second WAV with the same audio and a
// broadcast chunk set through libsndfile. The plain one serves again at the end as the input
// without the chunk.
TEST(Metadata, BroadcastMetadataIsCopiedWhereTheOutputCanHoldIt) {
    const std::string plugin = builtPluginPath();
    if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    ScratchFolder folder;
    writeAudio(folder.file("plain.wav"),
               sine(440.0, 0.25, 0.1, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    const Audio plain = readAudio(folder.file("plain.wav"));
    {
        SF_INFO format{};
        format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        format.channels = plain.channels;
        format.samplerate = plain.sampleRate;
        SNDFILE* file = sf_open(folder.file("bwf.wav").c_str(), SFM_WRITE, &format);
        ASSERT_NE(file, nullptr);
        Broadcast info = recordersBroadcast();
        // The chunk has to be set before the first audio is written; libsndfile refuses to add it
        // to a file that already has data.
        ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &info, sizeof info), SF_TRUE);
        // The count is in frames, not samples: a stereo frame takes two of the interleaved
        // doubles. The sf_close that follows completes the file, so it must come before
        // broadcastOf reads it.
        sf_writef_double(file, plain.samples.data(), static_cast<sf_count_t>(plain.frames()));
        sf_close(file);
    }
    // libsndfile adds a line of its own to the coding history it writes, as each step of a
    // Broadcast WAV's processing does.
    const std::optional<Broadcast> input = broadcastOf(folder.file("bwf.wav"));
    ASSERT_TRUE(input.has_value());

    const struct {
        const char* output;
        std::vector<std::string> options;
        bool holds;
    } cases[] = {
        {"out.wav", {}, true},   {"out.rf64", {}, true},  {"ex.wav", {"--format", "wavex"}, true},
        {"out.flac", {}, false}, {"out.aiff", {}, false},
    };
    const Broadcast expected = recordersBroadcast();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments{
            "render",  folder.file("bwf.wav"), folder.file(c.output), "--plugin", plugin, "--set",
            "Bass=0.6"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "") << "metadata a type cannot hold is left out without a word";
        const std::optional<Broadcast> copied = broadcastOf(folder.file(c.output));
        ASSERT_EQ(copied.has_value(), c.holds);
        // Past the ASSERT above, an empty result means a type that is not expected to hold the
        // chunk, so there are no fields to compare.
        if (!copied) continue;
        EXPECT_STREQ(copied->description, expected.description);
        EXPECT_STREQ(copied->originator, expected.originator);
        EXPECT_STREQ(copied->originator_reference, expected.originator_reference);
        // The field has no terminator, so its length is given; EXPECT_STREQ would read on into the
        // time.
        EXPECT_EQ(std::string(copied->origination_date, 10), "2026-03-14");
        EXPECT_EQ(std::string(copied->origination_time, 8), "09:41:07");
        EXPECT_EQ(copied->time_reference_low, expected.time_reference_low);
        // The history is compared with the one read from the input file, not with `expected`,
        // because libsndfile had already added its line when bwf.wav was written. The recorder's
        // line and that one make two, and the output should hold three.
        const std::string before(input->coding_history, input->coding_history_size);
        const std::string after(copied->coding_history, copied->coding_history_size);
        EXPECT_EQ(after.substr(0, before.size()), before) << "the history, and one step more";
        EXPECT_EQ(std::count(after.begin() + static_cast<std::ptrdiff_t>(before.size()),
                             after.end(), '\n'),
                  1)
            << after;
    }
    // An input without it gives an output without it.
    const RunResult result = runTool(
        {"render", folder.file("plain.wav"), folder.file("plain-out.wav"), "--plugin", plugin});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(broadcastOf(folder.file("plain-out.wav")).has_value());
}

}  // namespace
}  // namespace varnix::test
