/*
 * Plays the host's side of the CLAP C interface for tests: it loads the built plug-in file once
 * per process, finds its factory and drives instances created from it. Each host, event list and
 * stream object stores its own address in the C struct it hands to the plug-in, so the plain C
 * callbacks can get back to the C++ object and record or limit what the plug-in does. An instance
 * is seeded, created and initialised in its constructor, then activated and started by the test,
 * and its destructor undoes whatever steps are still in force. Setup failures throw, while
 * refusals by the plug-in come back as false or an empty optional.
 */
#include "tests/support/clap_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace varnix::test {

const char* builtClapPath() { return VARNIX_CLAP_PLUGIN_PATH; }

const SharedLibrary& builtClapLibrary() {
    static const SharedLibrary library(builtClapPath());
    return library;
}

const clap_plugin_entry* builtClapEntry() {
    return static_cast<const clap_plugin_entry*>(builtClapLibrary().symbol("clap_entry"));
}

namespace {

// init with the file's path on first use, deinit when the process ends (before the library, which
// was loaded first, is closed).
class InitialisedEntry {
public:
    // Fetching the entry here completes the library's static before this object's own construction
    // ends. Statics are destroyed in reverse order of completion, and that is what keeps the code
    // loaded for deinit.
    InitialisedEntry() : entry_(builtClapEntry()) {
        if (!entry_) throw std::runtime_error("the built file exports no clap_entry");
        if (!entry_->init(builtClapPath())) throw std::runtime_error("clap_entry.init failed");
        factory_ =
            static_cast<const clap_plugin_factory*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!factory_) throw std::runtime_error("clap_entry answers no plug-in factory");
    }
    ~InitialisedEntry() { entry_->deinit(); }
    // A copy would call deinit a second time for a single init.
    InitialisedEntry(const InitialisedEntry&) = delete;
    InitialisedEntry& operator=(const InitialisedEntry&) = delete;
    const clap_plugin_factory& factory() const { return *factory_; }

private:
    const clap_plugin_entry* entry_;
    const clap_plugin_factory* factory_ = nullptr;
};

}  // namespace

const clap_plugin_factory& clapFactory() {
    static const InitialisedEntry entry;
    return entry.factory();
}

// ---- Host --------------------------------------------------------------------------------------

