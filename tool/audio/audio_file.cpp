#include "tool/audio/audio_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tool/audio/wave_chunks.h"
#include "tool/common/tool_error.h"
#include "tool/files/interrupt_cleanup.h"

namespace varnix {
namespace {

// The types --format names: every type libsndfile writes through a descriptor and reads back
// (not SD2, whose resource fork it writes only beside a named file), and two that name their codec
// too (opus: Ogg Opus, mp3: MPEG layer III). An encoding of 0 lets the type hold any it can.
struct OutputType {
    const char* name;
    int type;
    int encoding;
};

constexpr OutputType kTypes[] = {
    {"wav", SF_FORMAT_WAV, 0},
    {"wavex", SF_FORMAT_WAVEX, 0},
    {"w64", SF_FORMAT_W64, 0},
    {"rf64", SF_FORMAT_RF64, 0},
    {"aiff", SF_FORMAT_AIFF, 0},
    {"au", SF_FORMAT_AU, 0},
    {"caf", SF_FORMAT_CAF, 0},
    {"flac", SF_FORMAT_FLAC, 0},
    {"ogg", SF_FORMAT_OGG, 0},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
    {"raw", SF_FORMAT_RAW, 0},
    {"paf", SF_FORMAT_PAF, 0},
    {"ircam", SF_FORMAT_IRCAM, 0},
    {"voc", SF_FORMAT_VOC, 0},
    {"avr", SF_FORMAT_AVR, 0},
    {"pvf", SF_FORMAT_PVF, 0},
    {"mat4", SF_FORMAT_MAT4, 0},
    {"mat5", SF_FORMAT_MAT5, 0},
    {"mpc2k", SF_FORMAT_MPC2K, 0},
    {"nist", SF_FORMAT_NIST, 0},
    {"htk", SF_FORMAT_HTK, 0},
    {"svx", SF_FORMAT_SVX, 0},
    {"sds", SF_FORMAT_SDS, 0},
    {"wve", SF_FORMAT_WVE, 0},
    {"xi", SF_FORMAT_XI, 0},
};

struct NamedCode {
    const char* name;
    int code;
};

constexpr NamedCode kEncodings[] = {
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},  {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE}, {"vorbis", SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OPUS},    {"pcms8", SF_FORMAT_PCM_S8},  {"pcmu8", SF_FORMAT_PCM_U8},
    {"ulaw", SF_FORMAT_ULAW},    {"alaw", SF_FORMAT_ALAW},
};

// The text tags copied from input to output: those libsndfile knows that describe the recording.
// The software tag is left out: it names what wrote the file, and libsndfile writes its own.
constexpr int kTagKinds[] = {SF_STR_TITLE,       SF_STR_ARTIST,    SF_STR_ALBUM,
                             SF_STR_COMMENT,     SF_STR_DATE,      SF_STR_GENRE,
                             SF_STR_TRACKNUMBER, SF_STR_COPYRIGHT, SF_STR_LICENSE};

// A type's natural encodings, tried in order when the input's does not fit it; after them every
// encoding libsndfile lists.
constexpr int kFallbackEncodings[] = {SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_FLOAT,
                                      SF_FORMAT_VORBIS};

// File name extensions and the types (of kTypes, by name) they stand for. The first entry for an
// extension is the type written when the input's type is none of its entries.
constexpr struct {
    const char* extension;
    const char* type;
} kExtensions[] = {
    {"wav", "wav"},     {"wav", "wavex"}, {"wav", "rf64"},  {"w64", "w64"},  {"rf64", "rf64"},
    {"aif", "aiff"},    {"aiff", "aiff"}, {"aifc", "aiff"}, {"au", "au"},    {"snd", "au"},
    {"caf", "caf"},     {"flac", "flac"}, {"ogg", "ogg"},   {"oga", "ogg"},  {"opus", "opus"},
    {"mp3", "mp3"},     {"m1a", "mp3"},   {"raw", "raw"},   {"paf", "paf"},  {"sf", "ircam"},
    {"ircam", "ircam"}, {"voc", "voc"},   {"avr", "avr"},   {"pvf", "pvf"},  {"mat", "mat5"},
    {"mat", "mat4"},    {"mpc", "mpc2k"}, {"nist", "nist"}, {"sph", "nist"}, {"htk", "htk"},
    {"iff", "svx"},     {"svx", "svx"},   {"8svx", "svx"},  {"sds", "sds"},  {"wve", "wve"},
    {"xi", "xi"},
};

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

template <typename Entry, std::size_t N>
const Entry* findNamed(const Entry (&table)[N], const std::string& name) {
    const std::string key = lowered(name);
    for (const auto& entry : table)
        if (key == entry.name) return &entry;
    return nullptr;
}

bool typeHolds(const OutputType& type, int format) {
    return type.type == (format & SF_FORMAT_TYPEMASK) &&
           (type.encoding == 0 || type.encoding == (format & SF_FORMAT_SUBMASK));
}

// The entry of kTypes a format is written as: the one naming its encoding, else its type's.
const OutputType* typeOf(int format) {
    const OutputType* found = nullptr;
    for (const auto& entry : kTypes)
        if (typeHolds(entry, format) && (found == nullptr || entry.encoding != 0)) found = &entry;
    return found;
}

const char* typeName(int format) {
    const OutputType* type = typeOf(format);
    return type != nullptr ? type->name : "?";
}

std::string raised(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// libsndfile's name of an encoding, as "Signed 24 bit PCM" or "MPEG Layer III".
std::string encodingName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr)
        return "encoding " + std::to_string(format & SF_FORMAT_SUBMASK);
    return info.name;
}

