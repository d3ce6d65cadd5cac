// varnix info: what a plug-in says about itself, and its parameters as set.
#include <cstdio>
#include <iterator>
#include <string>

#include "tool/commands/command_options.h"
#include "tool/commands/commands.h"
#include "tool/common/text_list.h"
#include "tool/host/fxp_preset.h"
#include "tool/host/plugin_path.h"

namespace varnix {
namespace {

// Names for the categories the interface defines beyond those in vst/aeffect.h.
constexpr const char* kCategoryNames[] = {
    "unknown",     "effect",          "synth",       "analysis",        "mastering", "spatializer",
    "room effect", "surround effect", "restoration", "offline process", "shell",     "generator"};

// Pairs one bit of the effect's flags with the word printed for it.
struct FlagName {
    vst::int32 flag;
    const char* name;
};

// The order here is the order of the words in the Flags line. A bit without an entry is still
// shown, in hexadecimal, by flagText.
constexpr FlagName kFlagNames[] = {
    {vst::effFlagsHasEditor, "hasEditor"},
    {vst::effFlagsCanReplacing, "canReplacing"},
    {vst::effFlagsProgramChunks, "programChunks"},
    {vst::effFlagsIsSynth, "isSynth"},
    {vst::effFlagsNoSoundInStop, "noSoundInStop"},
    {vst::effFlagsCanDoubleReplacing, "canDoubleReplacing"},
};

// The capability questions hosts commonly ask an effect.
constexpr const char* kCapabilities[] = {
    "sendVstEvents",
    "sendVstMidiEvent",
    "receiveVstEvents",
    "receiveVstMidiEvent",
    "receiveVstTimeInfo",
    "offline",
    "midiProgramNames",
    "bypass",
    "plugAsChannelInsert",
    "plugAsSend",
    "mixDynamic",
    "noRealTime",
    "multipass",
    "metapass",
    "1in1out",
    "1in2out",
    "2in1out",
    "2in2out",
    "2in4out",
    "4in2out",
    "4in4out",
    "4in8out",
    "8in4out",
    "8in8out",
    "x2in2out",
};

// Names the set bits that kFlagNames knows, then adds the remaining bits as one hexadecimal
// number, so no set bit goes unreported. With hasEditor set and 0x400 left over, the text is
// "hasEditor 0x400".
std::string flagText(vst::int32 flags) {
    std::string text;
    vst::int32 known = 0;
    for (const auto& entry : kFlagNames) {
        // Collected for every entry, set or not, so that the mask below leaves just the bits the
        // table has no name for.
        known |= entry.flag;
        if ((flags & entry.flag) != 0) appendItem(text, entry.name, " ");
    }
    if ((flags & ~known) != 0) {
        // "0x", at most eight digits for a 32-bit value and the terminator take 11 characters,
        // well inside the buffer.
        char other[32];
        std::snprintf(other, sizeof other, "0x%x", static_cast<unsigned>(flags & ~known));
        appendItem(text, other, " ");
    }
    return text.empty() ? "none" : text;
}

// Pads the key to 16 columns. The longest key in use, "Vendor version:", has 15 characters, so at
// least one space stands before the value; a longer key would push its value out of the column.
void line(const char* key, const std::string& value) {
    std::printf("%-16s%s\n", key, value.c_str());
}

// Mixes two sources: fields read straight from the effect's record, such as the channel counts and
// flags, and answers the effect gives when asked through dispatch or text. The instance must stay
// alive throughout, since effect is a reference obtained from it.
void printInfo(const std::string& path, PluginInstance& instance) {
    const vst::AEffect& effect = instance.effect();
    const auto category = instance.dispatch(vst::effGetPlugCategory);
    std::string canDo, cannotDo;
    // Many effects answer no to any text they do not know, their own channel layout among them;
    // that "no" would deny what the record's channel counts say, so it is not listed.
    const std::string ownLayout =
        std::to_string(effect.numInputs) + "in" + std::to_string(effect.numOutputs) + "out";
    for (const char* capability : kCapabilities) {
        // The cast is there because the pointer argument of dispatch is not const, while the table
        // holds string literals, which must not be written to.
        const auto answer = instance.dispatch(vst::effCanDo, 0, 0, const_cast<char*>(capability));
        // For an effect with 2 inputs and 2 outputs, a negative answer to "2in2out" is dropped,
        // while a negative answer to "1in2out" is still listed under Cannot do.
        if (answer < 0 && capability == ownLayout) continue;
        // An answer of 0 also selects cannotDo here, but the next line then adds nothing, so a
        // capability the effect gives no opinion on appears in neither list.
        std::string& list = answer > 0 ? canDo : cannotDo;
        if (answer != 0) appendItem(list, capability, " ");
    }
    // The number comes from the plug-in, so both ends are checked before it is used as an index.
    // The table has 12 names: 11 prints "generator (11)" and 12 prints "other (12)".
    const bool namedCategory =
        category >= 0 && category < static_cast<vst::intptr>(std::size(kCategoryNames));

    line("Plug-in:", path);
    line("Effect name:", instance.text(vst::effGetEffectName));
    line("Vendor:", instance.text(vst::effGetVendorString));
    line("Product:", instance.text(vst::effGetProductString));
    line("Vendor version:", std::to_string(instance.dispatch(vst::effGetVendorVersion)));
    line("Unique ID:",
         fourCharText(effect.uniqueID) + " (" + std::to_string(effect.uniqueID) + ")");
    line("Version:", std::to_string(effect.version));
    line("VST version:", std::to_string(instance.dispatch(vst::effGetVstVersion)));
    line("Category:", std::string(namedCategory ? kCategoryNames[category] : "other") + " (" +
                          std::to_string(category) + ")");
    line("Inputs:", std::to_string(effect.numInputs));
    line("Outputs:", std::to_string(effect.numOutputs));
    line("Flags:", flagText(effect.flags));
    line("Programs:", std::to_string(effect.numPrograms) +
                          " (current: " + instance.text(vst::effGetProgramName) + ")");
    line("Initial delay:", std::to_string(effect.initialDelay) + " samples");
    line("Can do:", canDo.empty() ? "-" : canDo);
    line("Cannot do:", cannotDo.empty() ? "-" : cannotDo);
    line("Parameters:", std::to_string(instance.numParams()));
    // An effect without parameters ends here, so no table heading is printed with nothing below
    // it.
    if (instance.numParams() == 0) return;
    std::printf("\n%5s  %-24s %-10s %-16s %s\n", "Index", "Name", "Value", "Display", "Label");
    // The strings returned in each call are temporaries that live until the printf statement ends,
    // which is why their c_str pointers can be passed directly.
    for (int index = 0; index < instance.numParams(); ++index)
        std::printf("%5d  %-24s %-10.6f %-16s %s\n", index, instance.paramName(index).c_str(),
                    static_cast<double>(instance.param(index)),
                    instance.text(vst::effGetParamDisplay, index).c_str(),
                    instance.text(vst::effGetParamLabel, index).c_str());
}

// The setup is read from the options before the plug-in is located and loaded, so a malformed
// --set or --seed is met first. The report then shows the instance with that setup applied.
void runInfo(const ParsedArguments& arguments) {
    // A positional name wins over --plugin when both are given.
    const std::string request =
        arguments.positionals.empty() ? arguments.value("plugin") : arguments.positionals.front();
    const PluginSetup setup = setupFrom(arguments);
    // Declared before the instance so that it is destroyed after it: the instance must not outlive
    // the library its code comes from.
    const PluginLibrary library(locatePlugin(request));
    const auto instance = createConfigured(library, setup);
    // The state is captured and written before the report asks the effect its questions, so a
    // preset that cannot be written stops the command before anything is printed.
    if (arguments.has("save-preset"))
        writeFxpFile(arguments.value("save-preset"), captureProgram(*instance));
    printInfo(library.path(), *instance);
}

}  // namespace

Command infoCommand() {
    return {{"info", "[PLUGIN]", 0, 1, "show what a plug-in says about itself",
             "Show a plug-in's identity, channels, flags, capabilities and parameters (after any "
             "--preset and "
             "--set).",
             combinedOptions(pluginOptions(), {{"save-preset", Arity::one, "FILE.fxp",
                                                "write the resulting state as a chunk preset"}}),
             "PLUGIN may also be given with --plugin; the default is the Varnix plug-in.\n"},
            runInfo};
}

}  // namespace varnix
