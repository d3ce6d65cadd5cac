// A CLAP host for tests: the built Varnix.clap (VARNIX_CLAP_PLUGIN_PATH) reached only through its
// exported clap_entry, as a CLAP host reaches it, with a host record that answers the extensions
// the tests need and records what the plug-in asks of it, event lists, byte streams over memory
// that move at most a given number of bytes per call, and one process call's buffers in either
// precision. Like test_host.h it is not product code: every call can be made in any order, also the
// wrong one, and every field of a call can be spoilt before it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "abi/clap.h"
#include "tests/support/shared_library.h"

namespace varnix::test {

// The built file's path, and the file loaded once for the test process.
const char* builtClapPath();
const SharedLibrary& builtClapLibrary();
// Its exported clap_entry; null when it exports none.
const clap_plugin_entry* builtClapEntry();
// The plug-in factory of the built file, its entry initialised once for the whole process (and
// deinitialised when the process ends); throws when the file answers no factory.
const clap_plugin_factory& clapFactory();

// What the plug-in asked of its host.
struct HostRecord {
    std::vector<std::string> extensionQueries;
    std::vector<std::uint32_t> rescans;  // the flags of each params rescan
    int clears = 0;
    int flushRequests = 0;
    int restartRequests = 0;
    int processRequests = 0;
    int callbackRequests = 0;
    int dirtyMarks = 0;
    std::vector<std::string> logs;
};

// The host record handed to create_plugin: CLAP 1.2.10, "clap.params" (rescan, clear and
// request_flush recorded), "clap.state" (mark_dirty counted) and "clap.log" (messages kept), each
// offered or not; anything else NULL. Its address is the plug-in's for the instance's life.
class ClapTestHost {
public:
    struct Offers {
        bool params = true;
        bool state = true;
        bool log = true;
    };
    explicit ClapTestHost(Offers offers);
    ClapTestHost() : ClapTestHost(Offers{}) {}
    ClapTestHost(const ClapTestHost&) = delete;
    ClapTestHost& operator=(const ClapTestHost&) = delete;

    const clap_host* get() const { return &host_; }
    static ClapTestHost& of(const clap_host* host) {
        return *static_cast<ClapTestHost*>(host->host_data);
    }

    Offers offers;
    HostRecord record;

private:
    clap_host host_{};
};

// An input event list: events copied in as flat blocks (in the order added, which the caller keeps
// sorted by time), handed out by get(). Room for many events is taken at construction, so adding
// and clearing allocate nothing in normal use.
class ClapEvents {
public:
    ClapEvents();
    ClapEvents(const ClapEvents&) = delete;
    ClapEvents& operator=(const ClapEvents&) = delete;

    // A CLAP_EVENT_PARAM_VALUE of the core space.
    void paramValue(std::uint32_t time, clap_id id, double value, void* cookie = nullptr);
    // Any event, `size` bytes from `event` (the header's size is the caller's).
    void add(const void* event, std::size_t size);
    template <typename Event>
    void add(const Event& event) {
        add(&event, sizeof event);
    }
    void clear();
    std::uint32_t size() const { return static_cast<std::uint32_t>(offsets_.size()); }
    const clap_event_header* at(std::uint32_t index) const;
    const clap_input_events* list() const { return &list_; }

private:
    std::vector<std::uint64_t> storage_;  // 8-byte words: every event starts aligned
    std::vector<std::size_t> offsets_;    // in words
    clap_input_events list_{};
};

// A list with no event in it.
const clap_input_events* noEvents();

// A header for an event of the core space.
clap_event_header eventHeader(std::uint32_t size, std::uint32_t time, std::uint16_t type);

// An output event list that takes every event and counts them.
class ClapOutputEvents {
public:
    ClapOutputEvents();
    ClapOutputEvents(const ClapOutputEvents&) = delete;
    ClapOutputEvents& operator=(const ClapOutputEvents&) = delete;
    const clap_output_events* list() const { return &list_; }
    int pushed = 0;

private:
    clap_output_events list_{};
};

inline constexpr std::uint64_t kWholeTransfers = std::numeric_limits<std::uint64_t>::max();

// A stream the plug-in writes its state into: each write takes at most maxPerCall bytes; from
// failAt bytes on it answers -1, from fullAt bytes on 0. After kMostCalls calls it answers -1, so
// that a writer which keeps calling a full stream ends (its count of calls shows it).
class MemoryOStream {
public:
    static constexpr int kMostCalls = 100000;
    explicit MemoryOStream(std::uint64_t maxPerCall = kWholeTransfers);
    MemoryOStream(const MemoryOStream&) = delete;
    MemoryOStream& operator=(const MemoryOStream&) = delete;
    const clap_ostream* get() const { return &stream_; }

