/*
 * Runs audio from a source through one or more instances of a plug-in into a sink, block by block.
 * The constructor settles the routing: it builds a list of lanes, each pairing an instance with
 * the file channels its inputs read and the output channels it fills, and resumes them all. The
 * run then splits each interleaved block into per-channel buffers, processes every lane and
 * interleaves the results again, first for the source's frames and then for a silent tail. It ends
 * by suspending the instances that the constructor resumed, so one Renderer serves one run.
 */
#include "tool/render/render.h"

#include <algorithm>
#include <limits>

#include "tool/audio/chunked_stream.h"
#include "tool/common/tool_error.h"
#include "tool/render/progress_bar.h"

namespace varnix {
namespace {

// Below this many seconds of audio a render is over before a bar would be read.
constexpr double kProgressThresholdSeconds = 10.0;

std::string channelCount(int count) {
    return std::to_string(count) + (count == 1 ? " channel" : " channels");
}

// "input 3" or "inputs 3 to 4", of the effect's inputs `first` to `last` (counted from 1).
std::string inputRange(int first, int last) {
    return first == last ? "input " + std::to_string(first)
                         : "inputs " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace

Renderer::Renderer(const PluginLibrary& library, const PluginSetup& setup, int fileChannels,
                   double sampleRate, const RenderOptions& options)
    : fileChannels_(fileChannels), options_(options) {
    const StreamFormat stream{sampleRate, options.blockSize};
    // The first instance is made before the routing is known, because its input and output counts
    // decide the routing. It isn't thrown away: each branch below that succeeds moves it into
    // lanes_ as the first lane.
    Lane first{createConfigured(library, setup, 0, stream), {}, 0};
    const int inputs = first.instance->numInputs();
    const int outputs = first.instance->numOutputs();
    if (inputs == 0 || outputs == 0)
        fail(ExitCode::plugin, "plug-in " + library.path() + " has " + std::to_string(inputs) +
                                   " inputs and " + std::to_string(outputs) +
                                   " outputs; an effect needs both");
    // Checked on the first instance, before others are created, since run later picks the sample
    // type from this same option without asking again.
    first.instance->requirePrecision(options.precision);

    if (options.channelMap == ChannelMap::pairs) {
        if (inputs < 2 || outputs < 2)
            fail(ExitCode::usage, "--map pairs needs an effect with 2 inputs and 2 outputs; " +
                                      library.path() + " has " + std::to_string(inputs) + " and " +
                                      std::to_string(outputs) +
                                      (inputs == 1 ? " (a mono effect already gets an instance "
                                                     "per channel)"
                                                   : ""));
        // The checks above guarantee two inputs and two outputs, which mapEachGroup relies on to
        // fill both output channels of a pair.
        mapEachGroup(library, setup, std::move(first), stream, 2);
    } else if (options.channelMap == ChannelMap::mono) {
        mapEachGroup(library, setup, std::move(first), stream, 1);
    } else if (inputs == 1 && outputs == 1 && fileChannels > 1) {
        // The instance already made takes channel 0 and the loop adds one for each further
        // channel. Each keeps its single output at its own channel's position, so the output has
        // as many channels as the file.
        first.sourceChannels = {0};
        first.keptOutputs = 1;
        lanes_.push_back(std::move(first));
        for (int channel = 1; channel < fileChannels; ++channel)
            lanes_.push_back(
                Lane{createConfigured(library, setup, static_cast<unsigned>(channel), stream),
                     {channel},
                     channel,
                     1});
        outputChannels_ = fileChannels;
        channelMapping_ = "one instance of the mono effect per file channel (" +
                          std::to_string(fileChannels) + " instances)";
    } else if (fileChannels <= inputs) {
        // A mono file stands for both sides of a stereo pair.
        const int fed = fileChannels == 1 && inputs > 1 ? 2 : fileChannels;
        // Gives every input a source channel, with -1 meaning silence. For an effect with 4
        // inputs, a mono file gives 0, 0, -1, -1 and a stereo file gives 0, 1, -1, -1.
        for (int input = 0; input < inputs; ++input)
            first.sourceChannels.push_back(input >= fed ? -1 : fileChannels == 1 ? 0 : input);
        outputChannels_ = outputs;
        if (fileChannels == 1 && inputs == 2)
            channelMapping_ = "the mono file feeds both inputs of the effect";
        else if (fileChannels == 1 && inputs > 2)
            channelMapping_ =
                "the mono file feeds inputs 1 and 2 of the effect's " + std::to_string(inputs);
        else if (fileChannels < inputs)
            channelMapping_ = "the file's " + channelCount(fileChannels) + " feed " +
                              inputRange(1, fileChannels) + " of the effect's " +
                              std::to_string(inputs);
        // The text can't be empty here, so the leading semicolon always has something before it:
        // an input is left over only in the cases that set a text above. A mono file into 4 inputs
        // adds "inputs 3 to 4 get silence".
        if (fed < inputs)
            channelMapping_ += "; " + inputRange(fed + 1, inputs) +
                               (fed + 1 == inputs ? " gets silence" : " get silence");
        first.keptOutputs = outputs;
        lanes_.push_back(std::move(first));
    } else {
        fail(ExitCode::inputFile,
             "the file has " + std::to_string(fileChannels) + " channels but the effect takes " +
                 channelCount(inputs) +
                 (inputs >= 2 && outputs >= 2
                      ? "; --map pairs renders each pair of channels through an instance of its "
                        "own"
                      : ""));
    }
    // The description stays empty when channels map straight through and the output has as many as
    // the file, as with a stereo file in a plain stereo effect.
    if (!channelMapping_.empty() || outputChannels_ != fileChannels)
        channelMapping_ += (channelMapping_.empty() ? "" : "; ") + std::string("the output has ") +
                           channelCount(outputChannels_);
    // Resumed only once all lanes exist, so a routing error above leaves no instance resumed.
    for (auto& lane : lanes_) lane.instance->resume();
}

// One instance per group of `groupSize` file channels (1 or 2), each on the first inputs (a lone
// channel on both of the first two), the rest of its inputs silent, its first outputs kept.
void Renderer::mapEachGroup(const PluginLibrary& library, const PluginSetup& setup, Lane first,
                            const StreamFormat& stream, int groupSize) {
    const int inputs = first.instance->numInputs();
    const int outputs = first.instance->numOutputs();
    for (int channel = 0; channel < fileChannels_; channel += groupSize) {
        const auto index = static_cast<unsigned>(channel / groupSize);
        Lane lane = index == 0 ? std::move(first)
                               : Lane{createConfigured(library, setup, index, stream), {}, 0, 0};
        // True for a group of one, and for the last channel of an odd count in pairs. With 5
        // channels the groups start at 0, 2 and 4, and the last one is alone.
        const bool alone = channel + 1 == fileChannels_ || groupSize == 1;
        // For those 5 channels, the lanes of a stereo effect read 0 and 1, then 2 and 3, then 4
        // and 4.
        for (int input = 0; input < inputs; ++input)
            lane.sourceChannels.push_back(input > 1 ? -1 : alone ? channel : channel + input);
        // The group's outputs go back to the positions its channels came from. A lone channel
        // keeps one output, because a second would land beyond the last output channel or on the
        // next group's.
        lane.firstOutput = channel;
        lane.keptOutputs = std::min(alone ? 1 : 2, outputs);
        lanes_.push_back(std::move(lane));
    }
    outputChannels_ = fileChannels_;
    const int instances = static_cast<int>(lanes_.size());
    const std::string count = std::to_string(instances) +
                              (instances == 1 ? " instance" : " instances") + " of the effect";
    if (groupSize == 1) {
        channelMapping_ =
            "each file channel feeds both inputs of an instance of its own and "
            "takes its left output (" +
            count + ")";
        return;
    }
    std::string groups;
    // Lists complete pairs only, counted from 1: 5 channels give "1-2, 3-4", and the odd last
    // channel gets its own phrase below.
    for (int channel = 0; channel + 1 < fileChannels_; channel += 2)
        groups += (groups.empty() ? "" : ", ") + std::to_string(channel + 1) + "-" +
                  std::to_string(channel + 2);
    if (fileChannels_ == 2) return;  // one pair: channel n feeds input n
    channelMapping_ = groups.empty() ? "" : "channels " + groups + " each through an instance";
    if (fileChannels_ % 2 == 1)
        channelMapping_ += (groups.empty() ? "" : "; ") + std::string("channel ") +
                           std::to_string(fileChannels_) +
                           " feeds both inputs of an instance and takes its left output";
    channelMapping_ += " (" + count + ")";
}

Renderer::~Renderer() = default;

void Renderer::run(AudioSource& source, AudioSink& sink) {
    if (options_.precision == Precision::float64)
        runAt<double>(source, sink);
    else
        runAt<float>(source, sink);
}

template <typename Sample>
void Renderer::runAt(AudioSource& source, AudioSink& sink) {
    const auto block = static_cast<std::size_t>(options_.blockSize);
    std::vector<double> in(block * static_cast<std::size_t>(fileChannels_));
    std::vector<double> out(block * static_cast<std::size_t>(outputChannels_));

    struct Buffers {
        std::vector<std::vector<Sample>> inputs, outputs;
        std::vector<Sample*> inputPointers, outputPointers;
    };
    // Sized once and filled in place. The pointers below refer to the sample vectors' storage, so
    // those vectors must not be resized while the run lasts.
    std::vector<Buffers> buffers(lanes_.size());
    for (std::size_t l = 0; l < lanes_.size(); ++l) {
        Buffers& b = buffers[l];
        b.inputs.assign(static_cast<std::size_t>(lanes_[l].instance->numInputs()),
                        std::vector<Sample>(block));
        b.outputs.assign(static_cast<std::size_t>(lanes_[l].instance->numOutputs()),
                         std::vector<Sample>(block));
        for (auto& channel : b.inputs) b.inputPointers.push_back(channel.data());
        for (auto& channel : b.outputs) b.outputPointers.push_back(channel.data());
    }

    // A source that cannot count its frames may claim the largest count there is.
    const std::int64_t total =
        source.frames() > std::numeric_limits<std::int64_t>::max() - options_.tailFrames
            ? std::numeric_limits<std::int64_t>::max()
            : source.frames() + options_.tailFrames;
    // The tail counts towards the threshold: at 48000 Hz the bar needs more than 480000 frames in
    // all.
    ProgressBar progress(
        total, source.sampleRate(),
        options_.showProgress &&
            static_cast<double>(total) > kProgressThresholdSeconds * source.sampleRate());
    // The file's frames are read and written in large pieces; the plug-in still gets blocks.
    ChunkedSource input(source, chunkFrames(fileChannels_));
    ChunkedSink output(sink, outputChannels_, chunkFrames(outputChannels_));
    std::int64_t done = 0;
    std::int64_t tailLeft = options_.tailFrames;
    bool sourceEnded = false;
    while (true) {
        std::int64_t frames = sourceEnded ? 0 : input.read(in.data(), options_.blockSize);
        // No frames means the source has ended, and it isn't read again. The tail then goes out in
        // blocks: 1200 frames at a block size of 512 become 512, 512 and 176, and the next pass
        // finds none left and stops. Without a tail the loop stops at once.
        if (frames == 0) {
            sourceEnded = true;
            frames = std::min<std::int64_t>(options_.blockSize, tailLeft);
            tailLeft -= frames;
            // Clearing the input lets tail blocks take the same path as file blocks, so the
            // effect's ringing is rendered from silence.
            std::fill(in.begin(), in.end(), 0.0);
            if (frames == 0) break;
        }
        const auto count = static_cast<std::size_t>(frames);
        for (std::size_t l = 0; l < lanes_.size(); ++l) {
            Lane& lane = lanes_[l];
            Buffers& b = buffers[l];
            for (std::size_t j = 0; j < b.inputs.size(); ++j) {
                if (lane.sourceChannels[j] < 0) {
                    // Refilled for each block, so the silence doesn't depend on what process
                    // leaves in the buffer.
                    std::fill(b.inputs[j].begin(), b.inputs[j].end(), Sample(0));
                    continue;
                }
                const auto channel = static_cast<std::size_t>(lane.sourceChannels[j]);
                // Samples are interleaved by frame: in a stereo file, frame 10 of channel 1 is at
                // 10 * 2 + 1 = 21. Only count frames are copied, as a block may be short; what
                // lies beyond them is stale.
                for (std::size_t i = 0; i < count; ++i)
                    b.inputs[j][i] = static_cast<Sample>(
                        in[i * static_cast<std::size_t>(fileChannels_) + channel]);
            }
            lane.instance->process(b.inputPointers.data(), b.outputPointers.data(),
                                   static_cast<int>(frames));
            // Outputs past keptOutputs are computed but dropped. The lanes fill separate channels
            // that together cover the whole output, so their order doesn't matter and out needs no
            // clearing between blocks.
            for (std::size_t j = 0; j < static_cast<std::size_t>(lane.keptOutputs); ++j) {
                const auto channel = static_cast<std::size_t>(lane.firstOutput) + j;
                for (std::size_t i = 0; i < count; ++i)
                    out[i * static_cast<std::size_t>(outputChannels_) + channel] =
                        static_cast<double>(b.outputs[j][i]);
            }
        }
        output.write(out.data(), frames);
        // Tail frames count too, matching the total given to the bar.
        done += frames;
        progress.update(done);
    }
    // Hands on the frames still gathered in the chunked sink, which would otherwise be missing
    // from the end of the output.
    output.flush();
    for (auto& lane : lanes_) lane.instance->suspend();
}

}  // namespace varnix
