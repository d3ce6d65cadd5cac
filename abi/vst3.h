// The VST 3 binary interface as far as Varnix needs it: the module's entry names, the basic types
// and result codes, the 16-byte identifiers and their byte order per platform, the interfaces the
// plug-in implements (factory, component, audio processor, edit controller) and those of the host
// it calls (streams, parameter changes, handler), the structures they pass and their constants.
// Declared here from the interface's published layout: interfaces are abstract classes with pure
// virtual methods in slot order (single inheritance, no data, no virtual destructor), which gives
// the vtable every host expects; structures have their natural layout on the 64-bit targets, held
// by the static_asserts below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The calling convention of every interface method. Windows' 64-bit targets have a single
// convention, which __stdcall leaves as it is; elsewhere the platform's default.
#if defined(_WIN32)
#define PLUGIN_API __stdcall
#else
#define PLUGIN_API
#endif

namespace vst3 {

// ---- Basic types --------------------------------------------------------------------------------

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using FIDString = const char8*;
using CString = const char8*;
using TUID = char[16];

using ParamID = uint32;
using ParamValue = double;
using TSamples = int64;
using TQuarterNotes = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;

// ---- Result codes -------------------------------------------------------------------------------
// Windows uses the COM values, stored as int32. Compare with ==, never by sign. kResultTrue is 0.

#if defined(_WIN32)
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
// Only 0 and 1 mean the same in both branches; all other codes differ by platform. A result must
// therefore be compared with the named constant, never with a number copied from one platform.
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
// The COM codes have their top bit set, so they are written as unsigned literals and cast:
// 0x80070057 becomes -2147024809 in the int32 a method returns.
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
// Here kNoInterface is the one negative code and the other failures are positive, while on Windows
// they are all negative except kResultFalse. A test such as result < 0 would catch
// kInvalidArgument there and miss it here, where it is 2.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
// Nonzero means false and zero means true, the reverse of C++ truth: if (result) is entered for
// kResultFalse and skipped for kResultTrue.
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// ---- Identifiers --------------------------------------------------------------------------------
// An identifier is written as four 32-bit words; its 16 bytes depend on the platform. Everywhere
// but Windows every word is stored big-endian. Windows stores the first word, then the high and
// the low half of the second, each little-endian (the COM GUID layout), the last two big-endian.
// Identifiers are compared as 16 raw bytes.

using Uid = std::array<char, 16>;

// The layout is a value rather than only a preprocessor choice, so both byte orders can be built,
// and checked by the asserts at the end, on whichever platform compiles this.
enum class UidLayout { bigEndianWords, comGuid };

#if defined(_WIN32)
// This is the default for makeUid, so identifiers declared without a layout come out in the byte
// order the host's raw comparison expects. A wrong choice here would make every non-symmetric
// identifier fail to match.
inline constexpr UidLayout kPlatformUidLayout = UidLayout::comGuid;
#else
inline constexpr UidLayout kPlatformUidLayout = UidLayout::bigEndianWords;
#endif

// Splits the words into five runs of bytes (4, 2, 2, 4, 4) that fill positions 0 to 15 without a
// gap. Being constexpr, it lets each iid below be a compile-time constant that needs no
// initialisation at load time.
constexpr Uid makeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4,
                      UidLayout layout = kPlatformUidLayout) {
    // Value-initialised because a constant expression may not read indeterminate bytes, and before
    // C++20 may not even leave them so; the five calls below overwrite all 16.
    Uid bytes{};
    // Writes the low `count` bytes of `word` from position `at` on. The caller must keep at +
    // count within 16, since nothing here checks it.
    const auto put = [&bytes](std::size_t at, uint32 word, int count, bool littleEndian) {
        for (int i = 0; i < count; ++i) {
            // For count 4 the shifts run 0, 8, 16, 24 in little-endian order and 24, 16, 8, 0 in
            // big-endian order; for count 2 they are 0, 8 or 8, 0.
            const int shift = littleEndian ? 8 * i : 8 * (count - 1 - i);
            // Masked to one byte before the cast. Where char is signed, 0xE8 is stored as a
            // negative value, but its bit pattern, which is what comparisons look at, is
            // unchanged.
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((word >> shift) & 0xFFu);
        }
    };
    const bool com = layout == UidLayout::comGuid;
    put(0, l1, 4, com);
    // The second word is written as two separate halves because the COM layout swaps within each
    // half, not across the word: 0xF2D54301 gives D5 F2 01 43, where a swap of the whole word
    // would give 01 43 D5 F2.
    put(4, l2 >> 16, 2, com);
    put(6, l2 & 0xFFFFu, 2, com);
    // The last two words ignore `com`, so bytes 8 to 15 of an identifier are the same on every
    // platform.
    put(8, l3, 4, false);
    put(12, l4, 4, false);
    return bytes;
}

