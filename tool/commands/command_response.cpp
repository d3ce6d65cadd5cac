// varnix response: the magnitude response of one or more settings, as CSV and as a picture.
#include <cstdio>

#include "tool/commands/command_options.h"
#include "tool/commands/commands.h"
#include "tool/host/plugin_path.h"
#include "tool/response/response_measurement.h"
#include "tool/response/response_outputs.h"

namespace varnix {
namespace {

// Must agree with the default of 48000 that rateOption writes into the help text.
constexpr double kDefaultRate = 48000.0;
constexpr float kBoostValue = 0.8f;  // 0.5 is unity on Varnix's bands

// More curves than this would bury each other, and a parameter list that long is rarely a set of
// bands: such a plug-in gets its default curve only.
constexpr int kMostParametersDrawnInTurn = 8;

// Decides which curves to measure, taking the first rule that applies: one for each --compare
// setting; one for --set and --preset together; the defaults alone for a long parameter list;
// otherwise one for each parameter. Each later rule runs only while the list is still empty, so
// their order is their priority.
void runResponse(const ParsedArguments& arguments) {
    const PluginSetup base = setupFrom(arguments);
    const Precision precision = precisionFrom(arguments);
    const double rate = rateFrom(arguments, kDefaultRate);
    std::string csvPath = arguments.value("csv");
    std::string pngPath = arguments.value("plot");
    // The default names are used only when neither path is given. With --csv alone, the plot path
    // stays empty.
    if (csvPath.empty() && pngPath.empty()) {
        csvPath = "response.csv";
        pngPath = "response.png";
    }
    std::vector<NamedSetting> settings;
    // Each list is applied to the same base, never to the setting before it. With --set Bass=0.6,
    // comparing High=0.3 and Low=0.7 gives two curves that both have Bass at 0.6, and only the
    // first has High at 0.3.
    for (const auto& list : arguments.values("compare"))
        settings.push_back(
            {settingLabel(arguments, list), withAssignments(base, parseAssignments(list))});

    const PluginLibrary library(locatePlugin(arguments.value("plugin")));
    ResponseOutputs outputs(csvPath, pngPath);
    // Created even when --compare has already fixed the curves: it tries the base setup on the
    // plug-in before any measuring, and it supplies the parameter count and names used below.
    const auto probe = createConfigured(library, base);
    if (settings.empty() && (arguments.has("set") || arguments.has("preset")))
        settings.push_back({settingLabel(arguments), base});
    // Eight parameters are still drawn one by one; nine give the single default curve. Without
    // --set or --preset the base has no assignments and no preset, which is why the label can say
    // defaults. --quiet silences the note but does not change the choice.
    if (settings.empty() && probe->numParams() > kMostParametersDrawnInTurn) {
        if (!arguments.has("quiet"))
            std::fprintf(stderr,
                         "varnix: note: the plug-in has %d parameters, more than the %d drawn "
                         "one by one; drawing its defaults only (choose curves with --compare)\n",
                         probe->numParams(), kMostParametersDrawnInTurn);
        settings.push_back({"plug-in defaults", base});
    }
    if (settings.empty()) {
        // Each parameter boosted in turn: for Varnix, the six bands one after another.
        char value[16];
        // The label shows one decimal, enough for 0.8. A boost of 0.75 would be labelled with a
        // rounded number, so a finer value needs a wider format here.
        std::snprintf(value, sizeof value, "%.1f", static_cast<double>(kBoostValue));
        // The label uses the parameter's name but the assignment uses its index, so two parameters
        // with the same name still get a curve each. If parameter 0 is called Bass, the curve is
        // labelled "Bass=0.8" and sets "0" to 0.8.
        for (int index = 0; index < probe->numParams(); ++index)
            settings.push_back({probe->paramName(index) + "=" + value,
                                withAssignments(base, {{std::to_string(index), kBoostValue}})});
        // An effect without parameters leaves the loop with nothing added. This gives it its
        // default curve, so measureResponse is always handed at least one setting.
        if (settings.empty()) settings.push_back({"plug-in defaults", base});
    }
    Response response = measureResponse(library, settings, rate, precision);
    // Filled in before the write, since the outputs receive the name as part of the response.
    response.effectName = effectNameOf(library);
    outputs.write(response);
}

}  // namespace

// Takes precisionOption by itself instead of processingOptions, because runResponse does not read
// --block. The command allows no positionals, so settings have to follow --compare, whose arity
// lets one use of it take several.
Command responseCommand() {
    std::vector<OptionSpec> options = pluginOptions();
    options.push_back(precisionOption());
    options.push_back({"compare", Arity::many, "SETTING",
                       "one curve per SETTING, each a NAME=VALUE[,...] list applied on top of "
                       "--preset and --set"});
    options.push_back(rateOption("sample rate to measure at"));
    options.push_back(quietOption());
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
         "six bands); a plug-in with more than eight parameters gets its default curve only. "
         "Each curve is\n"
         "labelled with its complete setting: the preset file's name and every assignment. "
         "Without --csv\n"
         "and --plot, writes response.csv and response.png. Drawing needs gnuplot\n"
         "(Debian package gnuplot-nox); without it the CSV is still written.\n"
         "Example: varnix response --compare \"Bass=0.8\" \"Bass=0.8,High=0.3\" --plot eq.png\n"},
        runResponse};
}

}  // namespace varnix
