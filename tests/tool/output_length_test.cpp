// The format chosen for an output by how much audio it will hold: a WAV header counts its sizes in
// 32 bits, so a longer WAV is written as RF64, and AIFF and AU, which have no such form, are
// refused before anything is written. Decided from the expected length, so no test writes
// gigabytes.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>

#include "tool/audio/audio_file.h"
#include "tool/common/tool_error.h"

namespace varnix {
namespace {

constexpr std::int64_t kHourAt192k = 192000LL * 3600;

TEST(OutputLengthTest, AWavThatWouldOutgrowItsHeaderIsWrittenAsRf64) {
    // Two channels of 16-bit audio take 4 bytes a frame.
    const std::int64_t fits = kLargestShortFileData / 4;
    const struct {
        int format;
        int channels;
        std::int64_t frames;
        int chosen;
    } cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kHourAt192k, SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000 * 600, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, fits, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, fits + 1, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, fits + 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAVEX | SF_FORMAT_DOUBLE, 2, kHourAt192k, SF_FORMAT_RF64 | SF_FORMAT_DOUBLE},
        {SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 2, kHourAt192k, SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
        {SF_FORMAT_W64 | SF_FORMAT_FLOAT, 2, kHourAt192k, SF_FORMAT_W64 | SF_FORMAT_FLOAT},
        {SF_FORMAT_CAF | SF_FORMAT_FLOAT, 2, kHourAt192k, SF_FORMAT_CAF | SF_FORMAT_FLOAT},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, kHourAt192k, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, kHourAt192k, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << ", " << c.channels
                                        << " channels, " << c.frames << " frames");
        EXPECT_EQ(formatForLength(c.format, c.channels, c.frames), c.chosen);
    }
}

TEST(OutputLengthTest, AiffAndAuThatWouldOutgrowTheirHeadersAreRefused) {
    for (const int format : {SF_FORMAT_AIFF | SF_FORMAT_FLOAT, SF_FORMAT_AU | SF_FORMAT_FLOAT}) {
        SCOPED_TRACE(testing::Message() << std::hex << format);
        EXPECT_EQ(formatForLength(format, 2, 48000 * 600), format);
        try {
            formatForLength(format, 2, kHourAt192k);
            ADD_FAILURE() << "no error";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.code(), ExitCode::output);
            EXPECT_NE(std::string(error.what()).find("w64, rf64 or caf"), std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace varnix
