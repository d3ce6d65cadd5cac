// libFuzzer target: the VST 3 plug-in in-process (vst3/'s objects linked in), reached through its
// exported GetPluginFactory as a host reaches it. The input is a sequence of host calls in any
// order: instances created with any interface asked for, the life-cycle calls (initialize and
// terminate through either interface, set-ups of any rate, precision and block length, activation,
// processing, arrangements, buses), states loaded from fuzzed bytes (raw, or a fuzzed form of the
// 28-byte state, the chunk alone, the VST 2.4 build's files, the 'VstW' block) through streams
// that hand over a few bytes per call, start anywhere and may fail, states saved, processing calls
// with fuzzed parameter changes, block lengths, buffer arrangements and missing buses, text
// conversions both ways, and the controller's values.
//
// Checked after each call: the codes the sheet gives; queryInterface's null pointer on a refusal;
// a refused state changes neither side's values, an accepted one gives both sides the same values,
// in range, and the saved state takes that form again; the saved state is always 28 bytes, the
// switch 0 or 1, and holds the band values the queues sent last (where the host sent them as a
// host should: one queue per parameter, points in order); no input array written when it is not an
// output; no array written by a call without audio; finite input gives finite output while every
// band value is in range; a text a band shows is typed back to a value that shows it again; every
// reference the plug-in took of a host object given back. Built with AddressSanitizer and
// UndefinedBehaviorSanitizer, so any out-of-bounds access or undefined operation is a finding too.
//
// Input: one byte seeding rand for the first instance, then records, each an operation byte
// (modulo 12) and that operation's bytes; a record cut short reads as zeros:
//   0 create      u8 seed, u8 interface asked for (modulo 14: six the object has, eight not)
//   1 initialize  u8 (bit 0 through the controller, bit 1 with no context)
//   2 terminate   u8 (bit 0 through the controller)
//   3 set up      u8 sample size (modulo 4: 32, 64, 2, -1), rate (readRate), u16 block, u8 mode
//   4 activate    u8 on    5 processing  u8 on
//   6 arrange     u8 inputs (modulo 3), u8 outputs (modulo 3), u8 per arrangement (modulo 5)
//   7 bus         u8 media type (modulo 3), u8 direction (modulo 3), u8 index (modulo 3), u8 on
//   8 load        u8 whom (modulo 3: component setState, setComponentState, controller setState),
//                 u8 form (modulo 6), u8 length, that many bytes, u8 per call (modulo 5),
//                 u8 start, u8 fail (0: never, else the position where reads fail, minus one)
//   9 save        u8 per call (modulo 5), u8 fail (as above)
//  10 process     u16 frames (modulo 4097), u8 shape (bit 0 double, bit 1 in place, bits 2-4 the
//                 bus shape modulo 6), u8 signal, u8 queues (modulo 9), per queue: u8 ID (modulo
//                 10), u8 points (modulo 5), per point: i16 offset, value (readValue)
//  11 text        u8 ID (modulo 9), value (readValue), u8 length (modulo 12), that many bytes
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "abi/vst3.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/sample_bits.h"
#include "tests/support/vst3_host_objects.h"