// The extension of the file name in `path` without its dot, in lower case; empty when it has none.
std::string extensionOf(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    return extension.empty() ? std::string() : lowered(extension.substr(1));
}

// The types a file with this extension may hold; empty for an unknown or missing extension.
std::vector<const OutputType*> typesForExtension(const std::string& extension) {
    if (extension.empty()) return {};
    std::vector<const OutputType*> types;
    for (const auto& entry : kExtensions)
        if (extension == entry.extension) types.push_back(findNamed(kTypes, entry.type));
    return types;
}

// Whether libsndfile writes this format with these channels and rate. sf_format_check alone says
// yes to some it then refuses to open (MPEG in WAV, 24-bit PAF), so a writer is opened for real,
// onto a file in memory.
bool writable(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    if (sf_format_check(&info) == 0) return false;
    const int descriptor = memfd_create("varnix-format-check", MFD_CLOEXEC);
    if (descriptor < 0) return true;  // no way to try: libsndfile's word stands
    SNDFILE* file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr) {
        close(descriptor);
        return false;
    }
    sf_close(file);
    return true;
}

// The format `type` is written in when the input's encoding decides nothing else: the input's
// encoding where the type holds it, else the type's natural one; 0 when it holds none of them.
int formatOfType(const OutputType& type, int inputFormat, int channels, int sampleRate) {
    if (type.encoding != 0)
        return writable(type.type | type.encoding, channels, sampleRate) ? type.type | type.encoding
                                                                         : 0;
    std::vector<int> encodings{inputFormat & SF_FORMAT_SUBMASK};
    encodings.insert(encodings.end(), std::begin(kFallbackEncodings), std::end(kFallbackEncodings));
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof info) == 0)
            encodings.push_back(info.format & SF_FORMAT_SUBMASK);
    }
    for (int encoding : encodings)
        if (encoding != 0 && writable(type.type | encoding, channels, sampleRate))
            return type.type | encoding;
    return 0;
}

[[noreturn]] void failUnwritable(const std::string& what, int channels, int sampleRate) {
    fail(ExitCode::usage, "libsndfile cannot write " + what + " with " + std::to_string(channels) +
                              (channels == 1 ? " channel" : " channels") + " at " +
                              std::to_string(sampleRate) + " Hz");
}

// The codecs whose type is chosen for them: writing one says nothing of the input's encoding.
bool isLossyCodec(int format) {
    const int encoding = format & SF_FORMAT_SUBMASK;
    return encoding == SF_FORMAT_VORBIS || encoding == SF_FORMAT_OPUS ||
           encoding == SF_FORMAT_MPEG_LAYER_I || encoding == SF_FORMAT_MPEG_LAYER_II ||
           encoding == SF_FORMAT_MPEG_LAYER_III;
}

