/*
 * Drives a real Ardour from the tests, with each step of its Lua script run as a separate process
 * in a private home folder. Steps report back through "harness: ..." lines on standard output,
 * which are parsed here into inserts, parameter values and file names. A session must first go
 * through create, which scans the plug-in if needed, has Ardour build the session, and then puts
 * the real input into its source files; render, exportSessionRange, pluginState and reload work on
 * what create left on disk and on the frame count it stored. The free functions at the end make
 * the input signal and take WAV files apart for comparison.
 */
#include "tests/ardour/ardour_session.h"

#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/support/test_audio.h"

namespace varnix::test {
namespace {

namespace fs = std::filesystem;

const std::string kLua = "/usr/bin/ardour7-lua";
const std::string kVst2Scanner = "/usr/lib/ardour7/ardour-vst-scanner";
const std::string kVst3Scanner = "/usr/lib/ardour7/ardour-vst3-scanner";
const std::string kArdourLibraries = "/usr/lib/ardour7";
const std::string kTimeout = "/usr/bin/timeout";
// A step that has not finished in this time is taken as hung.
const std::string kStepSeconds = "90";
// The id of varnix-harness.preset in VARNIX_ARDOUR_EXPORT_FORMATS.
const std::string kExportPreset = "6a1b6c52-7a53-4f0e-9d3c-0a7e0f1d2c02";
// Ardour 7.3's export crashes in about half the runs, at random: a double free on the engine
// thread while the export finishes (ExportGraphBuilder::reset destroying its copy of the format),
// or later, when the session is destroyed. It happens with Ardour's own formats too, and with
// ardour7-export; under valgrind it never does. An export step that dies by a signal before it
// said it was done is run again from the unchanged session; a step that fails otherwise is not.
constexpr int kExportAttempts = 12;

// Points Ardour's configuration, cache and data into the scratch home, so that a step does not
// depend on the settings or plug-in cache of the user running the tests. The scanner and the Lua
// steps must get the same environment, or a step would not see what the scanner cached.
std::map<std::string, std::string> privateEnvironment(const std::string& home,
                                                      const std::optional<PluginFile>& plugin) {
    std::map<std::string, std::string> environment{{"HOME", home},
                                                   {"XDG_CONFIG_HOME", home + "/.config"},
                                                   {"XDG_CACHE_HOME", home + "/.cache"},
                                                   {"XDG_DATA_HOME", home + "/.local/share"},
                                                   {"LD_LIBRARY_PATH", kArdourLibraries}};
    // A session lists only the cached plug-ins that lie on its search path, which these variables
    // extend: the built plug-ins are found where the build put them.
    if (plugin) {
        // The search path names folders, not files, hence the parent of the plug-in's own path.
        const std::string where = fs::path(plugin->path).parent_path().string();
        environment[plugin->format == PluginFormat::kVst2 ? "LXVST_PATH" : "VST3_PATH"] = where;
    }
    return environment;
}

std::string describe(const RunResult& result) {
    return "exit " + std::to_string(result.exitCode) + "\n--- stdout\n" + result.out +
           "\n--- stderr\n" + result.err;
}

// The "harness: ..." lines of a step's output, without the prefix.
std::vector<std::string> harnessLines(const std::string& out) {
    // Ardour prints its own messages to the same stream, so lines without the prefix are dropped.
    // The 9 is the length of "harness: " with its space.
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);)
        if (line.rfind("harness: ", 0) == 0) lines.push_back(line.substr(9));
    return lines;
}

// Builds one report per "insert" line and adds the "parameter" lines that follow to the latest
// one. After "insert 1 instances 2 name X", the line "parameter 1 3 0.5" sets parameter 3 of that
// insert to 0.5. Lines of other kinds are passed over.
std::vector<InsertReport> insertReports(const std::vector<std::string>& lines) {
    std::vector<InsertReport> inserts;
    const std::regex insert("insert ([0-9]+) instances ([0-9]+) name (.*)");
    const std::regex parameter("parameter ([0-9]+) ([0-9]+) (\\S+)");
    for (const auto& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, insert)) {
            inserts.push_back({match[3], std::stoi(match[2]), {}});
        } else if (std::regex_match(line, match, parameter)) {
            // The parameter's insert number must equal the count of inserts read so far, so
            // numbering starts at 1 and each insert's parameters must come before the next insert.
            // With one insert read, "parameter 2 0 0.5" throws instead of being filed under the
            // wrong insert.
            const auto n = static_cast<std::size_t>(std::stoi(match[1]));
            if (n != inserts.size())
                throw std::runtime_error("parameter before its insert: " + line);
            inserts.back().parameters[std::stoi(match[2])] = std::stod(match[3]);
        }
    }
    return inserts;
}

