// Drawing a measured response as a picture (PNG, SVG or PDF) with gnuplot: magnitude in dB against
// log frequency, one curve per setting.
#pragma once

#include <string>

#include "tool/files/atomic_file.h"
#include "tool/response/response.h"

namespace varnix {

// Debian's package that provides the gnuplot command, named when it is missing.
constexpr const char* kPlotPackage = "gnuplot-nox";

// Checks that a picture can be drawn under this name: its extension says PNG, SVG or PDF (none:
// PNG). A usage error naming the extensions otherwise.
void checkPlotName(const std::string& path);

// Fails with an output error when gnuplot is missing or fails; the message names the package.
void plotResponse(const Response& response, AtomicFile& picture);

}  // namespace varnix
