// varnix response: the magnitude response of one or more settings, as CSV and as a picture.
#include "command_options.h"
#include "commands.h"
#include "plugin_path.h"
#include "response_measurement.h"
#include "response_outputs.h"

namespace varnix {
namespace {

constexpr double kDefaultRate = 48000.0;
constexpr float kBoostValue = 0.8f;  // 0.5 is unity on Varnix's bands

// Picks the curves from the first case that applies: one for each --compare list, else a single
// one for the given --set and --preset, else one for each parameter boosted in turn. Every curve
// is measured on top of the same base setup, at the same rate and precision.
void runResponse(const ParsedArguments& arguments) {
    const PluginSetup base = setupFrom(arguments);
    const Precision precision = precisionFrom(arguments);
    const double rate = rateFrom(arguments, kDefaultRate);
    std::string csvPath = arguments.value("csv");
    std::string pngPath = arguments.value("plot");
    // The default names apply only when both paths are empty. With --plot alone, csvPath stays
    // empty.
    if (csvPath.empty() && pngPath.empty()) {
        csvPath = "response.csv";
        pngPath = "response.png";
    }
    std::vector<NamedSetting> settings;
    // The text of each list serves both as the curve's label and as the source of its assignments.
    for (const auto& list : arguments.values("compare"))
        settings.push_back({list, parseAssignments(list)});

    const PluginLibrary library(locatePlugin(arguments.value("plugin")));
    ResponseOutputs outputs(csvPath, pngPath);
    // The entry's own assignments are left empty because base already holds those from --set and
    // --preset. The label is the --set text, or "preset" and the path when there is none.
    if (settings.empty() && (arguments.has("set") || arguments.has("preset"))) {
        const std::string label = settingsText(arguments);
        settings.push_back({label.empty() ? "preset " + base.presetPath : label, {}});
    }
    // Reached with neither --compare, --set nor --preset. The probe instance is there only to be
    // asked how many parameters there are and what they are called.
    if (settings.empty()) {
        // Each parameter boosted in turn: for Varnix, the six bands one after another.
        const auto probe = createConfigured(library, base);
        char value[16];
        std::snprintf(value, sizeof value, "%.1f", static_cast<double>(kBoostValue));
        // The name goes into the label, while the assignment addresses the parameter by its index
        // as text. If parameter 0 is called Bass, its curve is labelled "Bass=0.8" and carries the
        // assignment "0" to 0.8.
        for (int index = 0; index < probe->numParams(); ++index)
            settings.push_back(
                {probe->paramName(index) + "=" + value, {{std::to_string(index), kBoostValue}}});
        // A plug-in without parameters still gives one curve.
        if (settings.empty()) settings.push_back({"as loaded", {}});
    }
    outputs.write(measureResponse(library, base, settings, rate, precision));
}

}  // namespace

// --compare takes several words, up to the next one starting with "--", so lists can follow each
// other without repeating the option.
Command responseCommand() {
    std::vector<OptionSpec> options = pluginOptions();
    options.push_back(precisionOption());
    options.push_back({"compare", Arity::many, "SETTING",
                       "one curve per SETTING, each a NAME=VALUE[,...] list applied on top of "
                       "--preset and --set"});
    options.push_back(rateOption("sample rate to measure at"));
    options.push_back(
        {"csv", Arity::one, "FILE.csv", "write frequency_hz and one dB column per curve"});
    options.push_back({"plot", Arity::one, "FILE.png",
                       "draw the curves with gnuplot, as PNG, SVG or PDF by the extension (.png, "
                       ".svg, .pdf; none: PNG)"});
    return {
        {"response", "", 0, 0, "measure and plot the magnitude response",
         "Measure the magnitude response in dB from 10 Hz to Nyquist and draw it against log "
         "frequency.",
         options,
         "Without --compare, --set or --preset, each parameter is boosted to 0.8 in turn (for "
         "Varnix: the\n"
         "six bands). Without --csv and --plot, writes response.csv and response.png. Drawing "
         "needs gnuplot\n"
         "(Debian package gnuplot-nox); without it the CSV is still written.\n"
         "Example: varnix response --compare \"Bass=0.8\" \"Bass=0.8,High=0.3\" --plot eq.png\n"},
        runResponse};
}

}  // namespace varnix
