// Who the VST 3 build says it is and how its objects are reached: the module's entry and factory,
// the one class in the factory's three kinds of class information, the class ID a host derives
// from the VST 2.4 effect, createInstance, queryInterface from every interface to every interface,
// and the reference counts down to the object's end. The texts a host shows are held to what the
// VST 2.4 build says through its own entry.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tests/vst3/vst3_suite.h"

namespace varnix::vst3test {
namespace {

// What the VST 2.4 build says of itself: name, vendor, and the version as text ("1.0.0" for its
// number 1000: major * 1000 + minor * 100 + patch).
struct Vst2Identity {
    std::string name, vendor, version;
};
Vst2Identity vst2Identity() {
    Vst2 effect;
    const auto number = effect.dispatch(vst::effGetVendorVersion);
    return {effect.text(vst::effGetEffectName), effect.text(vst::effGetVendorString),
            std::to_string(number / 1000) + "." + std::to_string(number / 100 % 10) + "." +
                std::to_string(number % 100)};
}

template <typename Info>
Info filled(int pattern) {
    Info info;
    std::memset(&info, pattern, sizeof info);
    return info;
}

// Major and minor version from the first digits of an SDK version text on, as the validator reads
// them ("VST 3.7.14" is 3.7).
std::pair<int, int> majorMinor(const std::string& text) {
    const auto first = text.find_first_of("0123456789");
    if (first == std::string::npos) return {0, 0};
    int major = 0, minor = 0;
    std::size_t i = first;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        major = major * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
            minor = minor * 10 + (text[i] - '0');
    return {major, minor};
}

IPluginFactory* factory() { return builtModule().factory(); }

TEST(Vst3Identity, TheFactoryIsVersionThreeWithUnicodeClassesAndTheVst2Vendor) {
    const Vst2Identity vst2 = vst2Identity();
    for (int pattern : {0x00, 0xA5}) {
        PFactoryInfo info = filled<PFactoryInfo>(pattern);
        ASSERT_EQ(factory()->getFactoryInfo(&info), kResultOk);
        EXPECT_EQ(narrow(info.vendor, sizeof info.vendor), vst2.vendor);
        EXPECT_EQ(narrow(info.url, sizeof info.url).find("<no NUL>"), std::string::npos);
        EXPECT_EQ(narrow(info.email, sizeof info.email).find("<no NUL>"), std::string::npos);
        EXPECT_EQ(info.flags, kUnicode) << "the classes' texts are UTF-16, and nothing else";
    }
    for (const char* name : {"IPluginFactory2", "IPluginFactory3"}) {
        const bool two = std::string(name) == "IPluginFactory2";
        Ref<FUnknown> found;
        const Uid iid = two ? iidOf<IPluginFactory2>() : iidOf<IPluginFactory3>();
        EXPECT_EQ(factory()->queryInterface(iid.data(), found.out()), kResultOk) << name;
        EXPECT_TRUE(found) << name;
    }
    Ref<FUnknown> none;
    const Uid component = iidOf<IComponent>();
    EXPECT_EQ(factory()->queryInterface(component.data(), none.out()), kNoInterface);
    EXPECT_FALSE(none);
    EXPECT_EQ(factory()->countClasses(), 1);
}

// The one class as getClassInfo, getClassInfo2 and getClassInfoUnicode describe it: every field
// the same in all three, the class ID the sheet's worked example for this platform, the texts the
// VST 2.4 build's, and nothing past the end of a text left unset.
TEST(Vst3Identity, TheOneClassIsDescribedAlikeByAllThreeKindsOfClassInfo) {
    const Vst2Identity vst2 = vst2Identity();
    Ref<IPluginFactory3> f3 = query<IPluginFactory3>(factory());
    ASSERT_TRUE(f3);
    const Uid cid = effectClassId();
    for (int pattern : {0x00, 0xA5}) {
        PClassInfo one = filled<PClassInfo>(pattern);
        PClassInfo2 two = filled<PClassInfo2>(pattern);
        PClassInfoW wide = filled<PClassInfoW>(pattern);
        ASSERT_EQ(factory()->getClassInfo(0, &one), kResultOk);
        ASSERT_EQ(f3->getClassInfo2(0, &two), kResultOk);
        ASSERT_EQ(f3->getClassInfoUnicode(0, &wide), kResultOk);

        EXPECT_EQ(std::memcmp(one.cid, cid.data(), 16), 0);
        EXPECT_EQ(std::memcmp(two.cid, cid.data(), 16), 0);
        EXPECT_EQ(std::memcmp(wide.cid, cid.data(), 16), 0);
        for (std::int32_t cardinality : {one.cardinality, two.cardinality, wide.cardinality})
            EXPECT_EQ(cardinality, 0x7FFFFFFF);
        for (std::string category :
             {narrow(one.category, 32), narrow(two.category, 32), narrow(wide.category, 32)})
            EXPECT_EQ(category, "Audio Module Class");
        for (std::string name : {narrow(one.name, 64), narrow(two.name, 64), narrow(wide.name, 64)})
            EXPECT_EQ(name, vst2.name);
        EXPECT_EQ(two.classFlags, 0u) << "a united object is not distributable";
        EXPECT_EQ(wide.classFlags, 0u);
        EXPECT_EQ(narrow(two.subCategories, 128), "Fx|EQ");
        EXPECT_EQ(narrow(wide.subCategories, 128), "Fx|EQ");
        EXPECT_EQ(narrow(two.vendor, 64), vst2.vendor);
        EXPECT_EQ(narrow(wide.vendor, 64), vst2.vendor);
        EXPECT_EQ(narrow(two.version, 64), vst2.version);
        EXPECT_EQ(narrow(wide.version, 64), vst2.version);
        EXPECT_EQ(narrow(wide.sdkVersion, 64), narrow(two.sdkVersion, 64));
        const auto [major, minor] = majorMinor(narrow(two.sdkVersion, 64));
        EXPECT_TRUE(major == 3 && minor == 7)
            << "sdkVersion \"" << narrow(two.sdkVersion, 64) << "\" does not name 3.7";
    }
    for (std::int32_t index : {1, -1, 1000}) {
        PClassInfo one{};
        PClassInfo2 two{};
        PClassInfoW wide{};
        EXPECT_NE(factory()->getClassInfo(index, &one), kResultOk) << index;
        EXPECT_NE(f3->getClassInfo2(index, &two), kResultOk) << index;
        EXPECT_NE(f3->getClassInfoUnicode(index, &wide), kResultOk) << index;
    }
}

// The class ID in the sheet's bytes, not through the host's own rule: Linux lays the words out
// big-endian, Windows swaps the first eight bytes' groups (sheet 6.1).
TEST(Vst3Identity, TheClassIdIsDerivedFromTheVst2UniqueIdAndName) {
#ifdef _WIN32
    const char* expected = "76545356 6E72 7678 61726E69 78000000";
#else
    const char* expected = "56535476 726E 7876 61726E69 78000000";
#endif
    PClassInfo info{};
    ASSERT_EQ(factory()->getClassInfo(0, &info), kResultOk);
    std::string hex;
    const int groups[] = {4, 2, 2, 4, 4};
    int at = 0;
    for (int g : groups) {
        if (!hex.empty()) hex += ' ';
        for (int i = 0; i < g; ++i, ++at) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(info.cid[at]));
            hex += two;
        }
    }
    EXPECT_EQ(hex, expected);
    // And what the VST 2.4 build's record holds, from which a host derives it.
    Vst2 vst2;
    EXPECT_EQ(vst2->uniqueID, vst::fourCharCode('v', 'r', 'n', 'x'));
}

