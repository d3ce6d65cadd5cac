/*
 * Builds the manual page as one string of roff markup, appended section by section from the title
 * to the examples. Fixed passages are written with their escapes in place, while text from the
 * command definitions passes through roff(), or through paragraph() when it was broken into lines
 * by hand. The exit codes are read back out of the text of exitCodeHelp(). No state is kept here
 * between calls.
 */
#include "tool/commands/manual.h"

#include <sstream>

namespace varnix {
namespace {

// Text as roff shows it: backslashes and hyphens escaped (a plain '-' may become a hyphen), and a
// line that would start with a control character kept as text.
std::string roff(const std::string& text) {
    std::string result;
    // True from the start because a caller may put the result at the beginning of a line.
    // Elsewhere the extra \& prints nothing and takes no width, so it does no harm.
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) result += "\\&";
        if (c == '\\')
            result += "\\e";
        else if (c == '-')
            result += "\\-";
        else
            result += c;
        lineStart = c == '\n';
    }
    return result;
}

// The help's hand-broken lines joined again, for man to fill to the reader's width.
std::string paragraph(const std::string& text) {
    std::string result;
    // Joining comes before escaping, so a '.' that began a broken line is in mid-line by the time
    // roff() sees it and needs no guard.
    for (const char c : text) result += c == '\n' ? ' ' : c;
    while (!result.empty() && result.back() == ' ') result.pop_back();
    return roff(result);
}

// The .TP tag of one option, as a single input line. .BI sets its arguments in bold and italic by
// turns with no space between them, so the space before the value sits inside the quotes: "gain"
// with value "DB" gives .BI \-\-gain " DB".
std::string optionLine(const OptionSpec& option) {
    const std::string name = "\\-\\-" + roff(option.name);
    switch (option.arity) {
        case Arity::flag: return ".B " + name + "\n";
        case Arity::one: return ".BI " + name + " \" " + roff(option.valueName) + "\"\n";
        case Arity::many: return ".BI " + name + " \" " + roff(option.valueName) + "...\"\n";
    }
    return ".B " + name + "\n";
}

}  // namespace

std::string manualPage(const std::vector<Command>& commands, const std::string& version) {
    std::string page = ".TH VARNIX 1 \"\" \"Varnix " + roff(version) + "\" \"User Commands\"\n";
    page +=
        ".SH NAME\n"
        "varnix \\- render sound files through a VST 2.4 effect, measure and plot its response\n"
        ".SH SYNOPSIS\n";
    // .br ends each command's line; without it man would fill all the commands into one paragraph.
    for (const auto& command : commands) {
        page += ".B varnix " + roff(command.definition.name) + "\n";
        if (!command.definition.synopsis.empty())
            page += ".I \"" + roff(command.definition.synopsis) + "\"\n";
        // .RI joins its arguments without spaces, so this prints as [OPTIONS] with only the word
        // in italics.
        if (!command.definition.options.empty()) page += ".RI [ OPTIONS ]\n";
        page += ".br\n";
    }
    page +=
        ".B varnix help\n.RI [ COMMAND ]\n.br\n"
        ".B varnix \\-\\-version\n"
        ".SH DESCRIPTION\n"
        ".B varnix\n"
        "is a command-line host for the Varnix six-band stereo equaliser and for any other VST "
        "2.4 effect plug-in. It processes sound files through a plug-in, shows what a plug-in "
        "says about itself, and measures and plots a plug-in's magnitude response. The same "
        "command gives the same output bits every time.\n"
        ".PP\n"
        "Without\n.BR \\-\\-plugin ,\n"
        "the Varnix plug-in is used: the one installed beside the tool\n"
        ".RI ( /usr/lib/vst/Varnix.so\n"
        "for the packaged tool), then those in the folders searched for a bare name.\n"
        ".PP\n"
        "Every option of every command follows, as the command's\n.B \\-\\-help\n"
        "shows it (also as\n.B varnix help\n.IR COMMAND ).\n"
        "Each command also takes\n.BR \\-\\-help .\n";
    page += ".SH COMMANDS\n";
    for (const auto& command : commands) {
        const CommandDefinition& definition = command.definition;
        page += ".SS \"varnix " + roff(definition.name);
        if (!definition.synopsis.empty()) page.append(" ").append(roff(definition.synopsis));
        page += "\"\n";
        page += paragraph(definition.summary) + "\n";
        // .TP takes the next input line as the tag and what follows as the indented body, so the
        // tag must end with its own newline.
        for (const auto& option : definition.options)
            page += ".TP\n" + optionLine(option) + paragraph(option.help) + "\n";
        // .PP returns to the left margin after the last option's indented body.
        if (!definition.details.empty()) page += ".PP\n" + paragraph(definition.details) + "\n";
    }
    page += ".SH EXIT STATUS\n";
    std::istringstream codes(exitCodeHelp());
    std::string line;
    std::getline(codes, line);  // the heading
    while (std::getline(codes, line)) {
        // For "  2  bad value", code is 2, the space after it is at 3 and text is 5, so the tag is
        // "2" and the body "bad value".
        const auto code = line.find_first_not_of(' ');
        const auto text = line.find_first_not_of(' ', line.find(' ', code));
        // A blank line or a code without text is skipped: a search that starts from npos gives
        // npos again.
        if (code == std::string::npos || text == std::string::npos) continue;
        page += ".TP\n.B " + line.substr(code, line.find(' ', code) - code) + "\n" +
                roff(line.substr(text)) + "\n";
    }
    // This text bypasses roff(), so hyphens meant to be typed are escaped by hand. Between .nf and
    // .fi lines are not filled, which keeps each example on its own line.
    page +=
        ".SH ENVIRONMENT\n"
        ".TP\n.BR VST_PATH \", \" LXVST_PATH\n"
        "Colon-separated folders searched for a plug-in given by a bare name.\n"
        ".TP\n.B COLUMNS\n"
        "The width of the progress line where the terminal does not give its own.\n"
        ".TP\n.B TMPDIR\n"
        "Where standard input is kept while it is read.\n"
        ".SH FILES\n"
        ".TP\n.I /usr/lib/vst/Varnix.so\nThe Varnix VST 2.4 plug-in.\n"
        ".TP\n.I /usr/lib/lv2/Varnix.lv2/\n"
        "The same equaliser as an LV2 plug-in, URI urn:tolvenmark:varnix.\n"
        ".SH NOTES\n"
        "Drawing plots needs gnuplot; without it the CSV data is still written.\n"
        ".SH EXAMPLES\n"
        ".nf\n"
        "varnix demo\n"
        "varnix render in.wav out.flac \\-\\-set Bass=0.7,High=0.4\n"
        "varnix render take*.wav \\-\\-out\\-dir warm \\-\\-preset warm.fxp\n"
        "varnix generate \\- | varnix render \\- \\- \\-\\-set Bass=0.8 > warm.wav\n"
        "varnix response \\-\\-compare \"Bass=0.8\" \"Bass=0.8,High=0.3\" \\-\\-plot eq.png\n"
        "varnix info\n"
        ".fi\n";
    return page;
}

}  // namespace varnix
