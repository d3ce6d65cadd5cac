// The buses as a host reads and sets them: one stereo main bus each way and no event bus, the same
// bytes on every reading, arrangements other than stereo in and out refused with stereo kept, the
// activation codes, no latency, and the tail the measured table gives for the rate set up.
#include <bit>
#include <cmath>
#include <cstring>

#include "tests/vst3/vst3_suite.h"

namespace varnix::vst3test {
namespace {

BusInfo busInfo(const Effect& effect, MediaType type, BusDirection dir, std::int32_t index,
                int pattern, tresult* result = nullptr) {
    BusInfo info;
    std::memset(&info, pattern, sizeof info);
    const tresult r = effect.component()->getBusInfo(type, dir, index, info);
    if (result) *result = r;
    return info;
}

TEST(Vst3Buses, OneStereoMainBusEachWayAndNoEventBus) {
    Effect effect;
    struct Count {
        MediaType type;
        BusDirection dir;
        std::int32_t expected;
    };
    const Count counts[] = {{kAudio, kInput, 1},  {kAudio, kOutput, 1}, {kEvent, kInput, 0},
                            {kEvent, kOutput, 0}, {2, kInput, 0},       {-1, kOutput, 0},
                            {kAudio, 2, 0},       {kAudio, -1, 0}};
    for (const Count& c : counts)
        EXPECT_EQ(effect.component()->getBusCount(c.type, c.dir), c.expected)
            << "type " << c.type << ", direction " << c.dir;

    struct Bus {
        BusDirection dir;
        const char* name;
    };
    for (const Bus& bus : {Bus{kInput, "Stereo In"}, Bus{kOutput, "Stereo Out"}}) {
        tresult r0 = kInternalError, r1 = kInternalError;
        // Every byte written, whatever was there: the validator compares repeated answers whole.
        const BusInfo zeros = busInfo(effect, kAudio, bus.dir, 0, 0x00, &r0);
        const BusInfo ones = busInfo(effect, kAudio, bus.dir, 0, 0xFF, &r1);
        ASSERT_EQ(r0, kResultOk);
        ASSERT_EQ(r1, kResultOk);
        EXPECT_EQ(std::memcmp(&zeros, &ones, sizeof zeros), 0) << bus.name;
        busInfo(effect, kAudio, bus.dir == kInput ? kOutput : kInput, 0, 0x33);
        const BusInfo again = busInfo(effect, kAudio, bus.dir, 0, 0x77);
        EXPECT_EQ(std::memcmp(&zeros, &again, sizeof zeros), 0) << bus.name;

        EXPECT_EQ(zeros.mediaType, kAudio);
        EXPECT_EQ(zeros.direction, bus.dir);
        EXPECT_EQ(zeros.channelCount, 2);
        EXPECT_EQ(narrow(zeros.name), bus.name);
        EXPECT_EQ(zeros.busType, kMain);
        EXPECT_EQ(zeros.flags, kDefaultActive);

        SpeakerArrangement arrangement = 0x5A5A;
        EXPECT_EQ(effect.processor()->getBusArrangement(bus.dir, 0, arrangement), kResultTrue);
        EXPECT_EQ(arrangement, kStereo);
        EXPECT_EQ(std::popcount(arrangement), zeros.channelCount) << "Check Audio Bus Arrangement";
    }
}

// A bus that does not exist: kInvalidArgument, and the structure left as it was (the validator's
// "Bus Invalid Index").
TEST(Vst3Buses, BusesThatDoNotExistAreRefusedAndTheAnswerLeftUntouched) {
    Effect effect;
    struct Missing {
        MediaType type;
        BusDirection dir;
        std::int32_t index;
    };
    const Missing missing[] = {{kAudio, kInput, 1}, {kAudio, kOutput, -1}, {kAudio, kInput, 99},
                               {kEvent, kInput, 0}, {kEvent, kOutput, 0},  {2, kInput, 0},
                               {kAudio, 2, 0},      {kAudio, -1, 0}};
    for (const Missing& m : missing) {
        tresult r = kResultOk;
        const BusInfo info = busInfo(effect, m.type, m.dir, m.index, 0x3C, &r);
        BusInfo untouched;
        std::memset(&untouched, 0x3C, sizeof untouched);
        EXPECT_EQ(r, kInvalidArgument) << m.type << " " << m.dir << " " << m.index;
        EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0)
            << m.type << " " << m.dir << " " << m.index;
        EXPECT_EQ(effect.component()->activateBus(m.type, m.dir, m.index, 1), kInvalidArgument)
            << m.type << " " << m.dir << " " << m.index;
        if (m.type == kAudio) {
            SpeakerArrangement arrangement = 0x5A5A;
            EXPECT_EQ(effect.processor()->getBusArrangement(m.dir, m.index, arrangement),
                      kInvalidArgument)
                << m.dir << " " << m.index;
        }
    }
    for (BusDirection dir : {kInput, kOutput})
        for (TBool state : {TBool{0}, TBool{1}, TBool{0}, TBool{1}})
            EXPECT_EQ(effect.component()->activateBus(kAudio, dir, 0, state), kResultTrue)
                << "Bus Activation, direction " << dir << ", state " << int(state);
    RoutingInfo in{}, out{};
    EXPECT_EQ(effect.component()->getRoutingInfo(in, out), kNotImplemented);
}

// Only one stereo input and one stereo output is taken; every other request is refused, and the
// buses go on reporting stereo (a refusal promises nothing changed).
TEST(Vst3Buses, OnlyStereoInAndOutIsTakenAndStereoStaysAfterARefusal) {
    const SpeakerArrangement surround =
        kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLfe | kSpeakerLs | kSpeakerRs;
    struct Request {
        const char* name;
        std::vector<SpeakerArrangement> ins, outs;
        bool nullArrays;
        tresult expected;
    };
    const Request requests[] = {
        {"stereo, stereo", {kStereo}, {kStereo}, false, kResultTrue},
        {"mono, mono", {kMono}, {kMono}, false, kResultFalse},
        {"stereo, mono", {kStereo}, {kMono}, false, kResultFalse},
        {"mono, stereo", {kMono}, {kStereo}, false, kResultFalse},
        {"empty, empty", {kEmpty}, {kEmpty}, false, kResultFalse},
        {"5.1, 5.1", {surround}, {surround}, false, kResultFalse},
        {"left and centre", {kSpeakerL | kSpeakerC}, {kStereo}, false, kResultFalse},
        {"no buses", {}, {}, false, kResultFalse},
        {"two stereo inputs", {kStereo, kStereo}, {kStereo}, false, kResultFalse},
        {"two stereo outputs", {kStereo}, {kStereo, kStereo}, false, kResultFalse},
        {"an input only", {kStereo}, {}, false, kResultFalse},
        {"null arrays with counts of 1", {kStereo}, {kStereo}, true, kResultFalse},
        {"stereo, stereo again", {kStereo}, {kStereo}, false, kResultTrue},
    };
    Effect effect;
    for (const Request& r : requests) {
        std::vector<SpeakerArrangement> ins = r.ins, outs = r.outs;
        SpeakerArrangement* inputs = r.nullArrays || ins.empty() ? nullptr : ins.data();
        SpeakerArrangement* outputs = r.nullArrays || outs.empty() ? nullptr : outs.data();
        EXPECT_EQ(
            effect.processor()->setBusArrangements(inputs, static_cast<std::int32_t>(ins.size()),
                                                   outputs, static_cast<std::int32_t>(outs.size())),
            r.expected)
            << r.name;
        for (BusDirection dir : {kInput, kOutput}) {
            SpeakerArrangement arrangement = 0;
            EXPECT_EQ(effect.processor()->getBusArrangement(dir, 0, arrangement), kResultTrue);
            EXPECT_EQ(arrangement, kStereo) << r.name;
            EXPECT_EQ(busInfo(effect, kAudio, dir, 0, 0).channelCount, 2) << r.name;
            EXPECT_EQ(effect.component()->getBusCount(kAudio, dir), 1) << r.name;
        }
    }
}

// The tail, computed here from the measured table (effect/tail_length.h's numbers, copied: the
// ringing of Sub at 1, every other band at 0, plus a tenth, rounded up to a hundred): the table's
// count at its rates; between two, the longer of the two rings in seconds, at the rate in between,
// rounded up; outside the table the output may ring without end.
struct Measured {
    double rate;
    std::uint32_t samples;
};
constexpr Measured kMeasured[] = {{22050.0, 3300},   {32000.0, 3800},   {44100.0, 4500},
                                  {48000.0, 4700},   {88200.0, 7600},   {96000.0, 8300},
                                  {176400.0, 18800}, {192000.0, 21900}, {384000.0, 125300}};

std::uint32_t expectedTail(double rate) {
    if (rate < kMeasured[0].rate || rate > kMeasured[std::size(kMeasured) - 1].rate)
        return 0xFFFFFFFFu;
    for (std::size_t i = 0; i < std::size(kMeasured); ++i) {
        if (rate == kMeasured[i].rate) return kMeasured[i].samples;
        if (rate < kMeasured[i].rate) {
            const double seconds = std::max(kMeasured[i - 1].samples / kMeasured[i - 1].rate,
                                            kMeasured[i].samples / kMeasured[i].rate);
            return static_cast<std::uint32_t>(std::ceil(seconds * rate));
        }
    }
    return 0xFFFFFFFFu;
}

TEST(Vst3Buses, NoLatencyAndTheMeasuredTailForTheRateSetUp) {
    const double rates[] = {22050.0,   32000.0,   44100.0,  48000.0,   88200.0,   96000.0,
                            176400.0,  192000.0,  384000.0, 25000.0,   44101.0,   50000.0,
                            100000.0,  300000.0,  22049.99, 384000.01, 1234.5678, 12345.678,
                            123456.78, 1234567.8, 8000.0};
    // Spot checks of the arithmetic against hand-worked values: 25 kHz lies between 22.05 kHz
    // (3300 / 22050 = 0.14966 s) and 32 kHz (0.11875 s): 0.14966 * 25000 = 3741.5, so 3742.
    ASSERT_EQ(expectedTail(25000.0), 3742u);
    ASSERT_EQ(expectedTail(8000.0), 0xFFFFFFFFu);
    Effect effect;
    for (int round = 0; round < 2; ++round) {
        for (double rate : rates) {
            const std::int32_t size = round == 0 ? kSample32 : kSample64;
            ASSERT_EQ(effect.setup(rate, size, 512), kResultOk) << rate;
            EXPECT_EQ(effect.setActive(true), kResultOk);
            EXPECT_EQ(effect.processor()->getLatencySamples(), 0u) << rate;
            EXPECT_EQ(effect.processor()->getTailSamples(), expectedTail(rate)) << "rate " << rate;
            EXPECT_EQ(effect.setActive(false), kResultOk);
        }
    }
}

// The I/O mode may be set before initialize, and any mode is taken or declined without harm.
TEST(Vst3Buses, IoModesAreTakenOrDeclined) {
    Effect effect(1, false);
    for (IoMode mode : {kSimple, kAdvanced, kOfflineProcessing}) {
        const tresult r = effect.component()->setIoMode(mode);
        EXPECT_TRUE(r == kResultOk || r == kNotImplemented) << mode << ": " << r;
    }
    EXPECT_EQ(effect.initialize(), kResultOk);
    EXPECT_EQ(effect.component()->getBusCount(kAudio, kInput), 1);
}

}  // namespace
}  // namespace varnix::vst3test
