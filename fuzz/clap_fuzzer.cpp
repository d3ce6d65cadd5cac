// libFuzzer target: the CLAP plug-in in-process, its boundary's objects linked into this executable
// and reached through clap_entry as a host reaches it: the entry's init and deinit, the factory,
// an instance and its extensions, called in the order the input gives, the wrong orders included.
// Every instance call is also made on a twin, created after the same seed, whose blocks always have
// buffers of their own holding what the instance's held: outputs must agree bit for bit, so the
// buffer arrangement (in place, crosswise) changes nothing. The twin's host offers no extension.
//
// After each call the target checks what a host relies on: get_factory and get_extension answer
// exactly the IDs they should; a process while active answers CLAP_PROCESS_CONTINUE and clears the
// output's constant_mask, finite input giving finite output; every value get_value reports is in
// 0 ... 1; texts stay within their capacity, read back to values in the range; a save writes 28
// bytes that hold those values, or fails where the stream fails; a load succeeds exactly for a
// readable 24- or 28-byte state of finite values and a bypass field of 0 or 1, giving the values
// clamped, and otherwise changes nothing; a load that changed values asks the host for a values
// rescan, and only that.
//
// Input: one byte seeding the C library's rand, then records, each an operation byte (modulo 12)
// and that operation's bytes; a record cut short is read as zeros:
//   0 create     u8 seed, u8 how (bit 0: destroy the old instances without deactivating them;
//                bits 1-3: 0 ... 2 the plug-in ID alone, else first a wrong ID, NULL, or no host,
//                which must be refused)
//   1 activate   rate (see readRate), u16 least and u16 most frames
//   2 deactivate 3 start_processing 4 stop_processing 5 reset
//   6 process    u16 frames (modulo 4097), u8 layout (bit 0 double; bits 1-2: separate, in place,
//                crosswise, or spoilt buffers; bits 3-5 which spoiling), u8 signal kinds (low
//                four bits the left input's, high four the right's, see fill) and their bytes,
//                then events (see readEvents)
//   7 flush      events
//   8 parameter  u8 what (modulo 4: info, value, value to text, text to value) and its bytes
//   9 save       u8 bytes per write (0: all), u8 where the stream fails or fills (255: never),
//                u8 kind (bit 0: fills, answering 0, instead of failing)
//  10 load       u8 form (modulo 4: this instance's saved state with bytes changed, the raw bytes
//                that follow, a VST 2.4 chunk of fuzzed floats, a 28-byte state of fuzzed fields),
//                its bytes, u8 bytes per read (0: all), u8 where the stream fails (255: never)
//  11 entry      u8 what (modulo 4: another init, a deinit of it, a deinit to zero and init again,
//                get_factory and get_extension of fuzzed IDs), its bytes
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "abi/clap.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/sample_bits.h"

extern "C" const clap_plugin_entry clap_entry;

