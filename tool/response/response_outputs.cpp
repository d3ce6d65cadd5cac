/*
 * Opens the requested files up front and later fills them from one response. A failed plot is
 * still reported as an error, but only after the measured numbers have been put in a CSV.
 */
#include "tool/response/response_outputs.h"

#include <filesystem>

#include "tool/common/tool_error.h"
#include "tool/response/response_plot.h"
#include "tool/response/response_table.h"

namespace varnix {

ResponseOutputs::ResponseOutputs(const std::string& csvPath, const std::string& pngPath) {
    // Checked before either file is opened, so an unsupported picture extension stops here.
    if (!pngPath.empty()) checkPlotName(pngPath);
    if (!csvPath.empty()) csv_.emplace(csvPath);
    if (!pngPath.empty()) png_.emplace(pngPath);
}

void ResponseOutputs::write(const Response& response) {
    if (csv_) writeResponseCsv(*csv_, response);
    if (!png_) return;
    try {
        plotResponse(response, *png_);
    } catch (const ToolError& error) {
        // The numbers are kept even when no CSV was asked for: beside the picture, as NAME.csv.
        if (!csv_) {
            // Stored in csv_ so that the message below can name the path in either case; curve.png
            // gives curve.csv.
            csv_.emplace(std::filesystem::path(png_->path()).replace_extension(".csv").string());
            writeResponseCsv(*csv_, response);
        }
        throw ToolError(error.code(), std::string(error.what()) + " (the CSV was written to " +
                                          csv_->path() + ")");
    }
}

}  // namespace varnix
