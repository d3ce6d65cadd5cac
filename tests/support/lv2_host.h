// A minimal LV2 host for tests: a lilv world that knows only the bundle built in this tree
// (VARNIX_LV2_BUNDLE), and instances driven through lilv's calls, as LV2 hosts drive them.
#pragma once

#include <lilv/lilv.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/support/expected_state.h"

namespace varnix::test {

inline constexpr const char* kLv2Uri = "urn:tolvenmark:varnix";

// The port indices the bundle declares: the audio ports, then one control per band in band order.
enum Lv2Port : std::uint32_t {
    kLv2InputLeft = 0,
    kLv2InputRight = 1,
    kLv2OutputLeft = 2,
    kLv2OutputRight = 3,
    kLv2FirstBand = 4,
    kLv2NumPorts = kLv2FirstBand + kParameterCount,
};

// A node owned by the test, freed when it goes.
class Node {
public:
    explicit Node(LilvNode* node) : node_(node) {}
    ~Node() { lilv_node_free(node_); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    const LilvNode* get() const { return node_; }
    operator const LilvNode*() const { return node_; }

private:
    LilvNode* node_;
};

class Lv2World {
public:
    Lv2World() : world_(lilv_world_new()) {
        const Node bundle(lilv_new_file_uri(world_, nullptr, VARNIX_LV2_BUNDLE "/"));
        lilv_world_load_bundle(world_, bundle);
        const Node uri(lilv_new_uri(world_, kLv2Uri));
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        if (!plugin_) throw std::runtime_error(std::string("no plug-in ") + kLv2Uri);
    }
    ~Lv2World() { lilv_world_free(world_); }
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    static Lv2World& shared() {
        static Lv2World world;
        return world;
    }

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }
    Node uri(const char* text) const { return Node(lilv_new_uri(world_, text)); }

private:
    LilvWorld* world_;
    const LilvPlugin* plugin_ = nullptr;
};

// One activated instance. Its band controls are the floats in `bands`, connected at creation; the
// audio ports are connected by the caller before each run.
class Lv2Instance {
public:
    // Seeds the C library's rand right before instantiating, as test::Instance does for the VST
    // build, so both draw the same generator seeds.
    explicit Lv2Instance(double sampleRate = 44100.0, unsigned seed = 1) {
        std::srand(seed);
        const LV2_Feature* const features[] = {nullptr};
        instance_ = lilv_plugin_instantiate(Lv2World::shared().plugin(), sampleRate, features);
        if (!instance_) throw std::runtime_error("instantiate answered no instance");
        bands.fill(kParameterDefault);
        for (std::uint32_t i = 0; i < kParameterCount; ++i) connect(kLv2FirstBand + i, &bands[i]);
        activate();
    }
    ~Lv2Instance() {
        if (active_) lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void connect(std::uint32_t port, void* data) const {
        lilv_instance_connect_port(instance_, port, data);
    }
    void connectAudio(const float* inL, const float* inR, float* outL, float* outR) const {
        connect(kLv2InputLeft, const_cast<float*>(inL));
        connect(kLv2InputRight, const_cast<float*>(inR));
        connect(kLv2OutputLeft, outL);
        connect(kLv2OutputRight, outR);
    }
    void run(std::uint32_t frames) const { lilv_instance_run(instance_, frames); }
    void activate() {
        lilv_instance_activate(instance_);
        active_ = true;
    }
    void deactivate() {
        lilv_instance_deactivate(instance_);
        active_ = false;
    }

    std::array<float, kParameterCount> bands{};

private:
    LilvInstance* instance_ = nullptr;
    bool active_ = false;
};

}  // namespace varnix::test
