// The VST 3 build of Varnix in the same harness as the VST 2.4 build: the same samples to the bit
// for the same setting, and its values and state kept over a save and a reload. Built only when
// the tree has the target varnix_vst3 (VARNIX_VST3_MODULE, the bundle's module).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/ardour/ardour_fixture.h"

namespace varnix::test {
namespace {

// <bundle>/Contents/x86_64-linux/Varnix.so
std::string builtVst3Bundle() {
    return std::filesystem::path(VARNIX_VST3_MODULE).parent_path().parent_path().parent_path();
}

class ArdourVarnixVst3 : public ArdourTest {
protected:
    void SetUp() override {
        ArdourTest::SetUp();
        if (IsSkipped()) return;
        if (builtPluginPath().empty()) GTEST_SKIP() << "this build has no VST 2.4 plug-in";
#ifdef VARNIX_SANITIZED_BUILD
        GTEST_SKIP()
            << "a sanitizer build's plug-ins need the sanitizer runtime, which Ardour lacks";
#endif
    }
};

// The bands are parameters 0 ... 5 in both formats, 0 ... 1, plain and normalised alike; the
// VST 3 build's bypass (ID 6) is Ardour's to use, not a band.
const ParameterValues kSettings[] = {
    {},
    {{0, 0.3}, {4, 0.8}},
    {{0, 1.0}, {1, 0.0}, {2, 0.25}, {3, 0.75}, {4, 0.6}, {5, 0.1}},
};

// Each render is made in a process that has created exactly one instance of the plug-in (the
// rendering step reports the count), so both draw their generators' seeds as the first two
// values of rand's sequence there.
TEST_F(ArdourVarnixVst3, RendersAsTheVst2BuildAndKeepsItsValues) {
    for (const ParameterValues& setting : kSettings) {
        SCOPED_TRACE(testing::PrintToString(setting));
        ArdourSession vst2(PluginFile{PluginFormat::kVst2, builtPluginPath()});
        ArdourSession vst3(PluginFile{PluginFormat::kVst3, builtVst3Bundle()});
        const auto created2 = vst2.create(harnessInput(), setting);
        const auto created3 = vst3.create(harnessInput(), setting);
        ASSERT_EQ(created3.size(), 1u);
        EXPECT_EQ(created3[0].name, "Varnix");
        for (int band = 0; band < 6; ++band)
            EXPECT_EQ(created3[0].parameters.at(band), created2[0].parameters.at(band)) << band;

        std::vector<InsertReport> rendering2;
        std::vector<InsertReport> rendering3;
        const StereoSignal rendered2 = vst2.render(&rendering2);
        const StereoSignal rendered3 = vst3.render(&rendering3);
        ASSERT_EQ(rendering3.size(), 1u);
        EXPECT_EQ(rendering3[0].instances, rendering2[0].instances);
        EXPECT_GT(peak(rendered3), 0.1);
        // The bounced files' samples, exactly.
        EXPECT_TRUE(interleavedFloatBytes(rendered3) == interleavedFloatBytes(rendered2))
            << "largest difference " << largestDifference(rendered3, rendered2);

        const ReloadResult reloaded = vst3.reload();
        ASSERT_EQ(reloaded.inserts.size(), 1u);
        EXPECT_EQ(reloaded.inserts[0].parameters, created3[0].parameters);
        EXPECT_EQ(reloaded.stateAfter, reloaded.stateBefore);
    }
}

}  // namespace
}  // namespace varnix::test
