// The real-time rules for the CLAP build's audio-thread calls besides a plain block, which the
// typed suite holds (tests/formats/realtime_test.cpp): start and stop processing, reset, flush
// while active, the tail's answer, and blocks whose event lists hold every kind of event — band
// values at every sample, the bypass switch with its fades, notes, modulations, a transport —
// allocate nothing, take no lock, do not sleep and make no blocking call. Runs with
// realtime_interposer preloaded (ctest sets LD_PRELOAD).
#include <gtest/gtest.h>

#include "tests/clap/clap_render.h"
#include "tests/support/realtime_counter.h"

namespace varnix::test {
namespace {

using validation::callsDuring;
using validation::Interposer;

// Every kind of event the plug-in is handed, `frames` blocks' worth of band values among them.
void fillWithEveryKind(ClapEvents& events, std::uint32_t frames) {
    clap_event_transport transport{};
    transport.header = eventHeader(sizeof transport, 0, CLAP_EVENT_TRANSPORT);
    transport.tempo = 120.0;
    events.add(transport);
    for (std::uint32_t t = 0; t < frames; t += 3) {
        events.paramValue(t, t % kParameterCount, (t % 11) / 10.0);
        if (t % 30 == 0) events.paramValue(t, kBypassId, (t / 30) % 2 ? 0.0 : 1.0);
        if (t % 50 == 0) {
            clap_event_note note{};
            note.header = eventHeader(sizeof note, t, CLAP_EVENT_NOTE_ON);
            note.key = 60;
            note.velocity = 0.8;
            events.add(note);
            clap_event_param_mod mod{};
            mod.header = eventHeader(sizeof mod, t, CLAP_EVENT_PARAM_MOD);
            mod.param_id = 1;
            mod.amount = 0.2;
            events.add(mod);
        }
    }
}

TEST(ClapRealTime, AudioThreadCallsMakeNoAllocationLockSleepOrBlockingCall) {
    ASSERT_TRUE(Interposer::get().loaded())
        << "realtime_interposer is not preloaded; run through ctest, which sets LD_PRELOAD";
    ClapInstance effect(3);
    ASSERT_TRUE(effect.activate(48000.0));
    const auto* tail =
        static_cast<const clap_plugin_tail*>(effect->get_extension(effect.plugin(), CLAP_EXT_TAIL));
    ASSERT_TRUE(tail && tail->get);
    const clap_plugin_params& params = effect.params();
    const std::uint32_t frames = 1024;
    ClapEvents events, flushed;
    fillWithEveryKind(events, frames);
    fillWithEveryKind(flushed, 64);
    ClapOutputEvents pushed;
    Stereo<float> block = testSignal(frames, 3), out(frames);
    Stereo<double> wide = testSignal<double>(frames, 4), wideOut(frames);
    const clap_plugin* plugin = effect.plugin();
    std::uint32_t tailAnswer = 0;
    const std::string calls = callsDuring([&] {
        plugin->start_processing(plugin);
        for (int round = 0; round < 4; ++round) {
            ClapBlock<float> narrow(block.left.data(), block.right.data(), out.left.data(),
                                    out.right.data(), frames, events.list(), pushed.list());
            plugin->process(plugin, &narrow.call);
            ClapBlock<double> inPlace(wide.left.data(), wide.right.data(), wide.left.data(),
                                      wide.right.data(), frames, events.list(), pushed.list());
            plugin->process(plugin, &inPlace.call);
            params.flush(plugin, flushed.list(), pushed.list());
            ClapBlock<double> none(nullptr, nullptr, wideOut.left.data(), wideOut.right.data(),
                                   frames, events.list(), pushed.list());
            none.call.audio_inputs = nullptr;
            none.call.audio_inputs_count = 0;
            plugin->process(plugin, &none.call);
            tailAnswer += tail->get(plugin);
            plugin->reset(plugin);
        }
        plugin->stop_processing(plugin);
    });
    EXPECT_EQ(calls, "");
    EXPECT_GT(tailAnswer, 0u);
    EXPECT_EQ(pushed.pushed, 0);
    EXPECT_TRUE(out.finite() && wide.finite() && wideOut.finite());
}

}  // namespace
}  // namespace varnix::test
