#include "tool/audio/audio_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tool/common/tool_error.h"

namespace varnix {
namespace {

struct NamedCode {
    const char* name;
    int code;
};

constexpr NamedCode kTypes[] = {
    {"wav", SF_FORMAT_WAV},   {"wavex", SF_FORMAT_WAVEX}, {"w64", SF_FORMAT_W64},
    {"rf64", SF_FORMAT_RF64}, {"aiff", SF_FORMAT_AIFF},   {"au", SF_FORMAT_AU},
    {"caf", SF_FORMAT_CAF},   {"flac", SF_FORMAT_FLAC},   {"ogg", SF_FORMAT_OGG},
};

constexpr NamedCode kEncodings[] = {
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},  {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE}, {"vorbis", SF_FORMAT_VORBIS},
};

// The text tags copied from input to output: those libsndfile knows that describe the recording.
// The software tag is left out: it names what wrote the file, and libsndfile writes its own.
constexpr int kTagKinds[] = {SF_STR_TITLE,       SF_STR_ARTIST,    SF_STR_ALBUM,
                             SF_STR_COMMENT,     SF_STR_DATE,      SF_STR_GENRE,
                             SF_STR_TRACKNUMBER, SF_STR_COPYRIGHT, SF_STR_LICENSE};

// Tried in order when the input's encoding does not fit the requested type.
constexpr int kFallbackEncodings[] = {SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_FLOAT,
                                      SF_FORMAT_VORBIS};

// File name extensions and the types they stand for. The first entry for an extension is the type
// written when the fallback's type is none of its entries.
constexpr NamedCode kExtensions[] = {
    {"wav", SF_FORMAT_WAV},   {"wav", SF_FORMAT_WAVEX}, {"wav", SF_FORMAT_RF64},
    {"w64", SF_FORMAT_W64},   {"rf64", SF_FORMAT_RF64}, {"aif", SF_FORMAT_AIFF},
    {"aiff", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF}, {"au", SF_FORMAT_AU},
    {"snd", SF_FORMAT_AU},    {"caf", SF_FORMAT_CAF},   {"flac", SF_FORMAT_FLAC},
    {"ogg", SF_FORMAT_OGG},   {"oga", SF_FORMAT_OGG},
};

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

template <std::size_t N>
const NamedCode* findNamed(const NamedCode (&table)[N], const std::string& name) {
    const std::string key = lowered(name);
    for (const auto& entry : table)
        if (key == entry.name) return &entry;
    return nullptr;
}

const char* typeName(int type) {
    for (const auto& entry : kTypes)
        if (entry.code == type) return entry.name;
    return "?";
}

std::string raised(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The extension of the file name in `path` without its dot, in lower case; empty when it has none.
std::string extensionOf(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    return extension.empty() ? std::string() : lowered(extension.substr(1));
}

// The types a file with this extension may hold; empty for an unknown or missing extension.
std::vector<int> typesForExtension(const std::string& extension) {
    if (extension.empty()) return {};
    std::vector<int> types;
    for (const auto& entry : kExtensions)
        if (extension == entry.name) types.push_back(entry.code);
    return types;
}

bool writable(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
}

bool isFloatEncoding(int format) {
    const int encoding = format & SF_FORMAT_SUBMASK;
    return encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE ||
           encoding == SF_FORMAT_VORBIS;
}

// Standard input, whole, in a private temporary file (removed on an interrupting signal too);
// answers a descriptor open on it from the start. `path` is filled as soon as the file exists, so
// that the caller removes it when the copy fails.
int copyOfStandardInput(std::string& path, CleanupEntry& cleanup) {
    const char* variable = std::getenv("TMPDIR");
    const std::string folder = variable != nullptr && variable[0] != '\0' ? variable : "/tmp";
    const int descriptor = createRegisteredTemporary(folder + "/varnix-XXXXXX", path, cleanup);
    if (descriptor < 0)
        fail(ExitCode::inputFile, "cannot create a temporary copy of standard input in " + folder +
                                      ": " + std::strerror(errno));
    char buffer[1 << 16];
    std::int64_t copied = 0;
    while (true) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            close(descriptor);
            fail(ExitCode::inputFile,
                 "cannot read standard input: " + std::string(std::strerror(error)));
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t written =
                write(descriptor, buffer + done, static_cast<std::size_t>(got - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                const int error = written < 0 ? errno : EIO;
                close(descriptor);
                fail(ExitCode::inputFile, "cannot copy standard input into " + folder + " after " +
                                              std::to_string(copied + done) +
                                              " bytes: " + std::strerror(error));
            }
            done += written;
        }
        copied += got;
    }
    if (copied == 0) {
        close(descriptor);
        fail(ExitCode::inputFile, "standard input is empty: no audio was given to read");
    }
    lseek(descriptor, 0, SEEK_SET);
    return descriptor;
}

// Bytes per frame of the uncompressed encodings, whose data size gives the frame count.
int bytesPerFrame(const SF_INFO& info) {
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return info.channels;
        case SF_FORMAT_PCM_16: return 2 * info.channels;
        case SF_FORMAT_PCM_24: return 3 * info.channels;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4 * info.channels;
        case SF_FORMAT_DOUBLE: return 8 * info.channels;
        default: return 0;
    }
}

