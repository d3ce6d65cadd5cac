// varnix demo: a first run that needs no sample file.
#include <cstdio>

#include "audio_file.h"
#include "command_options.h"
#include "commands.h"
#include "demo_signal.h"
#include "plugin_path.h"
#include "render_job.h"
#include "response_measurement.h"
#include "response_outputs.h"

namespace varnix {
namespace {

constexpr const char* kDemoSetting = "Bass=0.8,High=0.3";
constexpr const char* kDemoAudio = "out.wav";
constexpr const char* kDemoCsv = "response.csv";
constexpr const char* kDemoPicture = "response.png";

// Renders the generated signal through the plug-in first, then measures the response of the same
// setting, so the sound file and the curves describe the same thing.
void runDemo(const ParsedArguments& arguments) {
    const std::string given = settingsText(arguments);
    // Depends on --set alone: with only a --preset given the text is empty and the demo's own
    // setting is applied on top of that preset.
    const std::string setting = given.empty() ? kDemoSetting : given;
    RenderJob job;
    job.setup = setupFrom(arguments);
    // Overwrites what setupFrom put there, so that the fallback setting reaches the render as well
    // when no --set was given.
    job.setup.assignments = parseAssignments(setting);
    job.outputPath = kDemoAudio;
    job.outputFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    job.pluginPath = locatePlugin(arguments.value("plugin"));
    DemoSignal signal(secondsFrom(arguments), kDemoRate, kDemoChannels);
    runRenderJob(job, signal);
    // Reading the signal moves only its position, so frames() still gives the full length after
    // the render: 192000 frames at 48000 Hz print as 4.0 s.
    std::printf("wrote %s: %.1f s of demo signal (sine sweep over noise) through %s with %s\n",
                kDemoAudio, static_cast<double>(signal.frames()) / kDemoRate,
                job.pluginPath.c_str(), setting.c_str());

    // The assignments are cleared so that the setting enters only the second curve, through that
    // curve's own list. Left in the base, they would shape the first curve too.
    PluginSetup base = job.setup;
    base.assignments.clear();
    const PluginLibrary library(job.pluginPath);
    ResponseOutputs outputs(kDemoCsv, kDemoPicture);
    const Response response = measureResponse(
        library, base, {{"plug-in defaults", {}}, {setting, parseAssignments(setting)}}, kDemoRate,
        Precision::float32);
    outputs.write(response);
    std::printf("wrote %s and %s: the magnitude response of %s\n", kDemoPicture, kDemoCsv,
                setting.c_str());
}

}  // namespace

// Both positional limits are 0, so parseArguments refuses any stray word after the options.
Command demoCommand() {
    std::vector<OptionSpec> options = pluginOptions();
    options.push_back(secondsOption("length of the demo signal"));
    return {{"demo", "", 0, 0, "render a demo signal to out.wav and draw response.png",
             "Render a generated demo signal through the plug-in with Bass=0.8,High=0.3 (or --set) "
             "into out.wav, "
             "and draw that setting's response into response.png (data in response.csv), in the "
             "current folder.",
             options, ""},
            runDemo};
}

}  // namespace varnix