// Uses memcmp because identifiers are not text: they may contain zero bytes, at which a string
// comparison would stop. A null pointer matches nothing; any other pointer must have 16 readable
// bytes behind it, as the length cannot be checked here.
inline bool sameUid(const char* bytes, const Uid& uid) noexcept {
    return bytes != nullptr && std::memcmp(bytes, uid.data(), uid.size()) == 0;
}

// ---- Interfaces ---------------------------------------------------------------------------------
// Each interface carries its identifier as `iid`. Slots count from 0 over the whole vtable.

class IPlugView;  // never created: the plug-in has no editor
struct Event;     // events are never read: the plug-in has no event bus
// The interfaces below name these structures only by pointer or reference, for which an incomplete
// type is enough; their definitions follow the interfaces.
struct PFactoryInfo;
struct PClassInfo;
struct PClassInfo2;
struct PClassInfoW;
struct BusInfo;
struct RoutingInfo;
struct ProcessSetup;
struct ProcessData;
struct ParameterInfo;

// Root of every interface, so slots 0 to 2 are the same three methods in each vtable. The
// inheritance is not virtual: an object implementing several interfaces holds several FUnknown
// bases, and a cast to FUnknown must go through one chosen interface to be unambiguous.
class FUnknown {
public:
    // Each derived interface declares its own iid, which hides this one. If one were left out, its
    // name would silently yield the base's identifier. The first two words are zero here, so both
    // layouts give the same bytes, with C0 at position 8 and 46 at position 15.
    static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    // The array parameter is really a pointer to 16 bytes, which is the form sameUid takes. What
    // is stored in obj must be the pointer to the base that was asked for, since each base of a
    // multiply inherited object has its own address and vtable. A successful answer carries a
    // reference that the caller must release.
    virtual tresult PLUGIN_API queryInterface(const TUID interfaceId, void** obj) = 0;  // 0
    virtual uint32 PLUGIN_API addRef() = 0;                                             // 1
    // With no virtual destructor in the interface, deleting through an interface pointer is
    // undefined. An object has to be destroyed as its concrete type, which is why dropping the
    // last reference is the object's own business.
    virtual uint32 PLUGIN_API release() = 0;                                            // 2
};

// Takes slots 3 and 4, so the methods specific to IComponent and IEditController both begin at
// slot 5. In an object that implements both, initialize and terminate sit in two vtables, but a
// single override of each serves both.
class IPluginBase : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    virtual tresult PLUGIN_API initialize(FUnknown* context) = 0;  // 3
    virtual tresult PLUGIN_API terminate() = 0;                    // 4
};

class IPluginFactory : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) = 0;           // 3
    virtual int32 PLUGIN_API countClasses() = 0;                                 // 4
    // Valid indices run from 0 to countClasses() - 1. The same index names the same class in
    // getClassInfo2 and getClassInfoUnicode, so the three answers have to agree.
    virtual tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) = 0;  // 5
    // classId and interfaceId point at 16-byte identifiers, not at text.
    virtual tresult PLUGIN_API createInstance(FIDString classId, FIDString interfaceId,
                                              void** obj) = 0;  // 6
};

// Extends the first factory at the end only, so slots 0 to 6 stay put and one object can be handed
// out for either identifier. Inserting a method earlier would break hosts that know just the older
// interface.
class IPluginFactory2 : public IPluginFactory {
public:
    static constexpr Uid iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) = 0;  // 7
};

// Continues the same chain: one vtable of ten slots serves all three factory identifiers, but
// queryInterface has to recognise each of them by its own iid.
class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr Uid iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    virtual tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;  // 8
    virtual tresult PLUGIN_API setHostContext(FUnknown* context) = 0;                    // 9
};

// Needed ahead of its definition because IComponent's two state methods take a pointer to it.
class IBStream;

