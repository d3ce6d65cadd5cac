// The order of calls: what a host may get wrong is refused or harmless, and the legal sequences
// keep the sound of the VST 2.4 build for the same calls. deactivate and activate carry the filters
// on as the VST 2.4 build's suspend and resume do (also at a new rate); reset gives what a new
// instance gives; instances share nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "tests/clap/clap_render.h"

namespace varnix::test {
namespace {

// A process call the host should not make: it may be refused (CLAP_PROCESS_ERROR, the host throws
// the output away) or processed, but then every output sample is written.
void wrongProcess(ClapInstance& effect) {
    const Stereo<float> in = testSignal(256, 9);
    Stereo<float> out(in.frames(), -7.0f);
    const clap_process_status status =
        effect.process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 256);
    if (status == CLAP_PROCESS_ERROR) return;
    for (std::size_t i = 0; i < out.frames(); ++i)
        ASSERT_TRUE(out.left[i] != -7.0f && out.right[i] != -7.0f && std::isfinite(out.left[i]) &&
                    std::isfinite(out.right[i]))
            << "status " << status << ", sample " << i << " left unwritten";
}

// Each wrong call, then the legal calls that bring the instance to processing at 44.1 kHz. Where
// the wrong call is one that changes nothing, the instance then sounds as a new VST 2.4 instance
// of the same seed; after a processing call it may have run, so only finite output is asked for.
TEST(ClapLifecycle, CallsInTheWrongOrderAreRefusedOrHarmless) {
    struct Case {
        const char* name;
        bool changesNothing;
        std::function<void(ClapInstance&)> steps;
    };
    const clap_plugin* (*raw)(const ClapInstance&) = [](const ClapInstance& e) {
        return e.plugin();
    };
    const Case cases[] = {
        {"process before activate", false,
         [](ClapInstance& e) {
             wrongProcess(e);
             e.start(44100.0);
         }},
        {"process while active but not processing", false,
         [](ClapInstance& e) {
             e.activate(44100.0);
             wrongProcess(e);
             e.startProcessing();
         }},
        {"start_processing before activate", true,
         [&](ClapInstance& e) {
             EXPECT_FALSE(e->start_processing(raw(e)));
             e.start(44100.0);
         }},
        {"activate twice", true,
         [&](ClapInstance& e) {
             ASSERT_TRUE(e.activate(44100.0));
             e->activate(raw(e), 44100.0, 1, ClapInstance::kMaxFrames);
             e.startProcessing();
         }},
        {"deactivate while inactive", true,
         [&](ClapInstance& e) {
             e->deactivate(raw(e));
             e.start(44100.0);
         }},
        {"stop_processing while not processing", true,
         [&](ClapInstance& e) {
             e.activate(44100.0);
             e->stop_processing(raw(e));
             e.startProcessing();
         }},
        {"start_processing twice", true,
         [&](ClapInstance& e) {
             e.start(44100.0);
             e->start_processing(raw(e));
         }},
        {"reset while inactive", true,
         [&](ClapInstance& e) {
             e->reset(raw(e));
             e.start(44100.0);
         }},
        {"reset while inactive, with a flush and a save", true,
         [&](ClapInstance& e) {
             ClapEvents none;
             e.flush(none);
             e->reset(raw(e));
             e.save();
             e.start(44100.0);
         }},
    };
    const Stereo<float> in = testSignal(2048, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClapInstance effect(4);
        c.steps(effect);
        ASSERT_TRUE(effect.processing());
        const Stereo<float> out = clapRender(effect, in);
        if (c.changesNothing) {
            const Vst2Twin vst2(44100.0, 4);
            EXPECT_EQ(firstDifference(vst2Render(vst2, in), out), "");
        } else {
            EXPECT_TRUE(out.finite());
        }
    }
}

// A host that destroys an instance it left active (or processing) loses nothing and crashes
// nothing; the sanitizer builds see any leak.
TEST(ClapLifecycle, DestroyWhileActiveOrProcessingIsSurvived) {
    for (bool processing : {false, true}) {
        ClapInstance effect;
        ASSERT_TRUE(effect.activate(96000.0));
        if (processing) {
            ASSERT_TRUE(effect.startProcessing());
            clapRender(effect, testSignal(128, 1));
        }
        effect->destroy(effect.plugin());
        effect.release();
    }
}

// The legal ways of pausing: stop and start processing, deactivate and activate at the same or
// another rate. Each carries the filters and noise on, as the VST 2.4 build's suspend, rate change
// and resume do.
template <typename T>
void pausesKeepTheFiltersRunning() {
    struct Case {
        const char* name;
        bool deactivate;
        double rate;
    };
    const Case cases[] = {{"stop and start processing", false, 44100.0},
                          {"deactivate and activate", true, 44100.0},
                          {"deactivate and activate at 48 kHz", true, 48000.0},
                          {"deactivate and activate at 22.05 kHz", true, 22050.0}};
    const Stereo<T> in = testSignal<T>(3000, 6);
    const Stereo<T> first = in.part(0, 1000), second = in.part(1000, 2000);
    const Bands bands = {0.2f, 0.9f, 0.4f, 0.6f, 1.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << kPrecisionName<T>);
        Twins twins(44100.0, 6);
        twins.vst2.setBands(bands);
        Stereo<T> clap = clapRender(twins.clap, first, bandChanges(bands));
        Stereo<T> vst2 = vst2Render(twins.vst2, first);
        ASSERT_EQ(firstDifference(vst2, clap), "");
        twins.clap.stopProcessing();
        twins.vst2.suspend();
        if (c.deactivate) {
            twins.clap.deactivate();
            ASSERT_TRUE(twins.clap.activate(c.rate));
            twins.vst2.setRate(c.rate);
        }
        ASSERT_TRUE(twins.clap.startProcessing());
        twins.vst2.resume();
        EXPECT_EQ(firstDifference(vst2Render(twins.vst2, second), clapRender(twins.clap, second)),
                  "");
    }
}

