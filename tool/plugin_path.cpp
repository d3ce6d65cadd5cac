#include "plugin_path.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "text_list.h"
#include "tool_error.h"

namespace varnix {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultPluginName = "Varnix.so";

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

void appendPathList(std::vector<std::string>& folders, const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr) return;
    std::string list = value;
    std::size_t begin = 0;
    while (begin <= list.size()) {
        const std::size_t end = std::min(list.find(':', begin), list.size());
        if (end > begin) folders.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
}

// The plug-in that goes with this executable, by the layout around it: a build folder (tool/varnix
// beside plugin/) or an install (bin/ beside lib/vst/), so an installed tool prefers the installed
// plug-in and a freshly built one the fresh build.
std::vector<fs::path> layoutPluginCandidates() {
    std::vector<fs::path> candidates;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path folder = self.parent_path();
        candidates.push_back(folder.parent_path() / "plugin" / kDefaultPluginName);
        candidates.push_back(folder.parent_path() / "lib" / "vst" / kDefaultPluginName);
    }
    return candidates;
}

std::string commaSeparated(const std::vector<std::string>& folders) {
    std::string text;
    for (const auto& folder : folders) appendItem(text, folder, ", ");
    return text;
}

}  // namespace

std::vector<std::string> pluginSearchFolders() {
    std::vector<std::string> folders;
    appendPathList(folders, "VST_PATH");
    appendPathList(folders, "LXVST_PATH");
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        folders.push_back(std::string(home) + "/.vst");
    folders.emplace_back("/usr/local/lib/vst");
    folders.emplace_back("/usr/lib/vst");
    return folders;
}

std::string locatePlugin(const std::string& request) {
    if (request.find('/') != std::string::npos) return request;
    const std::vector<std::string> folders = pluginSearchFolders();
    if (request.empty()) {
        for (const auto& candidate : layoutPluginCandidates())
            if (isFile(candidate)) return candidate.string();
        for (const auto& folder : folders)
            if (isFile(fs::path(folder) / kDefaultPluginName))
                return (fs::path(folder) / kDefaultPluginName).string();
#ifdef VARNIX_BUILT_PLUGIN
        // Last, the plug-in this tool was built with, for a tool installed where the folders
        // above hold none (~/.local/bin, say) or copied elsewhere.
        if (isFile(VARNIX_BUILT_PLUGIN)) return VARNIX_BUILT_PLUGIN;
#endif
        fail(ExitCode::plugin, std::string("no ") + kDefaultPluginName +
                                   " beside the tool's build or in " + commaSeparated(folders) +
                                   "; name one with --plugin");
    }
    const std::vector<std::string> names = {request, request + ".so"};
    for (const auto& name : names)
        if (isFile(name)) return "./" + name;
    for (const auto& folder : folders)
        for (const auto& name : names)
            if (isFile(fs::path(folder) / name)) return (fs::path(folder) / name).string();
    fail(ExitCode::plugin,
         "no plug-in named " + request + " here or in " + commaSeparated(folders));
}

}  // namespace varnix
