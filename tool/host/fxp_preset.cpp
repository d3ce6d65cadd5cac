/*
 * Converts between a plug-in program in memory and the bytes of a chunk preset. Reading works in
 * stages: the fixed header is read and checked first, then no more than the chunk it states plus
 * one byte, and decodeFxp finally compares both stored sizes with the bytes at hand. Writing
 * encodes the whole preset in memory before AtomicFile is given any of it. Encoder and decoder
 * share one layout but spell most offsets as plain numbers, so a change to a field has to be made
 * in both and in checkHeader.
 */
#include "tool/host/fxp_preset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/common/tool_error.h"
#include "tool/files/atomic_file.h"

namespace varnix {
namespace {

// Seven four-byte fields (28 bytes), the name (28) and the chunk size (4) make 60.
constexpr std::size_t kHeaderSize = 60;  // up to and including the chunk size field
constexpr std::size_t kNameSize = 28;
constexpr std::size_t kNameOffset = 28;
constexpr std::size_t kSizeFieldEnd = 8;  // the byte count at offset 4 covers what follows it
constexpr std::int32_t kFormatVersion = 1;
// The largest chunk a preset may state. Plug-ins that keep samples in their state write chunks of
// tens of megabytes; a stated size beyond this is damage, not a preset, and is refused before any
// of it is read.
constexpr std::uint32_t kMaxChunkSize = 256u << 20;
constexpr const char* kMaxChunkText = "256 MiB";

// Earlier bytes are shifted up as later ones arrive: 00 00 01 02 gives 258. There is no bounds
// check, so the caller must know that four bytes exist at the offset. Sizes are cast back to
// unsigned by the callers.
std::int32_t readBigEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | bytes[offset + i];
    return static_cast<std::int32_t>(value);
}

// The inverse of readBigEndian, top byte first: 258 is appended as 00 00 01 02.
void appendBigEndian(std::vector<std::uint8_t>& bytes, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>((bits >> shift) & 0xffu));
}

std::string tagAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + 4)};
}

[[noreturn]] void reject(const std::string& source, const std::string& why) {
    fail(ExitCode::preset, "preset " + source + ": " + why);
}

// The checks the header alone allows, on the first kHeaderSize bytes (fewer when the file is
// shorter): the file's kind, the format version and a chunk size within reason.
void checkHeader(const std::vector<std::uint8_t>& bytes, const std::string& source) {
    // Anything under 8 bytes is reported as another kind of file; with the right tag, 8 to 59
    // bytes are reported as truncated.
    if (bytes.size() < 8 || tagAt(bytes, 0) != "CcnK")
        reject(source, "not a VST preset file (no 'CcnK' header)");
    // Must come before the reads below, which reach up to offset 59.
    if (bytes.size() < kHeaderSize)
        reject(source, "truncated: " + std::to_string(bytes.size()) + " bytes");
    const std::string kind = tagAt(bytes, 8);
    if (kind == "FxCk")
        reject(source, "stores a parameter list; only chunk presets ('FPCh') are supported");
    if (kind == "FxBk" || kind == "FBCh")
        reject(source, "is a bank file (.fxb), not a program file (.fxp)");
    // The tag may hold any bytes, so it goes through fourCharText to keep the message printable.
    if (kind != "FPCh")
        reject(source, "unknown preset kind '" + fourCharText(readBigEndian(bytes, 8)) + "'");
    const std::int32_t version = readBigEndian(bytes, 12);
    if (version != kFormatVersion)
        reject(source, "unsupported format version " + std::to_string(version));
    // Unsigned, so that a size with its top bit set counts as huge and is refused; as a negative
    // number it would pass the comparison.
    const auto chunkSize = static_cast<std::uint32_t>(readBigEndian(bytes, 56));
    if (chunkSize > kMaxChunkSize)
        reject(source, "its chunk size " + std::to_string(chunkSize) + " is more than the " +
                           kMaxChunkText + " a preset's chunk may have");
}

}  // namespace

// Goes from the top byte down, so the text has the order the bytes have in a file: 0x76720078
// gives vr\x00x.
std::string fourCharText(std::int32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c =
            static_cast<unsigned char>((static_cast<std::uint32_t>(code) >> shift) & 0xffu);
        if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            // An escape takes four characters and the terminating zero.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    return text;
}

std::vector<std::uint8_t> encodeFxp(const FxpProgram& program) {
    std::vector<std::uint8_t> bytes{'C', 'c', 'n', 'K'};
    // Counts everything after the first 8 bytes: a chunk of 100 bytes gives 60 - 8 + 100 = 152.
    appendBigEndian(bytes,
                    static_cast<std::int32_t>(kHeaderSize - kSizeFieldEnd + program.chunk.size()));
    bytes.insert(bytes.end(), {'F', 'P', 'C', 'h'});
    appendBigEndian(bytes, kFormatVersion);
    appendBigEndian(bytes, program.uniqueID);
    appendBigEndian(bytes, program.pluginVersion);
    appendBigEndian(bytes, program.numParams);
    // Cut to 27 bytes, so that at least one zero always ends the 28-byte field.
    const std::string name = program.name.substr(0, kNameSize - 1);
    bytes.insert(bytes.end(), name.begin(), name.end());
    // The fields before the name fill exactly 28 bytes, so growing to 56 pads the name with zeros
    // and puts the chunk size at offset 56.
    bytes.resize(kNameOffset + kNameSize, 0);
    appendBigEndian(bytes, static_cast<std::int32_t>(program.chunk.size()));
    bytes.insert(bytes.end(), program.chunk.begin(), program.chunk.end());
    return bytes;
}

