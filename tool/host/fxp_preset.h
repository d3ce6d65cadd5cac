// VST 2.4 program files (.fxp) in their opaque-chunk form ("FPCh"), the form DAWs write for
// plug-ins that keep their state as a chunk. Header fields are big-endian; the chunk follows as is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnix {

struct FxpProgram {
    std::int32_t uniqueID = 0;
    std::int32_t pluginVersion = 0;
    std::int32_t numParams = 0;
    std::string name;  // at most 27 characters survive encoding
    std::vector<std::uint8_t> chunk;
};

std::vector<std::uint8_t> encodeFxp(const FxpProgram& program);

// Fails with a preset error (naming `source`) on a file of another kind, an unsupported version,
// or sizes that disagree with each other or with the file's length.
FxpProgram decodeFxp(const std::vector<std::uint8_t>& bytes, const std::string& source);

FxpProgram readFxpFile(const std::string& path);
// Writes beside `path` and renames, so an existing preset is never left half-overwritten.
void writeFxpFile(const std::string& path, const FxpProgram& program);

// "vrnx" for 0x76726e78; characters outside printable ASCII as \xNN.
std::string fourCharText(std::int32_t code);

}  // namespace varnix
