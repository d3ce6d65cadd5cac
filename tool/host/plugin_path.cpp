#include "tool/host/plugin_path.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "tool/common/closest_name.h"
#include "tool/common/text_list.h"
#include "tool/common/tool_error.h"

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

// Where the plug-in that goes with this executable is looked for first. The tool run from its
// build tree uses the plug-in built with it; an installed tool (bin/varnix) the one installed
// beside it (lib/vst/). Only the build tree's own executable may look into the build tree: an
// installed or copied tool knows none, even while the build tree is still there.
std::vector<fs::path> ownPluginCandidates() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
#if defined(VARNIX_BUILT_TOOL) && defined(VARNIX_BUILT_PLUGIN)
    if (fs::equivalent(self, VARNIX_BUILT_TOOL, error)) return {VARNIX_BUILT_PLUGIN};
#endif
    return {self.parent_path().parent_path() / "lib" / "vst" / kDefaultPluginName};
}

std::string commaSeparated(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) appendItem(text, item, ", ");
    return text;
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name a plug-in file is asked for by: its file name without ".so"; empty for other files.
std::string pluginName(const fs::path& file) {
    if (lowered(file.extension().string()) != ".so" || !isFile(file)) return {};
    return file.stem().string();
}

// The entries of a folder, sorted so that the search does not depend on the file system's order;
// empty when the folder cannot be read.
std::vector<fs::path> sortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The plug-in files of a search folder, those in the folder itself first, then those one level
// down, each sub-folder in name order.
std::vector<fs::path> pluginFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::vector<fs::path> subFolders;
    for (const auto& entry : sortedEntries(folder)) {
        std::error_code error;
        if (fs::is_directory(entry, error))
            subFolders.push_back(entry);
        else if (!pluginName(entry).empty())
            files.push_back(entry);
    }
    for (const auto& subFolder : subFolders)
        for (const auto& entry : sortedEntries(subFolder))
            if (!pluginName(entry).empty()) files.push_back(entry);
    return files;
}

constexpr std::size_t kClosestShown = 3;

// Up to three of the names that resemble `request`: those that contain it or are a few edits away
// (at most a third of its length, and at least two).
std::vector<std::string> closestNames(const std::string& request,
                                      const std::vector<std::string>& names) {
    const std::size_t allowed = std::max<std::size_t>(2, request.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> ranked;
    for (const auto& name : names) {
        const bool contains = lowered(name).find(lowered(request)) != std::string::npos;
        const std::size_t distance = editDistance(request, name);
        if (!contains && distance > allowed) continue;
        if (std::none_of(ranked.begin(), ranked.end(),
                         [&name](const auto& entry) { return entry.second == name; }))
            ranked.emplace_back(contains ? 0 : distance, name);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> closest;
    for (std::size_t i = 0; i < ranked.size() && i < kClosestShown; ++i)
        closest.push_back(ranked[i].second);
    return closest;
}

std::string defaultPlugin(const std::vector<std::string>& folders) {
    std::vector<std::string> searched;
    for (const auto& candidate : ownPluginCandidates()) {
        if (isFile(candidate)) return candidate.string();
        searched.push_back(candidate.parent_path().string());
    }
    for (const auto& folder : folders) {
        if (isFile(fs::path(folder) / kDefaultPluginName))
            return (fs::path(folder) / kDefaultPluginName).string();
        searched.push_back(folder);
    }
    fail(ExitCode::plugin, std::string("no ") + kDefaultPluginName + " in " +
                               commaSeparated(searched) + "; name one with --plugin");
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
    std::string wanted = request;
    if (lowered(fs::path(wanted).extension().string()) == ".so")
        wanted = fs::path(wanted).stem().string();
    if (wanted.empty() || lowered(wanted) == lowered(fs::path(kDefaultPluginName).stem().string()))
        return defaultPlugin(folders);

    std::vector<std::string> seen;
    for (const auto& folder : folders) {
        const std::vector<fs::path> files = pluginFiles(folder);
        // Within a folder, a name written exactly as asked wins over one that differs in case.
        for (const auto& file : files)
            if (pluginName(file) == wanted) return file.string();
        for (const auto& file : files)
            if (lowered(pluginName(file)) == lowered(wanted)) return file.string();
        for (const auto& file : files) seen.push_back(pluginName(file));
    }
    const std::vector<std::string> closest = closestNames(wanted, seen);
    std::string message =
        "no plug-in named " + request + " in " + commaSeparated(folders) + " or their sub-folders";
    message +=
        closest.empty() ? "; no similar names there" : "; closest: " + commaSeparated(closest);
    if (isFile(request) || isFile(request + ".so"))
        message += "; for the file in the current folder, write ./" +
                   (isFile(request) ? request : request + ".so");
    fail(ExitCode::plugin, message);
}

}  // namespace varnix