// The space after the key is part of the match, so a longer word that begins with the key is not
// taken for it. For the key "range", the line "range 0 96000" yields "0 96000".
std::vector<std::string> valuesOf(const std::vector<std::string>& lines, const std::string& key) {
    std::vector<std::string> values;
    for (const auto& line : lines)
        if (line.rfind(key + " ", 0) == 0) values.push_back(line.substr(key.size() + 1));
    return values;
}

// Seventeen significant digits are enough for a double to survive the trip through text unchanged;
// 0.1 is written as 0.10000000000000001.
std::string formatValue(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// regex_replace returns the text unchanged when nothing matches, so the search comes first to turn
// a missing pattern into an error that names it. The replacement may refer to groups of the
// pattern, as in "$1".
std::string replaceAll(std::string text, const std::regex& pattern, const std::string& with,
                       const std::string& what) {
    if (!std::regex_search(text, pattern)) throw std::runtime_error("no " + what);
    return std::regex_replace(text, pattern, with);
}

// A mono source file as Ardour writes it: WAV, 32-bit float (FormatFloat, WAVE in the session's
// configuration), no PEAK chunk.
void writeSource(const std::string& path, const std::vector<float>& samples) {
    // The file Ardour made is opened for reading first, and its format, channels, rate and length
    // are checked before anything is overwritten. A mismatch therefore throws with Ardour's file
    // still intact.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("Ardour wrote no source file " + path);
    sf_close(file);
    if (info.format != (SF_FORMAT_WAV | SF_FORMAT_FLOAT) || info.channels != 1 ||
        info.samplerate != ArdourSession::kSampleRate ||
        info.frames != static_cast<sf_count_t>(samples.size()))
        throw std::runtime_error("Ardour's source " + path + " is not a mono 32-bit float WAV " +
                                 "of the input's length and rate: format " +
                                 std::to_string(info.format) + ", " + std::to_string(info.frames) +
                                 " frames");
    // Opening for writing empties the file; info, filled by the read above, gives the new one the
    // same format, channel count and rate.
    file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    // libsndfile adds a PEAK chunk to float files by default, and this has to be turned off before
    // the first samples are written.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const sf_count_t written =
        sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    if (written != static_cast<sf_count_t>(samples.size()))
        throw std::runtime_error("short write to " + path);
}

// The length is compared exactly, so a render that came out shorter or longer than the input fails
// here and not later in a sample comparison.
std::vector<float> readMono(const std::string& path, std::size_t frames) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    if (info.format != (SF_FORMAT_WAV | SF_FORMAT_FLOAT) || info.channels != 1 ||
        samples.size() != frames)
        throw std::runtime_error(path + " is not a mono float WAV of " + std::to_string(frames) +
                                 " frames");
    return samples;
}

}  // namespace

// An empty result means all four programs were found. Otherwise it is a list such as "a, b", which
// the test fixture puts into its skip message.
std::string missingArdourPrograms() {
    std::string missing;
    for (const auto& program : {kLua, kVst2Scanner, kVst3Scanner, kTimeout})
        if (!fileExists(program)) missing += (missing.empty() ? "" : ", ") + program;
    return missing;
}

// Here session_ is just a path inside the scratch home; the session itself comes with create.
ArdourSession::ArdourSession(std::optional<PluginFile> plugin) : plugin_(std::move(plugin)) {
    session_ = home_.file("session");
    // The export format and preset, where Ardour looks for the user's own.
    const fs::path exportFolder = fs::path(home_.file(".config")) / "ardour7" / "export";
    // This must be the same .config folder that privateEnvironment passes as XDG_CONFIG_HOME, and
    // it must be filled before an export step asks for kExportPreset.
    fs::create_directories(exportFolder);
    for (const auto& entry : fs::directory_iterator(VARNIX_ARDOUR_EXPORT_FORMATS))
        fs::copy_file(entry.path(), exportFolder / entry.path().filename());
}