// A note when the output does not keep the input's encoding because its type cannot hold it.
std::string encodingNote(const std::string& path, int format, int inputFormat, int channels,
                         int sampleRate) {
    if ((format & SF_FORMAT_SUBMASK) == (inputFormat & SF_FORMAT_SUBMASK) || isLossyCodec(format))
        return {};
    return (path == "-" ? std::string("standard output") : path) + " is written as " +
           encodingName(format) + ": " + raised(typeName(format)) + " cannot hold the input's " +
           encodingName(inputFormat) + " with " + std::to_string(channels) +
           (channels == 1 ? " channel" : " channels") + " at " + std::to_string(sampleRate) + " Hz";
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

// libsndfile's virtual I/O onto the output's descriptor. Each call that fails keeps its errno in
// the Output (the first one wins), since libsndfile drops some of them while its FLAC and Ogg
// encoders flush and close, and names none of them by errno.
using Output = SoundFileWriter::Output;

void remember(Output& output, int error) {
    if (output.error == 0) output.error = error != 0 ? error : EIO;
}

sf_count_t outputLength(void* user) {
    auto& output = *static_cast<Output*>(user);
    if (output.stream) return output.position;
    struct stat status {};
    if (fstat(output.descriptor, &status) != 0) {
        remember(output, errno);
        return -1;
    }
    return status.st_size;
}

sf_count_t outputSeek(sf_count_t offset, int whence, void* user) {
    auto& output = *static_cast<Output*>(user);
    if (output.stream) {
        // Only where it is already: a stream is written in order.
        if ((whence == SEEK_SET && offset == output.position) ||
            (whence != SEEK_SET && offset == 0))
            return output.position;
        remember(output, ESPIPE);
        return -1;
    }
    const off_t at = lseek(output.descriptor, offset, whence);
    if (at < 0) remember(output, errno);
    return at;
}

sf_count_t outputRead(void* data, sf_count_t count, void* user) {
    auto& output = *static_cast<Output*>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t got = read(output.descriptor, static_cast<char*>(data) + done,
                                 static_cast<std::size_t>(count - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) remember(output, errno);
        if (got <= 0) break;
        done += got;
    }
    return done;
}

sf_count_t outputWrite(const void* data, sf_count_t count, void* user) {
    auto& output = *static_cast<Output*>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t written = write(output.descriptor, static_cast<const char*>(data) + done,
                                      static_cast<std::size_t>(count - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            remember(output, written < 0 ? errno : ENOSPC);
            break;
        }
        done += written;
    }
    output.position += done;
    return done;
}

sf_count_t outputTell(void* user) { return outputSeek(0, SEEK_CUR, user); }

// A file in memory, for a header libsndfile writes that the tool then sends down a stream.
struct MemoryFile {
    std::string bytes;
    sf_count_t position = 0;
};

SF_VIRTUAL_IO memoryIo{
    [](void* user) {
        return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
    },
    [](sf_count_t offset, int whence, void* user) {
        auto& file = *static_cast<MemoryFile*>(user);
        const sf_count_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? file.position
                                                     : static_cast<sf_count_t>(file.bytes.size());
        file.position = std::max<sf_count_t>(0, base + offset);
        return file.position;
    },
    [](void* data, sf_count_t count, void* user) {
        auto& file = *static_cast<MemoryFile*>(user);
        const auto size = static_cast<sf_count_t>(file.bytes.size());
        const sf_count_t got = std::max<sf_count_t>(0, std::min(count, size - file.position));
        std::memcpy(data, file.bytes.data() + file.position, static_cast<std::size_t>(got));
        file.position += got;
        return got;
    },
    [](const void* data, sf_count_t count, void* user) {
        auto& file = *static_cast<MemoryFile*>(user);
        const auto end = static_cast<std::size_t>(file.position + count);
        if (file.bytes.size() < end) file.bytes.resize(end);
        std::memcpy(file.bytes.data() + file.position, data, static_cast<std::size_t>(count));
        file.position += count;
        return count;
    },
    [](void* user) { return static_cast<MemoryFile*>(user)->position; },
};

std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void putUnknownSize(std::string& bytes, std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = '\xff';
}

// Of a whole file libsndfile wrote with no frames, the header a stream starts with: everything
// before the samples, its sizes "unknown". Empty when the type has no header; fails for one the
// tool cannot read.
std::string streamHeader(std::string file, int format) {
    const int type = format & SF_FORMAT_TYPEMASK;
    if (type == SF_FORMAT_RAW) return {};
    if (type == SF_FORMAT_AU) {
        if (file.size() < 24) return {};
        std::uint32_t offset = 0;
        for (std::size_t i = 4; i < 8; ++i)
            offset = (offset << 8) | static_cast<unsigned char>(file[i]);
        std::string header = file.substr(0, std::min<std::size_t>(offset, file.size()));
        putUnknownSize(header, 8);  // the data size
        return header;
    }
    // RIFF: the chunks up to the data chunk's own header.
    std::string header;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string id = file.substr(at, 4);
        const std::uint32_t size = littleEndian32(file, at + 4);
        if (id == "data") {
            header = file.substr(0, at + 8);
            putUnknownSize(header, 4);       // the RIFF size
            putUnknownSize(header, at + 4);  // the data size
            break;
        }
        if (id == "fact" && size >= 4) putUnknownSize(file, at + 8);  // the frames
        at += 8 + size + (size & 1);
    }
    return header;
}