class IComponent : public IPluginBase {
public:
    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    // The TUID parameter decays to a pointer, so the 16 bytes are written straight into the
    // caller's array; sizeof on it would give the size of a pointer.
    virtual tresult PLUGIN_API getControllerClassId(TUID classId) = 0;           // 5
    virtual tresult PLUGIN_API setIoMode(IoMode mode) = 0;                       // 6
    // The result is a plain count, not a result code, so an unsupported media type or direction is
    // answered with 0 buses rather than an error.
    virtual int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) = 0;  // 7
    virtual tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index,
                                          BusInfo& bus) = 0;                                   // 8
    virtual tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;  // 9
    virtual tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index,
                                           TBool state) = 0;   // 10
    virtual tresult PLUGIN_API setActive(TBool state) = 0;     // 11
    virtual tresult PLUGIN_API setState(IBStream* state) = 0;  // 12
    virtual tresult PLUGIN_API getState(IBStream* state) = 0;  // 13
};

// Derives from FUnknown and not from IComponent, so its own slots start again at 3 in a separate
// vtable. A pointer to one interface cannot be reinterpreted as the other; the way between them is
// queryInterface.
class IAudioProcessor : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    // Each array holds one 64-bit speaker mask per bus. Only numIns and numOuts bound them, as
    // there is no end marker and a mask of 0 is itself a value, kEmpty.
    virtual tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs,
                                                  int32 numOuts) = 0;  // 3
    virtual tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index,
                                                 SpeakerArrangement& arr) = 0;      // 4
    // Takes kSample32 or kSample64 and answers with a result code, so support is reported as 0 and
    // refusal as a nonzero value.
    virtual tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) = 0;  // 5
    virtual uint32 PLUGIN_API getLatencySamples() = 0;                              // 6
    virtual tresult PLUGIN_API setupProcessing(ProcessSetup& setup) = 0;            // 7
    virtual tresult PLUGIN_API setProcessing(TBool state) = 0;                      // 8
    virtual tresult PLUGIN_API process(ProcessData& data) = 0;                      // 9
    virtual uint32 PLUGIN_API getTailSamples() = 0;                                 // 10
};

class IProcessContextRequirements : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
    // The answer is a mask of the kNeed bits below. These are numbered differently from the bits
    // of ProcessContext::state and the two sets must not be mixed.
    virtual uint32 PLUGIN_API getProcessContextRequirements() = 0;  // 3
};

class IComponentHandler;

// Slots 6 and 7 are the controller's own state. They are named apart from IComponent's setState
// and getState so that one object implementing both interfaces overrides each pair separately.
class IEditController : public IPluginBase {
public:
    static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    virtual tresult PLUGIN_API setComponentState(IBStream* state) = 0;                       // 5
    virtual tresult PLUGIN_API setControllerState(IBStream* state) = 0;                      // 6
    virtual tresult PLUGIN_API getControllerState(IBStream* state) = 0;                      // 7
    virtual int32 PLUGIN_API getParameterCount() = 0;                                        // 8
    // This is the one method here that takes a position, 0 to getParameterCount() - 1. The value
    // and text methods take the ParamID found in ParameterInfo::id, which need not equal the
    // position.
    virtual tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;  // 9
    // String128 as a parameter is only a pointer, so sizeof does not give its capacity: the limit
    // is 128 UTF-16 units, terminator included.
    virtual tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                     String128 string) = 0;  // 10
    virtual tresult PLUGIN_API getParamValueByString(ParamID id, TChar* string,
                                                     ParamValue& valueNormalized) = 0;  // 11
    // The two conversions and getParamNormalized return the number itself and so have no result
    // code with which to report an unknown id. The conversions must be inverses of each other, or
    // a value would drift when passed back and forth.
    virtual ParamValue PLUGIN_API normalizedParamToPlain(ParamID id,
                                                         ParamValue valueNormalized) = 0;  // 12
    virtual ParamValue PLUGIN_API plainParamToNormalized(ParamID id,
                                                         ParamValue plainValue) = 0;  // 13
    virtual ParamValue PLUGIN_API getParamNormalized(ParamID id) = 0;                 // 14
    virtual tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) = 0;  // 15
    virtual tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) = 0;   // 16
    // The slot has to exist even without an editor: a host calls it by position, and leaving it
    // out would make that call read past the end of the vtable.
    virtual IPlugView* PLUGIN_API createView(FIDString name) = 0;                     // 17
};

// ---- Host interfaces (the plug-in calls these) --------------------------------------------------

