/*
 * Walks the chunk headers of a RIFF WAVE file through the caller's read callback and describes the
 * first LIST sub-chunk it meets whose size has the top bit set. damagedListChunk steps over the
 * top-level chunks and, inside each LIST, over its sub-chunks, taking every id and size from
 * readHeader. Chunk contents are skipped, and a header that cannot be read in full ends the walk
 * at that level without a complaint.
 */
#include "tool/audio/wave_chunks.h"

#include <array>
#include <cstring>

namespace varnix {
namespace {

// Built byte by byte, so the result does not depend on the host's byte order. The casts come
// before the shifts because a byte of 0x80 or more shifted by 24 as an int would reach the sign
// bit.
std::uint32_t littleEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

struct ChunkHeader {
    std::array<char, 4> id{};
    std::uint32_t size = 0;
};

bool readHeader(const ReadAt& readAt, std::uint64_t offset, ChunkHeader& header) {
    unsigned char bytes[8];
    if (readAt(offset, bytes, sizeof bytes) != sizeof bytes) return false;
    std::memcpy(header.id.data(), bytes, 4);
    header.size = littleEndian32(bytes + 4);
    return true;
}

bool is(const std::array<char, 4>& id, const char* name) {
    return std::memcmp(id.data(), name, 4) == 0;
}

// A size read as a signed 32-bit count below zero: what sends libsndfile backwards.
bool countsBackwards(std::uint32_t size) { return size >= 0x80000000u; }

}  // namespace

std::string damagedListChunk(const ReadAt& readAt, std::uint64_t fileSize) {
    ChunkHeader riff;
    char form[4];
    if (!readHeader(readAt, 0, riff) || !is(riff.id, "RIFF")) return {};
    if (readAt(8, form, 4) != 4 || std::memcmp(form, "WAVE", 4) != 0) return {};

    // The top-level chunks, each padded to an even length, as far as the file goes.
    for (std::uint64_t offset = 12; offset + 8 <= fileSize;) {
        ChunkHeader chunk;
        if (!readHeader(readAt, offset, chunk)) break;
        // The sum is 64 bits wide, so a size near 4 GiB cannot wrap round to an earlier offset. A
        // chunk at 12 with size 16 ends at 36.
        const std::uint64_t end = offset + 8 + chunk.size;
        if (is(chunk.id, "LIST")) {
            // Sub-chunks start after the 8-byte header and the 4-byte list type. Both limits are
            // needed, since a LIST may declare more bytes than the file holds.
            for (std::uint64_t sub = offset + 12; sub + 8 <= end && sub + 8 <= fileSize;) {
                ChunkHeader inner;
                if (!readHeader(readAt, sub, inner)) break;
                if (countsBackwards(inner.size))
                    return "its LIST chunk at byte " + std::to_string(offset) +
                           " holds a sub-chunk at byte " + std::to_string(sub) + " whose size, " +
                           std::to_string(inner.size) + " bytes, runs back past its start";
                // Advances by at least 8 bytes, so the loop ends. A sub-chunk at 24 with size 5 is
                // followed by one at 24 + 8 + 5 + 1 = 38.
                sub += 8 + std::uint64_t{inner.size} + (inner.size & 1u);
            }
        }
        offset = end + (chunk.size & 1u);
    }
    return {};
}

}  // namespace varnix