// Whether standard output is streamed for this format: it is not a regular file (which gets the
// whole file, with its sizes), and the type's header can be written ahead of the samples.
bool streamsToStandardOutput(int format) {
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0 || S_ISREG(status.st_mode)) return false;
    const int type = format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX && type != SF_FORMAT_AU &&
        type != SF_FORMAT_RAW)
        return false;
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return true;
        default: return false;
    }
}

SF_VIRTUAL_IO outputIo{outputLength, outputSeek, outputRead, outputWrite, outputTell};

// All of `size` bytes at `at`: true, or false with errno set (0 at the end of the file).
bool readAt(int descriptor, void* data, std::size_t size, off_t at) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = pread(descriptor, static_cast<char*>(data) + done, size - done,
                                  at + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = 0;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAt(int descriptor, const void* data, std::size_t size, off_t at) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t written = pwrite(descriptor, static_cast<const char*>(data) + done,
                                       size - done, at + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The checksum of an Ogg page: CRC-32 with the polynomial 0x04c11db7, most significant bit first,
// starting from 0 and without a final inversion, over the page with its checksum field zero.
constexpr std::array<std::uint32_t, 256> kOggCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t value = byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) != 0 ? (value << 1) ^ 0x04c11db7u : value << 1;
        table[byte] = value;
    }
    return table;
}();

std::uint32_t oggCrc(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kOggCrcTable[(crc >> 24) ^ data[i]];
    return crc;
}

void putLittleEndian32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// An Ogg page's fixed header: "OggS", version, flags, granule position (8 bytes), serial number at
// 14, page number at 18, checksum at 22, and the count of segment lengths that follow at 26.
constexpr std::size_t kOggHeaderBytes = 27;
constexpr std::size_t kOggSerialAt = 14;
constexpr std::size_t kOggChecksumAt = 22;

// libsndfile numbers each Ogg stream it writes at random; this renumbers every page of the file in
// `descriptor` with a serial made from the packets' bytes (their checksum), the same for the same
// audio and tags, and updates each page's checksum. The packets are left as they are. Answers 0,
// or the errno of the read or write that failed (EINVAL for a file that is not whole Ogg pages).
int giveOggSerialFromContent(int descriptor) {
    struct Page {
        off_t at;
        std::size_t size;
    };
    std::vector<Page> pages;
    std::vector<unsigned char> page;
    std::uint32_t content = 0;
    for (off_t at = 0;;) {
        unsigned char header[kOggHeaderBytes + 255];
        if (!readAt(descriptor, header, kOggHeaderBytes, at)) {
            if (errno == 0 && !pages.empty()) {
                struct stat status {};
                if (fstat(descriptor, &status) == 0 && status.st_size == at) break;
            }
            return errno != 0 ? errno : EINVAL;
        }
        if (std::memcmp(header, "OggS", 4) != 0) return EINVAL;
        const std::size_t segments = header[kOggHeaderBytes - 1];
        if (!readAt(descriptor, header + kOggHeaderBytes, segments, at + kOggHeaderBytes))
            return errno != 0 ? errno : EINVAL;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += header[kOggHeaderBytes + i];
        page.resize(body);
        const off_t bodyAt = at + static_cast<off_t>(kOggHeaderBytes + segments);
        if (!readAt(descriptor, page.data(), body, bodyAt)) return errno != 0 ? errno : EINVAL;
        content = oggCrc(content, page.data(), body);
        pages.push_back({at, kOggHeaderBytes + segments + body});
        at = bodyAt + static_cast<off_t>(body);
    }
    for (const Page& each : pages) {
        page.resize(each.size);
        if (!readAt(descriptor, page.data(), each.size, each.at))
            return errno != 0 ? errno : EINVAL;
        putLittleEndian32(&page[kOggSerialAt], content);
        putLittleEndian32(&page[kOggChecksumAt], 0);
        putLittleEndian32(&page[kOggChecksumAt], oggCrc(0, page.data(), each.size));
        // The serial number and the checksum, with the page number between them.
        if (!writeAt(descriptor, &page[kOggSerialAt], kOggChecksumAt + 4 - kOggSerialAt,
                     each.at + static_cast<off_t>(kOggSerialAt)))
            return errno;
    }
    return 0;
}

