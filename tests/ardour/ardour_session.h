// A real host for the tests: one plug-in in a session of headless Ardour 7.3 (ardour7-lua, the
// dummy backend), in a private HOME of its own, so that tests running at once share no cache,
// configuration or engine. Each step runs tests/ardour/session.lua in a process of its own:
//
//   scan      Ardour's scanner caches the plug-in (a session finds only cached plug-ins);
//   create    a stereo track with the plug-in inserted and its parameters set, and a region of the
//             input's length, whose source files are then replaced by the input's channels;
//   render    the track bounced through the plug-in offline, the engine stopped: what the
//             plug-in made of the input, bit for bit reproducible;
//   exportSessionRange
//             the session range through the master bus as a 32-bit float WAV, no dither, no
//             normalising;
//   reload    the session loaded (each plug-in created anew and restored) and saved again.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/tool_runner.h"

namespace varnix::test {

enum class PluginFormat { kVst2, kVst3 };

struct PluginFile {
    PluginFormat format;
    std::string path;  // the VST 2.4 .so, or the VST 3 bundle folder
};

// Two channels of equal length.
struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
    bool operator==(const StereoSignal&) const = default;
};

// Parameter values by Ardour's parameter index, in Ardour's units for the format: the normalised
// value for VST 2.4, the plain value for VST 3.
using ParameterValues = std::map<int, double>;

// What a step reported of the track's plug-in inserts.
struct InsertReport {
    std::string name;
    int instances = 0;  // plug-in instances in the insert (one per channel for a mono plug-in)
    ParameterValues parameters;
};

struct ReloadResult {
    std::vector<InsertReport> inserts;  // as read back from the reloaded instances
    std::string stateBefore;            // the plug-in's state element in the session file, as the
    std::string stateAfter;             // first save wrote it and as the save after the reload did
};

// Empty when every program the harness runs is installed, else what is missing.
std::string missingArdourPrograms();

class ArdourSession {
public:
    static constexpr int kSampleRate = 48000;

    // Without a plug-in, the track has none: the harness's own path from input to output.
    explicit ArdourSession(std::optional<PluginFile> plugin);

    // Runs the scanner; returns the unique ID Ardour's cache records (and the session asks for).
    std::string scan();
    // Scans (if not yet done), creates the session with these values set, writes the input.
    std::vector<InsertReport> create(const StereoSignal& input, const ParameterValues& values = {});
    StereoSignal render(std::vector<InsertReport>* inserts = nullptr);
    // The path of the exported file.
    std::string exportSessionRange();
    ReloadResult reload();

    const std::string& folder() const { return home_.path(); }

private:
    std::vector<std::string> runStep(const std::vector<std::string>& arguments, int attempts = 1);
    std::string sessionFile() const;
    std::string pluginState() const;

    std::optional<PluginFile> plugin_;
    ScratchFolder home_;
    std::string session_;
    std::string uniqueId_;
    std::size_t frames_ = 0;
};

// The bytes of a WAV file's data chunk; throws when the file has none.
std::string wavData(const std::string& path);

// The input's samples interleaved, as little-endian 32-bit floats: the data of a 2-channel float
// WAV file holding them.
std::string interleavedFloatBytes(const StereoSignal& signal);

// A deterministic stereo test signal: the tool's demo signal (a sweep over quiet noise).
StereoSignal demoSignal(double seconds);

}  // namespace varnix::test
