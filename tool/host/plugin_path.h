// Where the tool looks for a plug-in file: for the default Varnix plug-in, the one built with the
// tool (for the tool run from its build tree) or installed beside it (PREFIX/lib/vst for
// PREFIX/bin/varnix), then the folders Linux hosts conventionally search.
#pragma once

#include <string>
#include <vector>

namespace varnix {

// The folders searched for a bare plug-in name, in order: VST_PATH and LXVST_PATH entries, then
// ~/.vst, /usr/local/lib/vst and /usr/lib/vst.
std::vector<std::string> pluginSearchFolders();

// Turns the --plugin argument into a file path. A name with a slash is taken as a path (so a file
// in the current folder is ./x.so). A bare name, with or without ".so", in any case, is the file
// name of a plug-in in the search folders, in their order, or one level into their sub-folders
// (lsp-plugins/para-equalizer-x16-stereo.so). An empty request, or "Varnix", means the default
// Varnix plug-in, looked for first where the tool's own build or install puts it. Fails with a
// plug-in error naming the folders searched (and, for a name, the closest names found there).
std::string locatePlugin(const std::string& request);

}  // namespace varnix
