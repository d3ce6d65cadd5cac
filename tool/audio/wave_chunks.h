// A look at a RIFF WAVE file's chunk headers before libsndfile reads it. libsndfile 1.2.0 walks
// the sub-chunks of a LIST chunk by their sizes as signed numbers: a size that counts backwards
// sends it back over what it has read, and one of -9 or -8 (with the padding byte) onto the very
// same header again, where it spins for ever. Such a size is no size a writer gives; the file is
// damaged there, and is refused before libsndfile sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace varnix {

// Reads up to `count` bytes at `offset` into `into`, returning how many it read.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* into, std::size_t count)>;

// Empty for a file that is not RIFF WAVE, or whose LIST chunks' sub-chunks all have sizes that
// move forward; else what is damaged, e.g. "its LIST chunk at byte 204 holds a sub-chunk whose
// size, 4294967287 bytes, runs back past its start".
std::string damagedListChunk(const ReadAt& readAt, std::uint64_t fileSize);

}  // namespace varnix