bool hasShortSizes(int format) {
    const int type = format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_AIFF ||
           type == SF_FORMAT_AU;
}

// Bytes per frame of the audio of `format`, at least as many as it takes.
std::int64_t audioBytesPerFrame(int format, int channels) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    const int bytes = bytesPerFrame(info);
    return bytes > 0 ? bytes : 8 * channels;
}

}  // namespace

int formatForLength(int format, int channels, std::int64_t frames) {
    if (!hasShortSizes(format) ||
        frames <= kLargestShortFileData / audioBytesPerFrame(format, channels))
        return format;
    const int type = format & SF_FORMAT_TYPEMASK;
    const int large = SF_FORMAT_RF64 | (format & ~SF_FORMAT_TYPEMASK);
    if ((type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) && writable(large, channels, 48000))
        return large;
    char size[32];
    std::snprintf(size, sizeof size, "%.1f GiB",
                  static_cast<double>(frames) *
                      static_cast<double>(audioBytesPerFrame(format, channels)) /
                      (1024.0 * 1024.0 * 1024.0));
    fail(ExitCode::output, std::string("the output would hold ") + size + " of audio, more than " +
                               raised(typeName(type)) +
                               " can count (4 GiB); choose w64, rf64 or caf with --format");
}

std::string extensionForFormat(const std::string& request) {
    const OutputType* type = findNamed(kTypes, request.substr(0, request.find(':')));
    if (type == nullptr) return {};
    const std::vector<const OutputType*> own = typesForExtension(type->name);
    if (std::find(own.begin(), own.end(), type) != own.end()) return type->name;
    for (const auto& entry : kExtensions)
        if (findNamed(kTypes, entry.type) == type) return entry.extension;
    return {};
}

bool extensionNamesType(const std::string& path) {
    const std::string extension = extensionOf(path);
    return extension.empty() || !typesForExtension(extension).empty();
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
    const OutputType* type = findNamed(kTypes, typeName);
    if (type == nullptr)
        fail(ExitCode::usage,
             "unknown output format '" + typeName + "' (" + outputFormatChoices() + ")");
    if (colon != std::string::npos) {
        const NamedCode* encoding = findNamed(kEncodings, text.substr(colon + 1));
        if (encoding == nullptr)
            fail(ExitCode::usage, "unknown encoding '" + text.substr(colon + 1) + "' (" +
                                      outputFormatChoices() + ")");
        if (type->encoding != 0 && type->encoding != encoding->code)
            fail(ExitCode::usage, "--format " + lowered(typeName) + " names its encoding (" +
                                      encodingName(type->encoding) + "); give it alone");
        if (!writable(type->type | encoding->code, channels, sampleRate))
            failUnwritable(text, channels, sampleRate);
        return type->type | encoding->code;
    }
    const int format = formatOfType(*type, inputFormat, channels, sampleRate);
    if (format == 0) failUnwritable(typeName, channels, sampleRate);
    return format;
}