extern "C" {

static void recordRescan(const clap_host* host, std::uint32_t flags) {
    ClapTestHost::of(host).record.rescans.push_back(flags);
}
static void recordClear(const clap_host* host, clap_id, std::uint32_t) {
    ++ClapTestHost::of(host).record.clears;
}
static void recordFlushRequest(const clap_host* host) {
    ++ClapTestHost::of(host).record.flushRequests;
}
static void recordDirty(const clap_host* host) { ++ClapTestHost::of(host).record.dirtyMarks; }
// Entries read "severity: message", so severity 2 with the text "slow" is kept as "2: slow".
static void recordLog(const clap_host* host, std::int32_t severity, const char* message) {
    ClapTestHost::of(host).record.logs.push_back(std::to_string(severity) + ": " +
                                                 (message ? message : "(null)"));
}

static const clap_host_params kHostParams = {recordRescan, recordClear, recordFlushRequest};
static const clap_host_state kHostState = {recordDirty};
static const clap_host_log kHostLog = {recordLog};

// Every query is recorded before it is answered, a null id and withheld extensions included, so a
// test can see what the plug-in asked for even when it got nothing. Switching an offer off makes
// this a host without that extension.
static const void* hostExtension(const clap_host* host, const char* id) {
    ClapTestHost& self = ClapTestHost::of(host);
    self.record.extensionQueries.emplace_back(id ? id : "(null)");
    if (!id) return nullptr;
    if (self.offers.params && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kHostParams;
    if (self.offers.state && std::strcmp(id, CLAP_EXT_STATE) == 0) return &kHostState;
    if (self.offers.log && std::strcmp(id, CLAP_EXT_LOG) == 0) return &kHostLog;
    return nullptr;
}
static void hostRequestRestart(const clap_host* host) {
    ++ClapTestHost::of(host).record.restartRequests;
}
static void hostRequestProcess(const clap_host* host) {
    ++ClapTestHost::of(host).record.processRequests;
}
static void hostRequestCallback(const clap_host* host) {
    ++ClapTestHost::of(host).record.callbackRequests;
}

}  // extern "C"

// The struct points back at this object, so the object has to stay at the same address for as long
// as a plug-in holds the host pointer.
ClapTestHost::ClapTestHost(Offers what) : offers(what) {
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "Varnix test host";
    host_.vendor = "tolvenmark";
    host_.url = "";
    host_.version = "1.0.0";
    host_.get_extension = hostExtension;
    host_.request_restart = hostRequestRestart;
    host_.request_process = hostRequestProcess;
    host_.request_callback = hostRequestCallback;
}

// ---- Events ------------------------------------------------------------------------------------

extern "C" {

static std::uint32_t eventCount(const clap_input_events* list) {
    return static_cast<const ClapEvents*>(list->ctx)->size();
}
static const clap_event_header* eventAt(const clap_input_events* list, std::uint32_t index) {
    return static_cast<const ClapEvents*>(list->ctx)->at(index);
}
static std::uint32_t noEventCount(const clap_input_events*) { return 0; }
static const clap_event_header* noEventAt(const clap_input_events*, std::uint32_t) {
    return nullptr;
}
// The event is counted and not kept. Answering true each time makes the list look as if it never
// fills up.
static bool countPush(const clap_output_events* list, const clap_event_header*) {
    ++static_cast<ClapOutputEvents*>(list->ctx)->pushed;
    return true;
}

}  // extern "C"

// With the room reserved up front, adding events allocates nothing until one of these sizes is
// exceeded, and clear keeps the capacity for the next block.
ClapEvents::ClapEvents() {
    storage_.reserve(4096);
    offsets_.reserve(512);
    list_.ctx = this;
    list_.size = eventCount;
    list_.get = eventAt;
}

// Sizes are rounded up to whole units of eight bytes, so each event starts on a unit boundary: 20
// bytes take (20 + 7) / 8 = 3 units, the last four bytes zero. Offsets are kept instead of
// pointers because resize may move the storage, and for the same reason a header obtained from at
// may dangle after a later add.
void ClapEvents::add(const void* event, std::size_t size) {
    const std::size_t at = storage_.size();
    storage_.resize(at + std::max<std::size_t>(1, (size + 7) / 8), 0);
    std::memcpy(storage_.data() + at, event, size);
    offsets_.push_back(at);
}

// Events are handed out in the order they were added and nothing sorts them, while CLAP wants them
// ordered by time, so callers add them with rising times.
void ClapEvents::paramValue(std::uint32_t time, clap_id id, double value, void* cookie) {
    clap_event_param_value event{};
    event.header = eventHeader(sizeof event, time, CLAP_EVENT_PARAM_VALUE);
    event.param_id = id;
    event.cookie = cookie;
    // In CLAP, -1 in these four fields matches any note, port, channel and key, so the value
    // applies to the parameter as a whole.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    add(event);
}

void ClapEvents::clear() {
    storage_.clear();
    offsets_.clear();
}

const clap_event_header* ClapEvents::at(std::uint32_t index) const {
    if (index >= offsets_.size()) return nullptr;
    return reinterpret_cast<const clap_event_header*>(storage_.data() + offsets_[index]);
}

// One shared list serves all callers. Its ctx is null, which works because its two callbacks never
// look at it.
const clap_input_events* noEvents() {
    static const clap_input_events list = {nullptr, noEventCount, noEventAt};
    return &list;
}

// The size is that of the whole event, not of the header alone.
clap_event_header eventHeader(std::uint32_t size, std::uint32_t time, std::uint16_t type) {
    clap_event_header header{};
    header.size = size;
    header.time = time;
    header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    header.type = type;
    header.flags = 0;
    return header;
}

ClapOutputEvents::ClapOutputEvents() {
    list_.ctx = this;
    list_.try_push = countPush;
}

// ---- Streams -----------------------------------------------------------------------------------

extern "C" {

// Takes at most maxPerCall bytes per call and stops exactly at a limit. With maxPerCall 8 and
// failAt 10, a 28-byte save gets 8, then 2, then -1; with fullAt 10 in its place the third answer
// is 0. If both limits are reached, the failure wins.
static std::int64_t writeToMemory(const clap_ostream* stream, const void* buffer,
                                  std::uint64_t size) {
    auto& self = *static_cast<MemoryOStream*>(stream->ctx);
    // A writer that keeps calling a full stream would never end: it is stopped with a failure here
    // and its count of calls tells.
    if (++self.calls > MemoryOStream::kMostCalls) return -1;
    if (self.failAt && self.bytes.size() >= *self.failAt) return -1;
    if (self.fullAt && self.bytes.size() >= *self.fullAt) return 0;
    // The returns above leave the stored size below both limits, so the subtractions that follow
    // cannot wrap.
    std::uint64_t n = std::min(size, self.maxPerCall);
    if (self.failAt) n = std::min<std::uint64_t>(n, *self.failAt - self.bytes.size());
    if (self.fullAt) n = std::min<std::uint64_t>(n, *self.fullAt - self.bytes.size());
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    self.bytes.insert(self.bytes.end(), bytes, bytes + n);
    return static_cast<std::int64_t>(n);
}

// Hands out short reads: 28 bytes at 12 per call come as 12, 12, 4, then 0 for the end. A failAt
// beyond the data never fires, since the position stops at the end of the bytes.
static std::int64_t readFromMemory(const clap_istream* stream, void* buffer, std::uint64_t size) {
    auto& self = *static_cast<MemoryIStream*>(stream->ctx);
    ++self.calls;
    if (self.failAt && self.position >= *self.failAt) return -1;
    std::uint64_t n = std::min<std::uint64_t>(size, self.bytes.size() - self.position);
    n = std::min(n, self.maxPerCall);
    if (self.failAt) n = std::min<std::uint64_t>(n, *self.failAt - self.position);
    // An empty vector may have a null data pointer, which memcpy must not be given even for no
    // bytes.
    if (n > 0) std::memcpy(buffer, self.bytes.data() + self.position, n);
    self.position += n;
    return static_cast<std::int64_t>(n);
}

}  // extern "C"

MemoryOStream::MemoryOStream(std::uint64_t most) : maxPerCall(most) {
    stream_.ctx = this;
    stream_.write = writeToMemory;
}

MemoryIStream::MemoryIStream(std::vector<unsigned char> data, std::uint64_t most)
    : bytes(std::move(data)), maxPerCall(most) {
    stream_.ctx = this;
    stream_.read = readFromMemory;
}

// ---- Extensions --------------------------------------------------------------------------------

namespace {

// Turns a missing extension into an exception, so callers can work with a reference. The cast is
// unchecked: the type and the id must belong together.
template <typename Extension>
const Extension& extensionOf(const clap_plugin* plugin, const char* id) {
    const auto* extension = static_cast<const Extension*>(plugin->get_extension(plugin, id));
    if (!extension) throw std::runtime_error(std::string("the plug-in offers no ") + id);
    return *extension;
}

}  // namespace

// Checking the pointers once here makes a gap in the table a readable exception instead of a call
// through null.
const clap_plugin_params& paramsOf(const clap_plugin* plugin) {
    const auto& params = extensionOf<clap_plugin_params>(plugin, CLAP_EXT_PARAMS);
    if (!params.count || !params.get_info || !params.get_value || !params.value_to_text ||
        !params.text_to_value || !params.flush)
        throw std::runtime_error("clap.params has a function missing");
    return params;
}

const clap_plugin_state& stateOf(const clap_plugin* plugin) {
    const auto& state = extensionOf<clap_plugin_state>(plugin, CLAP_EXT_STATE);
    if (!state.save || !state.load) throw std::runtime_error("clap.state has a function missing");
    return state;
}

const clap_plugin_audio_ports& audioPortsOf(const clap_plugin* plugin) {
    const auto& ports = extensionOf<clap_plugin_audio_ports>(plugin, CLAP_EXT_AUDIO_PORTS);
    if (!ports.count || !ports.get)
        throw std::runtime_error("clap.audio-ports has a function missing");
    return ports;
}

// ---- Instance ----------------------------------------------------------------------------------

ClapInstance::ClapInstance(unsigned seed, ClapTestHost* host) : host_(host) {
    // Without a host from the caller the instance owns one. As a member it outlives the
    // destructor's body, so it is still there while the plug-in is being destroyed.
    if (!host_) {
        ownHost_ = std::make_unique<ClapTestHost>();
        host_ = ownHost_.get();
    }
    const clap_plugin_factory& factory = clapFactory();
    const clap_plugin_descriptor* descriptor = factory.get_plugin_descriptor(&factory, 0);
    if (!descriptor || !descriptor->id) throw std::runtime_error("the factory has no descriptor");
    // Seeding right before creation makes rand draws during creation and init depend on the seed
    // alone. The sequence belongs to the whole process, so a rand call put in between would shift
    // it.
    std::srand(seed);
    plugin_ = factory.create_plugin(&factory, host_->get(), descriptor->id);
    if (!plugin_) throw std::runtime_error("create_plugin answered no instance");
    // A constructor that throws gets no destructor call, so the plug-in has to be destroyed here.
    if (!plugin_->init(plugin_)) {
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
        throw std::runtime_error("clap_plugin.init failed");
    }
}

// CLAP asks for this order: processing stops before deactivation, and deactivation comes before
// destroy.
ClapInstance::~ClapInstance() {
    if (!plugin_) return;
    if (processing_) plugin_->stop_processing(plugin_);
    if (active_) plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
}

bool ClapInstance::activate(double rate, std::uint32_t minFrames, std::uint32_t maxFrames) {
    const bool done = plugin_->activate(plugin_, rate, minFrames, maxFrames);
    // A refused second activation leaves the flag set, so the destructor still deactivates the
    // first one.
    active_ = active_ || done;
    return done;
}

void ClapInstance::deactivate() {
    if (processing_) stopProcessing();
    plugin_->deactivate(plugin_);
    active_ = false;
}

bool ClapInstance::startProcessing() {
    const bool done = plugin_->start_processing(plugin_);
    processing_ = processing_ || done;
    return done;
}

void ClapInstance::stopProcessing() {
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

std::optional<double> ClapInstance::value(clap_id id) const {
    double value = 0.0;
    if (!params().get_value(plugin_, id, &value)) return std::nullopt;
    return value;
}

std::optional<std::string> ClapInstance::text(clap_id id, double value,
                                              std::uint32_t capacity) const {
    // The buffer has at least one element even at capacity 0, while the plug-in is told the real
    // capacity. The '#' filling contains no NUL, so a plug-in that reports success without ending
    // its text is caught below.
    std::vector<char> buffer(std::max<std::uint32_t>(capacity, 1), '#');
    if (!params().value_to_text(plugin_, id, value, buffer.data(), capacity)) return std::nullopt;
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    if (end == buffer.end()) throw std::runtime_error("value_to_text wrote no NUL in the buffer");
    return std::string(buffer.begin(), end);
}

std::optional<double> ClapInstance::fromText(clap_id id, const char* text) const {
    // A plug-in that answers true without writing a value shows up as -12345 rather than as a
    // plausible number.
    double value = -12345.0;
    if (!params().text_to_value(plugin_, id, text, &value)) return std::nullopt;
    return value;
}

void ClapInstance::flush(const ClapEvents& events) const {
    params().flush(plugin_, events.list(), outEvents_.list());
}

// Bytes written before a failed save are dropped; the caller gets only the empty optional.
std::optional<std::vector<unsigned char>> ClapInstance::save(std::uint64_t maxPerCall) const {
    MemoryOStream stream(maxPerCall);
    if (!state().save(plugin_, stream.get())) return std::nullopt;
    return stream.bytes;
}

bool ClapInstance::load(std::vector<unsigned char> bytes, std::uint64_t maxPerCall) const {
    MemoryIStream stream(std::move(bytes), maxPerCall);
    return state().load(plugin_, stream.get());
}

}  // namespace varnix::test
