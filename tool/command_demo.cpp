// varnix demo and varnix generate: a first run that needs no sample file, and the signal it uses.
#include <cstdio>

#include "audio_file.h"
#include "command_options.h"
#include "commands.h"
#include "demo_signal.h"
#include "plugin_path.h"
#include "render_job.h"
#include "response.h"

namespace varnix {
namespace {

constexpr double kDemoSeconds = 4.0;
constexpr double kDemoRate = 48000.0;
constexpr int kDemoChannels = 2;
constexpr const char* kDemoSetting = "Bass=0.8,High=0.3";
constexpr const char* kDemoAudio = "out.wav";
constexpr const char* kDemoCsv = "response.csv";
constexpr const char* kDemoPicture = "response.png";

double secondsFrom(const ParsedArguments& arguments) {
    return arguments.has("seconds")
               ? parseNumber(arguments.value("seconds"), "seconds", 0.01, 3600.0)
               : kDemoSeconds;
}

void runDemo(const ParsedArguments& arguments) {
    const std::string given = settingsText(arguments);
    const std::string setting = given.empty() ? kDemoSetting : given;
    RenderJob job;
    job.setup = setupFrom(arguments);
    job.setup.assignments = parseAssignments(setting);
    job.outputPath = kDemoAudio;
    job.outputFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    job.pluginPath = locatePlugin(arguments.value("plugin"));
    DemoSignal signal(secondsFrom(arguments), kDemoRate, kDemoChannels);
    runRenderJob(job, signal);
    std::printf("wrote %s: %.1f s of demo signal (sine sweep over noise) through %s with %s\n",
                kDemoAudio, static_cast<double>(signal.frames()) / kDemoRate,
                job.pluginPath.c_str(), setting.c_str());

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

void runGenerate(const ParsedArguments& arguments) {
    const double rate =
        arguments.has("rate")
            ? static_cast<double>(parseInteger(arguments.value("rate"), "rate", 1000, 768000))
            : kDemoRate;
    const int channels =
        arguments.has("channels")
            ? static_cast<int>(parseInteger(arguments.value("channels"), "channels", 1, 64))
            : kDemoChannels;
    const int rateInteger = static_cast<int>(rate);
    const int format = parseOutputFormat(arguments.value("format", "wav:pcm24"), SF_FORMAT_PCM_24,
                                         channels, rateInteger);
    DemoSignal signal(secondsFrom(arguments), rate, channels);
    SoundFileWriter writer(arguments.positionals[0], format, channels, rateInteger);
    std::vector<double> block(4096 * static_cast<std::size_t>(channels));
    while (const std::int64_t frames = signal.read(block.data(), 4096))
        writer.write(block.data(), frames);
    writer.commit();
}

}  // namespace

Command demoCommand() {
    std::vector<OptionSpec> options = pluginOptions();
    options.push_back({"seconds", Arity::one, "S", "length of the demo signal (default 4)"});
    return {{"demo", "", 0, 0, "render a demo signal to out.wav and draw response.png",
             "Render a generated demo signal through the plug-in with Bass=0.8,High=0.3 (or --set) "
             "into out.wav, "
             "and draw that setting's response into response.png (data in response.csv), in the "
             "current folder.",
             options, ""},
            runDemo};
}

Command generateCommand() {
    return {
        {"generate",
         "OUT",
         1,
         1,
         "write the demo signal to a sound file",
         "Write the demo signal (a 20 Hz to 20 kHz sine sweep over quiet noise) to a sound file.",
         {{"seconds", Arity::one, "S", "length (default 4)"},
          {"rate", Arity::one, "HZ", "sample rate (default 48000)"},
          {"channels", Arity::one, "N", "channels, 1 to 64 (default 2)"},
          {"format", Arity::one, "TYPE[:ENCODING]", "file format (default wav:pcm24)"}},
         "Output formats: " + outputFormatChoices() + "\n"},
        runGenerate};
}

}  // namespace varnix