class IHostApplication : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    virtual tresult PLUGIN_API getName(String128 name) = 0;                                     // 3
    // Unlike the factory's createInstance, this takes the identifiers as non-const arrays, so a
    // constexpr iid has to be copied into a writable TUID before the call.
    virtual tresult PLUGIN_API createInstance(TUID classId, TUID interfaceId, void** obj) = 0;  // 4
};

class IComponentHandler : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    // An edit is bracketed: beginEdit, then any number of performEdit calls, then endEdit, all
    // with the same id. The values passed are normalized, not plain.
    virtual tresult PLUGIN_API beginEdit(ParamID id) = 0;                                // 3
    virtual tresult PLUGIN_API performEdit(ParamID id, ParamValue valueNormalized) = 0;  // 4
    virtual tresult PLUGIN_API endEdit(ParamID id) = 0;                                  // 5
    // Takes the restart flags listed near the end, which are single bits and can be joined: values
    // and latency changed together is 4 | 8 = 12.
    virtual tresult PLUGIN_API restartComponent(int32 flags) = 0;                        // 6
};

// Reading: up to numBytes from the position; at the end a stream answers kResultOk with fewer
// bytes, down to 0. The count pointers may be null when a host calls; the plug-in passes real ones.
class IBStream : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    // A caller that needs an exact amount must loop, advancing by the count delivered, and stop
    // when that count is 0. Testing the result alone would loop forever at the end of the stream,
    // because the end is still kResultOk.
    virtual tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;  // 3
    // The buffer is not const here, so constant data needs a cast or a copy. The count written has
    // to be checked as well as the result if a short write matters.
    virtual tresult PLUGIN_API write(void* buffer, int32 numBytes,
                                     int32* numBytesWritten) = 0;               // 4
    // Positions are 64-bit although one read or write is limited to an int32 length, so a stream
    // may be larger than any single transfer. The mode is one of the three kIBSeek values.
    virtual tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) = 0;  // 5
    virtual tresult PLUGIN_API tell(int64* pos) = 0;                            // 6
};

inline constexpr int32 kIBSeekSet = 0;
// With this mode and kIBSeekEnd, pos is an offset from the current position or the end and may be
// negative; with kIBSeekSet it counts from the start.
inline constexpr int32 kIBSeekCur = 1;
inline constexpr int32 kIBSeekEnd = 2;

// Holds the points of a single parameter within one block. Each point pairs a sample offset with a
// normalized value, and getParameterId tells which parameter they belong to.
class IParamValueQueue : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID PLUGIN_API getParameterId() = 0;  // 3
    virtual int32 PLUGIN_API getPointCount() = 0;     // 4
    // The index runs from 0 to getPointCount() - 1. Offset and value come back through references,
    // so they should be used only after the result has been checked.
    virtual tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset,
                                        ParamValue& value) = 0;  // 5
    // Here index is an output: it receives the position of the new point in the queue, not a place
    // chosen by the caller.
    virtual tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value,
                                        int32& index) = 0;  // 6
};

// The queues are borrowed: getParameterData adds no reference.
class IParameterChanges : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    virtual int32 PLUGIN_API getParameterCount() = 0;                        // 3
    // There is no result code, so a null pointer is the only way to signal failure. Since the
    // queue is borrowed, the caller must not release it.
    virtual IParamValueQueue* PLUGIN_API getParameterData(int32 index) = 0;  // 4
    // The id is passed by reference, which at this binary level means as an address. Changing it
    // to a plain value would keep the slot but break the call.
    virtual IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id,
                                                          int32& index) = 0;  // 5
};

class IEventList : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
    virtual int32 PLUGIN_API getEventCount() = 0;                    // 3
    // Event is never defined here, so code using this header can pass a reference along but cannot
    // create or read an event. The interface is declared to give ProcessData's two event pointers
    // their type.
    virtual tresult PLUGIN_API getEvent(int32 index, Event& e) = 0;  // 4
    virtual tresult PLUGIN_API addEvent(Event& e) = 0;               // 5
};

// Interfaces hosts ask a plug-in for that Varnix does not have (it answers kNoInterface): their
// identifiers only.
inline constexpr Uid kIEditController2Iid = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
// Built by makeUid in the platform's byte order like the iids above, so these too can be given to
// sameUid to recognise a request.
inline constexpr Uid kIConnectionPointIid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Uid kIUnitInfoIid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Uid kIMidiMappingIid = makeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Uid kIAudioPresentationLatencyIid =
    makeUid(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);