// libsndfile gives only the frames that are there; what the header promised is in its log, as
// "data : SIZE (should be ACTUAL)" for the data chunk of a WAV, or "Frames : N" in an AIFF's COMM
// chunk. Sizes that mean "unknown" (0 and all ones, as streaming writers leave them) promise
// nothing.
std::int64_t headerPromisedFrames(SNDFILE* file, const SF_INFO& info) {
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX && type != SF_FORMAT_AIFF) return 0;
    std::vector<char> log(1 << 14);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const std::string text(log.data());
    long long promised = 0;
    std::size_t at = 0;
    if (type == SF_FORMAT_AIFF) {
        at = text.find("Frames      :");
        if (at == std::string::npos ||
            std::sscanf(text.c_str() + at, "Frames : %lld", &promised) != 1)
            return 0;
    } else {
        at = text.find("\ndata : ");
        long long declared = 0, actual = 0;
        if (at == std::string::npos ||
            std::sscanf(text.c_str() + at, "\ndata : %lld (should be %lld)", &declared, &actual) !=
                2)
            return 0;
        const int frameBytes = bytesPerFrame(info);
        if (frameBytes == 0 || declared == 0 || declared >= 0xffffffffLL) return 0;
        promised = declared / frameBytes;
    }
    return promised > info.frames ? promised : 0;
}

}  // namespace

std::string extensionForFormat(const std::string& request) {
    const NamedCode* type = findNamed(kTypes, request.substr(0, request.find(':')));
    if (type == nullptr) return {};
    const std::vector<int> own = typesForExtension(type->name);
    if (std::find(own.begin(), own.end(), type->code) != own.end()) return type->name;
    for (const auto& entry : kExtensions)
        if (entry.code == type->code) return entry.name;
    return {};
}

std::string outputFormatChoices() {
    std::string text = "types:";
    for (const auto& type : kTypes) text += std::string(" ") + type.name;
    text += "; encodings:";
    for (const auto& encoding : kEncodings) text += std::string(" ") + encoding.name;
    return text;
}

int parseOutputFormat(const std::string& text, int inputFormat, int channels, int sampleRate) {
    if (text.empty())
        fail(ExitCode::usage, "--format needs a type (" + outputFormatChoices() + ")");
    const auto colon = text.find(':');
    const std::string typeName = text.substr(0, colon);
    const NamedCode* type = findNamed(kTypes, typeName);
    if (type == nullptr)
        fail(ExitCode::usage,
             "unknown output format '" + typeName + "' (" + outputFormatChoices() + ")");
    if (colon != std::string::npos) {
        const NamedCode* encoding = findNamed(kEncodings, text.substr(colon + 1));
        if (encoding == nullptr)
            fail(ExitCode::usage, "unknown encoding '" + text.substr(colon + 1) + "' (" +
                                      outputFormatChoices() + ")");
        if (!writable(type->code | encoding->code, channels, sampleRate))
            fail(ExitCode::usage, "libsndfile cannot write " + text + " with " +
                                      std::to_string(channels) + " channels at " +
                                      std::to_string(sampleRate) + " Hz");
        return type->code | encoding->code;
    }
    std::vector<int> encodings{inputFormat & SF_FORMAT_SUBMASK};
    encodings.insert(encodings.end(), std::begin(kFallbackEncodings), std::end(kFallbackEncodings));
    for (int encoding : encodings)
        if (writable(type->code | encoding, channels, sampleRate)) return type->code | encoding;
    fail(ExitCode::usage, "libsndfile cannot write " + typeName + " with " +
                              std::to_string(channels) + " channels at " +
                              std::to_string(sampleRate) + " Hz");
}

OutputFormatChoice chooseOutputFormat(const std::string& path, const std::string& request,
                                      int fallbackFormat, int channels, int sampleRate) {
    // Standard output has no extension to go by: WAV unless --format says otherwise.
    if (path == "-" && request.empty())
        return chooseOutputFormat("-.wav", request, fallbackFormat, channels, sampleRate);
    const std::string extension = path == "-" ? std::string() : extensionOf(path);
    const std::vector<int> types = typesForExtension(extension);
    const auto holds = [&types](int format) {
        return std::find(types.begin(), types.end(), format & SF_FORMAT_TYPEMASK) != types.end();
    };
    OutputFormatChoice choice;
    if (!request.empty()) {
        choice.format = parseOutputFormat(request, fallbackFormat, channels, sampleRate);
        if (!types.empty() && !holds(choice.format))
            choice.warning = "--format " + request + " writes a " +
                             raised(typeName(choice.format & SF_FORMAT_TYPEMASK)) + " file named " +
                             path + ", whose extension says " + raised(typeName(types.front()));
        return choice;
    }
    if (types.empty() || holds(fallbackFormat)) {
        choice.format = fallbackFormat;
        return choice;
    }
    choice.format =
        parseOutputFormat(typeName(types.front()), fallbackFormat, channels, sampleRate);
    return choice;
}