extern "C" vst3::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace {

using namespace varnix::test::vst3host;
using varnix::fuzz::broken;
using varnix::fuzz::Reader;
using varnix::fuzz::readRate;
using varnix::test::bitsOf;
using varnix::test::sameBits;

constexpr int kOperations = 12;
constexpr int kBands = 6;
constexpr ParamID kBypass = 6;
constexpr int kParameters = 7;
constexpr double kLoudInput = 1e6;

double readValue(Reader& in) {
    using limits = std::numeric_limits<double>;
    static const double table[] = {0.0,
                                   0.5,
                                   1.0,
                                   0.25,
                                   0.75,
                                   -0.0,
                                   0.49,
                                   0.5001,
                                   1.5,
                                   -1.0,
                                   1e30,
                                   1e-40,
                                   0.1,
                                   limits::quiet_NaN(),
                                   limits::infinity(),
                                   -limits::infinity(),
                                   limits::denorm_min()};
    const std::uint8_t pick = in.byte();
    if (pick < std::size(table)) return table[pick];
    if (pick < 128) return pick / 127.0;
    return in.take<double>();
}

void appendLittleEndian(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void appendBigEndian(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
constexpr std::uint32_t kVrnx = 0x76726E78;  // 'vrnx'

// The bytes of a load: raw, or one of the forms a host hands over with the input's bytes laid
// over its fields, so that the readers' checks are reached and not only the first refusal.
std::vector<unsigned char> stateBytes(std::uint8_t form, const std::vector<unsigned char>& raw) {
    std::vector<unsigned char> chunk;
    for (int i = 0; i < kBands; ++i) {
        std::uint32_t bits = bitsOf(0.125f * static_cast<float>(i + 1));
        if (raw.size() >= 4 * static_cast<std::size_t>(i) + 4)
            std::memcpy(&bits, raw.data() + 4 * i, 4);
        appendLittleEndian(chunk, bits);
    }
    const std::uint32_t tail = raw.size() > 24 ? raw[24] % 3 : 1;
    auto file = [&](bool bank) {
        std::vector<unsigned char> body;
        appendBigEndian(body, bank ? 0x46424368 : 0x46504368);  // 'FBCh' / 'FPCh'
        appendBigEndian(body, 1);
        appendBigEndian(body, raw.size() > 25 && raw[25] == 0 ? 0x61626364 : kVrnx);
        appendBigEndian(body, 1000);
        appendBigEndian(body, bank ? 1 : kBands);
        body.insert(body.end(), bank ? 128 : 28, 0);
        appendBigEndian(body, static_cast<std::uint32_t>(chunk.size()));
        body.insert(body.end(), chunk.begin(), chunk.end());
        std::vector<unsigned char> f;
        appendBigEndian(f, 0x43636E4B);  // 'CcnK'
        appendBigEndian(f, static_cast<std::uint32_t>(body.size()));
        f.insert(f.end(), body.begin(), body.end());
        return f;
    };
    switch (form % 6) {
        case 0: return raw;
        case 1: {
            std::vector<unsigned char> b = chunk;
            appendLittleEndian(b, tail);
            return b;
        }
        case 2: return chunk;
        case 3: return file(false);
        case 4: return file(true);
        default: {
            std::vector<unsigned char> b;
            appendBigEndian(b, 0x56737457);  // 'VstW'
            appendBigEndian(b, 8);
            appendBigEndian(b, 1);
            appendBigEndian(b, tail);
            const std::vector<unsigned char> f = file(raw.size() > 26 && raw[26] % 2);
            b.insert(b.end(), f.begin(), f.end());
            return b;
        }
    }
}

// The interfaces asked of createInstance: the object's six, then eight it lacks.
Uid askedInterface(std::uint8_t pick) {
    switch (pick % 14) {
        case 0: return iidOf<IComponent>();
        case 1: return iidOf<FUnknown>();
        case 2: return iidOf<IPluginBase>();
        case 3: return iidOf<IAudioProcessor>();
        case 4: return iidOf<IProcessContextRequirements>();
        case 5: return iidOf<IEditController>();
        default: return bytesOf(kAbsentInterfaces[(pick % 14) - 6].words);
    }
}

struct Model {
    std::array<float, kBands> bands{};
    bool bypass = false;
    bool known = true;  // the queues were sent as a host should, so the values are foreseeable
};

class Session {
public:
    explicit Session(std::uint8_t seed) : factory_(GetPluginFactory()) {
        if (!factory_) broken("no factory");
        create(seed, 0);
    }
    ~Session() {
        close();
        factory_->release();
        if (host_.references() != 1 || handler_.references() != 1)
            broken("a host object's reference was kept after the last release");
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void run(Reader& in) {
        while (!in.empty()) {
            const int op = in.byte() % kOperations;
            if (!component_ && op != 0) continue;
            switch (op) {
                case 0: {
                    const std::uint8_t seed = in.byte();
                    create(seed, in.byte());
                    break;
                }
                case 1: initialize(in.byte()); break;
                case 2: terminate(in.byte()); break;
                case 3: setup(in); break;
                case 4: expectOk(component_->setActive(in.byte() & 1), "setActive"); break;
                case 5: processor_->setProcessing(in.byte() & 1); break;
                case 6: arrange(in); break;
                case 7: bus(in); break;
                case 8: load(in); break;
                case 9: save(in); break;
                case 10: process(in); break;
                default: text(in); break;
            }
            checkSavedState("after an operation");
        }
    }

private:
    static void expectOk(tresult r, const char* what) {
        if (r != kResultOk) broken(what, "answered " + std::to_string(r));
    }

    void create(std::uint8_t seed, std::uint8_t pick) {
        close();
        const Uid cid = effectClassId();
        const Uid iid = askedInterface(pick);
        void* obj = reinterpret_cast<void*>(0x1);
        std::srand(seed);
        const tresult r = factory_->createInstance(cid.data(), iid.data(), &obj);
        if (pick % 14 >= 6) {
            if (r != kNoInterface || obj) broken("createInstance of an interface the object lacks");
            obj = nullptr;
            expectOk(factory_->createInstance(cid.data(), iidOf<IComponent>().data(), &obj),
                     "createInstance");
        } else if (r != kResultOk || !obj) {
            broken("createInstance of an interface the object has");
        }
        Ref<FUnknown> any(static_cast<FUnknown*>(obj));
        component_ = query<IComponent>(any.get());
        processor_ = query<IAudioProcessor>(any.get());
        controller_ = query<IEditController>(any.get());
        if (!component_ || !processor_ || !controller_) broken("an interface not found");
        model_ = Model{};
        model_.bands.fill(0.5f);
        nominal_ = true;
        setupRate_ = 44100.0;
        rate_ = 44100.0f;
        sampleSize_ = kSample32;
    }
    void close() {
        if (!component_) return;
        component_->terminate();
        controller_.reset();
        processor_.reset();
        if (component_.release() != 0) broken("the last release left references");
    }

    void initialize(std::uint8_t how) {
        FUnknown* context = how & 2 ? nullptr : &host_;
        const tresult r =
            how & 1 ? controller_->initialize(context) : component_->initialize(context);
        expectOk(r, "initialize");
        if (how & 4) expectOk(controller_->setComponentHandler(&handler_), "setComponentHandler");
    }
    void terminate(std::uint8_t how) {
        expectOk(how & 1 ? controller_->terminate() : component_->terminate(), "terminate");
    }

    void setup(Reader& in) {
        static const std::int32_t sizes[] = {kSample32, kSample64, 2, -1};
        ProcessSetup s{};
        s.symbolicSampleSize = sizes[in.byte() % 4];
        s.sampleRate = readRate(in);
        s.maxSamplesPerBlock = in.take<std::uint16_t>();
        s.processMode = in.byte() % 3;
        const tresult r = processor_->setupProcessing(s);
        const bool supported =
            s.symbolicSampleSize == kSample32 || s.symbolicSampleSize == kSample64;
        if (supported && s.sampleRate > 0.0 && r != kResultOk)
            broken("a set-up at a positive rate refused");
        if (!supported && r == kResultOk) broken("an unsupported sample size taken");
        if (r == kResultOk) {
            setupRate_ = s.sampleRate;
            rate_ = static_cast<float>(s.sampleRate);
            sampleSize_ = s.symbolicSampleSize;
        }
    }

    void arrange(Reader& in) {
        static const SpeakerArrangement choices[] = {kStereo, kMono, kEmpty, kSpeakerL | kSpeakerC,
                                                     0x3F};
        std::array<SpeakerArrangement, 2> ins{}, outs{};
        const int numIns = in.byte() % 3, numOuts = in.byte() % 3;
        for (int i = 0; i < numIns; ++i) ins[static_cast<std::size_t>(i)] = choices[in.byte() % 5];
        for (int i = 0; i < numOuts; ++i)
            outs[static_cast<std::size_t>(i)] = choices[in.byte() % 5];
        const tresult r = processor_->setBusArrangements(numIns ? ins.data() : nullptr, numIns,
                                                         numOuts ? outs.data() : nullptr, numOuts);
        const bool stereo = numIns == 1 && numOuts == 1 && ins[0] == kStereo && outs[0] == kStereo;
        if (r != (stereo ? kResultTrue : kResultFalse)) broken("setBusArrangements");
        for (BusDirection d : {kInput, kOutput}) {
            SpeakerArrangement a = 0;
            if (processor_->getBusArrangement(d, 0, a) != kResultTrue || a != kStereo)
                broken("the arrangement is no longer stereo");
        }
    }

    void bus(Reader& in) {
        const MediaType type = in.byte() % 3;
        const BusDirection dir = in.byte() % 3;
        const std::int32_t index = in.byte() % 3;
        const tresult r = component_->activateBus(type, dir, index, in.byte() & 1);
        const bool exists = type == kAudio && dir <= kOutput && index == 0;
        if (r != (exists ? kResultTrue : kInvalidArgument)) broken("activateBus");
        BusInfo a, b;
        std::memset(&a, 0x00, sizeof a);
        std::memset(&b, 0xFF, sizeof b);
        const tresult ra = component_->getBusInfo(type, dir, index, a);
        const tresult rb = component_->getBusInfo(type, dir, index, b);
        if (ra != rb || (ra == kResultOk) != exists) broken("getBusInfo");
        if (exists && (std::memcmp(&a, &b, sizeof a) != 0 || a.channelCount != 2))
            broken("getBusInfo gave other bytes or channels");
    }

    std::vector<unsigned char> savedState(std::int32_t perCall = 0, std::int64_t failFrom = -1) {
        MemoryStream stream;
        stream.maxPerCall = perCall;
        stream.failFrom = failFrom;
        const tresult r = component_->getState(&stream);
        if (stream.references() != 1) broken("getState kept the stream");
        if (stream.refused > 0) {
            if (r != kResultFalse) broken("getState into a stream that refused a write succeeded");
            return {};
        }
        if (r != kResultOk) broken("getState");
        return stream.bytes;
    }
    std::array<double, kParameters> controllerValues() {
        std::array<double, kParameters> v{};
        for (int i = 0; i < kParameters; ++i)
            v[static_cast<std::size_t>(i)] =
                controller_->getParamNormalized(static_cast<ParamID>(i));
        return v;
    }

    static bool sameValues(const std::array<double, kParameters>& a,
                           const std::array<double, kParameters>& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameBits(a[i], b[i])) return false;
        return true;
    }

    void checkSavedState(const char* when) {
        const std::vector<unsigned char> s = savedState();
        if (s.size() != 28) broken(when, "a saved state of " + std::to_string(s.size()) + " bytes");
        if (s[24] > 1 || s[25] || s[26] || s[27]) broken(when, "the saved switch is not 0 or 1");
        if (model_.known) {
            for (int i = 0; i < kBands; ++i)
                if (!sameBits(varnix::test::loadLittleEndianFloat(s.data() + 4 * i),
                              model_.bands[static_cast<std::size_t>(i)]))
                    broken(when, "the saved band " + std::to_string(i) + " is not the one sent");
            if ((s[24] == 1) != model_.bypass) broken(when, "the saved switch is not the one sent");
        }
    }

    void load(Reader& in) {
        const int whom = in.byte() % 3;
        const std::uint8_t form = in.byte();
        std::vector<unsigned char> raw(in.byte());
        for (auto& b : raw) b = in.byte();
        const std::vector<unsigned char> bytes = stateBytes(form, raw);
        const std::int32_t perCall = in.byte() % 5;
        const std::size_t start = in.byte() % 8;
        const std::uint8_t fail = in.byte();
        std::vector<unsigned char> file(start, 0xEE);
        file.insert(file.end(), bytes.begin(), bytes.end());
        MemoryStream stream(file, static_cast<std::int64_t>(start));
        stream.maxPerCall = perCall;
        stream.failFrom = fail ? static_cast<std::int64_t>(start) + fail - 1 : -1;

        const std::vector<unsigned char> before = savedState();
        const auto valuesBefore = controllerValues();
        tresult r = kResultOk;
        if (whom == 0)
            r = component_->setState(&stream);
        else if (whom == 1)
            r = controller_->setComponentState(&stream);
        else
            r = controller_->setControllerState(&stream);
        if (stream.references() != 1) broken("a state load kept the stream");
        if (whom == 2) {
            if (r != kResultOk || !sameValues(controllerValues(), valuesBefore))
                broken("controller setState");
            return;
        }
        if (r != kResultOk && r != kResultFalse) broken("a load answered neither ok nor false");
        if (r == kResultFalse) {
            if (savedState() != before) broken("a refused load changed the processor");
            if (!sameValues(controllerValues(), valuesBefore))
                broken("a refused load changed the controller");
            return;
        }
        // Accepted: the controller's values are in range, and a component load gave the processor
        // the same ones.
        const auto values = controllerValues();
        for (int i = 0; i < kBands; ++i)
            if (!(values[static_cast<std::size_t>(i)] >= 0.0 &&
                  values[static_cast<std::size_t>(i)] <= 1.0))
                broken("a loaded value out of range");
        if (values[kBypass] != 0.0 && values[kBypass] != 1.0) broken("a loaded switch");
        if (whom == 1) {
            if (savedState() != before) broken("setComponentState changed the processor");
            return;
        }
        const std::vector<unsigned char> after = savedState();
        for (int i = 0; i < kBands; ++i) {
            const float v = varnix::test::loadLittleEndianFloat(after.data() + 4 * i);
            if (!sameBits(static_cast<double>(v), values[static_cast<std::size_t>(i)]))
                broken("the processor and the controller loaded different values");
            model_.bands[static_cast<std::size_t>(i)] = v;
        }
        model_.bypass = after[24] == 1;
        if (model_.bypass != (values[kBypass] == 1.0))
            broken("the two sides loaded another switch");
        model_.known = true;
        nominal_ = true;
        // The plug-in takes back what it saved.
        MemoryStream again(after);
        if (component_->setState(&again) != kResultOk || savedState() != after)
            broken("a saved state was not taken back as it was");
    }

    void save(Reader& in) {
        const std::int32_t perCall = in.byte() % 5;
        const std::uint8_t fail = in.byte();
        const auto bytes = savedState(perCall, fail ? fail - 1 : -1);
        if (!bytes.empty() && bytes != savedState()) broken("two saves differ");
    }

    void process(Reader& in) {
        const auto frames = static_cast<std::int32_t>(in.take<std::uint16_t>() % 4097);
        const std::uint8_t shape = in.byte();
        const std::uint8_t signal = in.byte();
        // The changes: a host sends one queue per parameter, points in order of their offsets;
        // this one may not, and then the values are no longer foreseen.
        changes_.clear();
        const int queues = in.byte() % 9;
        std::array<bool, 10> seen{};
        for (int q = 0; q < queues; ++q) {
            const auto id = static_cast<ParamID>(in.byte() % 10);
            ParamQueue* queue = changes_.addSeparateQueue(id == 9 ? kNoParamId : id);
            if (seen[id % 10]) model_.known = false;
            seen[id % 10] = true;
            const int points = in.byte() % 5;
            std::int32_t previous = std::numeric_limits<std::int32_t>::min();
            for (int p = 0; p < points; ++p) {
                const std::int32_t offset = in.take<std::int16_t>();
                const double value = readValue(in);
                std::int32_t index = 0;
                queue->addPoint(offset, value, index);
                if (offset < previous) model_.known = false;
                previous = offset;
                if (id < kBands) {
                    const float stored = static_cast<float>(value);
                    model_.bands[id] = stored;
                    if (!(stored >= 0.0f && stored <= 1.0f)) nominal_ = false;
                } else if (id == kBypass) {
                    model_.bypass = value >= 0.5;
                }
            }
        }
        const bool useDouble = shape & 1;
        if ((useDouble ? kSample64 : kSample32) != sampleSize_) {
            // A host processes in the precision it set up: set it up so, as a host would.
            ProcessSetup s{kRealtime, useDouble ? kSample64 : kSample32, 4096, setupRate_};
            component_->setActive(0);
            expectOk(processor_->setupProcessing(s), "setupProcessing");
            component_->setActive(1);
            sampleSize_ = s.symbolicSampleSize;
        }
        if (useDouble)
            run<double>(frames, shape, signal, in);
        else
            run<float>(frames, shape, signal, in);
        if (changes_.references() != 1) broken("process kept the parameter changes");
    }

    template <typename T>
    void run(std::int32_t frames, std::uint8_t shape, std::uint8_t signal, Reader& in) {
        const auto n = static_cast<std::size_t>(frames);
        std::vector<T> inL(n), inR(n);
        switch (signal % 4) {
            case 0: break;
            case 1:
                varnix::fuzz::fillNoise(in, inL);
                varnix::fuzz::fillNoise(in, inR);
                break;
            case 2:
                varnix::fuzz::fillBurst(in, inL);
                varnix::fuzz::fillSquare(in, inR);
                break;
            default:
                for (auto* channel : {&inL, &inR})
                    for (auto& x : *channel) x = static_cast<T>(readValue(in));
                break;
        }
        const std::vector<T> originalL = inL, originalR = inR;
        std::vector<T> outL(n, T(-9)), outR(n, T(-9));
        const bool inPlace = shape & 2;
        ProcessCall<T> call(inL.data(), inR.data(), inPlace ? inL.data() : outL.data(),
                            inPlace ? inR.data() : outR.data(), frames,
                            changes_.empty() && !(shape & 0x80) ? nullptr : &changes_);
        const int missing = (shape >> 2) % 6;
        switch (missing) {
            case 0: break;
            case 1:  // no buses
                call.data.numInputs = call.data.numOutputs = 0;
                call.data.inputs = call.data.outputs = nullptr;
                break;
            case 2: call.output.numChannels = 0; break;
            case 3: ProcessCall<T>::channels(call.input) = nullptr; break;
            case 4: call.outputChannels[1] = nullptr; break;
            default: call.data.numSamples = -frames - 1; break;
        }
        if (processor_->process(call.data) != kResultOk) broken("process");
        if (!inPlace && (!sameBits(inL, originalL) || !sameBits(inR, originalR)))
            broken("an input array was written");
        const bool audio = missing == 0 && frames > 0;
        if (!audio) {
            const std::vector<T> untouched(n, T(-9));
            if (!sameBits(inL, originalL) || !sameBits(inR, originalR) ||
                !sameBits(outL, untouched) || !sameBits(outR, untouched))
                broken("a call without audio wrote an array");
            return;
        }
        const bool promised = nominal_ && !std::isnan(rate_);
        const std::vector<T>* results[2] = {inPlace ? &inL : &outL, inPlace ? &inR : &outR};
        const std::vector<T>* sources[2] = {&originalL, &originalR};
        for (int c = 0; c < 2; ++c) {
            bool finiteInput = true, loudInput = false;
            for (T x : *sources[c]) {
                finiteInput = finiteInput && std::isfinite(x);
                loudInput = loudInput || std::fabs(static_cast<double>(x)) > kLoudInput;
            }
            if (!promised || !finiteInput || loudInput) continue;
            for (T y : *results[c])
                if (!std::isfinite(y)) broken("finite input gave non-finite output");
        }
    }

    void text(Reader& in) {
        const auto id = static_cast<ParamID>(in.byte() % 9);
        const double value = readValue(in);
        String128 shown;
        const tresult r = controller_->getParamStringByValue(id, value, shown);
        if (id >= static_cast<ParamID>(kParameters)) {
            if (r != kInvalidArgument) broken("the text of an unknown parameter");
        } else if (r != kResultTrue) {
            broken("getParamStringByValue");
        } else if (std::isfinite(value) && value >= 0.0 && value <= 1.0) {
            double back = -1.0;
            if (controller_->getParamValueByString(id, shown, back) != kResultTrue)
                broken("a shown text was not taken back", narrow(shown));
            String128 again;
            controller_->getParamStringByValue(id, back, again);
            if (narrow(again) != narrow(shown)) broken("a text typed back shows another text");
        }
        // A text as a user may type it.
        std::array<char16, 128> typed{};
        const int length = in.byte() % 12;
        for (int i = 0; i < length; ++i) {
            const std::uint8_t c = in.byte();
            typed[static_cast<std::size_t>(i)] =
                c < 12 ? static_cast<char16>("0123456789.-"[c]) : c;
        }
        double parsed = -7.0;
        const tresult rp = controller_->getParamValueByString(id, typed.data(), parsed);
        if (id >= static_cast<ParamID>(kParameters) && rp != kInvalidArgument)
            broken("an unknown parameter's text taken");
        if (rp == kResultTrue && !(parsed >= 0.0 && parsed <= 1.0))
            broken("a typed value out of range");
        // And the controller's value, set and read back to the bit.
        if (id < static_cast<ParamID>(kParameters)) {
            if (controller_->setParamNormalized(id, value) != kResultOk)
                broken("setParamNormalized");
            if (!sameBits(controller_->getParamNormalized(id), value)) broken("getParamNormalized");
        }
        if (handler_.calls() != 0) broken("the plug-in called the component handler");
    }

    IPluginFactory* factory_;
    HostApplication host_;
    ComponentHandler handler_;
    Ref<IComponent> component_;
    Ref<IAudioProcessor> processor_;
    Ref<IEditController> controller_;
    ParameterChanges changes_;
    Model model_;
    bool nominal_ = true;
    double setupRate_ = 44100.0;  // as set up; the processor keeps it as a float, rate_
    float rate_ = 44100.0f;
    std::int32_t sampleSize_ = kSample32;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Session session(in.byte());
    session.run(in);
    return 0;
}
