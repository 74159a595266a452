// pelorin_lv2_bench: times LV2 plugins on noise. For each plugin URI given it
// instantiates the plugin through lilv, connects every audio input to noise,
// every control input to its default (or a value given with -c), every
// other port to a buffer of its kind, runs one second of audio to settle,
// then times `-n` frames in blocks of `-b`. One line per plugin, tab
// separated: URI, name, channels (the larger of audio inputs and outputs),
// ns per frame, ns per frame and channel, then the start-up and memory of
// one instance: milliseconds of wall and CPU time from instantiate to the
// end of activate (the CPU time of the whole process, so that work a plugin
// does on threads of its own during instantiate counts too), and the growth of the resident set per instance after
// activate and after the timed run (MiB); or the reason it was skipped.
//
// With -z the running thread flushes denormals to zero (MXCSR FTZ and DAZ)
// before the plugins run, as hosts that keep that mode on their audio
// threads do.
//
// With -i N it runs N instances of each plugin in turns (every instance one
// block, then the next block), and the ns per frame are those of one
// instance (the total divided by N): how the cost grows with many instances.
//
// It offers the features hosts commonly give: urid:map, options with the
// block lengths and sample rate, bounded/fixed/power-of-two block lengths,
// and log. Plugins that require anything else are skipped.
//
//   pelorin_lv2_bench [-r rate] [-b block] [-n frames] [-i instances] [-z]
//                     [-c symbol=value ...] URI...
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <time.h>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- urid:map ----

struct UridMap {
    std::map<std::string, LV2_URID> ids;
    // Static, so that its address fits the C callback; the handle brings the table back. emplace
    // leaves a known URI untouched, so repeated lookups return the same id. Ids count from 1
    // because LV2 reserves 0 for "no URID": the first URI gets 0 + 1, the next new one 2.
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& ids = static_cast<UridMap*>(handle)->ids;
        const auto [it, added] = ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
        return it->second;
    }
    // The host's own lookups share the plugin's table, so both sides agree on every id.
    LV2_URID operator()(const char* uri) { return map(this, uri); }
};

// ---- log ----

int log_vprintf(LV2_Log_Handle, LV2_URID, const char* format, va_list args) {
    return std::vfprintf(stderr, format, args);
}
int log_printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = log_vprintf(handle, type, format, args);
    va_end(args);
    return n;
}

struct Settings {
    double rate = 48000.0;
    std::uint32_t block = 512;
    std::uint64_t frames = 480000;
    std::uint32_t instances = 1;
    bool flush_denormals = false;
    std::map<std::string, float> controls;
};

// Owns one lilv node and frees it at the end of the scope, which covers the early returns of
// bench_plugin. Copying is deleted because two owners would free the node twice.
struct Node {
    LilvNode* node;
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    operator const LilvNode*() const { return node; }
};

// The shift leaves 24 bits, 0 to 2^24 - 1; taking off 2^23 and dividing by 2^24 gives -0.5 up to
// just below 0.5. The same seed gives the same samples, so plugins are compared on equal input.
void fill_noise(std::vector<float>& v, std::uint32_t seed) {
    std::uint32_t state = seed;
    for (float& x : v) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) /
            static_cast<float>(1 << 24);
    }
}

double resident_mib() {
    long pages_total = 0, pages_resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2)
            pages_resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

