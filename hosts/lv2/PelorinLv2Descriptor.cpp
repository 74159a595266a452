// The LV2 entry points of pelorin.so: one descriptor per plugin of the
// bundle, each forwarding to PelorinLv2Plugin. lv2_descriptor is the only
// symbol the module exports (see exports.map).
#include "hosts/lv2/Lv2Log.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "hosts/lv2/PelorinLv2Plugin.h"

#include <lv2/core/lv2.h>
#include <lv2/worker/worker.h>

#include <cstring>
#include <new>

namespace pelorin::lv2 {
namespace {

PelorinLv2Plugin* plugin(LV2_Handle instance) {
    return static_cast<PelorinLv2Plugin*>(instance);
}

// Instantiation context. Null when the plugin cannot work; create has told
// the host's log why.
template <const Lv2PluginLayout& layout>
LV2_Handle instantiate(const LV2_Descriptor*, double sample_rate, const char*,
                       const LV2_Feature* const* features) {
    try {
        return PelorinLv2Plugin::create(layout, sample_rate, features).release();
    } catch (...) {
        // Out of memory while opening the unit, or no room left to log it.
        try {
            Lv2Log(features).error("%s: cannot be instantiated (out of memory)", layout.name);
        } catch (...) {
        }
        return nullptr;
    }
}

// Audio context.
void connect_port(LV2_Handle instance, uint32_t port, void* data) {
    plugin(instance)->connect_port(port, data);
}

// Instantiation context. No exception may cross into the host (activate
// logs its own failures).
void activate(LV2_Handle instance) {
    try {
        plugin(instance)->activate();
    } catch (...) {
    }
}

// Audio context.
void run(LV2_Handle instance, uint32_t frames) {
    plugin(instance)->run(frames);
}

// Instantiation context.
void deactivate(LV2_Handle instance) {
    plugin(instance)->deactivate();
}

// Instantiation context.
void cleanup(LV2_Handle instance) {
    delete plugin(instance);
}

// Worker thread: the deferred default-tempo message.
LV2_Worker_Status work(LV2_Handle instance, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    try {
        return plugin(instance)->work(respond, handle, size, data);
    } catch (...) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
}

// Audio context: nothing comes back from the worker.
LV2_Worker_Status work_response(LV2_Handle, uint32_t, const void*) {
    return LV2_WORKER_SUCCESS;
}

const LV2_Worker_Interface kWorkerInterface = {work, work_response, nullptr};

// Discovery context: the worker interface.
const void* extension_data(const char* uri) {
    if (std::strcmp(uri, LV2_WORKER__interface) == 0)
        return &kWorkerInterface;
    return nullptr;
}

const LV2_Descriptor kMonoDescriptor = {
    kMonoPlugin.uri, instantiate<kMonoPlugin>, connect_port, activate, run, deactivate, cleanup,
    extension_data};

const LV2_Descriptor kStereoDescriptor = {
    kStereoPlugin.uri, instantiate<kStereoPlugin>, connect_port, activate, run, deactivate, cleanup,
    extension_data};

} // namespace
} // namespace pelorin::lv2

// Discovery context.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    switch (index) {
    case 0:
        return &pelorin::lv2::kMonoDescriptor;
    case 1:
        return &pelorin::lv2::kStereoDescriptor;
    default:
        return nullptr;
    }
}
