// Sound files through libsndfile: reading whatever it reads, writing in the input's format or in
// one named by --format, always through an AtomicFile so a failed render leaves no partial file.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tool/audio/audio_stream.h"
#include "tool/files/atomic_file.h"

namespace varnix {

// "TYPE[:ENCODING]", e.g. "wav", "flac:pcm16", "wav:float", in any case. A missing encoding keeps
// the input's when the type can hold it. Fails with a usage error listing the choices.
int parseOutputFormat(const std::string& text, int inputFormat, int channels, int sampleRate);
std::string outputFormatChoices();
// The file name extension (without its dot) for the type a --format text names, e.g. "flac" for
// "flac:pcm16" and "wav" for "wavex"; empty for an unknown type.
std::string extensionForFormat(const std::string& request);

// Whether the file name's extension names a type the tool writes, or the name has none.
bool extensionNamesType(const std::string& path);

struct OutputFormatChoice {
    int format = 0;
    std::string warning;  // empty unless --format contradicts the file name's extension
    std::string note;     // empty unless the type cannot hold the input's encoding
};

// The format a file named `path` is written in, as audio tools choose it: --format (`request`,
// empty when not given) wins; otherwise the extension names the type (out.flac: FLAC, out.mp3:
// MPEG layer III, out.opus: Ogg Opus), keeping the encoding of `fallbackFormat` where the type
// holds it, else taking the type's natural one (24-bit PCM for WAV and AIFF) with a note; a name
// without an extension keeps `fallbackFormat` whole where libsndfile writes it, "-" is WAV, and an
// extension that names no type is a usage error. A .wav name keeps a WAVEX or RF64 fallback, which
// are written as .wav.
OutputFormatChoice chooseOutputFormat(const std::string& path, const std::string& request,
                                      int fallbackFormat, int channels, int sampleRate);

// A text tag of a sound file: libsndfile's string kind (SF_STR_TITLE, SF_STR_ARTIST, ...) and text.
struct TextTag {
    int kind;
    std::string text;
};

// A Broadcast WAV's bext chunk as libsndfile gives it: description, originator and its reference,
// origination date and time, time reference, loudness and the coding history (up to 16 KiB).
typedef SF_BROADCAST_INFO_VAR(16384) BroadcastInfo;

// "-" reads standard input, copied to a private temporary file first: libsndfile cannot seek in a
// pipe, which some types need, and counts no frames in an Ogg stream read from one.
class SoundFileReader : public AudioSource {
public:
    explicit SoundFileReader(const std::string& path);
    ~SoundFileReader() override;
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    int channels() const override { return info_.channels; }
    double sampleRate() const override { return info_.samplerate; }
    std::int64_t frames() const override { return info_.frames; }
    std::int64_t read(double* interleaved, std::int64_t frames) override;
    int format() const { return info_.format; }
    // For messages: the path, or "standard input".
    const std::string& name() const { return name_; }
    // The frames the file's header promises when it holds fewer (a truncated WAV or AIFF), else 0.
    std::int64_t promisedFrames() const { return promisedFrames_; }
    // Title, artist, album, comment, date and the other text tags the file holds.
    std::vector<TextTag> tags() const;
    // The broadcast metadata of a Broadcast WAV (or RF64), if it has any.
    std::optional<BroadcastInfo> broadcastInfo() const;
    // Once read to its end: the frames of frames() the stream did not give, because it ended early
    // (cut, or cut while it was read) or could not be decoded further; 0 when it gave them all. A
    // decoding error ends the stream where it happens, keeping what came before, as sox does;
    // one before the first frame is an input error.
    std::int64_t framesRead() const { return framesRead_; }
    std::int64_t framesMissing() const;
    // libsndfile's reason for the decoding error that ended the stream, else empty.
    const std::string& readFault() const { return readFault_; }

private:
    void refuseDamagedChunks(int descriptor) const;