// Runs one step of the script and returns its harness lines, the closing "done" included. The
// first argument is the step's name and is used in the messages, so the list must not be empty.
std::vector<std::string> ArdourSession::runStep(const std::vector<std::string>& arguments,
                                                int attempts) {
    std::vector<std::string> command{kTimeout, kStepSeconds, kLua, VARNIX_ARDOUR_SCRIPT};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string failures;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const RunResult result =
            runProgram(command, {home_.path(), privateEnvironment(home_.path(), plugin_)});
        const auto lines = harnessLines(result.out);
        // Exit code 0 alone is not enough: the script must also have said "done" as its last
        // harness line, so one that stopped early without an error code still counts as failed.
        if (result.exitCode == 0 && !lines.empty() && lines.back() == "done") return lines;
        // timeout gives 128 + N for a step killed by signal N; 124 is its own time-out.
        const bool crashed = result.exitCode > 128 || result.exitCode == -1;
        // The output of each failed attempt is collected, so the final exception shows them all
        // and not just the last.
        failures += "attempt " + std::to_string(attempt) + ": " + describe(result) + "\n";
        if (!crashed) break;
        std::cerr << "Ardour died in step '" << arguments.front() << "' (exit " << result.exitCode
                  << "), attempt " << attempt << " of " << attempts << "\n";
    }
    throw std::runtime_error("Ardour step '" + arguments.front() + "' failed:\n" + failures);
}

// Has Ardour's own scanner examine the plug-in, then reads the unique ID out of the cache it
// wrote. The ID is decimal for VST 2 and upper-case hexadecimal for VST 3. It is also stored in
// uniqueId_, which is how create knows that the scan is done.
std::string ArdourSession::scan() {
    if (!plugin_) throw std::runtime_error("no plug-in to scan");
    const bool vst2 = plugin_->format == PluginFormat::kVst2;
    const RunResult result = runProgram({vst2 ? kVst2Scanner : kVst3Scanner, "-f", plugin_->path},
                                        {home_.path(), privateEnvironment(home_.path(), plugin_)});
    if (result.exitCode != 0)
        throw std::runtime_error("Ardour's scanner failed on " + plugin_->path + ": " +
                                 describe(result));
    // The cache (~/.cache/ardour7/vst/*.v2i or *.v3i) names the plug-in by its unique ID.
    const std::regex id(vst2 ? "<VST2Info id=\"([0-9]+)\"" : "<VST3Info uid=\"([0-9A-F]+)\"");
    // The first ID found is taken; this relies on the private cache holding no other plug-in than
    // this one.
    for (const auto& entry : fs::recursive_directory_iterator(home_.file(".cache"))) {
        if (!entry.is_regular_file()) continue;
        // The match holds iterators into the text, so the text needs a variable that outlives it.
        const std::string text = fileText(entry.path().string());
        std::smatch match;
        if (std::regex_search(text, match, id)) return uniqueId_ = match[1];
    }
    throw std::runtime_error("Ardour's scanner cached nothing for " + plugin_->path + ": " +
                             describe(result));
}

std::string ArdourSession::sessionFile() const { return session_ + "/harness.ardour"; }

// Builds the session on disk and returns the inserts the step reported. It sets frames_, which
// render and exportSessionRange rely on, so it has to come before them. Without a plug-in, the
// step gets no plug-in arguments and the values are ignored.
std::vector<InsertReport> ArdourSession::create(const StereoSignal& input,
                                                const ParameterValues& values) {
    if (input.left.size() != input.right.size() || input.left.empty())
        throw std::runtime_error("the input's channels must have one length");
    frames_ = input.left.size();
    std::vector<std::string> arguments{"create", session_, std::to_string(frames_)};
    if (plugin_) {
        if (uniqueId_.empty()) scan();
        arguments.push_back(plugin_->format == PluginFormat::kVst2 ? "LXVST" : "VST3");
        arguments.push_back(uniqueId_);
        // Each value travels as index=value, so parameter 3 at 0.5 becomes "3=0.5".
        for (const auto& [index, value] : values)
            arguments.push_back(std::to_string(index) + "=" + formatValue(value));
    }
    const auto lines = runStep(arguments);

    const auto sources = valuesOf(lines, "source");
    if (sources.size() != 2) throw std::runtime_error("the region has not two sources");
    // The step has exited by now, so its files can be replaced from outside. The script reports
    // the left source first, and the order here must follow it.
    writeSource(sources[0], input.left);
    writeSource(sources[1], input.right);

    // The range marker the step made becomes the session range.
    const std::regex marker("(<Location [^>]*name=\"session\"[^>]*flags=\")IsRangeMarker\"");
    writeFileBytes(sessionFile(), replaceAll(fileText(sessionFile()), marker, "$1IsSessionRange\"",
                                             "range marker \"session\" in " + sessionFile()));
    return insertReports(lines);
}

