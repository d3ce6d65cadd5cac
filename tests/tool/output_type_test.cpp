// The type of what the tool writes follows the output's name, as in other audio tools: the
// extension names the type, --format overrides it (with a warning when the two disagree), a name
// without an extension keeps the input's type, and an extension that names no type is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <tuple>

#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

// The exit code expected when the command line itself is refused.
constexpr int kUsage = 2;
// Appears both as an expected result and as the fallback: a generated file whose name has no
// extension, or a WAV whose input encoding does not fit, comes out as this.
constexpr int kWav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;

// GoogleTest builds a new fixture object for each test, so every test has a scratch folder of its
// own and names such as out.wav can be used again without meeting another test's files.
class OutputTypeTest : public testing::Test {
protected:
    void SetUp() override {
        plugin = builtPluginPath();
        // A skip in SetUp keeps the test body from running, so the bodies can use `plugin` without
        // checking it for being empty.
        if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    }
    ScratchFolder folder;
    std::string plugin;
};

// The options in the table are appended to a plain render command. The cases run from names that
// decide alone, through names and options that agree, to two where they disagree and one warning
// is due.
TEST_F(OutputTypeTest, RenderTakesTheTypeFromTheExtensionUnlessFormatSaysOtherwise) {
    generateSignal(folder.file("in.wav"), 0.1, 2);  // WAV, 24-bit
    generateSignal(folder.file("in.flac"), 0.1, 2);
    // Makes a WAVEX input from the same audio. Rendered to out.wav it should stay WAVEX, since the
    // extension fits both kinds of WAV. Its 16 bits also differ from in.wav's 24, so the case
    // shows that the encoding follows the input.
    Audio wavex = readAudio(folder.file("in.wav"));
    wavex.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
    writeAudio(folder.file("ex.wav"), wavex);
    const struct {
        const char* input;
        const char* output;
        std::vector<std::string> options;
        int format;
        const char* warning;  // a text the one warning holds, or null for none
    } cases[] = {
        {"in.wav", "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "OUT.FLAC", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.aif", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.au", {}, SF_FORMAT_AU | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.caf", {}, SF_FORMAT_CAF | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.w64", {}, SF_FORMAT_W64 | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, nullptr},
        {"in.flac", "out.wav", {}, kWav24, nullptr},
        {"in.wav", "out.mp3", {}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, nullptr},
        {"in.wav", "OUT.MP3", {}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, nullptr},
        {"in.wav", "out.opus", {}, SF_FORMAT_OGG | SF_FORMAT_OPUS, nullptr},
        {"in.wav", "out.snd", {}, SF_FORMAT_AU | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.aifc", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, nullptr},
        {"in.flac", "out", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, nullptr},
        {"ex.wav", "out.wav", {}, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, nullptr},
        {"in.wav",
         "out.flac",
         {"--format", "flac:pcm16"},
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         nullptr},
        {"in.wav", "out.wav", {"--format", "WAV:Float"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, nullptr},
        {"in.wav", "out.data", {"--format", "au"}, SF_FORMAT_AU | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out", {"--format", "MP3"}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, nullptr},
        {"in.wav", "out", {"--format", "opus"}, SF_FORMAT_OGG | SF_FORMAT_OPUS, nullptr},
        {"in.wav", "out", {"--format", "ogg:opus"}, SF_FORMAT_OGG | SF_FORMAT_OPUS, nullptr},
        {"in.wav", "out.au", {"--format", "au:ulaw"}, SF_FORMAT_AU | SF_FORMAT_ULAW, nullptr},
        {"in.wav",
         "out.wav",
         {"--format", "flac"},
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
         "--format flac writes a FLAC file named "},
        {"in.flac",
         "out.ogg",
         {"--format", "aiff:pcm16"},
         SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
         "whose extension says OGG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output + " " +
                     testing::PrintToString(c.options));
        std::vector<std::string> arguments{"render", folder.file(c.input), folder.file(c.output),
                                           "--plugin", plugin};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Type and encoding are compared in one value, so a FLAC file with 16 bits fails where 24
        // are expected.
        EXPECT_EQ(readAudio(folder.file(c.output)).format, c.format);
        if (c.warning == nullptr) {
            // Without a warning the whole of standard error has to be empty, not merely free of
            // the word.
            EXPECT_EQ(result.err, "");
        } else {
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a test for a prefix.
            EXPECT_EQ(result.err.rfind("varnix: warning: ", 0), 0u) << result.err;
            EXPECT_NE(result.err.find(c.warning), std::string::npos) << result.err;
            // One newline in the whole text means that the warning is the only line, so a second
            // message of whatever kind fails the case.
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
}

// With no input to take a type or encoding from, the defaults show: 24-bit PCM for FLAC and AIFF,
// Vorbis for Ogg, and 24-bit WAV for a name without an extension.
TEST_F(OutputTypeTest, GenerateTakesTheTypeFromTheExtension) {
    const struct {
        const char* output;
        std::vector<std::string> options;
        int format;
    } cases[] = {
        {"x.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"x.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"x.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"x", {}, kWav24},
        {"x.mp3", {}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"x.flac", {"--format", "flac:pcm16"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments{"generate", folder.file(c.output), "--seconds", "0.1"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readAudio(folder.file(c.output)).format, c.format);
    }
}

// Both commands that write audio are tried. The name take.2 shows that whatever follows the dot
// counts as an extension: it is refused, not treated as a bare name that would keep the input's
// FLAC.
TEST_F(OutputTypeTest, AnExtensionThatNamesNoTypeIsRefused) {
    generateSignal(folder.file("in.flac"), 0.1, 2);
    const struct {
        std::vector<std::string> arguments;
        // The name alone, used for the trace and to check that the refused command left no file
        // behind.
        const char* output;
    } cases[] = {
        {{"render", folder.file("in.flac"), folder.file("out.audio"), "--plugin", plugin},
         "out.audio"},
        {{"render", folder.file("in.flac"), folder.file("take.2"), "--plugin", plugin}, "take.2"},
        {{"generate", folder.file("x.raw-take"), "--seconds", "0.1"}, "x.raw-take"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult result = runTool(c.arguments);
        EXPECT_EQ(result.exitCode, kUsage) << result.err;
        EXPECT_NE(result.err.find("names no sound file type"), std::string::npos) << result.err;
        // The message also has to name the option that lets such a file name be used.
        EXPECT_NE(result.err.find("--format"), std::string::npos) << result.err;
        EXPECT_FALSE(fileExists(folder.file(c.output)));
    }
}

// An input whose encoding the output's type cannot hold (MPEG audio in a WAV; GSM 6.10, mono only,
// in the stereo output of a stereo effect) is written in the type's natural encoding, with a note.
TEST_F(OutputTypeTest, AnEncodingTheTypeCannotHoldGivesWayToTheTypesOwn) {
    generateSignal(folder.file("song.mp3"), 0.2, 2);
    Audio gsm = sine(440.0, 0.25, 0.2, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_GSM610);
    writeAudio(folder.file("gsm.wav"), gsm);
    // Makes sure that the input really holds GSM 6.10; were it stored in another encoding, the
    // cases below would test nothing of the kind.
    ASSERT_EQ(readAudio(folder.file("gsm.wav")).format, SF_FORMAT_WAV | SF_FORMAT_GSM610);
    const struct {
        const char* input;
        const char* output;  // "-": standard output, kept as out.stdout
        // For gsm-copy this is 24-bit WAV: without an extension the output keeps the input's type,
        // but its mono-only encoding still has to give way, as the output has two channels.
        int format;
        const char* note;  // a text the one note holds, or null for none
    } cases[] = {
        {"song.mp3", "out.wav", kWav24, "WAV cannot hold the input's MPEG Layer III"},
        {"song.mp3", "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "AIFF cannot hold"},
        {"song.mp3", "-", kWav24, "standard output is written as Signed 24 bit PCM"},
        {"song.mp3", "copy.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, nullptr},
        {"song.mp3", "copy", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, nullptr},
        {"gsm.wav", "out.wav", kWav24, "cannot hold the input's GSM 6.10 with 2 channels"},
        {"gsm.wav", "gsm-copy", kWav24, "cannot hold the input's GSM 6.10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
        // For "-" the audio comes back in the captured standard output, so the case needs a file
        // name of its own for storing it.
        const bool toStandardOutput = std::string(c.output) == "-";
        const std::string output = folder.file(toStandardOutput ? "out.stdout" : c.output);
        const RunResult result = runTool(
            {"render", folder.file(c.input), toStandardOutput ? "-" : output, "--plugin", plugin});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Storing the captured bytes lets readAudio examine them like any other output.
        if (toStandardOutput) writeFileBytes(output, result.out);
        const Audio written = readAudio(output);
        EXPECT_EQ(written.format, c.format);
        // A header alone would satisfy the check on the format, so some audio has to be there too.
        EXPECT_GT(written.frames(), 0u);
        const auto note = result.err.find("varnix: note: ");
        if (c.note == nullptr) {
            // Only a note is ruled out here. Standard error need not be empty, since a render may
            // also print a line on the channels.
            EXPECT_EQ(note, std::string::npos) << result.err;
        } else {
            ASSERT_NE(note, std::string::npos) << result.err;
            // The search starts one past the first match, so it finds a second note if there is
            // one.
            EXPECT_EQ(result.err.find("varnix: note: ", note + 1), std::string::npos);
            // Cuts out the note's own line, from its prefix up to the newline, so that the
            // expected text has to stand in the note and not in some other message.
            const std::string line = result.err.substr(note, result.err.find('\n', note) - note);
            EXPECT_NE(line.find(c.note), std::string::npos) << result.err;
        }
        // --quiet leaves the note out, and the line on the channels.
        const RunResult quiet =
            runTool({"render", folder.file(c.input), toStandardOutput ? "-" : output, "--plugin",
                     plugin, "--quiet"});
        EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
        // Runs for the cases without a note as well, so the line on the channels is checked to be
        // gone too.
        EXPECT_EQ(quiet.err, "");
    }
}

// Every type libsndfile writes through a descriptor (and reads back), as its own list of types
// says, is reached by a name --format lists, and by the extension libsndfile gives it where no
// other type shares it.
TEST_F(OutputTypeTest, EveryTypeLibsndfileWritesHasAnExtensionAndAFormatName) {
    // The channels and rates tried: some types hold mono only, some low rates only.
    const std::pair<int, int> shapes[] = {{1, 8000}, {2, 48000}};
    // Tells whether libsndfile can write this format in this shape and open the result again. The
    // same probe file serves for every attempt, and O_TRUNC empties it so that nothing of an
    // earlier format is left to be read.
    const auto writes = [this](int format, int channels, int rate) {
        SF_INFO info{};
        info.format = format;
        info.channels = channels;
        info.samplerate = rate;
        // Through a descriptor, as the tool writes.
        const std::string path = folder.file("probe");
        // The last argument, 1, hands the descriptor over to libsndfile, so sf_close closes it as
        // well.
        SNDFILE* file =
            sf_open_fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644), SFM_WRITE, &info, 1);
        if (file == nullptr) return false;
        // Room for 100 frames, one value per channel: 100 doubles for mono, 200 for stereo. The
        // write below then counts 100 frames for either.
        const std::vector<double> silence(static_cast<std::size_t>(channels) * 100, 0.0);
        sf_writef_double(file, silence.data(), 100);
        sf_close(file);
        SF_INFO back{};
        back.format = info.format;  // header-less audio is read with the format it was written in
        back.channels = channels;
        back.samplerate = rate;
        // Opening the file again leaves out the types that libsndfile can write but not read,
        // since the checks further down depend on reading.
        file = sf_open(path.c_str(), SFM_READ, &back);
        if (file == nullptr) return false;
        sf_close(file);
        return true;
    };
    int majorCount = 0;
    int subtypeCount = 0;
    // These queries concern the library and not a file, so the handle is null. The counts set the
    // limits for the indexes used below.
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majorCount, sizeof majorCount);
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypeCount, sizeof subtypeCount);
    // A type that passed `writes`, with the extension libsndfile gives it and the shape it passed
    // in. The tool is later tried in that same shape.
    struct Written {
        int type;
        std::string extension;
        int channels, rate;
    };
    std::vector<Written> written;
    for (int m = 0; m < majorCount; ++m) {
        SF_FORMAT_INFO major{};
        // The field works both ways: it holds an index going in, and the library replaces it with
        // the format that has this index.
        major.format = m;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
        // Declared outside the loop over the shapes, so the first combination that works ends the
        // search for this type. A type gets at most one entry: mono at 8000 Hz if some encoding
        // works there, otherwise stereo at 48000 Hz if one works there.
        bool found = false;
        for (const auto& [channels, rate] : shapes) {
            for (int t = 0; t < subtypeCount && !found; ++t) {
                SF_FORMAT_INFO subtype{};
                subtype.format = t;
                sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &subtype, sizeof subtype);
                if (writes(major.format | subtype.format, channels, rate)) {
                    written.push_back({major.format, major.extension, channels, rate});
                    found = true;
                }
            }
        }
    }
    // Guards the loop at the end of the test: with an empty or very short list it would pass while
    // checking next to nothing.
    ASSERT_GE(written.size(), 20u) << "libsndfile lists the types it writes";

    // The names --format takes, as the tool lists them.
    const RunResult listing = runTool({"render", "--help"});
    // The names are read from the help text, so its form matters: they stand between "types:" and
    // the next semicolon, separated by blanks. The 6 below is the length of "types:"; for "types:
    // wav flac;" the part cut out is " wav flac".
    const auto types = listing.out.find("types:");
    ASSERT_NE(types, std::string::npos) << listing.out;
    const auto end = listing.out.find(';', types);
    std::istringstream names(listing.out.substr(types + 6, end - types - 6));
    std::vector<std::string> formatNames;
    for (std::string name; names >> name;) formatNames.push_back(name);
    ASSERT_FALSE(formatNames.empty()) << listing.out;

    // Gives the type without its encoding, or 0 for a file that does not open. No libsndfile type
    // has the value 0, so the two cannot be confused.
    const auto typeOf = [](const std::string& path) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr) return 0;
        sf_close(file);
        return info.format & SF_FORMAT_TYPEMASK;
    };
    // Header-less audio: only its size tells it (0.1 s of 24-bit PCM).
    const auto isRawPcm24 = [](const std::string& path, int channels, int rate) {
        // A tenth of a second is rate / 10 frames of 3 bytes per channel: 800 * 3 = 2400 bytes for
        // mono at 8000 Hz, and 4800 * 3 * 2 = 28800 for stereo at 48000 Hz.
        struct stat status {};
        return stat(path.c_str(), &status) == 0 && status.st_size == rate / 10 * 3 * channels;
    };
    // Returns the result unchecked, because the callers differ: a refusal is acceptable while the
    // names are tried out, but a failure in the check by extension.
    const auto generate = [&](const std::string& path, std::vector<std::string> options,
                              int channels, int rate) {
        std::vector<std::string> arguments{"generate",   path,
                                           "--seconds",  "0.1",
                                           "--channels", std::to_string(channels),
                                           "--rate",     std::to_string(rate)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runTool(arguments);
    };
    // What each --format name writes, in each shape: the type read back, raw for header-less.
    std::set<std::tuple<int, int, int>> named;  // type, channels, rate
    for (const auto& [channels, rate] : shapes)
        for (const auto& name : formatNames) {
            // The file name has no extension, so --format alone decides the type.
            const std::string path = folder.file("named-" + name);
            // A name whose type cannot hold this shape is passed over. That hides no gap, because
            // a type libsndfile wrote in this shape is looked up in `named` below.
            if (generate(path, {"--format", name}, channels, rate).exitCode != 0) continue;
            const int type = typeOf(path);
            // An output that neither opens nor has the size of raw audio is entered as 0, which
            // matches none of the types in `written`.
            named.insert({type != 0                          ? type
                          : isRawPcm24(path, channels, rate) ? SF_FORMAT_RAW
                                                             : 0,
                          channels, rate});
        }
    // Each type is looked for in the exact shape that libsndfile managed. A name that writes the
    // type only in the other shape does not count.
    for (const auto& type : written) {
        SCOPED_TRACE(type.extension + " " + std::to_string(type.channels) + " channels at " +
                     std::to_string(type.rate) + " Hz");
        EXPECT_EQ(named.count({type.type, type.channels, type.rate}), 1u)
            << "no --format name writes it";
        // If another type has the same extension, the extension cannot tell which is meant, so
        // only the check by name above applies to this type.
        if (std::count_if(written.begin(), written.end(), [&](const Written& other) {
                return other.extension == type.extension && other.type != type.type;
            }) != 0)
            continue;
        const std::string path = folder.file("x." + type.extension);
        const RunResult byExtension = generate(path, {}, type.channels, type.rate);
        EXPECT_EQ(byExtension.exitCode, 0) << byExtension.err;
        // Header-less audio is judged by its size, as its file carries nothing that states a type.
        EXPECT_TRUE(type.type == SF_FORMAT_RAW ? isRawPcm24(path, type.channels, type.rate)
                                               : typeOf(path) == type.type);
    }
}

// The pictures are told apart by their first bytes, so a PNG stored under an .svg name fails. The
// name without an extension is expected to give a PNG.
TEST_F(OutputTypeTest, ThePlotIsDrawnInTheTypeItsNameSays) {
    const struct {
        const char* name;
        std::string start;  // how a file of that type begins
    } cases[] = {
        {"eq.png", "\x89PNG\r\n\x1a\n"},
        {"eq.svg", "<?xml"},
        {"EQ.SVG", "<?xml"},
        {"eq.pdf", "%PDF-"},
        {"eq", "\x89PNG\r\n\x1a\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = runTool(
            {"response", "--plugin", plugin, "--set", "Bass=0.8", "--plot", folder.file(c.name)});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string picture = fileText(folder.file(c.name));
        // The message shows only the first 16 bytes, which is enough to recognise the type without
        // printing a whole binary picture.
        EXPECT_EQ(picture.rfind(c.start, 0), 0u) << picture.substr(0, 16);
        // The XML declaration can open many kinds of document, so the svg element is looked for as
        // well.
        if (c.start == "<?xml") {
            EXPECT_NE(picture.find("<svg"), std::string::npos);
        }
    }

    // The CSV name is acceptable and only the plot's is not. Asking for both shows that the plot's
    // name is checked before the table is written, so a refused command leaves neither file.
    const RunResult unknown = runTool({"response", "--plugin", plugin, "--set", "Bass=0.8", "--csv",
                                       folder.file("r.csv"), "--plot", folder.file("eq.jpg")});
    EXPECT_EQ(unknown.exitCode, kUsage);
    EXPECT_NE(unknown.err.find(".png, .svg, .pdf"), std::string::npos) << unknown.err;
    EXPECT_FALSE(fileExists(folder.file("eq.jpg")));
    EXPECT_FALSE(fileExists(folder.file("r.csv"))) << "refused before anything is measured";
}

}  // namespace
}  // namespace varnix::test