// Needs the whole file in `bytes`, since both sizes must match its length exactly: 160 bytes
// require 152 at offset 4 and 100 at offset 56.
FxpProgram decodeFxp(const std::vector<std::uint8_t>& bytes, const std::string& source) {
    checkHeader(bytes, source);
    auto reject = [&](const std::string& why) { varnix::reject(source, why); };

    const auto declaredRest = static_cast<std::uint32_t>(readBigEndian(bytes, 4));
    // Cannot wrap below zero, as checkHeader has refused anything shorter than 60 bytes.
    const auto actualRest = bytes.size() - kSizeFieldEnd;
    if (declaredRest != actualRest)
        reject("its header declares " + std::to_string(declaredRest) +
               " bytes after the size field but " + std::to_string(actualRest) +
               " follow (truncated or padded)");
    const auto chunkSize = static_cast<std::uint32_t>(readBigEndian(bytes, 56));
    if (chunkSize != bytes.size() - kHeaderSize)
        reject("its chunk size " + std::to_string(chunkSize) + " disagrees with the " +
               std::to_string(bytes.size() - kHeaderSize) + " bytes of chunk data");

    FxpProgram program;
    program.uniqueID = readBigEndian(bytes, 16);
    program.pluginVersion = readBigEndian(bytes, 20);
    program.numParams = readBigEndian(bytes, 24);
    const auto nameBegin = bytes.begin() + static_cast<std::ptrdiff_t>(kNameOffset);
    const auto nameEnd = nameBegin + static_cast<std::ptrdiff_t>(kNameSize);
    // Stops at the first zero; a field without one gives all 28 bytes, of which encodeFxp would
    // keep 27.
    program.name.assign(nameBegin, std::find(nameBegin, nameEnd, 0));
    program.chunk.assign(bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderSize), bytes.end());
    return program;
}

FxpProgram readFxpFile(const std::string& path) {
    auto failReading = [&](const char* what, int error) {
        fail(ExitCode::preset, std::string(what) + " preset " + path + ": " + std::strerror(error));
    };
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) failReading("cannot open", errno);
    std::vector<std::uint8_t> bytes;
    struct stat status {};
    // Errors are kept here and reported only after the descriptor is closed.
    int error = 0;
    if (fstat(descriptor, &status) != 0)
        error = errno;
    else if (S_ISDIR(status.st_mode))
        error = EISDIR;
    // Reads until `bytes` holds `limit` bytes or the file ends; never more, whatever the file is
    // (an endless device, a huge sparse file).
    auto readUpTo = [&](std::size_t limit) {
        std::uint8_t buffer[4096];
        while (error == 0 && bytes.size() < limit) {
            // The request shrinks to what is still wanted, so the first call of readUpTo never
            // takes bytes beyond the header.
            const ssize_t got =
                read(descriptor, buffer, std::min(sizeof buffer, limit - bytes.size()));
            // A read interrupted by a signal before it got anything is tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error = errno;
            if (got <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
    };
    readUpTo(kHeaderSize);
    // A shorter file skips this block and is refused by decodeFxp.
    if (error == 0 && bytes.size() == kHeaderSize) {
        try {
            checkHeader(bytes, path);
        } catch (...) {
            // Nothing owns the descriptor, so it is closed by hand before the failure passes on.
            close(descriptor);
            throw;
        }
        // The chunk the header states (within the cap) and one byte more, to tell a longer file.
        const std::size_t chunkEnd =
            kHeaderSize + static_cast<std::uint32_t>(readBigEndian(bytes, 56));
        readUpTo(chunkEnd + 1);
        // With a stated chunk of 100 bytes chunkEnd is 160, and a 161st byte proves the file
        // longer. One that ends too early goes on to decodeFxp, which names the mismatch.
        if (error == 0 && bytes.size() > chunkEnd) {
            close(descriptor);
            const auto declaredRest = static_cast<std::uint32_t>(readBigEndian(bytes, 4));
            // Only a regular file has a length in st_size that the messages below can quote.
            if (!S_ISREG(status.st_mode))
                reject(path, "more bytes follow than its chunk size counts (padded)");
            // Said as for a file read whole, from its length.
            const auto length = static_cast<std::uintmax_t>(status.st_size);
            // The same order of checks as in decodeFxp. For a 200-byte file stating a 100-byte
            // chunk, a declared 152 fails here against 192; a declared 192 passes and the chunk
            // size is blamed below, 100 against 140.
            if (declaredRest != length - kSizeFieldEnd)
                reject(path, "its header declares " + std::to_string(declaredRest) +
                                 " bytes after the size field but " +
                                 std::to_string(length - kSizeFieldEnd) +
                                 " follow (truncated or padded)");
            reject(path, "its chunk size " + std::to_string(chunkEnd - kHeaderSize) +
                             " disagrees with the " + std::to_string(length - kHeaderSize) +
                             " bytes of chunk data");
        }
    }
    close(descriptor);
    // Uses the saved error, as close may have changed errno.
    if (error != 0) failReading("cannot read", error);
    return decodeFxp(bytes, path);
}

// Leaving before commit, by a failed write for instance, lets the destructor of `file` drop the
// temporary.
void writeFxpFile(const std::string& path, const FxpProgram& program) {
    const std::vector<std::uint8_t> bytes = encodeFxp(program);
    AtomicFile file(path);
    file.writeAll(bytes.data(), bytes.size());
    file.commit();
}

}  // namespace varnix