// Bounces the session through Ardour and reads back one mono file per channel, left first. Pass a
// null pointer when the insert reports are not wanted.
StereoSignal ArdourSession::render(std::vector<InsertReport>* inserts) {
    const auto lines = runStep({"bounce", session_, std::to_string(frames_), "render"});
    const auto files = valuesOf(lines, "rendered");
    if (files.size() != 2) throw std::runtime_error("the bounce has not two channels");
    if (inserts != nullptr) *inserts = insertReports(lines);
    return {readMono(files[0], frames_), readMono(files[1], frames_)};
}

// Returns the path of the exported WAV. This step alone is given kExportAttempts tries, for the
// crash described at that constant.
std::string ArdourSession::exportSessionRange() {
    const std::string folder = home_.file("exported");
    fs::create_directories(folder);
    const auto lines =
        runStep({"export", session_, folder, "range", kExportPreset}, kExportAttempts);
    const auto range = valuesOf(lines, "range");
    // The step reports start and end of the range: for an input of 96000 frames it must be exactly
    // "0 96000". This also shows that the marker edited in create was taken up as the session
    // range.
    if (range.size() != 1 || range[0] != "0 " + std::to_string(frames_))
        throw std::runtime_error("the session range is not the input's");
    return folder + "/range.wav";
}

std::string ArdourSession::pluginState() const {
    // The element Ardour writes inside the plug-in's Processor: <lxvst ...> or <vst3 ...>, with
    // the chunk (and for VST 3 each parameter's plain value).
    const std::string text = fileText(sessionFile());
    std::smatch match;
    // [^] matches line breaks too, which a plain dot would not. The lazy *? stops at the first
    // closing tag, and \1 makes that tag the same kind as the opening one. The text between them
    // is returned, without the opening tag's attributes.
    if (!std::regex_search(text, match, std::regex("<(lxvst|vst3) [^>]*>([^]*?)</\\1>")))
        throw std::runtime_error("no plug-in state in " + sessionFile());
    return match[2];
}

// Reads the plug-in's state from the session file on both sides of the step, so the order of these
// lines matters: stateBefore has to be taken before Ardour gets the chance to write the file
// again.
ReloadResult ArdourSession::reload() {
    ReloadResult result;
    result.stateBefore = pluginState();
    result.inserts = insertReports(runStep({"reload", session_}));
    result.stateAfter = pluginState();
    return result;
}

// Walks the RIFF chunks to find the samples, since other chunks may stand before them.
std::string wavData(const std::string& path) {
    const std::string bytes = fileText(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error(path + " is no WAV file");
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        // A declared size that runs past the end of the file gives just the bytes that are there,
        // as substr stops at the end.
        if (bytes.compare(at, 4, "data") == 0) return bytes.substr(at + 8, size);
        // Each chunk has 8 bytes of header, and one of odd size is followed by a padding byte. A
        // 16-byte chunk at 12 puts the next at 36; a 5-byte one would take 14 bytes in all.
        at += 8 + size + (size & 1u);
    }
    throw std::runtime_error(path + " has no data chunk");
}

// Lays the signal out as the data chunk of a 2-channel float WAV, left then right, 8 bytes a
// frame, so it can be compared byte for byte with what wavData returns. The right channel must be
// at least as long as the left.
std::string interleavedFloatBytes(const StereoSignal& signal) {
    std::string bytes;
    for (std::size_t i = 0; i < signal.left.size(); ++i)
        for (const float sample : {signal.left[i], signal.right[i]}) {
            char little[4];
            std::memcpy(little, &sample, 4);  // x86-64 and aarch64 Linux: little-endian
            bytes.append(little, 4);
        }
    return bytes;
}

StereoSignal demoSignal(double seconds) {
    ScratchFolder folder;
    const std::string path = folder.file("demo.wav");
    generateSignal(path, seconds, 2, ArdourSession::kSampleRate);
    const Audio audio = readAudio(path);
    StereoSignal signal;
    // The samples are interleaved: frame 3 has its left sample at index 6 and its right one at 7.
    for (std::size_t i = 0; i < audio.frames(); ++i) {
        signal.left.push_back(static_cast<float>(audio.samples[2 * i]));
        signal.right.push_back(static_cast<float>(audio.samples[2 * i + 1]));
    }
    return signal;
}

}  // namespace varnix::test