OutputFormatChoice chooseOutputFormat(const std::string& path, const std::string& request,
                                      int fallbackFormat, int channels, int sampleRate) {
    // Standard output has no extension to go by: WAV unless --format says otherwise.
    const std::string named = path == "-" && request.empty() ? "-.wav" : path;
    const std::string extension = extensionOf(named);
    const std::vector<const OutputType*> types = typesForExtension(extension);
    const auto holds = [&types](int format) {
        return std::any_of(types.begin(), types.end(),
                           [format](const OutputType* type) { return typeHolds(*type, format); });
    };
    OutputFormatChoice choice;
    if (!request.empty()) {
        choice.format = parseOutputFormat(request, fallbackFormat, channels, sampleRate);
        if (request.find(':') == std::string::npos)
            choice.note = encodingNote(path, choice.format, fallbackFormat, channels, sampleRate);
        if (!types.empty() && !holds(choice.format))
            choice.warning = "--format " + request + " writes a " +
                             raised(typeName(choice.format)) + " file named " + path +
                             ", whose extension says " + raised(types.front()->name);
        return choice;
    }
    if (!extension.empty() && types.empty())
        fail(ExitCode::usage, "cannot tell which type to write " + path + " in: ." + extension +
                                  " names no sound file type; give --format TYPE, or a name "
                                  "ending in one of the types (" +
                                  outputFormatChoices() + ")");
    // The input's format whole, where the name allows it and libsndfile writes it so.
    if ((types.empty() || holds(fallbackFormat)) &&
        writable(fallbackFormat, channels, sampleRate)) {
        choice.format = fallbackFormat;
        return choice;
    }
    const OutputType* type = types.empty() ? typeOf(fallbackFormat) : types.front();
    if (!types.empty() && holds(fallbackFormat))
        for (const OutputType* each : types)
            if (typeHolds(*each, fallbackFormat)) type = each;
    if (type == nullptr ||
        (choice.format = formatOfType(*type, fallbackFormat, channels, sampleRate)) == 0)
        failUnwritable(type != nullptr ? raised(type->name) : "the input's type", channels,
                       sampleRate);
    choice.note = encodingNote(path, choice.format, fallbackFormat, channels, sampleRate);
    return choice;
}