    std::string path_;
    std::string name_;
    std::string stdinCopy_;
    CleanupEntry stdinCleanup_;
    std::int64_t promisedFrames_ = 0;
    std::int64_t framesRead_ = 0;
    std::string readFault_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
};

// The 4 GiB that the 32-bit sizes of a WAV, AIFF or AU header can count, less room for the header
// and its tags.
constexpr std::int64_t kLargestShortFileData = 0xffffffffLL - (1 << 20);

// The format to write `frames` frames of `format` in: a WAV (or WAVEX) whose audio would outgrow
// what its header can count becomes RF64 with the same encoding, the form of WAV made for that
// size; AIFF and AU, which have none, fail with an output error before anything is written. Any
// other format is kept.
int formatForLength(int format, int channels, std::int64_t frames);

// Standard output that is not a regular file (a pipe, a terminal, a device) is streamed where the
// type allows it, frame by frame as rendered: WAV, WAVEX and AU get a header written by the tool,
// with the sizes a stream cannot know set to 0xFFFFFFFF, as sox and ffmpeg write them, followed by
// the samples libsndfile encodes as for a file; raw audio needs no header. Their samples are those
// of the same render into a file. Other types, and other encodings (ADPCM, GSM), are written whole
// to a temporary file first and copied out, since libsndfile seeks back in them.
//
// Writes through libsndfile's virtual I/O to the AtomicFile's descriptor, so that every write's
// error is seen, including those of the encoders that buffer (FLAC, Ogg) and lose them on closing;
// the finished file is read back and committed only if it holds every frame written. An Ogg stream
// gets a serial number made from its content instead of libsndfile's random one, so that a render
// gives the same bytes every time.
class SoundFileWriter : public AudioSink {
public:
    SoundFileWriter(const std::string& path, int format, int channels, int sampleRate);
    ~SoundFileWriter() override;
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Tags the output's type cannot hold (WAV keeps no album, AU no tags at all) are left out;
    // call before the first write, as some types place them ahead of the audio.
    void setTags(const std::vector<TextTag>& tags);
    // Broadcast metadata, kept where the type holds it (WAV, WAVEX, RF64), else left out; call
    // before the first write.
    void setBroadcastInfo(const BroadcastInfo& info);
    // Non-finite samples are written as silence and counted; so are samples an integer encoding
    // had to clip, so the caller can warn once instead of once per block.
    void write(const double* interleaved, std::int64_t frames) override;
    // Completes the temporary file (libsndfile writes its header on closing) and checks it; then
    // the file can be committed, alone with commit() or together with others through file().
    void finish();
    void commit();
    AtomicFile& file() { return file_; }
    std::int64_t nonFiniteSamples() const { return nonFinite_; }
    std::int64_t clippedSamples() const { return clipped_; }

    // The descriptor libsndfile writes through, and the error of the first call that failed. A
    // stream (standard output as a pipe) is written in order, counting its bytes, never sought in.
    struct Output {
        int descriptor = -1;
        int error = 0;
        bool stream = false;
        std::int64_t position = 0;
    };
    // Whether this writer streams to standard output instead of copying a finished file to it.
    bool streams() const { return output_.stream; }

private:
    [[noreturn]] void failWriting(const char* verb, const std::string& libraryMessage);
    void checkWritten();
    void writeStreamHeader();

    std::string path_;
    int format_;
    int channels_;
    int sampleRate_;
    bool clips_;
    AtomicFile file_;
    Output output_;
    SNDFILE* sndfile_ = nullptr;
    // For a stream: what its header holds, written before the first frame.
    std::vector<TextTag> streamTags_;
    std::optional<BroadcastInfo> streamBroadcast_;
    bool headerWritten_ = false;
    std::int64_t framesWritten_ = 0;
    std::int64_t dataBytes_ = 0;  // of the audio, for the types whose header counts 32 bits
    std::int64_t nonFinite_ = 0;
    std::int64_t clipped_ = 0;
    std::unique_ptr<double[]> scratch_;
    std::int64_t scratchFrames_ = 0;
};

}  // namespace varnix
