/*
 * Carries one render from a source to finished files on disk. The Renderer is built first because
 * its output channel count goes into the choice of sound format; the expected length then settles
 * the format the writer is opened with. Audio streams from the source through the Renderer into
 * the writer, and the sound file and the optional preset are committed only after the writer has
 * finished. Warnings drawn from the writer's counters come last.
 */
#include "tool/render/render_job.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include "tool/audio/audio_file.h"
#include "tool/common/tool_error.h"
#include "tool/files/atomic_file.h"
#include "tool/host/fxp_preset.h"

namespace varnix {

void runRenderJob(const RenderJob& job, AudioSource& source) {
    const int sampleRate = static_cast<int>(std::lround(source.sampleRate()));
    const PluginLibrary library(job.pluginPath);
    RenderOptions options = job.options;
    // Seconds become frames at the source's own rate, not the rounded one: 0.5 s at 44100 Hz gives
    // 22050 frames of silence.
    options.tailFrames = std::llround(job.tailSeconds * source.sampleRate());
    options.showProgress = options.showProgress && !job.quiet;
    Renderer renderer(library, job.setup, source.channels(), source.sampleRate(), options);
    if (!job.quiet && !renderer.channelMapping().empty())
        std::fprintf(stderr, "varnix: channels: %s\n", renderer.channelMapping().c_str());

    const int channels = renderer.outputChannels();
    const OutputFormatChoice choice = chooseOutputFormat(job.outputPath, job.formatRequest,
                                                         job.outputFormat, channels, sampleRate);
    if (!choice.warning.empty())
        std::fprintf(stderr, "varnix: warning: %s\n", choice.warning.c_str());
    if (!choice.note.empty() && !job.quiet)
        std::fprintf(stderr, "varnix: note: %s\n", choice.note.c_str());
    // A WAV that would outgrow its 32-bit sizes is written as RF64; AIFF and AU are refused.
    const std::int64_t frames =
        source.frames() > std::numeric_limits<std::int64_t>::max() - options.tailFrames
            ? std::numeric_limits<std::int64_t>::max()
            : source.frames() + options.tailFrames;
    // The tail counts towards the length because it is written too: 441000 source frames and a
    // tail of 22050 are judged as 463050. The sum above stops at the largest 64-bit value instead
    // of overflowing.
    const int format = formatForLength(choice.format, channels, frames);
    if (format != choice.format && !job.quiet)
        std::fprintf(stderr,
                     "varnix: note: %s is written as RF64, the form of WAV for audio over 4 GiB\n",
                     job.outputPath.c_str());
    // The state is taken as set, and both outputs are opened, before processing: a plug-in without
    // chunks or an unwritable path fails before any work, and leaves no file behind. The two then
    // appear together or not at all.
    std::optional<AtomicFile> presetFile;
    if (!job.savePresetPath.empty()) {
        const std::vector<std::uint8_t> preset =
            encodeFxp(captureProgram(renderer.firstInstance()));
        presetFile.emplace(job.savePresetPath);
        presetFile->writeAll(preset.data(), preset.size());
    }
    SoundFileWriter writer(job.outputPath, format, channels, sampleRate);
    // Needs both files open, and comes before the run so that a clash costs no processing.
    if (presetFile && presetFile->sameDestination(writer.file()))
        fail(ExitCode::usage,
             "the output and --save-preset name the same file, " + job.savePresetPath);
    writer.setTags(job.tags);
    if (job.broadcast) writer.setBroadcastInfo(*job.broadcast);
    renderer.run(source, writer);
    writer.finish();
    // The writer has to be finished before its file is committed. Without a preset the second
    // entry is null.
    commitTogether({&writer.file(), presetFile ? &*presetFile : nullptr});

    // The counts are complete only after the run. Both warnings ignore job.quiet, unlike the notes
    // above.
    if (writer.nonFiniteSamples() > 0)
        std::fprintf(
            stderr,
            "varnix: warning: the plug-in produced %lld non-finite samples, written as silence\n",
            static_cast<long long>(writer.nonFiniteSamples()));
    if (writer.clippedSamples() > 0)
        std::fprintf(stderr,
                     "varnix: warning: %lld samples exceeded full scale and were clipped in %s\n",
                     static_cast<long long>(writer.clippedSamples()), job.outputPath.c_str());
}

}  // namespace varnix
