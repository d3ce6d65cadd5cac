// The orders and threads hosts call in: the validator's general and processing sequences (sheet
// 5.9) where they apply to this plug-in (the bus, parameter, flush and accuracy ones are the
// buses, parameters and processing suites'), Ardour's ways (sheet 5.1: initialize and terminate
// twice, a scan that deactivates what it never activated, a session restored while processing),
// calls out of order and null out-pointers: the sheet's codes, no crash, and where sound comes
// out, the VST 2.4 build's.
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "tests/vst3/vst3_suite.h"

namespace varnix::vst3test {
namespace {

// The validator's state sequences, each on one instance, each step kResultOk; afterwards the
// instance still processes and sounds as the VST 2.4 build.
TEST(Vst3CallOrder, TheValidatorsStateSequences) {
    struct Sequence {
        const char* name;
        std::function<void(Effect&)> run;
    };
    auto transitions = [](std::int32_t size) {
        return [size](Effect& effect) {
            for (int round = 0; round < 4; ++round) {
                EXPECT_EQ(effect.setup(44100.0, size, 8192), kResultOk) << round;
                EXPECT_EQ(effect.setActive(true), kResultOk) << round;
                EXPECT_EQ(effect.setActive(false), kResultOk) << round;
                for (BusDirection dir : {kInput, kOutput})
                    EXPECT_EQ(effect.component()->activateBus(kAudio, dir, 0, 0), kResultOk);
                EXPECT_EQ(effect.terminate(), kResultOk) << round;
                EXPECT_EQ(effect.initialize(), kResultOk) << round;
            }
        };
    };
    const Sequence sequences[] = {
        {"Terminate/Initialize",
         [](Effect& effect) {
             for (int round = 0; round < 3; ++round) {
                 EXPECT_EQ(effect.terminate(), kResultOk);
                 EXPECT_EQ(effect.initialize(round == 1 ? nullptr : &effect.host()), kResultOk);
             }
         }},
        {"Valid State Transition 32bits", transitions(kSample32)},
        {"Valid State Transition 64bits", transitions(kSample64)},
        {"Suspend/Resume",
         [](Effect& effect) {
             for (int round = 0; round < 3; ++round) {
                 EXPECT_EQ(effect.setup(44100.0, kSample32, 8192), kResultOk);
                 EXPECT_EQ(effect.setActive(true), kResultOk);
                 EXPECT_EQ(effect.setActive(false), kResultOk);
             }
         }},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        Effect effect(5);
        Vst2 vst2(5);
        s.run(effect);
        ASSERT_TRUE(effect.start(44100.0));
        std::mt19937 rng(5);
        Stereo<float> mine = noiseBlock<float>(256, rng), want = mine;
        ASSERT_EQ(vst3Block(effect, mine, true), kResultOk);
        vst2Block(vst2, want, {});
        EXPECT_EQ(firstDifference(want, mine), "");
        EXPECT_TRUE(effect.stop());
        EXPECT_EQ(effect.close(), 0u);
        EXPECT_EQ(effect.host().references(), 1u) << "the host application was kept";
    }
}

// "Process Test", "Variable Block Size" and "Process Format" in both precisions: every call
// kResultOk and the output the VST 2.4 build's for the same calls, the rate of each set-up that
// build's rate as a float.
TEST(Vst3CallOrder, TheValidatorsProcessingSequencesSoundAsTheVst2Build) {
    forBothPrecisions([]<typename T>() {
        const std::int32_t size = kSampleSize<T>;
        {
            SCOPED_TRACE(std::string("Process Test, ") + kPrecision<T>);
            Effect effect(1);
            Vst2 vst2(1);
            ASSERT_TRUE(effect.start(44100.0, size, 64));
            std::mt19937 rng(1);
            for (int b = 0; b < 3; ++b) {
                Stereo<T> mine = noiseBlock<T>(64, rng), want = mine;
                ASSERT_EQ(vst3Block(effect, mine, false), kResultOk);
                vst2Block(vst2, want, {});
                EXPECT_EQ(firstDifference(want, mine), "") << b;
            }
            effect.stop();
        }
        {
            SCOPED_TRACE(std::string("Variable Block Size, ") + kPrecision<T>);
            Effect effect(2);
            Vst2 vst2(2);
            ASSERT_TRUE(effect.start(44100.0, size, 8192));
            std::mt19937 rng(2);
            for (int b = 0; b < 21; ++b) {
                const auto frames =
                    b == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, 8191)(rng);
                Stereo<T> mine = noiseBlock<T>(frames, rng), want = mine;
                ASSERT_EQ(vst3Block(effect, mine, b % 2 == 0), kResultOk);
                vst2Block(vst2, want, {});
                EXPECT_EQ(firstDifference(want, mine), "") << b << ": " << frames << " samples";
            }
        }
        {
            SCOPED_TRACE(std::string("Process Format, ") + kPrecision<T>);
            Effect effect(3);
            Vst2 vst2(3);
            std::mt19937 rng(3);
            for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0,
                                384000.0, 1234.5678, 12345.678, 123456.78, 1234567.8}) {
                ASSERT_EQ(effect.setup(rate, size, 64), kResultOk) << rate;
                ASSERT_EQ(effect.setActive(true), kResultOk) << rate;
                effect.setProcessing(true);
                vst2.setSampleRate(static_cast<float>(rate));
                Stereo<T> mine = noiseBlock<T>(64, rng), want = mine;
                ASSERT_EQ(vst3Block(effect, mine, true), kResultOk) << rate;
                vst2Block(vst2, want, {});
                EXPECT_TRUE(mine.finite()) << rate;
                EXPECT_EQ(firstDifference(want, mine), "") << "rate " << rate;
                effect.setProcessing(false);
                ASSERT_EQ(effect.setActive(false), kResultOk) << rate;
            }
        }
    });
}

