// varnix: a command-line VST 2.4 host for rendering files through an effect, inspecting it, moving
// presets and plotting its response. Failures end with one line on stderr and a class exit code.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "tool_error.h"

namespace {

using namespace varnix;

std::vector<Command> allCommands() {
    return {demoCommand(), renderCommand(), infoCommand(), responseCommand(), generateCommand()};
}

// Builds the text anew from the command list, so a command added there appears in the help by
// itself.
std::string toolHelp(const std::vector<Command>& commands) {
    std::string text =
        "Usage: varnix COMMAND [ARGUMENTS] [OPTIONS]\n\n"
        "A VST 2.4 host for the Varnix equaliser and any other VST 2.4 effect.\n\nCommands:\n";
    for (const auto& command : commands) {
        std::string left = "  " + command.definition.name + " " + command.definition.synopsis;
        // Sets the left column to exactly 22 characters: a 15-character entry gains 7 spaces, and
        // a longer one is cut at 22.
        left.resize(22, ' ');
        text += left + command.definition.brief + "\n";
    }
    return text + "\n'varnix COMMAND --help' describes a command and its options.\n\n" +
           exitCodeHelp();
}

// Returns 0 on success or when help was printed; failures leave as exceptions that main turns into
// exit codes.
int run(const std::vector<std::string>& arguments) {
    const std::vector<Command> commands = allCommands();
    // Has to come before front(), which is undefined on an empty vector.
    if (arguments.empty()) fail(ExitCode::usage, "no command given (see 'varnix --help')");
    const std::string& name = arguments.front();
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(toolHelp(commands).c_str(), stdout);
        return 0;
    }
    for (const auto& command : commands) {
        if (command.definition.name != name) continue;
        // The command's own name is dropped, so its parser sees only what follows it.
        const ParsedArguments parsed = parseArguments(
            command.definition, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
        // Help is answered before the command runs, so asking for it does none of the command's
        // work.
        if (parsed.helpWanted) {
            std::fputs(commandHelp(command.definition).c_str(), stdout);
            return 0;
        }
        command.run(parsed);
        return 0;
    }
    fail(ExitCode::usage, "unknown command '" + name + "' (see 'varnix --help')");
}

}  // namespace

int main(int argc, char** argv) {
    // A ToolError carries its own exit code and is caught first; any other standard exception is
    // reported as internal.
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
