// Where the tool looks for a plug-in file: the Varnix plug-in that was built next to the tool,
// then the folders Linux hosts conventionally search.
#pragma once

#include <string>
#include <vector>

namespace varnix {

// The folders searched for a bare plug-in name, in order: VST_PATH and LXVST_PATH entries, then
// ~/.vst, /usr/local/lib/vst and /usr/lib/vst.
std::vector<std::string> pluginSearchFolders();

// Turns the --plugin argument into a file path. A name with a slash is taken as a path; a bare name
// is looked up in the current folder and then the search folders, with or without ".so". An empty
// request means the default Varnix plug-in. Fails with a plug-in error naming the places searched.
std::string locatePlugin(const std::string& request);

}  // namespace varnix