TEST(ClapLifecycle, PausesKeepTheFiltersRunningAsVst2SuspendAndResume) {
    pausesKeepTheFiltersRunning<float>();
    pausesKeepTheFiltersRunning<double>();
}

// reset clears the filters and starts the noise again from the instance's seeds, keeping the
// values: afterwards the output is a new VST 2.4 instance's, given the same values. Twice, also
// while processing and after a bypass that has faded back.
template <typename T>
void resetGivesANewInstance() {
    const Bands bands = {0.7f, 0.1f, 0.5f, 0.95f, 0.3f, 0.8f};
    const Stereo<T> in = testSignal<T>(4000, 8);
    Twins twins(96000.0, 8);
    clapRender(twins.clap, in.part(0, 1500), bandChanges(bands));
    clapRender(twins.clap, in.part(0, 800), {{100, kBypassId, 1.0}, {400, kBypassId, 0.0}});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(::testing::Message() << kPrecisionName<T> << ", reset " << round);
        if (round == 1) twins.clap.stopProcessing();
        twins.clap->reset(twins.clap.plugin());
        if (round == 1) {
            ASSERT_TRUE(twins.clap.startProcessing());
        }
        const Vst2Twin fresh(96000.0, 8);
        fresh.setBands(bands);
        const Stereo<T> part = in.part(1500, 2500);
        EXPECT_EQ(firstDifference(vst2Render(fresh, part), clapRender(twins.clap, part)), "");
    }
}

TEST(ClapLifecycle, ResetGivesWhatANewInstanceGives) {
    resetGivesANewInstance<float>();
    resetGivesANewInstance<double>();
}

// Instances created after different seeds, set differently and processed in turns (one created
// while the other is processing) each sound as their own VST 2.4 twin.
TEST(ClapLifecycle, InstancesShareNothing) {
    const Stereo<float> in = testSignal(6000, 10);
    Twins first(44100.0, 21);
    const Bands low = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    first.vst2.setBands(low);
    Stereo<float> firstClap = clapRender(first.clap, in.part(0, 2000), bandChanges(low));
    Stereo<float> firstVst2 = vst2Render(first.vst2, in.part(0, 2000));
    ASSERT_EQ(firstDifference(firstVst2, firstClap), "");
    Twins second(48000.0, 22);
    const Bands high = {1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
    second.vst2.setBands(high);
    for (std::size_t at = 2000; at < 6000; at += 500) {
        const Stereo<float> part = in.part(at, 500);
        const std::vector<Change> changes = at == 2000 ? bandChanges(high) : std::vector<Change>{};
        EXPECT_EQ(
            firstDifference(vst2Render(second.vst2, part), clapRender(second.clap, part, changes)),
            "")
            << at;
        EXPECT_EQ(firstDifference(vst2Render(first.vst2, part), clapRender(first.clap, part)), "")
            << at;
    }
}

}  // namespace
}  // namespace varnix::test