// "Process function running in another thread": the calls made from a new thread sound as the
// same calls made on this one by a twin instance (the validator makes 9999).
TEST(Vst3CallOrder, ProcessingFromAnotherThreadSoundsTheSame) {
    const int calls = kShortRuns ? 2000 : 9999;
    forBothPrecisions([&]<typename T>() {
        Effect there(7), here(7);
        ASSERT_TRUE(there.start(44100.0, kSampleSize<T>, 64));
        ASSERT_TRUE(here.start(44100.0, kSampleSize<T>, 64));
        std::mt19937 rng(7);
        const Stereo<T> input = noiseBlock<T>(64 * static_cast<std::size_t>(calls), rng);
        Stereo<T> fromThere = input, fromHere = input;
        std::atomic<int> failures{0};
        std::thread audio([&] {
            for (int c = 0; c < calls; ++c) {
                const std::size_t at = 64 * static_cast<std::size_t>(c);
                if (there.process(fromThere.left.data() + at, fromThere.right.data() + at,
                                  fromThere.left.data() + at, fromThere.right.data() + at,
                                  64) != kResultOk)
                    ++failures;
            }
        });
        audio.join();
        for (int c = 0; c < calls; ++c) {
            const std::size_t at = 64 * static_cast<std::size_t>(c);
            ASSERT_EQ(here.process(fromHere.left.data() + at, fromHere.right.data() + at,
                                   fromHere.left.data() + at, fromHere.right.data() + at, 64),
                      kResultOk);
        }
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(firstDifference(fromHere, fromThere), "") << kPrecision<T>;
    });
}

// "Silence Flags": every combination of the input's flags, over input that is silent where
// flagged: kResultOk, the VST 2.4 build's output, and no output channel claimed silent that is not.
TEST(Vst3CallOrder, SilenceFlagsChangeNothingAndNoOutputIsFalselyClaimedSilent) {
    forBothPrecisions([]<typename T>() {
        Effect effect(11);
        Vst2 vst2(11);
        ASSERT_TRUE(effect.start(44100.0, kSampleSize<T>, 256));
        std::mt19937 rng(11);
        for (std::uint64_t flags = 0; flags < 4; ++flags) {
            Stereo<T> in = noiseBlock<T>(256, rng);
            if (flags & 1) std::fill(in.left.begin(), in.left.end(), T(0));
            if (flags & 2) std::fill(in.right.begin(), in.right.end(), T(0));
            Stereo<T> out(256, T(-7)), want = in;
            ProcessCall<T> call(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
                                256);
            call.input.silenceFlags = flags;
            ASSERT_EQ(effect.processor()->process(call.data), kResultOk) << flags;
            vst2Block(vst2, want, {});
            EXPECT_EQ(firstDifference(want, out), "") << "input flags " << flags;
            for (int c = 0; c < 2; ++c) {
                const std::vector<T>& channel = c ? out.right : out.left;
                const bool silent =
                    std::all_of(channel.begin(), channel.end(), [](T x) { return x == T(0); });
                if (!silent) {
                    EXPECT_EQ(call.output.silenceFlags >> c & 1u, 0u)
                        << "channel " << c << " claimed silent, input flags " << flags;
                }
            }
        }
    });
}

