// libFuzzer target: the input is an audio file as the tool reads it, handed to libsndfile from
// memory (sf_open_virtual) and read as the tool's reader reads a file: the tool's refusal of a file
// with no channels or no sample rate, the header's log, the text tags, then the frames in the
// tool's default block through sf_readf_double until the end. What the tool writes for a render
// follows: the output format it chooses from the input's (chooseOutputFormat), and the tags and
// frames written into memory in that format. libsndfile is not built with the fuzzer's coverage, so
// the search is led by the seeds (fuzz/corpus/audio_file/) and this file's own branches; the
// sanitizers still catch what its copies into the buffers here do wrong. As the tool does, a WAV
// file whose LIST chunk holds a sub-chunk size that runs backwards is refused before libsndfile
// opens it (tool/audio/wave_chunks.h): libsndfile 1.2.0 spins without end on some of them.
#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/tool_headers.h"

namespace {

using varnix::fuzz::broken;

using namespace varnix;

constexpr sf_count_t kBlockFrames = 512;  // the tool's default block
// The frames read from one input at most: a few compressed bytes can stand for hours of audio,
// whose reading would be a hang of the fuzzer, not of the tool.
constexpr sf_count_t kMostFrames = 1 << 18;

// A file in memory for libsndfile's virtual I/O: the fuzz input to read, or a growing buffer to
// write.
struct MemoryFile {
    const std::uint8_t* readBytes = nullptr;
    std::vector<std::uint8_t> written;
    sf_count_t size = 0;
    sf_count_t position = 0;
};

MemoryFile& memoryOf(void* user) { return *static_cast<MemoryFile*>(user); }

sf_count_t fileLength(void* user) { return memoryOf(user).size; }

sf_count_t seekTo(sf_count_t offset, int whence, void* user) {
    MemoryFile& file = memoryOf(user);
    sf_count_t target = offset;
    if (whence == SEEK_CUR) target = file.position + offset;
    if (whence == SEEK_END) target = file.size + offset;
    if (target < 0) return -1;
    file.position = target;
    return file.position;
}

sf_count_t readInto(void* destination, sf_count_t count, void* user) {
    MemoryFile& file = memoryOf(user);
    if (count <= 0 || file.position >= file.size) return 0;
    const sf_count_t got = std::min(count, file.size - file.position);
    const std::uint8_t* source = file.readBytes ? file.readBytes : file.written.data();
    std::memcpy(destination, source + file.position, static_cast<std::size_t>(got));
    file.position += got;
    return got;
}

sf_count_t writeFrom(const void* source, sf_count_t count, void* user) {
    MemoryFile& file = memoryOf(user);
    if (file.readBytes || count <= 0) return 0;
    const auto end = static_cast<std::size_t>(file.position + count);
    if (file.written.size() < end) file.written.resize(end);
    std::memcpy(file.written.data() + file.position, source, static_cast<std::size_t>(count));
    file.position += count;
    file.size = std::max(file.size, file.position);
    return count;
}

sf_count_t tellAt(void* user) { return memoryOf(user).position; }

SF_VIRTUAL_IO memoryIo{fileLength, seekTo, readInto, writeFrom, tellAt};

// What a render of this input would write to `path`: the format the tool picks for it, with the
// input's tags, and every frame read.
void writeAsTheToolWould(const std::string& path, const SF_INFO& input,
                         const std::vector<TextTag>& tags, const std::vector<double>& frames) {
    int format = 0;
    try {
        format =
            chooseOutputFormat(path, "", input.format, input.channels, input.samplerate).format;
    } catch (const ToolError& error) {
        if (error.code() != ExitCode::usage) broken("not a usage error", error.what());
        return;  // a format libsndfile cannot write: the tool stops with a usage error
    } catch (const std::exception& error) {
        broken("an exception other than the tool's", error.what());
    }
    MemoryFile output;
    SF_INFO info{};
    info.format = format;
    info.channels = input.channels;
    info.samplerate = input.samplerate;
    SNDFILE* file = sf_open_virtual(&memoryIo, SFM_WRITE, &info, &output);
    if (!file) return;
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    for (const auto& tag : tags) sf_set_string(file, tag.kind, tag.text.c_str());
    const sf_count_t count = static_cast<sf_count_t>(frames.size()) / input.channels;
    // An encoder may refuse what it is handed (FLAC takes only some rates and layouts): the tool
    // reports that as an output error, which is an answer too. What is looked for here is the
    // library misbehaving on the way.
    sf_writef_double(file, frames.data(), count);
    sf_close(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFile input;
    input.readBytes = data;
    input.size = static_cast<sf_count_t>(size);
    const ReadAt readAt = [&](std::uint64_t offset, void* into, std::size_t count) {
        if (offset >= size) return std::size_t{0};
        const std::size_t n = std::min<std::size_t>(count, size - static_cast<std::size_t>(offset));
        std::memcpy(into, data + offset, n);
        return n;
    };
    if (!damagedListChunk(readAt, size).empty()) return 0;
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&memoryIo, SFM_READ, &info, &input);
    if (!file) return 0;
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        return 0;
    }
    std::vector<char> log(1 << 14);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    if (log.back() != '\0') broken("an unterminated header log");

    std::vector<TextTag> tags;
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* text = sf_get_string(file, kind); text != nullptr && *text != '\0')
            tags.push_back({kind, text});

    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<double> block(static_cast<std::size_t>(kBlockFrames) * channels);
    std::vector<double> frames;
    for (sf_count_t total = 0; total < kMostFrames;) {
        const sf_count_t got = sf_readf_double(file, block.data(), kBlockFrames);
        if (got < 0 || got > kBlockFrames) broken("a read gave more frames than asked for");
        frames.insert(frames.end(), block.begin(),
                      block.begin() + static_cast<std::ptrdiff_t>(got * info.channels));
        total += got;
        if (got < kBlockFrames) break;
    }
    sf_close(file);
    // A name without an extension keeps the input's format whole; a .wav name keeps its encoding.
    for (const char* path : {"out", "out.wav"}) writeAsTheToolWould(path, info, tags, frames);
    return 0;
}