inline constexpr Uid kIComponentHandler2Iid =
    makeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
inline constexpr Uid kISizeableStreamIid = makeUid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
inline constexpr Uid kIStreamAttributesIid =
    makeUid(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4);
inline constexpr Uid kIMessageIid = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
inline constexpr Uid kIAttributeListIid = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

// ---- Factory structures -------------------------------------------------------------------------

struct PFactoryInfo {
    // The texts are fixed arrays inside the structure and not pointers, so the factory copies them
    // into the host's memory and each must fit together with its terminator, here 63 characters at
    // most.
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

// PFactoryInfo::flags
inline constexpr int32 kFactoryNoFlags = 0;
inline constexpr int32 kClassesDiscardable = 1 << 0;
inline constexpr int32 kLicenseCheck = 1 << 1;
// Bit 2 has no constant in this list. The gap belongs to the numbering, so the values must not be
// closed up.
inline constexpr int32 kComponentNonDiscardable = 1 << 3;
inline constexpr int32 kUnicode = 1 << 4;

// The largest int32, for the cardinality field: no practical limit on the number of instances.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
// Both class names go into a category array of 32 bytes and are matched as text. The longer one,
// below, has 26 characters and fits with its terminator; any change in wording would stop a host
// from recognising the class.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";

struct PClassInfo {
    // Raw identifier bytes in the platform's order, to be copied with memcpy: a string copy would
    // stop at the first zero byte.
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

// PClassInfo2::classFlags
inline constexpr uint32 kDistributable = 1 << 0;
inline constexpr uint32 kSimpleModeSupported = 1 << 1;

// Repeats the members of PClassInfo at the same offsets and adds to them from byte 116 on: 116 + 4
// + 128 + 3 * 64 = 440 bytes.
struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

// Only name, vendor, version and sdkVersion are 16-bit here; the two category texts stay 8-bit.
// The wider name takes 128 bytes, which moves classFlags from offset 116 to 180, so a PClassInfo2
// cannot be copied over as a block.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

// The factory structures contain no pointers and nothing wider than 4 bytes, so their layout does
// not depend on the pointer size and these checks need no 64-bit guard.
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, url) == 64);
static_assert(offsetof(PFactoryInfo, email) == 320);
static_assert(offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cardinality) == 16);
static_assert(offsetof(PClassInfo, category) == 20);
static_assert(offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdkVersion) == 568);

// ---- Buses --------------------------------------------------------------------------------------

// MediaTypes
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
// A count, not a third type: valid media types are 0 and 1. MediaType and BusDirection are both
// int32, so swapping the two arguments of a bus method compiles without a complaint.
inline constexpr int32 kNumMediaTypes = 2;
// BusDirections
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
// BusTypes
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;
// IoModes
inline constexpr IoMode kSimple = 0;
inline constexpr IoMode kAdvanced = 1;
inline constexpr IoMode kOfflineProcessing = 2;

// BusInfo::flags
inline constexpr uint32 kDefaultActive = 1 << 0;
inline constexpr uint32 kIsControlVoltage = 1 << 1;

struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    // 128 units of 2 bytes, 256 bytes in all, which puts busType at 12 + 256 = 268.
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;  // -1: all
};

static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(offsetof(RoutingInfo, channel) == 8);

// Speakers: one bit each; an arrangement's channel count is its number of set bits, channel c the
// c-th set bit from the lowest.
inline constexpr Speaker kSpeakerL = 1 << 0;
inline constexpr Speaker kSpeakerR = 1 << 1;
// The shifts are done in int before widening to 64 bits, which holds for the bits used here; a
// speaker at bit 31 or above would need a 64-bit operand on the left.
inline constexpr Speaker kSpeakerC = 1 << 2;
inline constexpr Speaker kSpeakerLfe = 1 << 3;
inline constexpr Speaker kSpeakerLs = 1 << 4;
inline constexpr Speaker kSpeakerRs = 1 << 5;
inline constexpr Speaker kSpeakerM = 1 << 19;
inline constexpr SpeakerArrangement kEmpty = 0;
// Mono has a speaker bit of its own, 0x80000. An arrangement of kSpeakerC alone also has one
// channel but is not equal to kMono, so comparing masks and comparing channel counts give
// different answers.
inline constexpr SpeakerArrangement kMono = kSpeakerM;
// The mask is 3: two set bits, hence two channels, with left as channel 0 and right as channel 1.
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

