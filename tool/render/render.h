// Running audio through one or more configured instances of a plug-in, block by block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tool/audio/audio_stream.h"
#include "tool/host/plugin_setup.h"

namespace varnix {

constexpr int kDefaultBlockSize = 512;
constexpr int kMaxBlockSize = 65536;

// How a file's channels meet the effect's inputs (--map).
enum class ChannelMap {
    automatic,  // as DAWs insert an effect on a track: see Renderer
    pairs,      // an instance per channel pair, as on a multichannel bus split into stereo pairs
    mono,       // an instance per channel, the channel on both inputs, the left output kept
};

struct RenderOptions {
    int blockSize = kDefaultBlockSize;
    Precision precision = Precision::float32;
    std::int64_t tailFrames = 0;  // silence fed after the input so the filters can ring out
    bool showProgress = true;     // still only on a terminal and for long inputs (not --quiet)
    ChannelMap channelMap = ChannelMap::automatic;
};

// Decides how the file's channels meet the effect's, as DAWs do: as many channels as inputs go
// straight in; a mono file feeds both inputs of a stereo effect; a file with fewer channels than
// the inputs of a larger effect (one with a side-chain) feeds the first ones (a mono file the first
// pair) and the rest get silence; a mono effect gets an instance per channel. More file channels
// than inputs is an input-file error. The output has the effect's output channels.
// ChannelMap::pairs gives channels 1-2, 3-4, ... an instance each, on its first two inputs, and
// keeps its first two outputs; an odd last channel is taken as mono. ChannelMap::mono gives each
// channel an instance of its own, feeding both of its first two inputs, and keeps its first
// output. Both give the output the file's channel count; instance k (from 0) is created with the
// seed + k, as the instances of a mono effect are.
class Renderer {
public:
    Renderer(const PluginLibrary& library, const PluginSetup& setup, int fileChannels,
             double sampleRate, const RenderOptions& options);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    int outputChannels() const { return outputChannels_; }
    // How the file's channels reach the effect, in words; empty when channel n simply feeds
    // input n.
    const std::string& channelMapping() const { return channelMapping_; }
    const PluginInstance& firstInstance() const { return *lanes_.front().instance; }
    // Reads the source to its end, then the tail, writing one output frame per frame processed.
    void run(AudioSource& source, AudioSink& sink);

private:
    struct Lane {
        std::unique_ptr<PluginInstance> instance;
        std::vector<int> sourceChannels;  // file channel for each plug-in input; -1: silence
        int firstOutput = 0;              // where its outputs go in the output frame
        int keptOutputs = 0;              // how many of its outputs, from the first, are kept
    };
    void mapEachGroup(const PluginLibrary& library, const PluginSetup& setup, Lane first,
                      const StreamFormat& stream, int groupSize);
    template <typename Sample>
    void runAt(AudioSource& source, AudioSink& sink);

    std::vector<Lane> lanes_;
    int fileChannels_;
    int outputChannels_ = 0;
    std::string channelMapping_;
    RenderOptions options_;
};

}  // namespace varnix