namespace {

constexpr int kHeaderSeconds = 5;

// libsndfile 1.2.0 can spin for ever in a damaged header in ways no check above foresees. The
// chunked types (RIFF and RF64 WAV, AIFF, W64, CAF) have headers it reads in a moment, whatever the
// file's length, so for those it first reads the header in a child process of the tool's, given
// kHeaderSeconds: one that has not finished by then is taken as damaged past reading. The child
// opens the file afresh (its own position), takes the signals' default actions (the tool's clean-up
// is the parent's), and is stopped with the tool's other workers if an interrupt comes meanwhile.
bool headerReadsInTime(const ReadAt& readAt, int descriptor) {
    char magic[4];
    if (readAt(0, magic, sizeof magic) != sizeof magic) return true;
    bool chunked = false;
    for (const char* type : {"RIFF", "RIFX", "RF64", "FORM", "riff", "caff"})
        chunked = chunked || std::memcmp(magic, type, sizeof magic) == 0;
    if (!chunked) return true;

    const std::string own = "/proc/self/fd/" + std::to_string(descriptor);
    const pid_t child = fork();
    if (child < 0) return true;  // no probe: libsndfile reads it as it would have
    if (child == 0) {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        SF_INFO info{};
        if (SNDFILE* file = sf_open(own.c_str(), SFM_READ, &info)) sf_close(file);
        _exit(0);
    }
    registerWorker(child);
    int status = 0;
    bool finished = false;
    for (int waited = 0; waited < kHeaderSeconds * 200 && !finished; ++waited) {
        finished = waitpid(child, &status, WNOHANG) == child;
        if (!finished) usleep(5000);
    }
    if (!finished) {
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    forgetWorker(child);
    return finished;
}

}  // namespace

SoundFileReader::SoundFileReader(const std::string& path)
    : path_(path), name_(path == "-" ? "standard input" : path) {
    // The destructor does not run for a constructor that throws: standard input's copy is removed
    // here then, whatever made the input unusable.
    try {
        if (path == "-") {
            const int descriptor = copyOfStandardInput(stdinCopy_, stdinCleanup_);
            refuseDamagedChunks(descriptor);
            file_ = sf_open_fd(descriptor, SFM_READ, &info_, SF_TRUE);
        } else {
            std::error_code error;
            if (!std::filesystem::exists(path, error))
                fail(ExitCode::inputFile, "audio file " + path + " does not exist");
            // Only a regular file is looked at: opening a pipe would take what its writer sends.
            struct stat status {};
            if (const int descriptor = stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
                                           ? open(path.c_str(), O_RDONLY | O_CLOEXEC)
                                           : -1;
                descriptor >= 0) {
                try {
                    refuseDamagedChunks(descriptor);
                } catch (...) {
                    close(descriptor);
                    throw;
                }
                close(descriptor);
            }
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

// Chunk headers libsndfile would spin on are looked for first, through the descriptor's own reads
// (pread: its position stays where libsndfile expects it). Only regular files are looked at.
void SoundFileReader::refuseDamagedChunks(int descriptor) const {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return;
    const ReadAt readAt = [descriptor](std::uint64_t offset, void* into, std::size_t count) {
        const ssize_t got = pread(descriptor, into, count, static_cast<off_t>(offset));
        return got > 0 ? static_cast<std::size_t>(got) : std::size_t{0};
    };
    const std::string damage = damagedListChunk(readAt, static_cast<std::uint64_t>(status.st_size));
    if (!damage.empty())
        fail(ExitCode::inputFile, "audio file " + name_ + " is damaged: " + damage);
    if (!headerReadsInTime(readAt, descriptor))
        fail(ExitCode::inputFile, "audio file " + name_ + " is damaged: libsndfile does not " +
                                      "finish reading its header (given " +
                                      std::to_string(kHeaderSeconds) + " s)");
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

std::optional<BroadcastInfo> SoundFileReader::broadcastInfo() const {
    BroadcastInfo info{};
    if (sf_command(file_, SFC_GET_BROADCAST_INFO, &info, sizeof info) != SF_TRUE) return {};
    return info;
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
    : path_(path),
      format_(format),
      channels_(channels),
      sampleRate_(sampleRate),
      clips_(!isFloatEncoding(format)),
      file_(path) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    output_.descriptor = file_.releaseDescriptor();
    if (path == "-" && streamsToStandardOutput(format)) {
        // The temporary file stays empty; the samples go down standard output as they come, in
        // the byte order of the type, after the header the first write sends.
        close(output_.descriptor);
        output_.descriptor = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (output_.descriptor < 0) failWriting("write", std::strerror(errno));
        output_.stream = true;
        const int type = format & SF_FORMAT_TYPEMASK;
        info.format = SF_FORMAT_RAW | (format & SF_FORMAT_SUBMASK) |
                      (type == SF_FORMAT_AU    ? SF_ENDIAN_BIG
                       : type == SF_FORMAT_RAW ? (format & SF_FORMAT_ENDMASK)
                                               : SF_ENDIAN_LITTLE);
    }
    sndfile_ = sf_open_virtual(&outputIo, SFM_WRITE, &info, &output_);
    if (sndfile_ == nullptr) failWriting("write", sf_strerror(nullptr));
    // Saturate instead of wrapping around in integer encodings, and leave out the PEAK chunk, whose
    // time stamp would make two identical renders differ.
    sf_command(sndfile_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command(sndfile_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

SoundFileWriter::~SoundFileWriter() {
    if (sndfile_ != nullptr) sf_close(sndfile_);
    if (output_.descriptor >= 0) close(output_.descriptor);
}

void SoundFileWriter::failWriting(const char* verb, const std::string& libraryMessage) {
    // The system's reason (a full disk, a failing device) where there was one: libsndfile's own
    // message for it is often none ("No error defined for this error number").
    if (output_.error != 0)
        fail(ExitCode::output,
             "cannot write audio file " + file_.name() + ": " + std::strerror(output_.error));
    fail(ExitCode::output,
         std::string("cannot ") + verb + " audio file " + file_.name() + ": " + libraryMessage);
}

void SoundFileWriter::setTags(const std::vector<TextTag>& tags) {
    if (output_.stream) streamTags_ = tags;
    for (const auto& tag : tags) sf_set_string(sndfile_, tag.kind, tag.text.c_str());
}

void SoundFileWriter::setBroadcastInfo(const BroadcastInfo& info) {
    // libsndfile answers false for a type without a bext chunk: nothing is lost that it could keep.
    // It takes the record only as long as its coding history.
    if (output_.stream) streamBroadcast_ = info;
    BroadcastInfo copy = info;
    copy.coding_history_size =
        std::min<std::uint32_t>(copy.coding_history_size, sizeof copy.coding_history);
    sf_command(
        sndfile_, SFC_SET_BROADCAST_INFO, &copy,
        static_cast<int>(offsetof(BroadcastInfo, coding_history) + copy.coding_history_size));
}

void SoundFileWriter::write(const double* interleaved, std::int64_t frames) {
    if (frames > scratchFrames_) {
        scratch_ = std::make_unique<double[]>(static_cast<std::size_t>(frames * channels_));
        scratchFrames_ = frames;
    }
    // Past what a 32-bit header counts, the file would claim a fraction of its audio.
    dataBytes_ += frames * audioBytesPerFrame(format_, channels_);
    if (hasShortSizes(format_) && !output_.stream && dataBytes_ > kLargestShortFileData)
        fail(ExitCode::output, "cannot write audio file " + file_.name() + ": its audio outgrows " +
                                   "the 4 GiB a " + raised(typeName(format_ & SF_FORMAT_TYPEMASK)) +
                                   " file can count; choose w64, rf64 or caf with --format");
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
    if (!headerWritten_) writeStreamHeader();
    if (sf_writef_double(sndfile_, scratch_.get(), frames) != frames || output_.error != 0)
        failWriting("write", sf_strerror(sndfile_));
    framesWritten_ += frames;
}

void SoundFileWriter::finish() {
    if (output_.descriptor < 0) return;  // finished already
    if (!headerWritten_) writeStreamHeader();
    const int result = sndfile_ != nullptr ? sf_close(sndfile_) : 0;
    sndfile_ = nullptr;
    if (output_.error != 0 || result != 0) failWriting("finish", sf_error_number(result));
    if ((format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
        output_.error = giveOggSerialFromContent(output_.descriptor);
        if (output_.error == EINVAL) {
            output_.error = 0;
            failWriting("finish", "libsndfile wrote something other than Ogg pages");
        }
        if (output_.error != 0) failWriting("finish", "");
    }
    if (!output_.stream) checkWritten();
    if (close(output_.descriptor) != 0) remember(output_, errno);
    output_.descriptor = -1;
    if (output_.error != 0) failWriting("finish", "");
}

// A stream's header: libsndfile writes the whole file with no frames, and with the tags and
// broadcast metadata given, into memory; the part before the samples is sent with its sizes
// unknown.
void SoundFileWriter::writeStreamHeader() {
    headerWritten_ = true;
    if (!output_.stream) return;
    SF_INFO info{};
    info.format = format_;
    info.channels = channels_;
    info.samplerate = sampleRate_;
    MemoryFile memory;
    SNDFILE* file = sf_open_virtual(&memoryIo, SFM_WRITE, &info, &memory);
    if (file == nullptr) failWriting("write", sf_strerror(nullptr));
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    for (const auto& tag : streamTags_) sf_set_string(file, tag.kind, tag.text.c_str());
    if (streamBroadcast_) {
        BroadcastInfo copy = *streamBroadcast_;
        copy.coding_history_size =
            std::min<std::uint32_t>(copy.coding_history_size, sizeof copy.coding_history);
        sf_command(
            file, SFC_SET_BROADCAST_INFO, &copy,
            static_cast<int>(offsetof(BroadcastInfo, coding_history) + copy.coding_history_size));
    }
    sf_close(file);
    const std::string header = streamHeader(memory.bytes, format_);
    if ((format_ & SF_FORMAT_TYPEMASK) != SF_FORMAT_RAW && header.empty())
        failWriting("write", "libsndfile wrote a header the tool cannot read");
    if (outputWrite(header.data(), static_cast<sf_count_t>(header.size()), &output_) !=
            static_cast<sf_count_t>(header.size()) ||
        output_.error != 0)
        failWriting("write", "");
}

// Reads the finished file back: it is committed only if it holds every frame written.
void SoundFileWriter::checkWritten() {
    SF_INFO info{};
    // Header-less audio is read in the format it was written in.
    if ((format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) {
        info.format = format_;
        info.channels = channels_;
        info.samplerate = sampleRate_;
    }
    SNDFILE* written = sf_open(file_.temporaryPath().c_str(), SFM_READ, &info);
    if (written == nullptr)
        failWriting("finish", std::string("what was written cannot be read back (") +
                                  sf_strerror(nullptr) + ")");
    sf_close(written);
    if (info.frames != framesWritten_)
        failWriting("finish", "it holds " + std::to_string(info.frames) + " of the " +
                                  std::to_string(framesWritten_) + " frames written");
}

void SoundFileWriter::commit() {
    finish();
    file_.commit();
}

}  // namespace varnix