// ---- Processing ---------------------------------------------------------------------------------

// ProcessModes
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;
// SymbolicSampleSizes
inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;

// getTailSamples
inline constexpr uint32 kNoTail = 0;
// The largest uint32 is reserved for this meaning, so a finite tail has to stay below it; a
// computed length that reached it would be read as endless.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    // The upper bound for ProcessData::numSamples in later calls, and so the size to which working
    // buffers can be allocated before processing starts.
    int32 maxSamplesPerBlock;
    // Three int32 fields end at byte 12, and the double's 8-byte alignment adds 4 bytes of
    // padding, which puts this at 16.
    SampleRate sampleRate;
};

// Which member of the union holds the channel pointers follows ProcessData::symbolicSampleSize.
struct AudioBusBuffers {
    int32 numChannels;
    // With 64 bits, channel c is tested by shifting a 64-bit one; shifting a plain int would fail
    // from channel 31 on. Both channels of a silent stereo bus give 3.
    uint64 silenceFlags;  // bit c set: channel c is all zeros
    // Both members occupy the same 8 bytes at offset 16, so nothing in the buffer itself tells
    // them apart. Reading the 64-bit member in a 32-bit call would treat pairs of floats as
    // doubles and run past the end of each channel.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct ProcessContext;
class IParameterChanges;

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // Can be 0: a host may call process without audio just to deliver parameter changes. Those
    // must be taken in before any early return for an empty block.
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    // An array of numInputs entries, one per bus and not one per channel; the channels are found
    // inside each entry. The same holds for outputs with numOutputs.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;   // may be null
    IParameterChanges* outputParameterChanges;  // may be null
    IEventList* inputEvents;                    // may be null
    IEventList* outputEvents;                   // may be null
    ProcessContext* processContext;             // may be null
};

// Four bytes in all, which puts smpteOffsetSubframes directly behind it in ProcessContext, at 88 +
// 4 = 92.
struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

// Many fields hold a meaningful value only when the matching bit of `state` is set. The last field
// ends at byte 108, and 4 bytes of padding bring the size to a multiple of 8, 112.
struct ProcessContext {
    uint32 state;
    // Neither this nor projectTimeSamples has a validity bit among the state constants below.
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// ProcessContext::state
inline constexpr uint32 kPlaying = 1 << 1;
inline constexpr uint32 kCycleActive = 1 << 2;
inline constexpr uint32 kRecording = 1 << 3;
// From here on the bits say whether a field is filled in, while bits 1 to 3 describe the transport
// itself. Several are usually set together, so test one with &, not with ==.
inline constexpr uint32 kSystemTimeValid = 1 << 8;
inline constexpr uint32 kProjectTimeMusicValid = 1 << 9;
inline constexpr uint32 kTempoValid = 1 << 10;
inline constexpr uint32 kBarPositionValid = 1 << 11;
// Covers both cycleStartMusic and cycleEndMusic. It is separate from kCycleActive: the cycle's
// bounds may be known while the cycle is switched off.
inline constexpr uint32 kCycleValid = 1 << 12;
inline constexpr uint32 kTimeSigValid = 1 << 13;
inline constexpr uint32 kSmpteValid = 1 << 14;
inline constexpr uint32 kClockValid = 1 << 15;
inline constexpr uint32 kContTimeValid = 1 << 17;
inline constexpr uint32 kChordValid = 1 << 18;

// IProcessContextRequirements::getProcessContextRequirements
inline constexpr uint32 kNeedSystemTime = 1 << 0;
inline constexpr uint32 kNeedContinousTimeSamples = 1 << 1;
inline constexpr uint32 kNeedProjectTimeMusic = 1 << 2;
inline constexpr uint32 kNeedBarPositionMusic = 1 << 3;
inline constexpr uint32 kNeedCycleMusic = 1 << 4;
inline constexpr uint32 kNeedSamplesToNextClock = 1 << 5;
// Bit 6 asks for the tempo, whereas bit 10 of ProcessContext::state reports it as valid. Bit 10 in
// this set means the transport state.
inline constexpr uint32 kNeedTempo = 1 << 6;
inline constexpr uint32 kNeedTimeSignature = 1 << 7;
inline constexpr uint32 kNeedChord = 1 << 8;
inline constexpr uint32 kNeedFrameRate = 1 << 9;
inline constexpr uint32 kNeedTransportState = 1 << 10;

#if INTPTR_MAX == INT64_MAX
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
// Asserted next to the 32-bit member to hold both at the same offset, so that replacing the union
// by two separate fields would fail to compile.
static_assert(offsetof(AudioBusBuffers, channelBuffers64) == 16);
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, numSamples) == 8);
static_assert(offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);
#endif

