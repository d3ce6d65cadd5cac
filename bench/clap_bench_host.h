// The CLAP host of the entry benchmark: the built file opened once through its clap_entry (init,
// the plug-in factory, the first descriptor's ID), and one instance driven as a host drives it:
// created with a minimal host record, initialised, activated for blocks of a fixed length, started,
// the bands sent as parameter value events with the first block, then one call per block over one
// stereo input and one stereo output in data32 or data64. Nothing here allocates once made.
#pragma once

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "abi/clap.h"
#include "dsp/filter_bank.h"

namespace varnix::bench::claphost {

extern "C" {
// The host record asks for nothing in return and offers no extension.
inline const void* noHostExtension(const clap_host*, const char*) { return nullptr; }
inline void noRequest(const clap_host*) {}

// Input events: the list's context is an EventList.
inline std::uint32_t listedCount(const clap_input_events* list);
inline const clap_event_header* listedEvent(const clap_input_events* list, std::uint32_t index);
// Output events are taken and dropped.
inline bool dropEvent(const clap_output_events*, const clap_event_header*) { return true; }
}

// None, or each band's value at time 0 (parameter IDs 0 to 5 are the bands in their order).
class BandEvents {
public:
    explicit BandEvents(const dsp::BandValues* bands = nullptr) {
        list_.ctx = this;
        list_.size = listedCount;
        list_.get = listedEvent;
        if (!bands) return;
        for (std::size_t i = 0; i < events_.size(); ++i) {
            clap_event_param_value& event = events_[i];
            event.header.size = sizeof event;
            event.header.time = 0;
            event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            event.header.type = CLAP_EVENT_PARAM_VALUE;
            event.header.flags = 0;
            event.param_id = static_cast<clap_id>(i);
            event.cookie = nullptr;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = (*bands)[i];
        }
        count_ = static_cast<std::uint32_t>(events_.size());
    }
    BandEvents(const BandEvents&) = delete;
    BandEvents& operator=(const BandEvents&) = delete;

    const clap_input_events* list() const { return &list_; }
    std::uint32_t count() const { return count_; }
    const clap_event_header* at(std::uint32_t index) const {
        return index < count_ ? &events_[index].header : nullptr;
    }

private:
    std::array<clap_event_param_value, dsp::kNumBands> events_{};
    std::uint32_t count_ = 0;
    clap_input_events list_{};
};

extern "C" {
inline std::uint32_t listedCount(const clap_input_events* list) {
    return static_cast<const BandEvents*>(list->ctx)->count();
}
inline const clap_event_header* listedEvent(const clap_input_events* list, std::uint32_t index) {
    return static_cast<const BandEvents*>(list->ctx)->at(index);
}
}

// The built file, opened and its entry initialised once for the whole run, with its plug-in
// factory and the first plug-in's ID. Deinitialised when the process ends.
class Library {
public:
    static const Library& built() {
        static const Library library(VARNIX_CLAP_PLUGIN_PATH);
        return library;
    }
    ~Library() {
        if (entry_ && initialised_) entry_->deinit();
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Empty when the library is ready, else what failed.
    const std::string& failure() const { return failure_; }
    const clap_plugin_factory* factory() const { return factory_; }
    const char* pluginId() const { return pluginId_; }

private:
    explicit Library(const char* path) {
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            failure_ = std::string("dlopen failed: ") + dlerror();
            return;
        }
        entry_ = static_cast<const clap_plugin_entry*>(dlsym(handle, "clap_entry"));
        if (!entry_ || !entry_->init || !entry_->init(path)) {
            failure_ = "no clap_entry, or its init failed";
            return;
        }
        initialised_ = true;
        factory_ =
            static_cast<const clap_plugin_factory*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        const clap_plugin_descriptor* descriptor =
            factory_ && factory_->get_plugin_count(factory_) > 0
                ? factory_->get_plugin_descriptor(factory_, 0)
                : nullptr;
        if (!descriptor || !descriptor->id) {
            failure_ = "the entry answers no plug-in factory with a plug-in";
            return;
        }
        pluginId_ = descriptor->id;
    }

    const clap_plugin_entry* entry_ = nullptr;
    bool initialised_ = false;
    const clap_plugin_factory* factory_ = nullptr;
    const char* pluginId_ = nullptr;
    std::string failure_;
};

// One instance in the precision of Sample, activated for blocks of `frames` at `rate` and
// processing; failure() is empty when every call went through. process() runs one block; the first
// carries the bands as events, later ones an empty list.
template <class Sample>
class Instance {
public:
    Instance(double rate, int frames, const dsp::BandValues& bands) : bandEvents_(&bands) {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "Varnix entry benchmark";
        host_.vendor = "";
        host_.url = "";
        host_.version = "1.0.0";
        host_.get_extension = noHostExtension;
        host_.request_restart = noRequest;
        host_.request_process = noRequest;
        host_.request_callback = noRequest;
        outEvents_.ctx = this;
        outEvents_.try_push = dropEvent;

        const Library& library = Library::built();
        if (!library.failure().empty()) {
            failure_ = library.failure();
            return;
        }
        plugin_ = library.factory()->create_plugin(library.factory(), &host_, library.pluginId());
        if (!plugin_) {
            failure_ = "create_plugin answered no instance";
            return;
        }
        if (!plugin_->init(plugin_)) {
            failure_ = "clap_plugin.init failed";
            return;
        }
        const auto length = static_cast<std::uint32_t>(frames);
        if (!plugin_->activate(plugin_, rate, length, length)) {
            failure_ = "activate failed";
            return;
        }
        active_ = true;
        if (!plugin_->start_processing(plugin_)) {
            failure_ = "start_processing failed";
            return;
        }
        processing_ = true;

        if constexpr (sizeof(Sample) == sizeof(double)) {
            input_.data64 = inputs_;
            output_.data64 = outputs_;
        } else {
            input_.data32 = inputs_;
            output_.data32 = outputs_;
        }
        input_.channel_count = output_.channel_count = 2;
        call_.steady_time = 0;
        call_.audio_inputs = &input_;
        call_.audio_outputs = &output_;
        call_.audio_inputs_count = call_.audio_outputs_count = 1;
        call_.in_events = bandEvents_.list();
        call_.out_events = &outEvents_;
    }
    ~Instance() {
        if (!plugin_) return;
        if (processing_) plugin_->stop_processing(plugin_);
        if (active_) plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const std::string& failure() const { return failure_; }

    // One block, as a host's cycle hands it over: new channel arrays, the call's events, the
    // steady time moving on.
    clap_process_status process(const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                                int frames) {
        inputs_[0] = const_cast<Sample*>(inL);
        inputs_[1] = const_cast<Sample*>(inR);
        outputs_[0] = outL;
        outputs_[1] = outR;
        call_.frames_count = static_cast<std::uint32_t>(frames);
        const clap_process_status status = plugin_->process(plugin_, &call_);
        call_.in_events = noEvents_.list();
        call_.steady_time += frames;
        return status;
    }

private:
    clap_host host_{};
    clap_output_events outEvents_{};
    BandEvents bandEvents_;
    BandEvents noEvents_;
    const clap_plugin* plugin_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    Sample* inputs_[2] = {};
    Sample* outputs_[2] = {};
    clap_audio_buffer input_{};
    clap_audio_buffer output_{};
    clap_process call_{};
    std::string failure_;
};

}  // namespace varnix::bench::claphost