    std::vector<unsigned char> bytes;
    std::uint64_t maxPerCall;
    std::optional<std::size_t> failAt;
    std::optional<std::size_t> fullAt;
    int calls = 0;

private:
    clap_ostream stream_{};
};

// A stream the plug-in reads a state from: each read gives at most maxPerCall bytes, 0 at the end;
// once failAt bytes have been read it answers -1.
class MemoryIStream {
public:
    explicit MemoryIStream(std::vector<unsigned char> bytes,
                           std::uint64_t maxPerCall = kWholeTransfers);
    MemoryIStream(const MemoryIStream&) = delete;
    MemoryIStream& operator=(const MemoryIStream&) = delete;
    const clap_istream* get() const { return &stream_; }

    std::vector<unsigned char> bytes;
    std::uint64_t maxPerCall;
    std::optional<std::size_t> failAt;
    std::size_t position = 0;
    int calls = 0;

private:
    clap_istream stream_{};
};

// One process call over two input and two output channels of T (float: data32, double: data64).
// Every field is the test's to spoil before the call; the output's constant_mask starts all set, so
// that a plug-in which leaves it stale is seen.
template <typename T>
struct ClapBlock {
    ClapBlock(const T* inL, const T* inR, T* outL, T* outR, std::uint32_t frames,
              const clap_input_events* events, const clap_output_events* outEvents) {
        in[0] = const_cast<T*>(inL);
        in[1] = const_cast<T*>(inR);
        out[0] = outL;
        out[1] = outR;
        if constexpr (sizeof(T) == sizeof(double)) {
            input.data64 = in;
            output.data64 = out;
        } else {
            input.data32 = in;
            output.data32 = out;
        }
        input.channel_count = output.channel_count = 2;
        output.constant_mask = ~std::uint64_t{0};
        call.steady_time = -1;
        call.frames_count = frames;
        call.audio_inputs = &input;
        call.audio_outputs = &output;
        call.audio_inputs_count = call.audio_outputs_count = 1;
        call.in_events = events;
        call.out_events = outEvents;
    }
    ClapBlock(const ClapBlock&) = delete;
    ClapBlock& operator=(const ClapBlock&) = delete;

    T* in[2] = {};
    T* out[2] = {};
    clap_audio_buffer input{};
    clap_audio_buffer output{};
    clap_process call{};
};

// The plug-in's extensions, each checked to be offered with every function set.
const clap_plugin_params& paramsOf(const clap_plugin* plugin);
const clap_plugin_state& stateOf(const clap_plugin* plugin);
const clap_plugin_audio_ports& audioPortsOf(const clap_plugin* plugin);

// One instance of the built plug-in, created through the factory and initialised; deactivated (and
// stopped) if need be and destroyed when it goes. The instance keeps track of what the legal calls
// below did, so that it can end itself properly; a test that makes a call in the wrong order makes
// it on plugin() directly.
class ClapInstance {
public:
    // Seeds the C library's rand right before create_plugin, so the instance's noise is
    // reproducible. Without a host of the test's, the instance has one of its own.
    explicit ClapInstance(unsigned seed = 1, ClapTestHost* host = nullptr);
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    const clap_plugin* plugin() const { return plugin_; }
    const clap_plugin* operator->() const { return plugin_; }
    ClapTestHost& host() const { return *host_; }

    static constexpr std::uint32_t kMaxFrames = 1u << 16;
    bool activate(double rate, std::uint32_t minFrames = 1, std::uint32_t maxFrames = kMaxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    // Activated and processing.
    void start(double rate) {
        activate(rate);
        startProcessing();
    }
    bool active() const { return active_; }
    bool processing() const { return processing_; }
    // The test destroyed the instance itself, or wants it left alone.
    void release() { plugin_ = nullptr; }

    template <typename T>
    clap_process_status process(const T* inL, const T* inR, T* outL, T* outR, std::uint32_t frames,
                                const ClapEvents* events = nullptr) {
        ClapBlock<T> block(inL, inR, outL, outR, frames, events ? events->list() : noEvents(),
                           outEvents_.list());
        return plugin_->process(plugin_, &block.call);
    }
    // What the plug-in pushed to the output event lists of process and flush.
    int pushedEvents() const { return outEvents_.pushed; }

    const clap_plugin_params& params() const { return paramsOf(plugin_); }
    const clap_plugin_state& state() const { return stateOf(plugin_); }
    const clap_plugin_audio_ports& audioPorts() const { return audioPortsOf(plugin_); }

    std::optional<double> value(clap_id id) const;
    // value_to_text into a buffer of `capacity` bytes; nullopt when it answers false.
    std::optional<std::string> text(clap_id id, double value, std::uint32_t capacity = 256) const;
    std::optional<double> fromText(clap_id id, const char* text) const;
    void flush(const ClapEvents& events) const;
    // The saved bytes, written through writes of at most maxPerCall bytes; nullopt when save
    // answers false.
    std::optional<std::vector<unsigned char>> save(
        std::uint64_t maxPerCall = kWholeTransfers) const;
    bool load(std::vector<unsigned char> bytes, std::uint64_t maxPerCall = kWholeTransfers) const;

private:
    std::unique_ptr<ClapTestHost> ownHost_;
    ClapTestHost* host_;
    const clap_plugin* plugin_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    ClapOutputEvents outEvents_;
};

}  // namespace varnix::test