// ---- Parameters ---------------------------------------------------------------------------------

inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr UnitID kRootUnitId = 0;
// Distinct from kRootUnitId: 0 names an existing unit, the root, while -1 says that there is none
// above it.
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;

// ParameterInfo::flags; all other bits are reserved.
inline constexpr int32 kParamNoFlags = 0;
inline constexpr int32 kCanAutomate = 1 << 0;
inline constexpr int32 kIsReadOnly = 1 << 1;
inline constexpr int32 kIsWrapAround = 1 << 2;
inline constexpr int32 kIsList = 1 << 3;
inline constexpr int32 kIsHidden = 1 << 4;
inline constexpr int32 kIsProgramChange = 1 << 15;
// The flags are single bits to be joined: a bypass switch that can also be automated is 0x10000 |
// 1 = 0x10001.
inline constexpr int32 kIsBypass = 1 << 16;

struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // A count of 3 gives the four values 0, 1/3, 2/3 and 1, and a switch has count 1. Code that
    // divides by the count has to handle 0 first.
    int32 stepCount;  // 0 continuous, n >= 1: n + 1 values k / n
    // Normalized, from 0 to 1, so a default kept in plain units must be converted with the same
    // mapping as plainParamToNormalized.
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

#if INTPTR_MAX == INT64_MAX
// The id, three 256-byte strings and stepCount end at 776, already a multiple of 8, so the double
// follows without padding: 776 + 8 + 4 + 4 = 792.
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260);
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);
#endif

// IComponentHandler::restartComponent flags
inline constexpr int32 kReloadComponent = 1 << 0;
inline constexpr int32 kIoChanged = 1 << 1;
inline constexpr int32 kParamValuesChanged = 1 << 2;
// After this notice the host asks getLatencySamples again, so the new value has to be in place
// before restartComponent is called.
inline constexpr int32 kLatencyChanged = 1 << 3;
inline constexpr int32 kParamTitlesChanged = 1 << 4;
inline constexpr int32 kMidiCCAssignmentChanged = 1 << 5;
inline constexpr int32 kNoteExpressionChanged = 1 << 6;
inline constexpr int32 kIoTitlesChanged = 1 << 7;
inline constexpr int32 kPrefetchableSupportChanged = 1 << 8;
inline constexpr int32 kRoutingInfoChanged = 1 << 9;
inline constexpr int32 kKeyswitchChanged = 1 << 10;
inline constexpr int32 kParamIDMappingChanged = 1 << 11;

// ---- The module's entry names -------------------------------------------------------------------
// C linkage. GetPluginFactory returns a factory with one reference, which the host releases. The
// entry and exit functions may each come more than once: the module counts them.
//   all:     IPluginFactory* PLUGIN_API GetPluginFactory();
//   Linux:   bool ModuleEntry(void* sharedLibraryHandle);  bool ModuleExit();
//   Windows: bool InitDll();  bool ExitDll();
extern "C" {
using GetFactoryProc = IPluginFactory*(PLUGIN_API*)();
using ModuleEntryProc = bool (*)(void* sharedLibraryHandle);
using ModuleExitProc = bool (*)();
using InitDllProc = bool (*)();
using ExitDllProc = bool (*)();
}

// The identifiers' byte order, on the worked example of the interface.
static_assert(makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802, UidLayout::bigEndianWords) ==
              Uid{'\xE8', '\x31', '\xFF', '\x31', '\xF2', '\xD5', '\x43', '\x01', '\x92', '\x8E',
                  '\xBB', '\xEE', '\x25', '\x69', '\x78', '\x02'});
// The same words in the other layout: the first eight bytes are rearranged and the last eight
// match the check above. Since the layout is passed explicitly, both checks run on every platform.
static_assert(makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802, UidLayout::comGuid) ==
              Uid{'\x31', '\xFF', '\x31', '\xE8', '\xD5', '\xF2', '\x01', '\x43', '\x92', '\x8E',
                  '\xBB', '\xEE', '\x25', '\x69', '\x78', '\x02'});

}  // namespace vst3