namespace {

using varnix::fuzz::broken;
using varnix::fuzz::Reader;
using varnix::fuzz::readRate;
using varnix::test::loadLittleEndianFloat;
using varnix::test::sameBits;

constexpr int kOperations = 12;
constexpr std::uint32_t kParams = 7;
constexpr clap_id kBypassId = 6;
constexpr const char* kPluginId = "com.tolvenmark.varnix";
// As in the other targets: input beyond this may overflow a float output with every gain in range.
constexpr double kLoudInput = 1e6;

// ---- Reading the input -------------------------------------------------------------------------

double readValue(Reader& in) {
    using limits = std::numeric_limits<double>;
    static const double table[] = {0.0,
                                   0.5,
                                   1.0,
                                   0.25,
                                   0.75,
                                   -0.0,
                                   0.49,
                                   0.999,
                                   1.5,
                                   -0.5,
                                   1e300,
                                   -1e300,
                                   1e-7,
                                   0.7,
                                   0.123,
                                   limits::min(),
                                   limits::denorm_min(),
                                   2.0,
                                   -1.0,
                                   limits::quiet_NaN(),
                                   limits::infinity(),
                                   -limits::infinity()};
    const std::uint8_t pick = in.byte();
    if (pick < std::size(table)) return table[pick];
    return in.take<double>();
}

template <typename T>
void fill(std::uint8_t kind, Reader& in, std::vector<T>& samples) {
    switch (kind % 6) {
        case 0: std::fill(samples.begin(), samples.end(), T(0)); break;
        case 1: varnix::fuzz::fillNoise(in, samples); break;
        case 2: varnix::fuzz::fillSquare(in, samples); break;
        case 3: varnix::fuzz::fillBurst(in, samples); break;
        case 4: std::fill(samples.begin(), samples.end(), static_cast<T>(1e-24)); break;
        default:
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = i < 8 ? static_cast<T>(in.take<float>()) : samples[i % 8];
            break;
    }
}

// Events as flat blocks, each in 8-byte words, and the list that hands them out.
class Events {
public:
    Events() {
        list_.ctx = this;
        list_.size = [](const clap_input_events* l) {
            return static_cast<std::uint32_t>(static_cast<const Events*>(l->ctx)->blocks_.size());
        };
        list_.get = [](const clap_input_events* l, std::uint32_t i) -> const clap_event_header* {
            const auto& blocks = static_cast<const Events*>(l->ctx)->blocks_;
            if (i >= blocks.size()) return nullptr;
            return reinterpret_cast<const clap_event_header*>(blocks[i].data());
        };
    }
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;
    template <typename E>
    void add(const E& event) {
        static_assert(sizeof(E) <= sizeof(Block));
        Block block{};
        std::memcpy(block.data(), &event, sizeof event);
        blocks_.push_back(block);
    }
    const clap_input_events* list() const { return &list_; }

private:
    using Block = std::array<std::uint64_t, 14>;
    std::vector<Block> blocks_;
    clap_input_events list_{};
};

clap_event_header header(std::uint32_t size, std::uint32_t time, std::uint16_t type) {
    clap_event_header h{};
    h.size = size;
    h.time = time;
    h.space_id = CLAP_CORE_EVENT_SPACE_ID;
    h.type = type;
    return h;
}

// u8 count (modulo 9), then each: u8 kind (modulo 8: 0 ... 4 a parameter value, 5 a note, 6 a
// modulation, 7 a value of another space or cut short), u16 time (modulo frames + 3), u8 id (modulo
// 9: the seven and two unknown; 255: CLAP_INVALID_ID), value. Times are sorted unless the count's
// bit 7 is set.
void readEvents(Reader& in, std::uint32_t frames, Events& events) {
    const std::uint8_t countByte = in.byte();
    struct Read {
        std::uint8_t kind;
        std::uint32_t time;
        clap_id id;
        double value;
    };
    std::vector<Read> read;
    for (int k = 0; k < countByte % 9; ++k) {
        Read r{};
        r.kind = in.byte() % 8;
        r.time = in.take<std::uint16_t>() % (frames + 3);
        const std::uint8_t id = in.byte();
        r.id = id == 255 ? CLAP_INVALID_ID : id % 9;
        r.value = readValue(in);
        read.push_back(r);
    }
    if (!(countByte & 0x80))
        std::stable_sort(read.begin(), read.end(),
                         [](const Read& a, const Read& b) { return a.time < b.time; });
    for (const Read& r : read) {
        if (r.kind <= 4 || r.kind == 6 || r.kind == 7) {
            clap_event_param_value e{};
            e.header = header(sizeof e, r.time,
                              r.kind == 6 ? CLAP_EVENT_PARAM_MOD : CLAP_EVENT_PARAM_VALUE);
            if (r.kind == 7) {
                if (r.id % 2)
                    e.header.space_id = 1;
                else
                    e.header.size = sizeof(clap_event_header);
            }
            e.param_id = r.id;
            e.note_id = -1;
            e.port_index = -1;
            e.channel = -1;
            e.key = -1;
            e.value = r.value;
            events.add(e);
        } else {
            clap_event_note note{};
            note.header = header(sizeof note, r.time, CLAP_EVENT_NOTE_ON);
            note.key = static_cast<std::int16_t>(r.id);
            note.velocity = r.value;
            events.add(note);
        }
    }
}

// ---- Host --------------------------------------------------------------------------------------

// The plug-in pushes no event of its own: it has no editor and echoes nothing.
extern "C" {
static bool refusePush(const clap_output_events*, const clap_event_header*) {
    broken("the plug-in pushed an event");
}
}
const clap_output_events kNoOutputEvents = {nullptr, refusePush};

struct Host {
    clap_host record{};
    bool offersParams = false;
    int rescans = 0;
    std::uint32_t rescanFlags = 0;
    bool inCreate = false;
};

extern "C" {
static void hostRescan(const clap_host* h, std::uint32_t flags) {
    auto* host = static_cast<Host*>(h->host_data);
    ++host->rescans;
    host->rescanFlags |= flags;
}
static void hostClear(const clap_host*, clap_id, std::uint32_t) {}
static void hostRequestFlush(const clap_host*) {}
static const clap_host_params kHostParams = {hostRescan, hostClear, hostRequestFlush};
static const void* hostExtension(const clap_host* h, const char* id) {
    auto* host = static_cast<Host*>(h->host_data);
    if (host->inCreate) broken("the host was called inside create_plugin");
    if (host->offersParams && id && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kHostParams;
    return nullptr;
}
static void hostRequest(const clap_host* h) {
    if (static_cast<Host*>(h->host_data)->inCreate) broken("the host was called in create_plugin");
}
}

void setUpHost(Host& host, bool offersParams) {
    host.offersParams = offersParams;
    host.record.clap_version = CLAP_VERSION;
    host.record.host_data = &host;
    host.record.name = "fuzz";
    host.record.vendor = "";
    host.record.url = "";
    host.record.version = "1";
    host.record.get_extension = hostExtension;
    host.record.request_restart = hostRequest;
    host.record.request_process = hostRequest;
    host.record.request_callback = hostRequest;
}

// ---- Streams -----------------------------------------------------------------------------------

struct OStream {
    clap_ostream stream{};
    std::vector<unsigned char> bytes;
    std::size_t most = SIZE_MAX;
    std::size_t stopAt = SIZE_MAX;  // from here on: -1, or 0 when `fills`
    bool fills = false;
    int calls = 0;
    OStream() {
        stream.ctx = this;
        stream.write = [](const clap_ostream* s, const void* data, std::uint64_t size) -> int64_t {
            auto& self = *static_cast<OStream*>(s->ctx);
            if (++self.calls > 10000) broken("save keeps writing to a stream that takes nothing");
            if (self.bytes.size() >= self.stopAt) return self.fills ? 0 : -1;
            std::uint64_t n = std::min<std::uint64_t>(size, self.most);
            n = std::min<std::uint64_t>(n, self.stopAt - self.bytes.size());
            const auto* b = static_cast<const unsigned char*>(data);
            self.bytes.insert(self.bytes.end(), b, b + n);
            return static_cast<std::int64_t>(n);
        };
    }
};

struct IStream {
    clap_istream stream{};
    std::vector<unsigned char> bytes;
    std::size_t most = SIZE_MAX;
    std::size_t failAt = SIZE_MAX;
    std::size_t at = 0;
    IStream() {
        stream.ctx = this;
        stream.read = [](const clap_istream* s, void* data, std::uint64_t size) -> int64_t {
            auto& self = *static_cast<IStream*>(s->ctx);
            if (self.at >= self.failAt) return -1;
            std::uint64_t n = std::min<std::uint64_t>(size, self.bytes.size() - self.at);
            n = std::min<std::uint64_t>(n, self.most);
            n = std::min<std::uint64_t>(n, self.failAt - self.at);
            if (n > 0) std::memcpy(data, self.bytes.data() + self.at, n);
            self.at += n;
            return static_cast<std::int64_t>(n);
        };
    }
};

// ---- Session -----------------------------------------------------------------------------------

template <typename Extension>
const Extension* extension(const clap_plugin* plugin, const char* id) {
    return static_cast<const Extension*>(plugin->get_extension(plugin, id));
}

class Session {
public:
    explicit Session(std::uint8_t seed) {
        if (!clap_entry.init("/nonexistent/Varnix.clap")) broken("init failed");
        depth_ = 1;
        factory_ = factory();
        if (!factory_) broken("no plug-in factory after init");
        setUpHost(mainHost_, true);
        setUpHost(twinHost_, false);
        create(seed, 0);
    }
    ~Session() {
        destroy(false);
        while (depth_-- > 0) clap_entry.deinit();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void run(Reader& in) {
        while (!in.empty()) {
            switch (in.byte() % kOperations) {
                case 0: {
                    const std::uint8_t seed = in.byte();
                    create(seed, in.byte());
                    break;
                }
                case 1: {
                    const double rate = readRate(in);
                    const auto least = in.take<std::uint16_t>();
                    const auto most = in.take<std::uint16_t>();
                    activate(rate, least, most);
                    break;
                }
                case 2:
                    both([](const clap_plugin* p) { p->deactivate(p); });
                    active_ = processing_ = false;
                    break;
                case 3: {
                    bool started[2] = {};
                    int i = 0;
                    both([&](const clap_plugin* p) { started[i++] = p->start_processing(p); });
                    if (main_ && started[0] != active_) broken("start_processing answered wrong");
                    if (main_ && started[0] != started[1]) broken("the twins started differently");
                    processing_ = processing_ || started[0];
                    break;
                }
                case 4:
                    both([](const clap_plugin* p) { p->stop_processing(p); });
                    processing_ = false;
                    break;
                case 5: both([](const clap_plugin* p) { p->reset(p); }); break;
                case 6: process(in); break;
                case 7: flush(in); break;
                case 8: parameter(in); break;
                case 9: save(in); break;
                case 10: load(in); break;
                default: entry(in); break;
            }
            checkValues();
        }
    }

private:
    static const clap_plugin_factory* factory() {
        return static_cast<const clap_plugin_factory*>(
            clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    }

    template <typename F>
    void both(F&& f) {
        if (!main_) return;
        f(main_);
        f(twin_);
    }

    void destroy(bool leaveActive) {
        for (const clap_plugin* p : {main_, twin_}) {
            if (!p) continue;
            if (!leaveActive) {
                if (processing_) p->stop_processing(p);
                if (active_) p->deactivate(p);
            }
            p->destroy(p);
        }
        main_ = twin_ = nullptr;
        active_ = processing_ = false;
    }

    void create(std::uint8_t seed, std::uint8_t how) {
        destroy(how & 1);
        // 0 ... 2 the plug-in's ID, then wrong ones, NULL, and the right one without a host.
        static const char* const ids[] = {
            kPluginId, kPluginId, kPluginId, "com.tolvenmark.varni", "com.tolvenmark.varnix2",
            "",        nullptr,   kPluginId};
        const int which = (how >> 1) & 7;
        const char* id = ids[which];
        const bool noHost = which == 7;
        if (which >= 3) {
            mainHost_.inCreate = true;
            const clap_plugin* p =
                factory_->create_plugin(factory_, noHost ? nullptr : &mainHost_.record, id);
            mainHost_.inCreate = false;
            if (p) broken("create_plugin made an instance from a wrong ID or without a host");
            id = kPluginId;
        }
        const clap_plugin* made[2] = {};
        Host* hosts[2] = {&mainHost_, &twinHost_};
        for (int i = 0; i < 2; ++i) {
            std::srand(seed);
            hosts[i]->inCreate = true;
            made[i] = factory_->create_plugin(factory_, &hosts[i]->record, id);
            hosts[i]->inCreate = false;
            if (!made[i]) broken("create_plugin failed");
            if (made[i]->desc != factory_->get_plugin_descriptor(factory_, 0))
                broken("the instance's descriptor is not the factory's");
            if (!made[i]->init(made[i])) broken("clap_plugin.init failed");
        }
        main_ = made[0];
        twin_ = made[1];
        params_[0] = extension<clap_plugin_params>(main_, CLAP_EXT_PARAMS);
        params_[1] = extension<clap_plugin_params>(twin_, CLAP_EXT_PARAMS);
        state_[0] = extension<clap_plugin_state>(main_, CLAP_EXT_STATE);
        state_[1] = extension<clap_plugin_state>(twin_, CLAP_EXT_STATE);
        if (!params_[0] || !params_[1] || !state_[0] || !state_[1] ||
            !extension<clap_plugin_audio_ports>(main_, CLAP_EXT_AUDIO_PORTS))
            broken("an extension is missing");
    }

    void activate(double rate, std::uint16_t least, std::uint16_t most) {
        if (!main_) return;
        const std::uint32_t minFrames = std::max<std::uint32_t>(1, least);
        const std::uint32_t maxFrames = std::max<std::uint32_t>(minFrames, most);
        bool done[2] = {};
        int i = 0;
        both([&](const clap_plugin* p) { done[i++] = p->activate(p, rate, minFrames, maxFrames); });
        if (done[0] != done[1]) broken("the twins activated differently");
        const bool usable = rate > 0.0 && std::isfinite(rate);
        if (!active_ && done[0] != usable) broken("activate answered wrong for the rate");
        if (done[0]) active_ = true;
    }

    double value(int which, clap_id id) const {
        double v = std::numeric_limits<double>::quiet_NaN();
        if (!params_[which]->get_value(which ? twin_ : main_, id, &v))
            broken("get_value refused a parameter");
        return v;
    }

    void checkValues() const {
        if (!main_) return;
        for (clap_id id = 0; id < kParams; ++id) {
            const double a = value(0, id);
            if (!(a >= 0.0 && a <= 1.0)) broken("a value outside 0 ... 1", std::to_string(id));
            if (id == kBypassId && a != 0.0 && a != 1.0) broken("the switch is neither 0 nor 1");
            if (!sameBits(a, value(1, id))) broken("the twins' values differ", std::to_string(id));
        }
    }

    template <typename T>
    void processIn(Reader& in, std::uint32_t frames, std::uint8_t layout) {
        // The main instance's buffers: four arrays, or the inputs written in place.
        std::array<std::vector<T>, 4> buffers;
        for (auto& b : buffers) b.assign(frames, T(-7));
        const std::uint8_t kind = in.byte();
        fill(kind & 15, in, buffers[0]);
        fill(static_cast<std::uint8_t>(kind >> 4), in, buffers[1]);
        Events events;
        readEvents(in, frames, events);
        const int arrangement = (layout >> 1) & 3;
        const int spoil = arrangement == 3 ? (layout >> 3) & 7 : -1;

        T* inputs[2] = {buffers[0].data(), buffers[1].data()};
        T* outputs[2] = {buffers[2].data(), buffers[3].data()};
        if (arrangement == 1) outputs[0] = inputs[0], outputs[1] = inputs[1];
        if (arrangement == 2) outputs[0] = inputs[1], outputs[1] = inputs[0];
        // The twin: arrays of its own, holding what the instance's held.
        std::array<std::vector<T>, 4> own = buffers;
        T* twinIn[2] = {own[0].data(), own[1].data()};
        T* twinOut[2] = {own[2].data(), own[3].data()};

        auto call = [&](const clap_plugin* p, T** ins, T** outs) {
            clap_audio_buffer input{}, output{};
            if constexpr (sizeof(T) == sizeof(double)) {
                input.data64 = ins;
                output.data64 = outs;
            } else {
                input.data32 = ins;
                output.data32 = outs;
            }
            input.channel_count = output.channel_count = 2;
            output.constant_mask = ~std::uint64_t{0};
            clap_process block{};
            block.steady_time = -1;
            block.frames_count = frames;
            block.audio_inputs = &input;
            block.audio_outputs = &output;
            block.audio_inputs_count = block.audio_outputs_count = 1;
            block.in_events = events.list();
            block.out_events = &kNoOutputEvents;
            switch (spoil) {
                case 0: block.audio_inputs = nullptr, block.audio_inputs_count = 0; break;
                case 1: input.channel_count = 1; break;
                case 2: input.data32 = nullptr, input.data64 = nullptr; break;
                case 3: block.audio_outputs = nullptr, block.audio_outputs_count = 0; break;
                case 4: output.channel_count = 1; break;
                case 5: output.data32 = nullptr, output.data64 = nullptr; break;
                case 6: block.in_events = nullptr; break;
                case 7: block.audio_inputs = nullptr, block.audio_outputs = nullptr; break;
                default: break;
            }
            const clap_process_status status = p->process(p, &block);
            if (active_ && status != CLAP_PROCESS_CONTINUE) broken("process did not continue");
            if (active_ && frames > 0 && block.audio_outputs && output.constant_mask != 0)
                broken("constant_mask left set");
        };
        const auto before = buffers;
        call(main_, inputs, outputs);
        call(twin_, twinIn, twinOut);

        // Only outputs are written (also while inactive: with silence); in place, the inputs are
        // the outputs. Of one output channel, only that one.
        const bool outputPresent = spoil != 3 && spoil != 5 && spoil != 7;
        for (int b = 0; b < 4; ++b) {
            const bool isOutput = outputPresent && frames > 0 &&
                                  (arrangement == 1 || arrangement == 2 ? b < 2 : b >= 2) &&
                                  !(spoil == 4 && b == 3);
            if (!isOutput && !sameBits(buffers[b], before[b]))
                broken("a buffer that is no output was written", std::to_string(b));
        }
        const bool outputsUsable = spoil < 3 || spoil == 6;
        if (!outputsUsable || frames == 0) return;
        const std::vector<T>& outL =
            arrangement == 0 || arrangement == 3 ? buffers[2] : buffers[arrangement == 1 ? 0 : 1];
        const std::vector<T>& outR =
            arrangement == 0 || arrangement == 3 ? buffers[3] : buffers[arrangement == 1 ? 1 : 0];
        if (!sameBits(outL, own[2]) || !sameBits(outR, own[3]))
            broken("the buffer arrangement changed the output");
        if (!active_) return;
        const bool inputGiven = spoil < 0 || spoil == 6;
        bool finiteInput = true;
        if (inputGiven)
            for (int c = 0; c < 2; ++c)
                for (T x : before[c])
                    finiteInput = finiteInput && std::isfinite(x) && std::fabs(x) <= kLoudInput;
        if (!finiteInput) return;
        for (const std::vector<T>* out : {&outL, &outR})
            for (T y : *out)
                if (!std::isfinite(y)) broken("finite input gave non-finite output");
    }

    void process(Reader& in) {
        const std::uint32_t frames = in.take<std::uint16_t>() % 4097;
        const std::uint8_t layout = in.byte();
        if (!main_) return;
        if (layout & 1)
            processIn<double>(in, frames, layout);
        else
            processIn<float>(in, frames, layout);
    }

    void flush(Reader& in) {
        Events events;
        readEvents(in, 64, events);
        if (!main_) return;
        params_[0]->flush(main_, events.list(), &kNoOutputEvents);
        params_[1]->flush(twin_, events.list(), &kNoOutputEvents);
    }

    void parameter(Reader& in) {
        const std::uint8_t what = in.byte() % 4;
        const std::uint8_t idByte = in.byte();
        const clap_id id = idByte == 255 ? CLAP_INVALID_ID : idByte % 9;
        if (!main_) return;
        const clap_plugin_params& params = *params_[0];
        switch (what) {
            case 0: {
                clap_param_info info{};
                const bool ok = params.get_info(main_, id, &info);
                if (ok != (id < kParams)) broken("get_info answered wrong", std::to_string(id));
                if (ok && (info.id != id || info.min_value != 0.0 || info.max_value != 1.0 ||
                           strnlen(info.name, sizeof info.name) == sizeof info.name))
                    broken("get_info's record");
                break;
            }
            case 1: {
                double v = 0.0;
                if (params.get_value(main_, id, &v) != (id < kParams)) broken("get_value answer");
                break;
            }
            case 2: {
                const double v = readValue(in);
                const std::uint32_t capacity = in.byte() % 40;
                char buffer[48];
                std::memset(buffer, '#', sizeof buffer);
                const bool ok = params.value_to_text(main_, id, v, buffer, capacity);
                if (ok != (id < kParams && capacity > 0)) broken("value_to_text answer");
                for (std::size_t i = capacity; i < sizeof buffer; ++i)
                    if (buffer[i] != '#') broken("value_to_text wrote beyond its capacity");
                if (!ok) break;
                if (strnlen(buffer, capacity) == capacity) broken("a text without its NUL");
                // A whole text of a value in the range reads back as a value with that text.
                if (capacity < 32 || !(v >= 0.0 && v <= 1.0)) break;
                double back = -1.0;
                if (!params.text_to_value(main_, id, buffer, &back))
                    broken("a value's text was refused", buffer);
                char again[48];
                if (!params.value_to_text(main_, id, back, again, sizeof again) ||
                    std::strcmp(again, buffer) != 0)
                    broken("a text read back to a value with another text", buffer);
                break;
            }
            default: {
                char text[33];
                const std::size_t n = in.byte() % 33;
                for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(in.byte());
                text[std::min<std::size_t>(n, 32)] = '\0';
                double v = -1.0;
                if (params.text_to_value(main_, id, text, &v)) {
                    if (id >= kParams) broken("text_to_value took an unknown id");
                    if (!(v >= 0.0 && v <= 1.0)) broken("text_to_value gave a value out of range");
                    if (id == kBypassId && v != 0.0 && v != 1.0) broken("a switch of a third kind");
                }
                break;
            }
        }
    }

    // The stored state this instance should save: its values as floats, then the switch.
    std::vector<unsigned char> expectedState(int which) const {
        std::vector<unsigned char> bytes;
        for (clap_id id = 0; id < kParams; ++id) {
            std::uint32_t bits = 0;
            if (id < kBypassId) {
                const float v = static_cast<float>(value(which, id));
                std::memcpy(&bits, &v, 4);
            } else {
                bits = value(which, id) != 0.0 ? 1 : 0;
            }
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
        }
        return bytes;
    }

    void save(Reader& in) {
        OStream stream;
        const std::uint8_t most = in.byte();
        const std::uint8_t stop = in.byte();
        stream.fills = in.byte() & 1;
        if (most) stream.most = most;
        if (stop != 255) stream.stopAt = stop;
        if (!main_) return;
        const bool ok = state_[0]->save(main_, &stream.stream);
        const bool complete = stream.stopAt >= 28;
        if (ok != complete) broken("save answered wrong for its stream");
        if (ok && stream.bytes != expectedState(0)) broken("the saved bytes are not the values");
    }

    void load(Reader& in) {
        const std::uint8_t form = in.byte() % 4;
        std::vector<unsigned char> bytes;
        if (form == 0 && main_) {
            bytes = expectedState(0);
            for (int k = in.byte() % 4; k > 0; --k) bytes[in.byte() % 28] ^= in.byte();
        } else if (form == 1) {
            const std::size_t n =
                in.byte() == 255 ? in.take<std::uint16_t>() % 1025 : in.byte() % 40;
            for (std::size_t i = 0; i < n; ++i) bytes.push_back(in.byte());
        } else {
            for (int i = 0; i < 6; ++i) {
                const float v = static_cast<float>(readValue(in));
                std::uint32_t bits;
                std::memcpy(&bits, &v, 4);
                for (int b = 0; b < 4; ++b)
                    bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
            }
            if (form == 3) {
                const std::uint32_t word =
                    in.byte() % 4 == 0 ? in.take<std::uint32_t>() : in.byte() % 2;
                for (int b = 0; b < 4; ++b)
                    bytes.push_back(static_cast<unsigned char>(word >> (8 * b)));
            }
        }
        const std::uint8_t most = in.byte();
        const std::uint8_t failAt = in.byte();
        if (!main_) return;

        // What a correct load does: only 24 or 28 readable bytes, finite values, a switch of 0
        // or 1.
        bool acceptable =
            (bytes.size() == 24 || bytes.size() == 28) && (failAt == 255 || failAt > bytes.size());
        std::array<double, kParams> loaded{};
        for (std::size_t i = 0; acceptable && i < 6; ++i) {
            const float v = loadLittleEndianFloat(bytes.data() + 4 * i);
            acceptable = std::isfinite(v);
            loaded[i] = static_cast<double>(std::clamp(v, 0.0f, 1.0f));
        }
        if (acceptable && bytes.size() == 28) {
            const std::uint32_t word = static_cast<std::uint32_t>(bytes[24]) | bytes[25] << 8 |
                                       bytes[26] << 16 |
                                       static_cast<std::uint32_t>(bytes[27]) << 24;
            acceptable = word <= 1;
            loaded[kBypassId] = word;
        }
        std::array<double, kParams> before{};
        for (clap_id id = 0; id < kParams; ++id) before[id] = value(0, id);
        const int rescansBefore = mainHost_.rescans;
        mainHost_.rescanFlags = 0;

        bool ok[2] = {};
        for (int which = 0; which < 2; ++which) {
            IStream stream;
            stream.bytes = bytes;
            if (most) stream.most = most;
            if (failAt != 255) stream.failAt = failAt;
            ok[which] = state_[which]->load(which ? twin_ : main_, &stream.stream);
        }
        if (ok[0] != ok[1]) broken("the twins loaded differently");
        if (ok[0] != acceptable)
            broken(acceptable ? "a good state was refused" : "a bad state was taken");
        bool changed = false;
        for (clap_id id = 0; id < kParams; ++id) {
            const double now = value(0, id);
            const double expected = ok[0] ? loaded[id] : before[id];
            if (!sameBits(now, expected)) broken("a load left the wrong value", std::to_string(id));
            changed = changed || static_cast<float>(now) != static_cast<float>(before[id]);
        }
        const int rescans = mainHost_.rescans - rescansBefore;
        if (rescans > 1 || (rescans == 1 && mainHost_.rescanFlags != CLAP_PARAM_RESCAN_VALUES))
            broken("a rescan other than one of the values");
        if (changed && rescans == 0) broken("a load that changed values asked for no rescan");
        if (!ok[0] && rescans != 0) broken("a refused load asked for a rescan");
    }

    void entry(Reader& in) {
        const std::uint8_t what = in.byte() % 4;
        switch (what) {
            case 0:
                if (depth_ < 8) {
                    if (!clap_entry.init("/nonexistent/Varnix.clap"))
                        broken("a second init failed");
                    ++depth_;
                }
                break;
            case 1:
                if (depth_ > 1) {
                    clap_entry.deinit();
                    --depth_;
                }
                break;
            case 2:
                // The last deinit ends the library; an init starts it again. Instances go first.
                destroy(false);
                while (depth_ > 0) {
                    clap_entry.deinit();
                    --depth_;
                }
                if (!clap_entry.init("/nonexistent/Varnix.clap"))
                    broken("init after deinit failed");
                depth_ = 1;
                factory_ = factory();
                if (!factory_) broken("no factory after init again");
                create(in.byte(), 0);
                break;
            default: {
                char id[24];
                static const char* const known[] = {CLAP_PLUGIN_FACTORY_ID, CLAP_EXT_PARAMS,
                                                    CLAP_EXT_STATE,         CLAP_EXT_AUDIO_PORTS,
                                                    CLAP_EXT_TAIL,          CLAP_EXT_LATENCY};
                const std::uint8_t pick = in.byte();
                if (pick < std::size(known)) {
                    std::strcpy(id, known[pick]);
                    if (in.byte() % 2) id[std::strlen(id) - 1] ^= 1;  // one letter off
                } else {
                    const std::size_t n = in.byte() % 24;
                    for (std::size_t i = 0; i < n; ++i) id[i] = static_cast<char>(in.byte());
                    id[std::min<std::size_t>(n, 23)] = '\0';
                }
                const bool isFactory = std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0;
                if ((clap_entry.get_factory(id) != nullptr) != isFactory)
                    broken("get_factory answered wrong", id);
                if (!main_) break;
                // Latency may be offered or left out (none); the others are the set.
                if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) break;
                bool offered = false;
                for (std::size_t k = 1; k < std::size(known); ++k)
                    offered = offered || std::strcmp(id, known[k]) == 0;
                if ((main_->get_extension(main_, id) != nullptr) != offered)
                    broken("get_extension answered wrong", id);
                break;
            }
        }
    }

    int depth_ = 0;
    const clap_plugin_factory* factory_ = nullptr;
    Host mainHost_, twinHost_;
    const clap_plugin* main_ = nullptr;
    const clap_plugin* twin_ = nullptr;
    const clap_plugin_params* params_[2] = {};
    const clap_plugin_state* state_[2] = {};
    bool active_ = false;
    bool processing_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Session session(in.byte());
    session.run(in);
    return 0;
}