SoundFileReader::SoundFileReader(const std::string& path)
    : path_(path), name_(path == "-" ? "standard input" : path) {
    // The destructor does not run for a constructor that throws: standard input's copy is removed
    // here then, whatever made the input unusable.
    try {
        if (path == "-") {
            const int descriptor = copyOfStandardInput(stdinCopy_, stdinCleanup_);
            file_ = sf_open_fd(descriptor, SFM_READ, &info_, SF_TRUE);
        } else {
            std::error_code error;
            if (!std::filesystem::exists(path, error))
                fail(ExitCode::inputFile, "audio file " + path + " does not exist");
            file_ = sf_open(path.c_str(), SFM_READ, &info_);
        }
        if (file_ == nullptr)
            fail(ExitCode::inputFile,
                 "cannot read audio file " + name_ + ": " + sf_strerror(nullptr));
        if (info_.channels < 1 || info_.samplerate < 1)
            fail(ExitCode::inputFile, "audio file " + name_ + " has no channels or no sample rate");
        promisedFrames_ = headerPromisedFrames(file_, info_);
    } catch (...) {
        if (file_ != nullptr) sf_close(file_);
        if (!stdinCopy_.empty()) unlink(stdinCopy_.c_str());
        throw;
    }
}

SoundFileReader::~SoundFileReader() {
    sf_close(file_);
    if (!stdinCopy_.empty()) unlink(stdinCopy_.c_str());
}

std::vector<TextTag> SoundFileReader::tags() const {
    std::vector<TextTag> tags;
    for (const int kind : kTagKinds)
        if (const char* text = sf_get_string(file_, kind); text != nullptr && *text != '\0')
            tags.push_back({kind, text});
    return tags;
}

std::int64_t SoundFileReader::read(double* interleaved, std::int64_t frames) {
    // A decoding error ends the stream there, keeping the frames before it; with none to keep the
    // input is unreadable. Going on past it would shift all that follows by the frames skipped.
    if (!readFault_.empty()) return 0;
    const sf_count_t got = sf_readf_double(file_, interleaved, frames);
    framesRead_ += got;
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
        // libsndfile says "Error : flac decoder lost sync."; the message gives the reason alone.
        readFault_ = sf_strerror(file_);
        if (readFault_.rfind("Error : ", 0) == 0) readFault_.erase(0, 8);
        if (!readFault_.empty() && readFault_.back() == '.') readFault_.pop_back();
        if (framesRead_ == 0)
            fail(ExitCode::inputFile, "cannot read audio file " + name_ + ": " + readFault_);
    }
    return got;
}

std::int64_t SoundFileReader::framesMissing() const {
    // A stream of unknown length (libsndfile's largest count) promises nothing.
    if (info_.frames >= SF_COUNT_MAX || framesRead_ >= info_.frames) return 0;
    return info_.frames - framesRead_;
}

SoundFileWriter::SoundFileWriter(const std::string& path, int format, int channels, int sampleRate)
    : path_(path), channels_(channels), clips_(!isFloatEncoding(format)), file_(path) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    // libsndfile closes the descriptor in sf_close.
    sndfile_ = sf_open_fd(file_.releaseDescriptor(), SFM_WRITE, &info, SF_TRUE);
    if (sndfile_ == nullptr)
        fail(ExitCode::output,
             "cannot write audio file " + file_.name() + ": " + sf_strerror(nullptr));
    // Saturate instead of wrapping around in integer encodings, and leave out the PEAK chunk, whose
    // time stamp would make two identical renders differ.
    sf_command(sndfile_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command(sndfile_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

SoundFileWriter::~SoundFileWriter() {
    if (sndfile_ != nullptr) sf_close(sndfile_);
}

void SoundFileWriter::setTags(const std::vector<TextTag>& tags) {
    for (const auto& tag : tags) sf_set_string(sndfile_, tag.kind, tag.text.c_str());
}

void SoundFileWriter::write(const double* interleaved, std::int64_t frames) {
    if (frames > scratchFrames_) {
        scratch_ = std::make_unique<double[]>(static_cast<std::size_t>(frames * channels_));
        scratchFrames_ = frames;
    }
    const std::int64_t count = frames * channels_;
    for (std::int64_t i = 0; i < count; ++i) {
        double sample = interleaved[i];
        if (!std::isfinite(sample)) {
            sample = 0.0;
            ++nonFinite_;
        } else if (clips_ && std::fabs(sample) > 1.0) {
            ++clipped_;
        }
        scratch_[static_cast<std::size_t>(i)] = sample;
    }
    if (sf_writef_double(sndfile_, scratch_.get(), frames) != frames)
        fail(ExitCode::output,
             "cannot write audio file " + file_.name() + ": " + sf_strerror(sndfile_));
}

void SoundFileWriter::finish() {
    const int result = sf_close(sndfile_);
    sndfile_ = nullptr;
    if (result != 0)
        fail(ExitCode::output,
             "cannot finish audio file " + file_.name() + ": " + sf_error_number(result));
}

void SoundFileWriter::commit() {
    finish();
    file_.commit();
}

}  // namespace varnix
