// The project's declaration of the VST 3 interfaces (abi/vst3.h) against the sheet: every method in
// the vtable slot a host calls (sections 3.2 and 3.3), and every identifier the bytes the host's
// own rule gives from the sheet's words. The plug-in and this test host are both compiled from
// that one declaration, so a method in the wrong slot or a wrong word would pass every other suite
// and fail in a real host; only a check against the sheet's numbers finds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/vst3_host_objects.h"

namespace varnix::test::vst3host {
namespace {

// The vtable slot of a virtual method, from its pointer to member. The Itanium C++ ABI (GCC on
// Linux and MinGW) stores 1 + the slot's byte offset; the ARM ABI (AArch64) stores the offset and
// marks a virtual method in the adjustment's lowest bit. -1 for a method that is not virtual.
template <typename Method>
long slotOf(Method method) {
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(sizeof(Method) == sizeof(Representation));
    Representation r;
    std::memcpy(&r, &method, sizeof r);
#if defined(__aarch64__) || defined(__arm__)
    if (!(r.adjustment & 1)) return -1;
    return static_cast<long>(r.pointer / sizeof(void*));
#else
    if (!(r.pointer & 1)) return -1;
    return static_cast<long>((r.pointer - 1) / sizeof(void*));
#endif
}

struct Slot {
    const char* method;
    long slot;
    long expected;
};
#define VARNIX_SLOT(type, method, expected) \
    { #type "::" #method, slotOf(&type::method), expected }

TEST(Vst3Interfaces, EveryMethodIsInTheSlotOfTheSheet) {
    const Slot slots[] = {
        VARNIX_SLOT(FUnknown, queryInterface, 0),
        VARNIX_SLOT(FUnknown, addRef, 1),
        VARNIX_SLOT(FUnknown, release, 2),
        VARNIX_SLOT(IPluginBase, initialize, 3),
        VARNIX_SLOT(IPluginBase, terminate, 4),
        VARNIX_SLOT(IPluginFactory, getFactoryInfo, 3),
        VARNIX_SLOT(IPluginFactory, countClasses, 4),
        VARNIX_SLOT(IPluginFactory, getClassInfo, 5),
        VARNIX_SLOT(IPluginFactory, createInstance, 6),
        VARNIX_SLOT(IPluginFactory2, getClassInfo2, 7),
        VARNIX_SLOT(IPluginFactory3, getClassInfoUnicode, 8),
        VARNIX_SLOT(IPluginFactory3, setHostContext, 9),
        VARNIX_SLOT(IComponent, getControllerClassId, 5),
        VARNIX_SLOT(IComponent, setIoMode, 6),
        VARNIX_SLOT(IComponent, getBusCount, 7),
        VARNIX_SLOT(IComponent, getBusInfo, 8),
        VARNIX_SLOT(IComponent, getRoutingInfo, 9),
        VARNIX_SLOT(IComponent, activateBus, 10),
        VARNIX_SLOT(IComponent, setActive, 11),
        VARNIX_SLOT(IComponent, setState, 12),
        VARNIX_SLOT(IComponent, getState, 13),
        VARNIX_SLOT(IAudioProcessor, setBusArrangements, 3),
        VARNIX_SLOT(IAudioProcessor, getBusArrangement, 4),
        VARNIX_SLOT(IAudioProcessor, canProcessSampleSize, 5),
        VARNIX_SLOT(IAudioProcessor, getLatencySamples, 6),
        VARNIX_SLOT(IAudioProcessor, setupProcessing, 7),
        VARNIX_SLOT(IAudioProcessor, setProcessing, 8),
        VARNIX_SLOT(IAudioProcessor, process, 9),
        VARNIX_SLOT(IAudioProcessor, getTailSamples, 10),
        VARNIX_SLOT(IProcessContextRequirements, getProcessContextRequirements, 3),
        VARNIX_SLOT(IEditController, setComponentState, 5),
        VARNIX_SLOT(IEditController, setControllerState, 6),
        VARNIX_SLOT(IEditController, getControllerState, 7),
        VARNIX_SLOT(IEditController, getParameterCount, 8),
        VARNIX_SLOT(IEditController, getParameterInfo, 9),
        VARNIX_SLOT(IEditController, getParamStringByValue, 10),
        VARNIX_SLOT(IEditController, getParamValueByString, 11),
        VARNIX_SLOT(IEditController, normalizedParamToPlain, 12),
        VARNIX_SLOT(IEditController, plainParamToNormalized, 13),
        VARNIX_SLOT(IEditController, getParamNormalized, 14),
        VARNIX_SLOT(IEditController, setParamNormalized, 15),
        VARNIX_SLOT(IEditController, setComponentHandler, 16),
        VARNIX_SLOT(IEditController, createView, 17),
        VARNIX_SLOT(IHostApplication, getName, 3),
        VARNIX_SLOT(IHostApplication, createInstance, 4),
        VARNIX_SLOT(IComponentHandler, beginEdit, 3),
        VARNIX_SLOT(IComponentHandler, performEdit, 4),
        VARNIX_SLOT(IComponentHandler, endEdit, 5),
        VARNIX_SLOT(IComponentHandler, restartComponent, 6),
        VARNIX_SLOT(IBStream, read, 3),
        VARNIX_SLOT(IBStream, write, 4),
        VARNIX_SLOT(IBStream, seek, 5),
        VARNIX_SLOT(IBStream, tell, 6),
        VARNIX_SLOT(IParamValueQueue, getParameterId, 3),
        VARNIX_SLOT(IParamValueQueue, getPointCount, 4),
        VARNIX_SLOT(IParamValueQueue, getPoint, 5),
        VARNIX_SLOT(IParamValueQueue, addPoint, 6),
        VARNIX_SLOT(IParameterChanges, getParameterCount, 3),
        VARNIX_SLOT(IParameterChanges, getParameterData, 4),
        VARNIX_SLOT(IParameterChanges, addParameterData, 5),
        VARNIX_SLOT(IEventList, getEventCount, 3),
        VARNIX_SLOT(IEventList, getEvent, 4),
        VARNIX_SLOT(IEventList, addEvent, 5),
    };
    for (const Slot& s : slots) EXPECT_EQ(s.slot, s.expected) << s.method;
}
#undef VARNIX_SLOT

std::string hex(const Uid& uid) {
    std::string s;
    for (char c : uid) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
        s += two;
    }
    return s;
}

template <typename I>
void expectSameIdentifier() {
    EXPECT_EQ(hex(I::iid), hex(iidOf<I>())) << Interface<I>::kName;
}

TEST(Vst3Interfaces, EveryIdentifierHasTheBytesOfTheSheetsWords) {
    expectSameIdentifier<FUnknown>();
    expectSameIdentifier<IPluginBase>();
    expectSameIdentifier<IPluginFactory>();
    expectSameIdentifier<IPluginFactory2>();
    expectSameIdentifier<IPluginFactory3>();
    expectSameIdentifier<IComponent>();
    expectSameIdentifier<IAudioProcessor>();
    expectSameIdentifier<IProcessContextRequirements>();
    expectSameIdentifier<IEditController>();
    expectSameIdentifier<IHostApplication>();
    expectSameIdentifier<IComponentHandler>();
    expectSameIdentifier<IBStream>();
    expectSameIdentifier<IParamValueQueue>();
    expectSameIdentifier<IParameterChanges>();
    // The sheet's worked example (2.4), byte for byte.
#ifdef _WIN32
    EXPECT_EQ(hex(iidOf<IComponent>()), "31FF31E8D5F20143928EBBEE25697802");
#else
    EXPECT_EQ(hex(iidOf<IComponent>()), "E831FF31F2D54301928EBBEE25697802");
#endif
}

}  // namespace
}  // namespace varnix::test::vst3host