// Ardour's scanner: created and initialised, asked for the processor, the sample sizes and the
// buses, then setProcessing(false) and setActive(false) on an object never activated, terminate,
// and the last release ends it.
TEST(Vst3CallOrder, ArdoursScanDeactivatesWhatItNeverActivated) {
    Effect effect;
    struct Size {
        std::int32_t size;
        tresult expected;
    };
    for (const Size& s : {Size{kSample32, kResultTrue}, Size{kSample64, kResultTrue},
                          Size{2, kResultFalse}, Size{-1, kResultFalse}})
        EXPECT_EQ(effect.processor()->canProcessSampleSize(s.size), s.expected) << s.size;
    for (BusDirection dir : {kInput, kOutput}) {
        EXPECT_EQ(effect.component()->getBusCount(kAudio, dir), 1);
        EXPECT_EQ(effect.component()->getBusCount(kEvent, dir), 0);
    }
    effect.setProcessing(false);
    EXPECT_EQ(effect.setActive(false), kResultOk);
    EXPECT_EQ(effect.terminate(), kResultOk);
    EXPECT_EQ(effect.close(), 0u);
}

// Ardour's session: the controller initialised a second time through its own interface, a
// handler set, the controller aligned from the component's state, parameters sent both ways
// while processing, the state saved into a stream at 48, and the close with terminate twice.
// The sound is the VST 2.4 build's for the same changes.
TEST(Vst3CallOrder, ArdoursSessionInitialisesAndTerminatesTwice) {
    Effect effect(13);
    Vst2 vst2(13);
    ComponentHandler handler;
    EXPECT_EQ(effect.controller()->initialize(&effect.host()), kResultOk) << "second initialize";
    EXPECT_EQ(effect.controller()->setComponentHandler(&handler), kResultOk);
    ASSERT_EQ(effect.setup(48000.0, kSample32, 1024), kResultOk);
    EXPECT_EQ(effect.processor()->canProcessSampleSize(kSample32), kResultTrue);
    for (BusDirection dir : {kInput, kOutput})
        EXPECT_EQ(effect.component()->activateBus(kAudio, dir, 0, 1), kResultTrue);
    SpeakerArrangement stereo[2] = {kStereo, kStereo};
    EXPECT_EQ(effect.processor()->setBusArrangements(&stereo[0], 1, &stereo[1], 1), kResultTrue);
    ASSERT_EQ(effect.setActive(true), kResultOk);
    effect.setProcessing(true);
    EXPECT_EQ(effect.processor()->getLatencySamples(), 0u);
    ASSERT_EQ(effect.setComponentState(effect.state()), kResultOk);
    vst2.setSampleRate(48000.0f);

    std::mt19937 rng(13);
    ParameterChanges changes;
    for (int b = 0; b < 30; ++b) {
        std::vector<Change> list;
        if (b % 3 == 0) {
            const auto id = static_cast<ParamID>(b / 3 % kBands);
            const double v = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
            ASSERT_EQ(effect.controller()->setParamNormalized(id, v), kResultOk);
            list.push_back({id, 0, v});
        }
        fillChanges(changes, list);
        Stereo<float> mine = noiseBlock<float>(1024, rng), want = mine;
        ASSERT_EQ(vst3Block(effect, mine, true, &changes), kResultOk);
        vst2Block(vst2, want, list);
        ASSERT_EQ(firstDifference(want, mine), "") << "block " << b;
    }
    const std::vector<unsigned char> saved = effect.state(std::vector<unsigned char>(48, 0));
    EXPECT_EQ(saved, componentState(vst2.saveChunk(), 0));
    effect.setProcessing(false);
    EXPECT_EQ(effect.setActive(false), kResultOk);
    EXPECT_EQ(effect.controller()->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(effect.controller()->terminate(), kResultOk);
    EXPECT_EQ(effect.terminate(), kResultOk);
    EXPECT_EQ(handler.calls(), 0);
    EXPECT_EQ(handler.references(), 1u);
    EXPECT_EQ(effect.close(), 0u);
}

// Calls out of the order of sheet 5.1: processing before set-up, activation or even initialize,
// deactivating what was never activated, set-ups refused or made again with another rate and
// precision. Each answers the sheet's code; no crash; a refused set-up keeps the last one.
TEST(Vst3CallOrder, CallsOutOfOrderGetTheSheetsCodes) {
    std::mt19937 rng(17);
    {
        Effect effect(17, false);
        Stereo<float> block = noiseBlock<float>(64, rng);
        effect.process(block.left.data(), block.right.data(), block.left.data(), block.right.data(),
                       64);
        EXPECT_EQ(effect.initialize(), kResultOk);
    }
    {
        Effect effect(17);
        Stereo<float> block = noiseBlock<float>(64, rng);
        EXPECT_EQ(vst3Block(effect, block, true), kResultOk) << "before set-up and activation";
        EXPECT_TRUE(block.finite());
        effect.setProcessing(false);  // its answer is not for hosts to rely on (sheet 3.2)
        EXPECT_EQ(effect.setActive(false), kResultOk) << "deactivated first";
        EXPECT_EQ(effect.setActive(false), kResultOk);
    }
    {
        Effect effect(19);
        Vst2 vst2(19);
        ASSERT_EQ(effect.setup(96000.0, kSample32, 512), kResultOk);
        vst2.setSampleRate(96000.0f);
        const std::uint32_t tail = effect.processor()->getTailSamples();
        struct Bad {
            const char* name;
            double rate;
            std::int32_t size;
        };
        for (const Bad& bad :
             {Bad{"sample size 2", 44100.0, 2}, Bad{"sample size -1", 44100.0, -1},
              Bad{"rate 0", 0.0, kSample32}, Bad{"rate -44100", -44100.0, kSample32},
              Bad{"rate NaN", std::nan(""), kSample64}}) {
            EXPECT_NE(effect.setup(bad.rate, bad.size, 512), kResultOk) << bad.name;
            EXPECT_EQ(effect.processor()->getTailSamples(), tail) << bad.name;
        }
        ASSERT_EQ(effect.setActive(true), kResultOk);
        Stereo<float> mine = noiseBlock<float>(256, rng), want = mine;
        ASSERT_EQ(vst3Block(effect, mine, false), kResultOk);
        vst2Block(vst2, want, {});
        EXPECT_EQ(firstDifference(want, mine), "") << "the refused set-ups changed the rate";
        // Set up again before the next activation: another rate, the other precision.
        ASSERT_EQ(effect.setActive(false), kResultOk);
        ASSERT_EQ(effect.setup(22050.0, kSample64, 512), kResultOk);
        ASSERT_EQ(effect.setActive(true), kResultOk);
        vst2.setSampleRate(22050.0f);
        Stereo<double> mine64 = noiseBlock<double>(256, rng), want64 = mine64;
        ASSERT_EQ(vst3Block(effect, mine64, true), kResultOk);
        vst2Block(vst2, want64, {});
        EXPECT_EQ(firstDifference(want64, mine64), "") << "after a new set-up";
    }
}

// Every pointer a caller hands for an answer may be null: kInvalidArgument (the arrangement call,
// which has no answer to give, refuses), never a crash; a null context or handler is allowed.
TEST(Vst3CallOrder, NullOutPointersAreRefused) {
    IPluginFactory* factory = builtModule().factory();
    Ref<IPluginFactory3> f3 = query<IPluginFactory3>(factory);
    ASSERT_TRUE(f3);
    const Uid cid = effectClassId();
    const Uid iid = iidOf<IComponent>();
    EXPECT_EQ(factory->queryInterface(iidOf<IPluginFactory>().data(), nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(f3->getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(f3->getClassInfoUnicode(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(cid.data(), iid.data(), nullptr), kInvalidArgument);
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_NE(factory->createInstance(nullptr, iid.data(), &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(0x1);
    EXPECT_NE(factory->createInstance(cid.data(), nullptr, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(f3->setHostContext(nullptr), kResultOk);

    Effect effect;
    IComponent* c = effect.component();
    IEditController* e = effect.controller();
    EXPECT_EQ(c->queryInterface(iid.data(), nullptr), kInvalidArgument);
    EXPECT_EQ(c->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(c->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(e->setComponentState(nullptr), kInvalidArgument);
    EXPECT_EQ(e->setControllerState(nullptr), kInvalidArgument);
    EXPECT_EQ(e->getControllerState(nullptr), kInvalidArgument);
    EXPECT_EQ(e->getParamStringByValue(0, 0.5, nullptr), kInvalidArgument);
    EXPECT_EQ(e->getParamStringByValue(kBypassId, 0.5, nullptr), kInvalidArgument);
    double value = 0.0;
    EXPECT_EQ(e->getParamValueByString(0, nullptr, value), kInvalidArgument);
    EXPECT_EQ(effect.processor()->setBusArrangements(nullptr, 1, nullptr, 1), kResultFalse);
    EXPECT_EQ(e->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(e->terminate(), kResultOk);
    EXPECT_EQ(e->initialize(nullptr), kResultOk);
    EXPECT_EQ(effect.close(), 0u);
}

// The UI thread's calls while the audio thread processes (sheet 5.2): parameters, texts, and the
// component's and controller's state loaded over and over, as Ardour restores a session while
// playing. No crash; every state read back is whole (28 bytes, the switch 0 or 1); once the audio
// thread stops, the switch and the controller's values are the last state loaded's, and the
// output of the whole run is finite.
TEST(Vst3CallOrder, StateAndParameterCallsWhileAnotherThreadProcesses) {
    Effect effect(23);
    ASSERT_TRUE(effect.start(44100.0, kSample32, 256));
    const Bands a{0.1f, 0.9f, 0.2f, 0.8f, 0.3f, 0.7f}, b{0.6f, 0.4f, 0.65f, 0.35f, 0.5f, 0.45f};
    const std::vector<unsigned char> stateA = componentState(a, false),
                                     stateB = componentState(b, true);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::mt19937 rng(23);
        Stereo<float> block = noiseBlock<float>(256, rng, 0.5);
        ParameterChanges changes;
        for (int n = 0; !done.load() || n < 50; ++n) {
            fillChanges(changes, {{static_cast<ParamID>(n % kBands), n % 256, (n % 10) / 9.0}});
            Stereo<float> io = block;
            if (effect.process(io.left.data(), io.right.data(), io.left.data(), io.right.data(),
                               256, &changes) != kResultOk)
                ++failures;
            if (!io.finite()) finite = false;
        }
    });
    const int rounds = kShortRuns ? 200 : 2000;
    int torn = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto& bytes = r % 2 ? stateB : stateA;
        EXPECT_EQ(effect.setState(bytes), kResultOk);
        EXPECT_EQ(effect.setComponentState(bytes), kResultOk);
        MemoryStream none;
        EXPECT_EQ(effect.controller()->setControllerState(&none), kResultOk);
        ASSERT_EQ(effect.controller()->setParamNormalized(static_cast<ParamID>(r % kParameters),
                                                          (r % 5) / 4.0),
                  kResultOk);
        (void)displayText(effect, static_cast<ParamID>(r % kParameters), effect.value(0));
        ParameterInfo info;
        EXPECT_EQ(effect.controller()->getParameterInfo(r % kParameters, info), kResultOk);
        const std::vector<unsigned char> read = effect.state();
        if (read.size() != 28 || read[24] > 1 || read[25] || read[26] || read[27]) ++torn;
    }
    EXPECT_EQ(effect.setState(stateB), kResultOk);
    EXPECT_EQ(effect.setComponentState(stateB), kResultOk);
    done = true;
    audio.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(finite.load());
    // The audio thread's last changes were points of the bands; the switch is the state's.
    const std::vector<unsigned char> last = effect.state();
    ASSERT_EQ(last.size(), 28u);
    EXPECT_EQ(last[24], 1);
    std::array<double, kParameters> loaded{};
    for (int i = 0; i < kBands; ++i)
        loaded[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)];
    loaded[kBypassId] = 1.0;
    EXPECT_EQ(controllerValues(effect), loaded);
}

}  // namespace
}  // namespace varnix::vst3test
