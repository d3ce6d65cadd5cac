// varnix demo: a first run that needs no sample file.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tool/audio/audio_file.h"
#include "tool/audio/demo_signal.h"
#include "tool/commands/command_options.h"
#include "tool/commands/commands.h"
#include "tool/common/tool_error.h"
#include "tool/host/plugin_path.h"
#include "tool/render/render_job.h"
#include "tool/response/response_measurement.h"
#include "tool/response/response_outputs.h"

namespace varnix {
namespace {

// Used for the label and for the assignments in runDemo. The help text in demoCommand repeats it
// literally and has to be kept in step.
constexpr const char* kDemoSetting = "Bass=0.8,High=0.3";
// A folder of the demo's own, so that no file of the user's is ever replaced, and a second run
// replaces the first one's files.
constexpr const char* kDemoFolder = "varnix-demo";
// These paths repeat the name in kDemoFolder. Were only one of them changed, the output would go
// to a folder that makeDemoFolder has not made.
constexpr const char* kDemoAudio = "varnix-demo/out.wav";
constexpr const char* kDemoCsv = "varnix-demo/response.csv";
constexpr const char* kDemoPicture = "varnix-demo/response.png";

// create_directory does not treat an existing folder as an error, so later runs pass. The
// is_directory test covers the case where no error is reported but something other than a folder
// holds the name.
void makeDemoFolder() {
    std::error_code error;
    std::filesystem::create_directory(kDemoFolder, error);
    if (error || !std::filesystem::is_directory(kDemoFolder))
        fail(ExitCode::output, std::string("cannot make the folder ") + kDemoFolder + ": " +
                                   (error ? error.message() : "a file of that name is in the way"));
}

// Renders the signal with the chosen setting, then measures that setting beside the plug-in's
// defaults. The plug-in path and the setup found for the render are used again for the
// measurement, so the sound and the curve match.
void runDemo(const ParsedArguments& arguments) {
    // The demo's own setting applies only when the user gave none.
    const bool ownSetting = !arguments.has("set") && !arguments.has("preset");
    // The same label names the setting in the printed lines and in the plotted curve.
    const std::string label = settingLabel(arguments, ownSetting ? kDemoSetting : "");
    const bool quiet = arguments.has("quiet");
    RenderJob job;
    job.setup = setupFrom(arguments);
    // Skipped when either --set or --preset was given, so a preset on its own is rendered without
    // the demo's boost.
    if (ownSetting) job.setup.assignments = parseAssignments(kDemoSetting);
    job.outputPath = kDemoAudio;
    job.outputFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    job.pluginPath = locatePlugin(arguments.value("plugin"));
    job.quiet = quiet;
    // Placed after the plug-in is located, so a failed search leaves no empty folder behind, and
    // before the render, which writes into it.
    makeDemoFolder();
    DemoSignal signal(secondsFrom(arguments), kDemoRate, kDemoChannels);
    runRenderJob(job, signal);
    if (!quiet)
        std::printf("wrote %s: %.1f s of demo signal (sine sweep over noise) through %s with %s\n",
                    kDemoAudio, static_cast<double>(signal.frames()) / kDemoRate,
                    job.pluginPath.c_str(), label.c_str());

    // Only the seed is carried over. The preset and assignments stay out, so this curve shows the
    // plug-in as it starts up, with the same seed as the curve it is compared with.
    PluginSetup defaults;
    defaults.seed = job.setup.seed;
    const PluginLibrary library(job.pluginPath);
    ResponseOutputs outputs(kDemoCsv, kDemoPicture);
    // Each curve brings a complete setup of its own, so nothing from the user's setting leaks into
    // the defaults.
    Response response =
        measureResponse(library, {{"plug-in defaults", defaults}, {label, job.setup}}, kDemoRate,
                        Precision::float32);
    // Has to be set before the write below, which is handed the finished response.
    response.effectName = effectNameOf(library);
    outputs.write(response);
    if (!quiet)
        std::printf("wrote %s and %s: the magnitude response of %s and of the plug-in's defaults\n",
                    kDemoPicture, kDemoCsv, label.c_str());
}

}  // namespace

// The folder and file names in the help are literal text, separate from the constants above, and
// must be changed along with them.
Command demoCommand() {
    std::vector<OptionSpec> options = pluginOptions();
    options.push_back(secondsOption("length of the demo signal"));
    options.push_back(quietOption());
    return {{"demo", "", 0, 0, "render and plot a demo signal in varnix-demo/",
             "Render a generated demo signal through the plug-in with Bass=0.8,High=0.3 (or the "
             "--preset and --set given instead) into varnix-demo/out.wav, and draw that "
             "setting's response next to the plug-in's defaults into varnix-demo/response.png "
             "(data in varnix-demo/response.csv). The folder varnix-demo is made in the current "
             "folder if missing, and its three files are replaced on each run; no other file is "
             "touched.",
             options, ""},
            runDemo};
}

}  // namespace varnix
