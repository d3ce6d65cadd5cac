// varnix: a command-line VST 2.4 host for rendering files through an effect, inspecting it, moving
// presets and plotting its response. Failures end with one line on stderr and a class exit code.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tool/commands/commands.h"
#include "tool/commands/manual.h"
#include "tool/common/closest_name.h"
#include "tool/common/tool_error.h"
#include "tool/files/interrupt_cleanup.h"
#include "tool/host/plugin_loader.h"
#include "tool/host/plugin_path.h"
#include "tool/render/progress_bar.h"

namespace {

using namespace varnix;

std::vector<Command> allCommands() {
    return {demoCommand(), renderCommand(), infoCommand(), responseCommand(), generateCommand()};
}

std::string commandList(const std::vector<Command>& commands) {
    // The column of briefs starts two spaces past the longest command and synopsis.
    std::size_t width = 0;
    for (const auto& command : commands)
        width = std::max(width,
                         command.definition.name.size() + 1 + command.definition.synopsis.size());
    std::string text = "Commands:\n";
    for (const auto& command : commands) {
        std::string left = "  " + command.definition.name + " " + command.definition.synopsis;
        left.resize(width + 4, ' ');
        text += left + command.definition.brief + "\n";
    }
    return text;
}

// "; did you mean 'render'?" for a slip of a command's name, else nothing.
std::string commandGuess(const std::vector<Command>& commands, const std::string& name) {
    std::vector<std::string> names{"help"};
    for (const auto& command : commands) names.push_back(command.definition.name);
    const std::string guess = closestName(name, names);
    return guess.empty() ? "" : "; did you mean '" + guess + "'?";
}

constexpr const char* kUsageLine = "Usage: varnix COMMAND [ARGUMENTS] [OPTIONS]\n\n";
constexpr const char* kHelpPointer =
    "'varnix help COMMAND' (or 'varnix COMMAND --help') describes a command and its options;\n"
    "'varnix --version' names the tool's version and the plug-in it uses by default.\n";

std::string toolHelp(const std::vector<Command>& commands) {
    return std::string(kUsageLine) +
           "A VST 2.4 host for the Varnix equaliser and any other VST 2.4 effect.\n\n" +
           commandList(commands) + "\n" + kHelpPointer + "\n" + exitCodeHelp();
}

// The tool's version, then which plug-in a command without --plugin would use and the version
// its vendor gives it: what a bug report needs.
void printVersion() {
    std::printf("varnix %s\n", VARNIX_VERSION);
    std::string path;
    try {
        path = locatePlugin("");
    } catch (const ToolError& error) {
        std::printf("default plug-in: none found (%s)\n", error.what());
        return;
    }
    try {
        const PluginLibrary library(path);
        const PluginInstance instance(library, 1);
        std::printf("default plug-in: %s (%s, vendor version %lld)\n", path.c_str(),
                    instance.text(vst::effGetEffectName).c_str(),
                    static_cast<long long>(instance.dispatch(vst::effGetVendorVersion)));
    } catch (const ToolError& error) {
        std::printf("default plug-in: %s, not usable (%s)\n", path.c_str(), error.what());
    }
}

int run(const std::vector<std::string>& arguments) {
    const std::vector<Command> commands = allCommands();
    if (arguments.empty()) {
        std::fprintf(stderr, "%s%s\n%s", kUsageLine, commandList(commands).c_str(), kHelpPointer);
        return static_cast<int>(ExitCode::usage);
    }
    std::string name = arguments.front();
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (name == "--version" || name == "-V") {
        if (!rest.empty())
            fail(ExitCode::usage, "--version takes no arguments (see 'varnix --help')");
        printVersion();
        return 0;
    }
    // The manual page, from the definitions --help shows; the build writes it for the package.
    if (name == "help" && rest == std::vector<std::string>{"--man"}) {
        std::fputs(manualPage(commands, VARNIX_VERSION).c_str(), stdout);
        return 0;
    }
    const auto asksForHelp = [](const std::string& word) {
        return word == "help" || word == "--help" || word == "-h";
    };
    if (name == "help" && !rest.empty()) {
        // varnix help CMD is varnix CMD --help; help about help is the tool's own.
        if (rest.size() > 1)
            fail(ExitCode::usage, "help takes one command name (see 'varnix --help')");
        name = rest.front();
        rest = {"--help"};
    }
    if (asksForHelp(name)) {
        std::fputs(toolHelp(commands).c_str(), stdout);
        return 0;
    }
    for (const auto& command : commands) {
        if (command.definition.name != name) continue;
        const ParsedArguments parsed = parseArguments(command.definition, rest);
        if (parsed.helpWanted) {
            std::fputs(commandHelp(command.definition).c_str(), stdout);
            return 0;
        }
        command.run(parsed);
        return 0;
    }
    fail(ExitCode::usage, "unknown command '" + name + "'" + commandGuess(commands, name) +
                              " (see 'varnix --help')");
}

}  // namespace

int main(int argc, char** argv) {
    installInterruptCleanup();
    // Set by a batch for its workers (batch_render.cpp).
    if (const char* progress = std::getenv("VARNIX_PROGRESS_FD"))
        ProgressBar::reportTo(std::atoi(progress));
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ToolError& error) {
        std::fprintf(stderr, "varnix: %s\n", error.what());
        return static_cast<int>(error.code());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varnix: internal error: %s\n", error.what());
        return static_cast<int>(ExitCode::internal);
    }
}
