// varnix render: a sound file through the plug-in into another.
#include <cstdio>

#include "audio_file.h"
#include "command_options.h"
#include "commands.h"
#include "plugin_path.h"
#include "render_job.h"

namespace varnix {
namespace {

// The upper bound parseNumber enforces for --tail. The option's help text spells out the same
// 3600, so the two have to change together.
constexpr double kMaxTailSeconds = 3600.0;

// Gathers the option values into a RenderJob before the input is opened, so a bad --tail, for
// instance, is reported without touching a sound file. The output format and plug-in path are
// filled in afterwards, and runRenderJob then does the work with the open reader as its source.
void runRender(const ParsedArguments& arguments) {
    RenderJob job;
    job.options = renderOptionsFrom(arguments);
    // Without the option, tailSeconds keeps the value RenderJob starts with. Both ends of the
    // range are accepted.
    if (arguments.has("tail"))
        job.tailSeconds = parseNumber(arguments.value("tail"), "tail", 0.0, kMaxTailSeconds);
    job.formatRequest = formatRequestFrom(arguments);
    // Indexing is valid because renderCommand asks for exactly two positionals and parseArguments
    // fails on any other number.
    job.outputPath = arguments.positionals[1];
    // Empty when the option was not given, since value() falls back to an empty string.
    job.savePresetPath = arguments.value("save-preset");
    job.setup = setupFrom(arguments);
    job.quiet = arguments.has("quiet");

    SoundFileReader input(arguments.positionals[0]);
    // A positive count marks a truncated input, and the render goes ahead with the frames present.
    // A header promising 96000 frames at 48000 Hz with 48000 in the file is reported as 2.000 s
    // against 1.000 s. The warning goes to stderr because standard output may be carrying the
    // audio when OUT is "-".
    if (input.promisedFrames() > 0)
        std::fprintf(stderr,
                     "varnix: warning: %s is truncated: its header promises %lld frames (%.3f s) "
                     "but it holds %lld (%.3f s); rendering what is there\n",
                     input.name().c_str(), static_cast<long long>(input.promisedFrames()),
                     static_cast<double>(input.promisedFrames()) / input.sampleRate(),
                     static_cast<long long>(input.frames()),
                     static_cast<double>(input.frames()) / input.sampleRate());
    // The input's own format is known only once the file is open. What the user asked for stays
    // apart in formatRequest, so the job carries both.
    job.outputFormat = input.format();
    job.pluginPath = locatePlugin(arguments.value("plugin"));
    runRenderJob(job, input);
}

}  // namespace

// Pairs the option table with its handler. Each option runRender asks for by name must be in this
// table, or parseArguments would reject it as unknown before the handler could see it.
Command renderCommand() {
    std::vector<OptionSpec> options = combinedOptions(pluginOptions(), processingOptions());
    options.push_back(
        {"format", Arity::one, "TYPE[:ENCODING]",
         "output format, e.g. wav, flac:pcm16, wav:float, in any case (default: the type OUT's "
         "extension names, else the input's)"});
    options.push_back({"tail", Arity::one, "SECONDS",
                       "also render the ring-out after the input ends, 0 to 3600 (default 0)"});
    options.push_back(
        {"save-preset", Arity::one, "FILE.fxp", "write the plug-in's state as a chunk preset"});
    options.push_back(quietOption());
    return {{"render", "IN OUT", 2, 2, "process a sound file through the plug-in",
             "Process the sound file IN through the plug-in into OUT, at IN's sample rate. OUT's "
             "type follows its extension (out.flac: FLAC) with IN's encoding where it fits; "
             "--format overrides it, and an unknown or missing extension keeps IN's format. OUT "
             "appears only once complete, together with the --save-preset file; an interrupted "
             "render leaves neither. IN - reads standard input; OUT - writes standard output "
             "(WAV unless --format says otherwise).",
             options,
             "A stereo effect takes a mono file on both inputs; an effect with more inputs (a "
             "side-chain) takes a\n"
             "file's channels on its first inputs (a mono file on the first pair) and silence on "
             "the rest; a mono\n"
             "effect processes each channel through an instance of its own. One line on stderr "
             "says how the\n"
             "channels map whenever channel n does not simply feed input n. The output has the "
             "effect's output\n"
             "channels and the input's length unless --tail adds to it. The same command gives "
             "the same bits\n"
             "every time. On a terminal, a long render shows its progress, time left and speed.\n"
             "An existing OUT that is a pipe, a device or a file with several hard links is "
             "written into; a\n"
             "symbolic link's target is replaced; a replaced file keeps its permissions.\n"
             "Output formats: " +
                 outputFormatChoices() + "\n"},
            runRender};
}

}  // namespace varnix
