// The host's side of the VST 3 interface, for the suites and the fuzzer: the identifiers the host
// asks for (its own copy of the words, laid out by its own rule, so that a wrong identifier in
// abi/vst3.h shows), a reference that releases, and the objects a host hands the plug-in: a stream
// over memory that moves at most N bytes per call and may start anywhere, parameter changes with
// their queues, the buses and ProcessData of one call in either precision, a host application and
// a component handler that count what the plug-in asks of them.
//
// Every host object lives in the test's own storage: release() never deletes, and references()
// tells whether the plug-in gave back every reference it took. Nothing here allocates while the
// plug-in reads it (queues keep their storage when cleared), so a processing call can be watched
// by the real-time interposer with these objects inside it.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "abi/vst3.h"

namespace varnix::test::vst3host {

using namespace ::vst3;

// ---- Identifiers
// ---------------------------------------------------------------------------------

// The four words of an identifier, and its 16 bytes on this platform: every word big-endian, except
// that Windows stores the first word and the two halves of the second little-endian.
using Words = std::array<std::uint32_t, 4>;

inline Uid bytesOf(const Words& w) {
    Uid bytes{};
    auto bigEndian = [&](std::size_t at, std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes[at + static_cast<std::size_t>(i)] =
                static_cast<char>(value >> (8 * (count - 1 - i)) & 0xFF);
    };
    bigEndian(0, w[0], 4);
    bigEndian(4, w[1] >> 16, 2);
    bigEndian(6, w[1] & 0xFFFF, 2);
    bigEndian(8, w[2], 4);
    bigEndian(12, w[3], 4);
#ifdef _WIN32
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
#endif
    return bytes;
}

// The identifier a host asks for, per interface.
template <typename I>
struct Interface;
#define VARNIX_VST3_INTERFACE(type, a, b, c, d)         \
    template <>                                         \
    struct Interface<type> {                            \
        static constexpr const char* kName = #type;     \
        static constexpr Words kWords = {{a, b, c, d}}; \
    }
VARNIX_VST3_INTERFACE(FUnknown, 0x00000000, 0x00000000, 0xC0000000, 0x00000046);
VARNIX_VST3_INTERFACE(IPluginBase, 0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
VARNIX_VST3_INTERFACE(IPluginFactory, 0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
VARNIX_VST3_INTERFACE(IPluginFactory2, 0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
VARNIX_VST3_INTERFACE(IPluginFactory3, 0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
VARNIX_VST3_INTERFACE(IComponent, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
VARNIX_VST3_INTERFACE(IAudioProcessor, 0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
VARNIX_VST3_INTERFACE(IProcessContextRequirements, 0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
VARNIX_VST3_INTERFACE(IEditController, 0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
VARNIX_VST3_INTERFACE(IHostApplication, 0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
VARNIX_VST3_INTERFACE(IComponentHandler, 0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
VARNIX_VST3_INTERFACE(IBStream, 0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
VARNIX_VST3_INTERFACE(IParamValueQueue, 0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
VARNIX_VST3_INTERFACE(IParameterChanges, 0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
#undef VARNIX_VST3_INTERFACE

template <typename I>
Uid iidOf() {
    return bytesOf(Interface<I>::kWords);
}

// Interfaces a host asks the effect for that it does not have (sheet 3.1, and the probes Ardour
// makes), some of the module's other objects' and the host's, and some no one has.
struct NamedWords {
    const char* name;
    Words words;
};
inline constexpr NamedWords kAbsentInterfaces[] = {
    {"IEditController2", {{0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038}}},
    {"IConnectionPoint", {{0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1}}},
    {"IUnitInfo", {{0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1}}},
    {"IMidiMapping", {{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5}}},
    {"IAudioPresentationLatency", {{0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6}}},
    {"IPluginFactory", {{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F}}},
    {"IBStream", {{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B}}},
    {"Ardour's first probe", {{0x50553FD9, 0x1D2C4C24, 0xB410F484, 0xC5FB9F3F}}},
    {"Ardour's second probe", {{0xC3B17BC0, 0x2C174494, 0x80293402, 0xFBC4BBF8}}},
    {"Ardour's third probe", {{0x31E29A7A, 0xE55043AD, 0x8B95B9B8, 0xDA1FBE1E}}},
    {"no interface at all", {{0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210}}},
    {"FUnknown with its last byte changed", {{0x00000000, 0x00000000, 0xC0000000, 0x00000047}}},
};

// The effect's class ID, as the sheet's worked example (6.1) lays out its bytes on this platform:
// words 0x56535476 0x726E7876 0x61726E69 0x78000000, from "VST", 'vrnx' and "varnix".
inline Uid effectClassId() {
#ifdef _WIN32
    const unsigned char bytes[16] = {0x76, 0x54, 0x53, 0x56, 0x6E, 0x72, 0x76, 0x78,
                                     0x61, 0x72, 0x6E, 0x69, 0x78, 0x00, 0x00, 0x00};
#else
    const unsigned char bytes[16] = {0x56, 0x53, 0x54, 0x76, 0x72, 0x6E, 0x78, 0x76,
                                     0x61, 0x72, 0x6E, 0x69, 0x78, 0x00, 0x00, 0x00};
#endif
    Uid uid{};
    std::memcpy(uid.data(), bytes, uid.size());
    return uid;
}

// ---- References
// ----------------------------------------------------------------------------------

// One reference to an interface, released when it goes. release() hands back what the plug-in's
// release answered: the count left.
template <typename I>
class Ref {
public:
    Ref() = default;
    explicit Ref(I* p) : p_(p) {}
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }

    I* get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void** out() {
        reset();
        return reinterpret_cast<void**>(&p_);
    }
    std::uint32_t release() { return p_ ? std::exchange(p_, nullptr)->release() : 0; }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->release();
    }

private:
    I* p_ = nullptr;
};

// The interface `To` of `from`'s object, through queryInterface, or null.
template <typename To, typename From>
Ref<To> query(From* from) {
    Ref<To> to;
    if (from) {
        const Uid iid = iidOf<To>();
        if (from->queryInterface(iid.data(), to.out()) != kResultOk) to.out();
    }
    return to;
}

// ---- Host objects
// --------------------------------------------------------------------------------

// A host object's FUnknown: the reference count (1, the host's own, at the start) and the
// interfaces it answers; release never deletes.
template <typename I>
class HostObject : public I {
public:
    tresult PLUGIN_API queryInterface(const TUID asked, void** obj) override {
        if (!obj) return kInvalidArgument;
        Uid id{};
        std::memcpy(id.data(), asked, id.size());
        if (id == iidOf<FUnknown>() || id == iidOf<I>()) {
            addRef();
            *obj = static_cast<I*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references_; }
    uint32 PLUGIN_API release() override { return --references_; }
    // 1 when the plug-in holds none.
    std::uint32_t references() const { return references_; }

protected:
    HostObject() = default;
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;
    ~HostObject() = default;

private:
    std::atomic<std::uint32_t> references_{1};
};

// A stream over bytes in memory (sheet 5.6): one position for reading and writing; a read at the
// end answers kResultOk with fewer bytes, down to 0; seeks clamp. `maxPerCall` (0: no limit) caps
// the bytes one read or write moves, as a host's file or socket may; `failFrom` makes every read
// and write that starts at or after that position fail; `readOnly` refuses writes as
// kNotImplemented.
class MemoryStream final : public HostObject<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<unsigned char> contents, std::int64_t start = 0)
        : bytes(std::move(contents)), position(start) {}

    std::vector<unsigned char> bytes;
    std::int64_t position = 0;
    std::int32_t maxPerCall = 0;
    std::int64_t failFrom = -1;
    bool readOnly = false;
    int reads = 0, writes = 0, seeks = 0;
    int refused = 0;  // reads and writes answered with a failure

    // The bytes from `from` on.
    std::vector<unsigned char> from(std::size_t at) const {
        return at >= bytes.size()
                   ? std::vector<unsigned char>{}
                   : std::vector<unsigned char>(bytes.begin() + static_cast<long>(at), bytes.end());
    }

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        ++reads;
        if (numBytesRead) *numBytesRead = 0;
        if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
        if (failFrom >= 0 && position >= failFrom) {
            ++refused;
            return kResultFalse;
        }
        const std::int64_t size = static_cast<std::int64_t>(bytes.size());
        std::int64_t n =
            std::min<std::int64_t>(numBytes, std::max<std::int64_t>(0, size - position));
        if (maxPerCall > 0) n = std::min<std::int64_t>(n, maxPerCall);
        if (n > 0) std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
        position += n;
        if (numBytesRead) *numBytesRead = static_cast<int32>(n);
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        ++writes;
        if (numBytesWritten) *numBytesWritten = 0;
        if (readOnly) {
            ++refused;
            return kNotImplemented;
        }
        if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
        if (failFrom >= 0 && position >= failFrom) {
            ++refused;
            return kResultFalse;
        }
        std::int64_t n = numBytes;
        if (maxPerCall > 0) n = std::min<std::int64_t>(n, maxPerCall);
        if (static_cast<std::int64_t>(bytes.size()) < position + n)
            bytes.resize(static_cast<std::size_t>(position + n));
        if (n > 0) std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(n));
        position += n;
        if (numBytesWritten) *numBytesWritten = static_cast<int32>(n);
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override {
        ++seeks;
        const std::int64_t size = static_cast<std::int64_t>(bytes.size());
        std::int64_t base = 0;
        if (mode == kIBSeekCur)
            base = position;
        else if (mode == kIBSeekEnd)
            base = size;
        else if (mode != kIBSeekSet)
            return kInvalidArgument;
        position = std::clamp<std::int64_t>(base + pos, 0, size);
        if (result) *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* pos) override {
        if (!pos) return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }
};

// One parameter's points for one call, in the order added.
class ParamQueue final : public HostObject<IParamValueQueue> {
public:
    struct Point {
        std::int32_t offset;
        double value;
    };
    ParamID id = 0;
    std::vector<Point> points;

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
        if (index < 0 || index >= getPointCount()) return kResultFalse;
        sampleOffset = points[static_cast<std::size_t>(index)].offset;
        value = points[static_cast<std::size_t>(index)].value;
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override {
        index = getPointCount();
        points.push_back({sampleOffset, value});
        return kResultTrue;
    }
};

// The changes of one call: a queue per parameter, in the order first added. clear() keeps every
// queue's storage, so the next call's points go where the last call's were.
class ParameterChanges final : public HostObject<IParameterChanges> {
public:
    ParameterChanges() { reserve(16, 64); }

    void reserve(std::size_t queues, std::size_t pointsEach) {
        while (pool_.size() < queues) pool_.push_back(std::make_unique<ParamQueue>());
        for (auto& q : pool_) q->points.reserve(pointsEach);
    }
    // A point for `id`, in the queue for that ID (a new one if it has none yet).
    void add(ParamID id, std::int32_t offset, double value) {
        int32 index = 0;
        queueFor(id, /*always new*/ false)->addPoint(offset, value, index);
    }
    // A queue of its own, even where `id` has one: what a host should not send, and the plug-in
    // must survive.
    ParamQueue* addSeparateQueue(ParamID id) { return queueFor(id, true); }
    void clear() {
        for (std::size_t i = 0; i < used_; ++i) pool_[i]->points.clear();
        used_ = 0;
    }
    bool empty() const { return used_ == 0; }
    ParamQueue* queue(std::size_t i) const { return i < used_ ? pool_[i].get() : nullptr; }

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(used_); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
        if (index < 0 || static_cast<std::size_t>(index) >= used_) return nullptr;
        return pool_[static_cast<std::size_t>(index)].get();
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override {
        ParamQueue* q = queueFor(id, false);
        for (std::size_t i = 0; i < used_; ++i)
            if (pool_[i].get() == q) index = static_cast<int32>(i);
        return q;
    }

private:
    ParamQueue* queueFor(ParamID id, bool fresh) {
        if (!fresh)
            for (std::size_t i = 0; i < used_; ++i)
                if (pool_[i]->id == id) return pool_[i].get();
        if (used_ == pool_.size()) pool_.push_back(std::make_unique<ParamQueue>());
        ParamQueue* q = pool_[used_++].get();
        q->id = id;
        q->points.clear();
        return q;
    }
    std::vector<std::unique_ptr<ParamQueue>> pool_;
    std::size_t used_ = 0;
};

// The host application handed to initialize: a name, and no objects to create.
class HostApplication final : public HostObject<IHostApplication> {
public:
    int nameCalls = 0;
    tresult PLUGIN_API getName(String128 name) override {
        ++nameCalls;
        const char* text = "Varnix test host";
        std::size_t i = 0;
        for (; text[i]; ++i) name[i] = static_cast<char16>(text[i]);
        name[i] = 0;
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return kResultFalse;
    }
};

// A component handler that counts every call the plug-in makes to it.
class ComponentHandler final : public HostObject<IComponentHandler> {
public:
    std::atomic<int> begins{0}, performs{0}, ends{0}, restarts{0};
    tresult PLUGIN_API beginEdit(ParamID) override {
        ++begins;
        return kResultOk;
    }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override {
        ++performs;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) override {
        ++ends;
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(int32) override {
        ++restarts;
        return kResultOk;
    }
    int calls() const { return begins + performs + ends + restarts; }
};

// ---- One processing call
// -------------------------------------------------------------------------

template <typename T>
inline constexpr std::int32_t kSampleSize = sizeof(T) == sizeof(double) ? kSample64 : kSample32;

// The ProcessData of one call over one stereo input bus and one stereo output bus, in the
// precision of T: the channel arrays, the two buses and the call, all in this object (it cannot
// be copied, since the call points into it). The fields are the host's to change before the call.
template <typename T>
struct ProcessCall {
    T* inputChannels[2];
    T* outputChannels[2];
    AudioBusBuffers input{};
    AudioBusBuffers output{};
    ProcessData data{};

    ProcessCall(const T* inL, const T* inR, T* outL, T* outR, std::int32_t frames,
                IParameterChanges* changes = nullptr, std::int32_t mode = kRealtime)
        : inputChannels{const_cast<T*>(inL), const_cast<T*>(inR)}, outputChannels{outL, outR} {
        input.numChannels = 2;
        output.numChannels = 2;
        channels(input) = inputChannels;
        channels(output) = outputChannels;
        output.silenceFlags = ~std::uint64_t{0};  // the plug-in is to say what it left silent
        data.processMode = mode;
        data.symbolicSampleSize = kSampleSize<T>;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        data.inputParameterChanges = changes;
    }
    ProcessCall(const ProcessCall&) = delete;
    ProcessCall& operator=(const ProcessCall&) = delete;

    static T**& channels(AudioBusBuffers& bus) {
        if constexpr (sizeof(T) == sizeof(double))
            return bus.channelBuffers64;
        else
            return bus.channelBuffers32;
    }
};

// A call with no samples and no buses, whose only purpose is to deliver parameter changes (the
// first of the validator's three flush shapes).
inline ProcessData flushCall(std::int32_t sampleSize, IParameterChanges* changes) {
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = sampleSize;
    data.inputParameterChanges = changes;
    return data;
}

// ---- Text
// ----------------------------------------------------------------------------------------

// UTF-16 text of at most `capacity` units up to its NUL, as 8-bit text: every unit above 0x7F
// shows as '?', so that a comparison with ASCII fails for it. No NUL within `capacity`: the text
// is marked as unterminated.
inline std::string narrow(const char16* text, std::size_t capacity = 128) {
    std::string s;
    for (std::size_t i = 0; i < capacity; ++i) {
        if (text[i] == 0) return s;
        s += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    }
    return s + "<no NUL>";
}
// 8-bit text up to its NUL within `capacity`.
inline std::string narrow(const char* text, std::size_t capacity) {
    const std::size_t n = static_cast<std::size_t>(std::find(text, text + capacity, '\0') - text);
    return n == capacity ? std::string(text, n) + "<no NUL>" : std::string(text, n);
}
inline std::array<char16, 128> wide(const std::string& text) {
    std::array<char16, 128> w{};
    for (std::size_t i = 0; i < text.size() && i < 127; ++i)
        w[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
    return w;
}

}  // namespace varnix::test::vst3host
