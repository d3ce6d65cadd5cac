// varnix render: a sound file through the plug-in into another.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>

#include "tool/audio/audio_file.h"
#include "tool/commands/command_options.h"
#include "tool/commands/commands.h"
#include "tool/common/tool_error.h"
#include "tool/files/atomic_file.h"
#include "tool/host/plugin_path.h"
#include "tool/render/batch_render.h"
#include "tool/render/render_job.h"

namespace varnix {
namespace {

// The help text of --tail repeats this limit as 3600, so the two must change together.
constexpr double kMaxTailSeconds = 3600.0;

// Bounds an explicit --jobs, not the default taken from the number of processors. The help text
// repeats it as 1024.
constexpr int kMaxJobs = 1024;
// Options that shape the batch itself and are not handed to its workers.
constexpr const char* kBatchOnlyOptions[] = {"out-dir", "jobs", "plugin"};

double tailFrom(const ParsedArguments& arguments) {
    return arguments.has("tail")
               ? parseNumber(arguments.value("tail"), "tail", 0.0, kMaxTailSeconds)
               : 0.0;
}

// Renders one input to one output. Usage checks come first, then the options and the preset, then
// the comparison of file names; only after that is the input opened and the plug-in located. This
// order keeps mistakes on the command line from costing any reading or writing.
void runSingle(const ParsedArguments& arguments) {
    // The command accepts one or more positionals because --out-dir can go with a single input, so
    // the exact count of two for this form has to be enforced here.
    if (arguments.positionals.size() < 2)
        fail(ExitCode::usage,
             "missing arguments: varnix render IN OUT (see 'varnix render --help')");
    if (arguments.positionals.size() > 2)
        fail(ExitCode::usage, "unexpected argument '" + arguments.positionals[2] +
                                  "'; several inputs need --out-dir (see 'varnix render --help')");
    if (arguments.has("jobs"))
        fail(ExitCode::usage, "--jobs is for several inputs rendered with --out-dir");
    // An empty name is refused as `info` refuses it, before any work, not taken for "no preset".
    if (arguments.has("save-preset")) requireFileName(arguments.value("save-preset"));
    RenderJob job;
    job.options = renderOptionsFrom(arguments);
    job.tailSeconds = tailFrom(arguments);
    job.formatRequest = formatRequestFrom(arguments);
    // /dev/stdout is standard output as "-" is, also when it is a pipe.
    job.outputPath = namesStandardOutput(arguments.positionals[1]) ? "-" : arguments.positionals[1];
    // Empty when the option is absent. An empty name given on purpose was refused above, so from
    // here on empty can only mean that no preset is to be saved.
    job.savePresetPath = arguments.value("save-preset");
    job.setup = setupFrom(arguments);
    job.quiet = arguments.has("quiet");
    const NamedFile inputFile{"the input", arguments.positionals[0]};
    // The output may replace neither the input nor the preset. Names that are empty or "-" are
    // skipped by the check, so an absent --preset or a piped input needs no special case here.
    refuseOutputsNamingInputs({inputFile, {"the --preset file", job.setup.presetPath}},
                              {{"the output", job.outputPath}});
    // The preset is read whole before anything is written, so saving over it updates it.
    refuseOutputsNamingInputs({inputFile}, {{"the --save-preset file", job.savePresetPath}});

    // At a terminal, a render waiting for standard input would seem to hang.
    if (inputFile.path == "-" && isatty(STDIN_FILENO) != 0)
        std::fprintf(stderr,
                     "varnix: reading the input from standard input (a pipe or a file, e.g. "
                     "'varnix render - out.wav < in.wav'; Ctrl-D ends it)\n");
    SoundFileReader input(arguments.positionals[0]);
    // Covers a shortfall already known when the file is opened. Here frames() is what the file
    // holds and promisedFrames() what the header claims; in the warning after the render, frames()
    // is the header's count and framesRead() what arrived. Frames are converted to double before
    // the division, so 72000 frames at 48000 Hz show as 1.500 s.
    if (input.promisedFrames() > 0)
        std::fprintf(stderr,
                     "varnix: warning: %s is truncated: its header promises %lld frames (%.3f s) "
                     "but it holds %lld (%.3f s); rendering what is there\n",
                     input.name().c_str(), static_cast<long long>(input.promisedFrames()),
                     static_cast<double>(input.promisedFrames()) / input.sampleRate(),
                     static_cast<long long>(input.frames()),
                     static_cast<double>(input.frames()) / input.sampleRate());
    // The input's own format goes along with the request because the output keeps the input's type
    // or encoding where --format and the output's extension leave it open.
    job.outputFormat = input.format();
    job.tags = input.tags();
    job.broadcast = input.broadcastInfo();
    // Located after the input is opened, so an input that cannot be opened is reported before a
    // plug-in that cannot be found.
    job.pluginPath = locatePlugin(arguments.value("plugin"));
    // The job reads through this same reader, which is why the reader can be asked afterwards how
    // far it got.
    runRenderJob(job, input);
    // Known only once read: a stream cut, or cut while it was read, or undecodable past a point.
    const std::string reason = input.readFault().empty() ? "" : " (" + input.readFault() + ")";
    // A short input is a warning, not a failure: the output has been made from the frames that
    // were read, and the function returns normally.
    if (input.framesMissing() > 0)
        std::fprintf(stderr,
                     "varnix: warning: %s is truncated: its header promises %lld frames (%.3f s) "
                     "but only %lld (%.3f s) could be read%s; the output holds what was read\n",
                     input.name().c_str(), static_cast<long long>(input.frames()),
                     static_cast<double>(input.frames()) / input.sampleRate(),
                     static_cast<long long>(input.framesRead()),
                     static_cast<double>(input.framesRead()) / input.sampleRate(), reason.c_str());
}

// Everything a worker could refuse for every file alike is refused here, before any file is
// written: options, the plug-in, its parameter names, the preset.
void runSeveral(const ParsedArguments& arguments) {
    // Several renders would all write the one preset file, so the option is refused outright
    // instead of being passed to the workers.
    if (arguments.has("save-preset"))
        fail(ExitCode::usage, "--save-preset saves one render's state; give it without --out-dir");
    BatchRequest request;
    request.inputs = arguments.positionals;
    request.outputFolder = arguments.value("out-dir");
    // runRender chooses this path by the presence of --out-dir, so an empty value also arrives
    // here and has to be refused.
    if (request.outputFolder.empty()) fail(ExitCode::usage, "--out-dir needs a folder");
    request.formatRequest = formatRequestFrom(arguments);
    request.tailSeconds = tailFrom(arguments);
    request.quiet = arguments.has("quiet");
    request.jobs =
        arguments.has("jobs")
            ? static_cast<int>(parseInteger(arguments.value("jobs"), "jobs", 1, kMaxJobs))
            : availableProcessors();
    // Called for its checks only, and the result is dropped. The workers receive the options as
    // text, so without this call a bad --block or --map would first fail inside them, once for
    // each file.
    renderOptionsFrom(arguments);
    // Also called for its check alone. No input has been opened at this point, so the request is
    // tried with stereo at 48000 Hz; whether it suits the channels and rate of a particular file
    // is settled when that file is rendered.
    if (!request.formatRequest.empty())
        parseOutputFormat(request.formatRequest, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000);
    const PluginSetup setup = setupFrom(arguments);
    // The output names are worked out before any render starts, so that the whole set can be
    // compared with the inputs below.
    const std::vector<std::string> outputs = batchOutputs(request);
    // Each output is compared with every input, not just its own, because one render could
    // otherwise replace a file that another has still to read. Rendering a.wav with --out-dir . is
    // refused, since the output would be a.wav itself. Without --preset this first entry has an
    // empty path and is skipped.
    std::vector<NamedFile> inputs{{"the --preset file", setup.presetPath}};
    for (const auto& input : request.inputs) inputs.push_back({"the input", input});
    std::vector<NamedFile> written;
    for (const auto& output : outputs) written.push_back({"the output", output});
    refuseOutputsNamingInputs(inputs, written);
    // Resolved once here and passed on as the result, so the workers do not each repeat the search
    // for a bare name.
    const std::string pluginPath = locatePlugin(arguments.value("plugin"));
    {
        // A trial run: creating one configured instance brings out a plug-in that does not load,
        // an unknown parameter name or a preset that does not fit. The instance is dropped at once
        // and the library object goes at the closing brace, before the batch begins.
        const PluginLibrary library(pluginPath);
        createConfigured(library, setup);
    }

    // Name and value are joined by "=" into a single argument, so a path with spaces or a leading
    // dash stays attached to its option.
    request.workerOptions.push_back("--plugin=" + pluginPath);
    for (const auto& [name, values] : arguments.options) {
        // Passing on --out-dir would make a worker choose the batch path in runRender again.
        // --plugin is left out because its resolved path has already been added above.
        if (std::find(std::begin(kBatchOnlyOptions), std::end(kBatchOnlyOptions), name) !=
            std::end(kBatchOnlyOptions))
            continue;
        // An option without values, such as --quiet, is passed as its bare name. One with several
        // values is repeated: two --set options become --set=Bass=0.8 and --set=High=0.3, in the
        // order they were given.
        if (values.empty()) request.workerOptions.push_back("--" + name);
        for (const auto& value : values) request.workerOptions.push_back("--" + name + "=" + value);
    }
    runBatch(request);
}

// The choice depends on --out-dir, not on the number of inputs: one input with --out-dir is a
// batch of one, and several inputs without it are refused by runSingle.
void runRender(const ParsedArguments& arguments) {
    if (arguments.has("out-dir"))
        runSeveral(arguments);
    else
        runSingle(arguments);
}

}  // namespace

// An option added here also needs code that reads it by the same name. In a batch it is forwarded
// to the workers automatically unless it is listed in kBatchOnlyOptions, so an option that
// concerns the batch as a whole must be entered there as well.
Command renderCommand() {
    std::vector<OptionSpec> options = combinedOptions(pluginOptions(), processingOptions());
    options.push_back(
        {"format", Arity::one, "TYPE[:ENCODING]",
         "output format, e.g. wav, flac:pcm16, wav:float, in any case (default: the type OUT's "
         "extension names, else the input's)"});
    // The range in this text is checked in tailFrom, which also supplies the default of 0.
    options.push_back({"tail", Arity::one, "SECONDS",
                       "also render the ring-out after the input ends, 0 to 3600 (default 0)"});
    options.push_back(
        {"save-preset", Arity::one, "FILE.fxp", "write the plug-in's state as a chunk preset"});
    // renderOptionsFrom accepts exactly these two words. The default described here is chosen by
    // leaving the option out and has no word of its own.
    options.push_back({"map", Arity::one, "pairs|mono",
                       "pairs: an instance of a stereo effect per channel pair (1-2, 3-4, ...; an "
                       "odd last channel as mono); mono: an instance per channel, on both inputs, "
                       "its left output kept, so a mono file stays mono (default: as a DAW "
                       "inserts the effect, below)"});
    options.push_back(quietOption());
    options.push_back({"out-dir", Arity::one, "DIR",
                       "render every IN into DIR (made if missing) under its own name (the "
                       "extension of --format's "
                       "type if given), each file as it would be rendered alone"});
    // runSingle refuses this option, so it has an effect only together with --out-dir.
    options.push_back({"jobs", Arity::one, "N",
                       "with --out-dir: files rendered at once, each by a process of its own, 1 to "
                       "1024 (default: the number of processors)"});
    return {
        {"render", "IN OUT | IN... --out-dir DIR", 1, std::numeric_limits<std::size_t>::max(),
         "process sound files through the plug-in",
         "Process the sound file IN through the plug-in into OUT, at IN's sample rate. OUT's "
         "type follows its extension (out.flac: FLAC) with IN's encoding where it fits; "
         "another encoding where it must, with a note; --format overrides it; a name without an "
         "extension keeps IN's format, and an extension naming no type is refused. OUT "
         "appears only once complete, together with the --save-preset file; an interrupted "
         "render leaves neither. IN - reads standard input; OUT - writes standard output "
         "(WAV unless --format says otherwise; WAV, WAVEX, AU and raw stream to a pipe as they are "
         "rendered, with the header's lengths unknown).",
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
         "every time. On a terminal, a long render shows its progress, time left and speed. The "
         "input's text\n"
         "tags (title, artist, album, comment, date, ...) are copied where OUT's type holds "
         "them.\n"
         "An existing OUT that is a pipe, a device or a file with several hard links is "
         "written into; a\n"
         "symbolic link's target is replaced; a replaced file keeps its permissions. OUT or "
         "--save-preset\n"
         "naming IN, or OUT naming the --preset file, is a usage error before anything is "
         "written. An input\n"
         "holding fewer frames than its header promises is rendered as far as it can be read, "
         "with a warning.\n"
         "A WAV whose audio would pass the 4 GiB its header counts is written as RF64; an AIFF "
         "or AU that\n"
         "long is refused.\n"
         "With --out-dir, a file that fails is reported and the others still complete; the "
         "exit code is\n"
         "that of the first failing file in the order given. An output that would replace an "
         "input, or\n"
         "two inputs with one output name, is a usage error before anything is written.\n"
         "Output formats: " +
             outputFormatChoices() + "\n"},
        runRender};
}

}  // namespace varnix
