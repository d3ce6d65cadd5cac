// varnix generate: the demo signal written to a sound file, to try other commands on.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tool/audio/audio_file.h"
#include "tool/audio/demo_signal.h"
#include "tool/commands/command_options.h"
#include "tool/commands/commands.h"

namespace varnix {
namespace {

constexpr std::int64_t kChunkFrames = 4096;
constexpr int kGeneratedFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_24;

// Every option is turned into a value and the output format is settled before the writer is
// constructed, so a bad rate or channel count is met before the output is opened.
void runGenerate(const ParsedArguments& arguments) {
    const double rate = rateFrom(arguments, kDemoRate);
    const int channels =
        arguments.has("channels")
            ? static_cast<int>(parseInteger(arguments.value("channels"), "channels", 1, 64))
            : kDemoChannels;
    // A rate from --rate was parsed as a whole number from 1000 to 768000, so the cast back to int
    // loses nothing.
    const int rateInteger = static_cast<int>(rate);
    // Indexing without a check relies on the two 1s in generateCommand, which ask for exactly one
    // positional.
    const std::string& path = arguments.positionals[0];
    const OutputFormatChoice choice = chooseOutputFormat(path, formatRequestFrom(arguments),
                                                         kGeneratedFormat, channels, rateInteger);
    if (!choice.warning.empty())
        std::fprintf(stderr, "varnix: warning: %s\n", choice.warning.c_str());
    if (!choice.note.empty()) std::fprintf(stderr, "varnix: note: %s\n", choice.note.c_str());
    // The signal is built before the writer because its frame count decides the final format in
    // formatForLength.
    DemoSignal signal(secondsFrom(arguments), rate, channels);
    // A WAV that would outgrow its 32-bit sizes is written as RF64; AIFF and AU are refused.
    const int format = formatForLength(choice.format, channels, signal.frames());
    if (format != choice.format)
        std::fprintf(stderr,
                     "varnix: note: %s is written as RF64, the form of WAV for audio over 4 GiB\n",
                     path.c_str());
    SoundFileWriter writer(path, format, channels, rateInteger);
    // kChunkFrames is 64-bit, so the product is too. At the limit of 64 channels the block holds
    // 4096 * 64 = 262144 doubles.
    std::vector<double> block(static_cast<std::size_t>(kChunkFrames * channels));
    // A read of 0 frames ends the loop. The count returned, not kChunkFrames, goes to the writer,
    // so a short last block adds no stale samples.
    while (const std::int64_t frames = signal.read(block.data(), kChunkFrames))
        writer.write(block.data(), frames);
    // Comes after the last block, so an exception in the loop skips the commit.
    writer.commit();
}

}  // namespace

Command generateCommand() {
    return {
        {"generate",
         "OUT",
         1,
         1,
         "write the demo signal to a sound file",
         "Write the demo signal (a 20 Hz to 20 kHz sine sweep over quiet noise) to a sound file. "
         "Below a rate of 42.6 kHz the sweep ends at 0.47 times the rate instead (3760 Hz at "
         "8000 Hz), short of the Nyquist frequency, past which it would fold back down.",
         {secondsOption("length"),
          rateOption("sample rate"),
          {"channels", Arity::one, "N", "channels, 1 to 64 (default 2)"},
          {"format", Arity::one, "TYPE[:ENCODING]",
           "file format (default: from OUT's extension, 24-bit where the type holds it; wav:pcm24 "
           "for an unknown extension)"}},
         "A WAV whose audio would pass the 4 GiB its header counts is written as RF64; an AIFF "
         "or AU that\nlong is refused.\nOutput formats: " +
             outputFormatChoices() + "\n"},
        runGenerate};
}

}  // namespace varnix