int bench_plugin(LilvWorld* world, const LilvPlugin* plugin, const Settings& s) {
    const char* uri = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
    LilvNode* name_node = lilv_plugin_get_name(plugin);
    const std::string name = name_node != nullptr ? lilv_node_as_string(name_node) : uri;
    lilv_node_free(name_node);

    UridMap urids;
    LV2_URID_Map map{&urids, &UridMap::map};
    LV2_Log_Log log{nullptr, &log_printf, &log_vprintf};
    const auto block = static_cast<std::int32_t>(s.block);
    const float rate_f = static_cast<float>(s.rate);
    const LV2_URID int_type = urids(LV2_ATOM__Int), float_type = urids(LV2_ATOM__Float);
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__maxBlockLength), sizeof(block), int_type,
         &block},
        {LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__minBlockLength), sizeof(block), int_type,
         &block},
        {LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__nominalBlockLength), sizeof(block), int_type,
         &block},
        {LV2_OPTIONS_INSTANCE, 0, urids("http://lv2plug.in/ns/ext/parameters#sampleRate"),
         sizeof(rate_f), float_type, &rate_f},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature map_feature{LV2_URID__map, &map};
    LV2_Feature log_feature{LV2_LOG__log, &log};
    LV2_Feature options_feature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    LV2_Feature bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    LV2_Feature fixed{LV2_BUF_SIZE__fixedBlockLength, nullptr};
    LV2_Feature power_of_two{LV2_BUF_SIZE__powerOf2BlockLength, nullptr};
    const LV2_Feature* features[] = {&map_feature, &log_feature,  &options_feature, &bounded,
                                     &fixed,       &power_of_two, nullptr};

    // Required features we do not offer: skip.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    std::string missing;
    LILV_FOREACH(nodes, i, required) {
        const char* f = lilv_node_as_uri(lilv_nodes_get(required, i));
        bool offered = false;
        for (const LV2_Feature* const* o = features; *o != nullptr; ++o)
            offered = offered || std::strcmp((*o)->URI, f) == 0;
        if (!offered)
            missing += std::string(missing.empty() ? "" : " ") + f;
    }
    lilv_nodes_free(required);
    if (!missing.empty()) {
        std::printf("%s\t%s\tskipped: requires %s\n", uri, name.c_str(), missing.c_str());
        return 0;
    }

    Node audio(lilv_new_uri(world, LV2_CORE__AudioPort));
    Node control(lilv_new_uri(world, LV2_CORE__ControlPort));
    Node cv(lilv_new_uri(world, LV2_CORE__CVPort));
    Node input(lilv_new_uri(world, LV2_CORE__InputPort));
    Node atom_port(lilv_new_uri(world, LV2_ATOM__AtomPort));
    Node optional(lilv_new_uri(world, LV2_CORE__connectionOptional));

    const double rss_before = resident_mib();
    const auto setup_start = std::chrono::steady_clock::now();
    const double setup_cpu_start = process_cpu_ms();
    std::vector<LilvInstance*> instances;
    for (std::uint32_t n = 0; n < s.instances; ++n) {
        LilvInstance* one = lilv_plugin_instantiate(plugin, s.rate, features);
        if (one == nullptr) {
            std::printf("%s\t%s\tskipped: instantiate failed\n", uri, name.c_str());
            for (LilvInstance* i : instances)
                lilv_instance_free(i);
            return 0;
        }
        instances.push_back(one);
    }
    // Every instance is connected to the same buffers.
    const auto connect = [&](std::uint32_t port, void* data) {
        for (LilvInstance* i : instances)
            lilv_instance_connect_port(i, port, data);
    };
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> controls(ports, 0.0f);
    std::vector<float> mins(ports), maxs(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
    std::vector<std::vector<float>> audio_buffers;
    std::vector<std::unique_ptr<std::uint64_t[]>> atom_buffers;
    std::uint32_t audio_in = 0, audio_out = 0;
    const std::uint32_t atom_capacity = 8192;
    bool unusable = false;
    for (std::uint32_t p = 0; p < ports; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        const bool is_input = lilv_port_is_a(plugin, port, input);
        if (lilv_port_is_a(plugin, port, audio) || lilv_port_is_a(plugin, port, cv)) {
            audio_buffers.emplace_back(s.block, 0.0f);
            if (lilv_port_is_a(plugin, port, audio)) {
                if (is_input) {
                    fill_noise(audio_buffers.back(), 77 + audio_in);
                    ++audio_in;
                } else {
                    ++audio_out;
                }
            }
            connect(p, audio_buffers.back().data());
        } else if (lilv_port_is_a(plugin, port, control)) {
            const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            float v =
                std::isnan(defaults[p]) ? (std::isnan(mins[p]) ? 0.0f : mins[p]) : defaults[p];
            if (const auto it = s.controls.find(symbol); it != s.controls.end())
                v = it->second;
            controls[p] = v;
            connect(p, &controls[p]);
        } else if (lilv_port_is_a(plugin, port, atom_port)) {
            atom_buffers.emplace_back(new std::uint64_t[atom_capacity / 8]());
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atom_buffers.back().get());
            seq->atom.type = urids(LV2_ATOM__Sequence);
            seq->atom.size =
                is_input ? sizeof(LV2_Atom_Sequence_Body) : atom_capacity - sizeof(LV2_Atom);
            connect(p, seq);
        } else if (!lilv_port_has_property(plugin, port, optional)) {
            unusable = true;
        }
    }
    if (unusable) {
        std::printf("%s\t%s\tskipped: a port of an unknown kind\n", uri, name.c_str());
        for (LilvInstance* i : instances)
            lilv_instance_free(i);
        return 0;
    }

    for (LilvInstance* i : instances)
        lilv_instance_activate(i);
    const double setup_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - setup_start)
            .count() /
        s.instances;
    const double setup_cpu_ms = (process_cpu_ms() - setup_cpu_start) / s.instances;
    const double rss_setup = (resident_mib() - rss_before) / s.instances;
    // Output sequences must be reset to their capacity before every run;
    // which buffers those are is found once, so the timed runs do not pay
    // for the host's port lookups.
    std::vector<LV2_Atom_Sequence*> output_sequences;
    for (std::uint32_t p = 0, a = 0; p < ports; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        if (!lilv_port_is_a(plugin, port, atom_port))
            continue;
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atom_buffers[a++].get());
        if (!lilv_port_is_a(plugin, port, input))
            output_sequences.push_back(seq);
    }
    auto reset_atoms = [&] {
        for (LV2_Atom_Sequence* seq : output_sequences)
            seq->atom.size = atom_capacity - sizeof(LV2_Atom);
    };
    const auto settle = static_cast<std::uint64_t>(s.rate);
    for (std::uint64_t done = 0; done < settle; done += s.block)
        for (LilvInstance* i : instances) {
            reset_atoms();
            lilv_instance_run(i, s.block);
        }
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t done = 0;
    for (; done < s.frames; done += s.block)
        for (LilvInstance* i : instances) {
            reset_atoms();
            lilv_instance_run(i, s.block);
        }
    const auto elapsed =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        s.instances;
    const double rss_run = (resident_mib() - rss_before) / s.instances;
    for (LilvInstance* i : instances) {
        lilv_instance_deactivate(i);
        lilv_instance_free(i);
    }
    const std::uint32_t channels = std::max(audio_in, audio_out);
    const double per_frame = elapsed / static_cast<double>(done);
    std::printf("%s\t%s\t%u\t%.2f\t%.2f\t%.3f\t%.3f\t%.2f\t%.2f\n", uri, name.c_str(), channels,
                per_frame, channels > 0 ? per_frame / channels : per_frame, setup_ms, setup_cpu_ms,
                rss_setup, rss_run);
    std::fflush(stdout);
    return 0;
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: pelorin_lv2_bench [-r rate] [-b block] [-n frames] "
                         "[-i instances] [-z] [-c symbol=value ...] URI...\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    Settings s;
    std::vector<std::string> uris;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "-r")
            s.rate = std::atof(value());
        else if (a == "-b")
            s.block = static_cast<std::uint32_t>(std::atoi(value()));
        else if (a == "-z")
            s.flush_denormals = true;
        else if (a == "-i")
            s.instances = static_cast<std::uint32_t>(std::atoi(value()));
        else if (a == "-n")
            s.frames = static_cast<std::uint64_t>(std::atoll(value()));
        else if (a == "-c") {
            const std::string c = value();
            const auto eq = c.find('=');
            if (eq == std::string::npos)
                usage();
            s.controls[c.substr(0, eq)] = std::strtof(c.c_str() + eq + 1, nullptr);
        } else if (!a.empty() && a[0] == '-')
            usage();
        else
            uris.push_back(a);
    }
    if (uris.empty() || s.block == 0 || s.instances == 0 || !(s.rate > 0.0))
        usage();
#if defined(__x86_64__)
    if (s.flush_denormals)
        _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    int status = 0;
    for (const std::string& u : uris) {
        LilvNode* node = lilv_new_uri(world, u.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(plugins, node);
        lilv_node_free(node);
        if (plugin == nullptr) {
            std::printf("%s\t-\tskipped: not installed\n", u.c_str());
            continue;
        }
        status |= bench_plugin(world, plugin, s);
    }
    lilv_world_free(world);
    return status;
}
