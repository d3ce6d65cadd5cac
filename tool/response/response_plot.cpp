#include "tool/response/response_plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "tool/common/text_list.h"
#include "tool/common/tool_error.h"
#include "tool/files/atomic_file.h"
#include "tool/response/response_table.h"

extern char** environ;

namespace varnix {
namespace {

// Curves far below the loudest point (a notch, a zero at Nyquist) would squash the rest flat.
constexpr double kShownRangeDecibels = 96.0;
constexpr double kGridDecibels = 3.0;

// Line colours that stay distinct from each other and at least 3:1 in contrast against the white
// background (gnuplot's own set includes a yellow that all but vanishes on white). Curves past the
// eighth reuse them with a dash pattern.
constexpr const char* kCurveColours[] = {"#0072B2", "#D55E00", "#007A5E", "#A0307A",
                                         "#000000", "#8C5A00", "#6A3FC0", "#707070"};
constexpr std::size_t kColourCount = std::size(kCurveColours);

struct PictureType {
    const char* extension;  // lower case, without the dot
    const char* terminal;   // the gnuplot terminal that draws it
    std::string_view end;   // what a whole file of the type ends with, before any white space
};

constexpr PictureType kPictureTypes[] = {
    {"png", "pngcairo noenhanced size 1000,600 font ',11'",
     std::string_view("\0\0\0\0IEND\xae\x42\x60\x82", 12)},  // the empty IEND chunk
    {"svg", "svg noenhanced size 1000,600 font 'sans,11' background rgb 'white'", "</svg>"},
    {"pdf", "pdfcairo noenhanced size 10in,6in font ',11'", "%%EOF"},
};

// gnuplot exits 0 even when it could not write the whole picture (a full disk): the file is whole
// only if it ends as its type ends, which is written last.
bool pictureIsWhole(const std::string& path, const PictureType& type) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    const std::streamoff tail = std::min<std::streamoff>(size, 256);
    if (!file || tail <= 0) return false;
    std::string text(static_cast<std::size_t>(tail), '\0');
    file.seekg(size - tail);
    file.read(text.data(), tail);
    if (!file) return false;
    if (std::string_view(type.extension) != "png")  // SVG and PDF may end in white space
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
    return text.size() >= type.end.size() &&
           std::string_view(text).substr(text.size() - type.end.size()) == type.end;
}

// Why a picture came out cut: a disk with next to nothing free is full; else gnuplot says no more.
std::string whyCut(const std::string& path) {
    constexpr unsigned long long kNearlyFull = 1 << 20;
    struct statvfs status {};
    if (statvfs(path.c_str(), &status) == 0 &&
        static_cast<unsigned long long>(status.f_bavail) * status.f_frsize < kNearlyFull)
        return std::strerror(ENOSPC);
    return "the picture gnuplot wrote is incomplete";
}

std::string pictureExtensions() {
    std::string text;
    for (const auto& type : kPictureTypes)
        appendItem(text, std::string(".") + type.extension, ", ");
    return text;
}

// The picture type a file name asks for; null for an extension gnuplot is not asked to draw.
const PictureType* pictureType(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty()) return &kPictureTypes[0];
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& type : kPictureTypes)
        if (extension.substr(1) == type.extension) return &type;
    return nullptr;
}

// A gnuplot single-quoted string: only the quote itself needs escaping (by doubling).
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'')
            result += "''";
        else if (static_cast<unsigned char>(c) >= 0x20)
            result += c;
    }
    return result + "'";
}