// createInstance answers the class it knows with any interface the object has, each with one
// reference, and anything else with kNoInterface and a null pointer.
TEST(Vst3Identity, CreateInstanceGivesEachInterfaceOnceAndRefusesUnknownIds) {
    const Uid cid = effectClassId();
    const Uid interfaces[] = {iidOf<FUnknown>(),
                              iidOf<IPluginBase>(),
                              iidOf<IComponent>(),
                              iidOf<IAudioProcessor>(),
                              iidOf<IProcessContextRequirements>(),
                              iidOf<IEditController>()};
    for (const Uid& iid : interfaces) {
        void* obj = nullptr;
        ASSERT_EQ(factory()->createInstance(cid.data(), iid.data(), &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u) << "one reference, the host's";
    }
    Uid otherClass = cid;
    otherClass[15] = 1;
    Uid controllerClass = bytesOf({{0x56534576, 0x726E7876, 0x61726E69, 0x78000000}});
    for (const Uid& bad : {otherClass, controllerClass, iidOf<IComponent>()}) {
        void* obj = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(factory()->createInstance(bad.data(), iidOf<IComponent>().data(), &obj),
                  kNoInterface);
        EXPECT_EQ(obj, nullptr);
    }
    for (const NamedWords& absent : kAbsentInterfaces) {
        void* obj = reinterpret_cast<void*>(0x1);
        const Uid iid = bytesOf(absent.words);
        EXPECT_EQ(factory()->createInstance(cid.data(), iid.data(), &obj), kNoInterface)
            << absent.name;
        EXPECT_EQ(obj, nullptr) << absent.name;
    }
    EXPECT_EQ(factory()->createInstance(cid.data(), iidOf<IComponent>().data(), nullptr),
              kInvalidArgument);
}

// Each interface of the effect by queryInterface from each: the same pointer whichever it is asked
// from, FUnknown always the same (the object's identity), and interfaces it lacks refused with a
// null pointer. Every reference given is one the count records, and after the host's last
// release the count is 0.
TEST(Vst3Identity, EveryInterfaceIsFoundFromEveryInterface) {
    struct Known {
        const char* name;
        Uid iid;
    };
    const Known known[] = {{"FUnknown", iidOf<FUnknown>()},
                           {"IPluginBase", iidOf<IPluginBase>()},
                           {"IComponent", iidOf<IComponent>()},
                           {"IAudioProcessor", iidOf<IAudioProcessor>()},
                           {"IProcessContextRequirements", iidOf<IProcessContextRequirements>()},
                           {"IEditController", iidOf<IEditController>()}};
    Effect effect;
    std::vector<Ref<FUnknown>> held;
    for (const Known& k : known) {
        held.emplace_back();
        ASSERT_EQ(effect.component()->queryInterface(k.iid.data(), held.back().out()), kResultOk)
            << k.name;
    }
    for (std::size_t from = 0; from < held.size(); ++from) {
        for (std::size_t to = 0; to < held.size(); ++to) {
            void* obj = nullptr;
            ASSERT_EQ(held[from]->queryInterface(known[to].iid.data(), &obj), kResultOk)
                << known[from].name << " to " << known[to].name;
            EXPECT_EQ(obj, held[to].get()) << known[from].name << " to " << known[to].name;
            static_cast<FUnknown*>(obj)->release();
        }
        for (const NamedWords& absent : kAbsentInterfaces) {
            void* obj = reinterpret_cast<void*>(0x1);
            const Uid iid = bytesOf(absent.words);
            EXPECT_EQ(held[from]->queryInterface(iid.data(), &obj), kNoInterface)
                << known[from].name << " to " << absent.name;
            EXPECT_EQ(obj, nullptr) << known[from].name << " to " << absent.name;
        }
        EXPECT_EQ(held[from]->queryInterface(known[from].iid.data(), nullptr), kInvalidArgument)
            << known[from].name;
    }
    // The host's three, and the six held here.
    EXPECT_EQ(held[0]->addRef(), 10u);
    EXPECT_EQ(held[0]->release(), 9u);
    held.clear();
    EXPECT_EQ(effect.close(), 0u);
}

// The count through the object's life as Ardour leads it: created with one, one more per interface
// asked for, back down with each release; the host application and the component handler the
// object kept are given back by terminate, and the last release ends the object (AddressSanitizer
// and valgrind see it freed).
TEST(Vst3Identity, ReferenceCountsFollowEveryCallAndReachZero) {
    HostApplication host;
    ComponentHandler handler;
    void* obj = nullptr;
    const Uid cid = effectClassId();
    ASSERT_EQ(factory()->createInstance(cid.data(), iidOf<IComponent>().data(), &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    EXPECT_EQ(component->addRef(), 2u);
    EXPECT_EQ(component->release(), 1u);
    ASSERT_EQ(component->initialize(&host), kResultOk);
    Ref<IEditController> controller = query<IEditController>(component);
    Ref<IAudioProcessor> processor = query<IAudioProcessor>(component);
    ASSERT_TRUE(controller && processor);
    EXPECT_EQ(controller->initialize(&host), kResultOk);
    EXPECT_EQ(controller->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(controller->setComponentHandler(&handler), kResultOk);
    EXPECT_LE(handler.references(), 2u) << "the handler kept more than once";
    ComponentHandler other;
    EXPECT_EQ(controller->setComponentHandler(&other), kResultOk);
    EXPECT_EQ(handler.references(), 1u) << "the replaced handler was not released";
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(component->setActive(1), kResultOk);
    EXPECT_EQ(component->setActive(0), kResultOk);
    EXPECT_EQ(controller->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(other.references(), 1u) << "the handler was not released when set to null";
    EXPECT_EQ(controller->setComponentHandler(&other), kResultOk);
    EXPECT_EQ(controller->terminate(), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
    EXPECT_EQ(other.references(), 1u) << "terminate kept the handler";
    EXPECT_EQ(host.references(), 1u) << "terminate kept the host application";
    EXPECT_EQ(processor.release(), 2u);
    EXPECT_EQ(controller.release(), 1u);
    EXPECT_EQ(component->release(), 0u);
}

// The module's entry and exit may each come more than once (sheet 1.1): answered true in pairs,
// and the module works on in between. GetPluginFactory may be called again: each answer is a
// factory the host releases, describing the same class.
TEST(Vst3Identity, TheModuleTakesRepeatedEntriesAndFactories) {
    const test::SharedLibrary& library = builtModule().library();
    EXPECT_TRUE(enterModule(library));
    EXPECT_TRUE(enterModule(library));
    {
        Ref<IPluginFactory> again = pluginFactory(library);
        ASSERT_TRUE(again);
        PClassInfo a{}, b{};
        ASSERT_EQ(again->getClassInfo(0, &a), kResultOk);
        ASSERT_EQ(factory()->getClassInfo(0, &b), kResultOk);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        Effect effect(1, true, again.get());
        EXPECT_EQ(effect.close(), 0u);
    }
    EXPECT_TRUE(leaveModule(library));
    EXPECT_TRUE(leaveModule(library));
    Effect stillThere;
    EXPECT_EQ(stillThere.close(), 0u);
}

// What a united object without editor answers about its other parts.
TEST(Vst3Identity, NoSeparateControllerNoEditorNoTransportNeeds) {
    Effect effect;
    TUID cid;
    std::memset(cid, 0x5A, sizeof cid);
    EXPECT_EQ(effect.component()->getControllerClassId(cid), kNotImplemented);
    EXPECT_EQ(effect.controller()->createView("editor"), nullptr);
    EXPECT_EQ(effect.controller()->createView(nullptr), nullptr);
    Ref<IProcessContextRequirements> needs = query<IProcessContextRequirements>(effect.component());
    ASSERT_TRUE(needs);
    EXPECT_EQ(needs->getProcessContextRequirements(), 0u);
}

}  // namespace
}  // namespace varnix::vst3test
