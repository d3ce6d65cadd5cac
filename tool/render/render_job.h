// A whole render from a source to a sound file: plug-in, settings, output format, preset saving and
// the warnings worth giving once at the end. Shared by `render` and `demo`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tool/audio/audio_file.h"
#include "tool/audio/audio_stream.h"
#include "tool/host/plugin_setup.h"
#include "tool/render/render.h"

namespace varnix {

struct RenderJob {
    std::string pluginPath;
    PluginSetup setup;
    RenderOptions options;
    double tailSeconds = 0.0;
    std::string outputPath;
    int outputFormat = 0;        // a libsndfile format code: what an unknown extension keeps
    std::string formatRequest;   // --format text; empty: the extension decides
    std::string savePresetPath;  // empty: none
    std::vector<TextTag> tags;   // the input's, copied where the output's type holds them
    std::optional<BroadcastInfo> broadcast;  // the input's, likewise
    bool quiet = false;  // --quiet: no progress and no notes, still every warning
};

void runRenderJob(const RenderJob& job, AudioSource& source);

}  // namespace varnix