std::string script(const Response& response, const PictureType& type,
                   const std::string& outputPath) {
    double highest = -1e300;
    double lowest = 1e300;
    for (const auto& curve : response.curves)
        for (double value : curve.decibels) {
            highest = std::max(highest, value);
            lowest = std::min(lowest, value);
        }
    lowest = std::max(lowest, highest - kShownRangeDecibels);
    const double top = kGridDecibels * (std::ceil(highest / kGridDecibels) + 1.0);
    const double bottom = kGridDecibels * (std::floor(lowest / kGridDecibels) - 1.0);

    std::string text;
    text += std::string("set terminal ") + type.terminal + "\n";
    text += "set output " + quoted(outputPath) + "\n";
    text += "set logscale x 10\n";
    text += "set format x '%.0s%c'\n";
    text += "set xrange [" + std::to_string(response.frequencies.front()) + ":" +
            std::to_string(response.frequencies.back()) + "]\n";
    text += "set yrange [" + std::to_string(bottom) + ":" + std::to_string(top) + "]\n";
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", response.sampleRate);
    text += "set title " + quoted(response.effectName + ", magnitude response at " + rate + " Hz") +
            "\n";
    text += "set xlabel 'Frequency (Hz)'\nset ylabel 'Magnitude (dB)'\n";
    for (std::size_t c = 0; c < kColourCount; ++c)
        text += "set linetype " + std::to_string(c + 1) + " linecolor rgb '" + kCurveColours[c] +
                "' linewidth 2\n";
    text += "set grid xtics mxtics ytics\nset mxtics 10\nset key outside right top\n";
    // The data travel inside the script, so no data file name needs quoting.
    text += "$response << EOD\n";
    text += responseRows(response, ' ');
    text += "EOD\nplot ";
    for (std::size_t c = 0; c < response.curves.size(); ++c) {
        text += (c == 0 ? "" : ", \\\n     ") + std::string("$response using 1:") +
                std::to_string(c + 2) + " with lines linetype " +
                std::to_string(c % kColourCount + 1) + " dashtype " +
                std::to_string(c / kColourCount + 1) + " title " + quoted(response.curves[c].label);
    }
    return text + "\n";
}

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A temporary file that is removed however the plot ends.
struct ScratchFile {
    std::string path;
    explicit ScratchFile(const std::string& suffix) {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                              "/varnix-plot-XXXXXX" + suffix;
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const int descriptor = mkstemps(buffer.data(), static_cast<int>(suffix.size()));
        if (descriptor < 0)
            fail(ExitCode::output,
                 std::string("cannot create a scratch file: ") + std::strerror(errno));
        close(descriptor);
        path = buffer.data();
    }
    ~ScratchFile() { unlink(path.c_str()); }
};

}  // namespace

void checkPlotName(const std::string& path) {
    if (pictureType(path) == nullptr)
        fail(ExitCode::usage,
             "cannot draw " + path + ": the plot's name must end in " + pictureExtensions());
}

void plotResponse(const Response& response, AtomicFile& picture) {
    const std::string& picturePath = picture.path();
    checkPlotName(picturePath);
    close(picture.releaseDescriptor());
    ScratchFile commands(".gp");
    ScratchFile errors(".log");
    {
        std::ofstream file(commands.path);
        file << script(response, *pictureType(picturePath), picture.temporaryPath());
        if (!file) fail(ExitCode::output, "cannot write the plot script " + commands.path);
    }

    // Started with an argument array, never through a shell, so no name given by the user is
    // ever interpreted as a command.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.path.c_str(),
                                     O_WRONLY | O_TRUNC, 0);
    std::string program = "gnuplot";
    std::vector<char*> arguments{program.data(), commands.path.data(), nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, program.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        fail(ExitCode::output, "cannot run gnuplot to draw " + picturePath + " (" +
                                   std::strerror(spawned) + "); install the " + kPlotPackage +
                                   " package");
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string log = fileText(errors.path);
        fail(ExitCode::output,
             "gnuplot failed to draw " + picturePath + (log.empty() ? "" : ": " + log));
    }
    if (!pictureIsWhole(picture.temporaryPath(), *pictureType(picturePath))) {
        const std::string log = fileText(errors.path);
        fail(ExitCode::output, "cannot write " + picture.name() + ": " +
                                   whyCut(picture.temporaryPath()) +
                                   (log.empty() ? "" : " (gnuplot: " + log + ")"));
    }
    picture.commit();
}

}  // namespace varnix
