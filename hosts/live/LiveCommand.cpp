#include "hosts/live/LiveCommand.h"

#include "hosts/cli/CliError.h"
#include "hosts/cli/CommandOptions.h"
#include "hosts/cli/EditorCommand.h"
#include "hosts/live/LiveClient.h"
#include "hosts/live/LiveEngine.h"
#include "hosts/live/LiveSettings.h"
#include "hosts/live/NsmClient.h"

#include "editor/FN_Pelorin_Preference_Keys.h"
#include "platform/AppKit/NSXlibWindowServer.h"
#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace pelorin::live {

using cli::CliError;
using cli::kExitFailure;
using cli::kExitSuccess;

const char* const kLiveHelp = R"(Usage: pelorin live [OPTIONS]

Runs the effect on live audio as a JACK client (JACK, or PipeWire's JACK
layer), with the effect's editor in a window (the one of 'pelorin editor').
The client has the ports in_1, in_2 and out_1, out_2 (in_1 and out_1 with
--channels 1); nothing is connected unless asked. It ends on SIGINT (Ctrl-C),
SIGTERM, SIGHUP or when the editor's window is closed, and with exit status
1 when the JACK server goes away.

Options:
  --name NAME          the JACK client's name (default: Pelorin)
  --channels N         1 (the mono effect) or 2 (stereo, the default)
  --connect            connect the inputs to the first physical capture
                       ports and the outputs to the first playback ports
  --in PORT            connect PORT to an input (repeatable: the first to
                       in_1, the second to in_2; a single one feeds both)
  --out PORT           connect an output to PORT (repeatable, likewise)
  --preset NAME|FILE   start from a factory preset or a preset file
  --set PARAM=VALUE    set a parameter, as in 'pelorin process' (repeatable).
                       A note value for a rate or a vibrato delay
                       ("effect_rate=1/8", "feedback_vibrato_delay=3/16")
                       makes it follow the tempo; "effect_rate_sync=1/4"
                       says the same, "effect_rate_sync=off" ends it
  --bpm N              the tempo of the notes while no JACK transport
                       gives one (timebase master), 1 to 1000 (default 120)
  --state FILE         load the settings from FILE (a preset file) at the
                       start, when it exists, and save them back on exit
  --no-editor          no window: a headless effect driven by its settings
  --scale S            the editor's pixels per point: 1, 1.5 or 2
  --report             print one line per event on standard output: 'start
                       FRAME' (the JACK frame time of the first block),
                       'set ID NAME VALUE' (a parameter reaching the
                       effect), 'tempo BPM', 'buffer-size N', 'sample-rate N'
  -q, --quiet          no status line (xruns and DSP load, shown once a
                       second when standard error is a terminal)
  -h, --help           show this help

With the tempo of a JACK timebase master (a DAW, jack_transport), synced
rates and delays follow the transport's tempo; without one they use --bpm
or 120 BPM, said once on standard error. A change of the server's block
size or sample rate re-initializes the effect (silent meanwhile).

Session management: when NSM_URL is set (a session manager started the
program; add it to a session as pelorin-live, a link that runs 'pelorin
live', since managers start programs without arguments), it announces
itself, takes the client name the manager gives and keeps its state as a
preset file under the manager's folder, saved when the manager says so;
--state is then not used.

Examples:
  pelorin live --connect --preset "Gentle Chorus"
  pelorin live --no-editor --in system:capture_1 --out system:playback_1 \
      --out system:playback_2 --set effect_type=Tremolo --set effect_rate=1/8
  pelorin live --state ~/pelorin-stage.preset
)";

namespace {

volatile sig_atomic_t g_stop_signal = 0;

void on_stop_signal(int number) {
    g_stop_signal = number;
}

// SIGINT, SIGTERM and SIGHUP (the terminal went away) end the program
// cleanly: the client closed, the state saved. A hang-up that was ignored
// when the program started (nohup) stays ignored.
void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (number == SIGHUP && ::sigaction(number, nullptr, &old) == 0 &&
            old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(number, &action, nullptr);
    }
}

bool file_exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

int parse_channels(const std::string& text) {
    if (text == "1" || text == "2")
        return text[0] - '0';
    throw CliError::usage("live: --channels takes 1 or 2, not '" + text + "'");
}

double parse_scale(const std::string& text) {
    char* end = nullptr;
    const double s = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(s == 1.0 || s == 1.5 || s == 2.0))
        throw CliError::usage("live: bad scale '" + text + "' (1, 1.5 or 2)");
    return s;
}

std::string number_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Prints the parameter changes that reach the unit (--report).
struct ChangeReport {
    std::ostream* out = nullptr;
    AUEventListenerRef listener = nullptr;
    static void callback(void* self, void*, const AudioUnitEvent* event, UInt64,
                         AudioUnitParameterValue value) {
        const std::uint32_t id = event->mArgument.mParameter.mParameterID;
        if (event->mEventType != kAudioUnitEvent_ParameterValueChange || id >= kParameterCount)
            return;
        *static_cast<ChangeReport*>(self)->out << "set " << id << " " << kParameters[id].name
                                               << " " << number_text(value) << std::endl;
    }
    void start(std::ostream& stream, AudioUnit unit) {
        out = &stream;
        AUEventListenerCreate(&ChangeReport::callback, this, CFRunLoopGetCurrent(),
                              kCFRunLoopDefaultMode, 0, 0, &listener);
        for (std::uint32_t id = 0; id < kParameterCount; ++id) {
            AudioUnitEvent event{};
            event.mEventType = kAudioUnitEvent_ParameterValueChange;
            event.mArgument.mParameter = {unit, id, kAudioUnitScope_Global, 0};
            AUEventListenerAddEventType(listener, nullptr, &event);
        }
    }
    ~ChangeReport() {
        if (listener != nullptr)
            AUListenerDispose(listener);
    }
};

class LiveProgram {
  public:
    LiveProgram(const cli::ParsedArguments& parsed, std::ostream& out, std::ostream& err)
        : parsed_(parsed), out_(out), err_(err) {}

    int run() {
        // From the start: a signal during the start-up ends the program at
        // the first look, as cleanly as later.
        install_stop_handlers();
        if (!parsed_.positionals.empty())
            throw CliError::usage("live: unexpected argument '" + parsed_.positionals.front() +
                                  "' (see 'pelorin live --help')");
        channels_ = parse_channels(parsed_.single("live", "channels").value_or("2"));
        name_ = parsed_.single("live", "name").value_or("Pelorin");
        if (name_.empty())
            throw CliError::usage("live: --name needs a name");
        tempo_option_ = cli::resolve_tempo("live", parsed_);
        fallback_tempo_ = tempo_option_.value_or(kDefaultTempo);
        if (std::optional<std::string> scale = parsed_.single("live", "scale"))
            scale_ = parse_scale(*scale);
        state_path_ = parsed_.single("live", "state").value_or("");
        report_ = parsed_.has("report");
        settings_ = resolve_live_settings(parsed_, tempo_option_);
        const bool editor = !parsed_.has("no-editor");

        // The display first: without one there is no editor to show.
        if (editor) {
            display_ = std::make_unique<NSXlibWindowServer>();
            if (!display_->isOpen())
                throw CliError::failure("live: cannot open the X display (" + display_->error() +
                                        "); give --no-editor to run without the editor");
        }

        const char* nsm_url = std::getenv("NSM_URL");
        if (nsm_url != nullptr && nsm_url[0] != '\0') {
            if (!wait_for_session(nsm_url))
                return stop_status_;
        } else {
            if (!state_path_.empty() && file_exists(state_path_)) {
                LiveSettings loaded = read_state_file(state_path_);
                // The command line's --set still applies on top.
                settings_ = loaded;
                for (const std::string& text : parsed_.all("set"))
                    apply_live_assignment(settings_, text, tempo_option_);
            }
            start_audio(name_);
        }

        if (editor) {
            view_ = cli::load_editor_view(engine_->unit());
            CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
            window_ = std::make_unique<cli::EditorWindow>(
                *view_.view, *display_, scale_.value_or(FN_Pelorin_Stored_UI_Scale()),
                scale_.has_value(), err_);
        }
        const int status = main_loop();
        window_.reset();
        view_ = cli::EditorView();
        if (status_line_shown_)
            err_ << "\n";
        if (nsm_ == nullptr && !state_path_.empty())
            save_state(state_path_);
        return status;
    }

  private:
    // Under a session manager: announce, then wait for its open (which
    // starts the audio) while handling signals.
    bool wait_for_session(const std::string& url) {
        // Managers start their clients without arguments: the link
        // pelorin-live starts `pelorin live`.
        const std::string executable = "pelorin-live";
        nsm_ = std::make_unique<NsmClient>(url, executable);
        nsm_->on_open = [this](const std::string& path, const std::string& client_id) {
            return open_session(path, client_id);
        };
        nsm_->on_save = [this]() -> std::string {
            if (session_state_.empty())
                return "no session is open";
            try {
                save_state(session_state_);
                return "";
            } catch (const CliError& error) {
                return error.what();
            }
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!nsm_->opened()) {
            nsm_->poll(50);
            if (g_stop_signal != 0) {
                stop_status_ = kExitSuccess;
                return false;
            }
            if (!nsm_->announce_error().empty())
                throw CliError::failure("live: the session manager refused the client: " +
                                        nsm_->announce_error());
            if (std::chrono::steady_clock::now() > deadline)
                throw CliError::failure("live: the session manager at NSM_URL did not open a "
                                        "session within 30 s");
        }
        return true;
    }

    std::string open_session(const std::string& path, const std::string& client_id) {
        try {
            // The manager's path is ours to use: a folder with the state in it.
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
                return "cannot create " + path;
            const std::string state = path + "/pelorin.preset";
            LiveSettings loaded = settings_;
            if (file_exists(state))
                loaded = read_state_file(state);
            session_state_ = state;
            settings_ = loaded;
            if (engine_ == nullptr)
                start_audio(client_id);
            else
                engine_->apply(settings_.values, settings_.sync);
            return "";
        } catch (const CliError& error) {
            return error.what();
        }
    }

    void start_audio(const std::string& client_name) {
        client_ = std::make_unique<LiveClient>(client_name, channels_);
        engine_ = std::make_unique<LiveEngine>(channels_, client_->sample_rate(),
                                               client_->buffer_size(), settings_.values,
                                               settings_.sync, fallback_tempo_);
        if (report_)
            report_changes_.start(out_, engine_->unit());
        client_->attach(*engine_);
        client_->activate();
        connect_ports();
    }

    void connect_ports() {
        std::vector<std::string> ins = parsed_.all("in");
        std::vector<std::string> outs = parsed_.all("out");
        if (parsed_.has("connect")) {
            for (const std::string& port : client_->physical_ports(true, channels_))
                ins.push_back(port);
            for (const std::string& port : client_->physical_ports(false, channels_))
                outs.push_back(port);
        }
        std::string error;
        auto each = [&](const std::vector<std::string>& ports, bool input) {
            for (std::size_t i = 0; i < ports.size(); ++i) {
                // A single port goes to every channel; more take turns.
                for (int c = 0; c < channels_; ++c) {
                    if (ports.size() > 1 && static_cast<int>(i % channels_) != c)
                        continue;
                    const bool ok = input ? client_->connect_input(c, ports[i], &error)
                                          : client_->connect_output(c, ports[i], &error);
                    if (!ok)
                        err_ << "pelorin: live: warning: " << error << std::endl;
                }
            }
        };
        each(ins, true);
        each(outs, false);
    }

    void save_state(const std::string& path) {
        LiveSettings state;
        state.values = engine_ != nullptr ? engine_->values() : settings_.values;
        state.sync = engine_ != nullptr ? engine_->sync() : settings_.sync;
        state.name = settings_.name;
        write_state_file(path, state);
    }

    bool any_sync() const {
        for (double beats : engine_->sync())
            if (beats > 0.0)
                return true;
        return false;
    }

    void follow_server() {
        const ServerChange change = follow_server_changes(*client_, *engine_);
        if (report_ && change.buffer_size_changed)
            out_ << "buffer-size " << engine_->max_frames() << std::endl;
        if (report_ && change.sample_rate_changed)
            out_ << "sample-rate " << number_text(engine_->sample_rate()) << std::endl;
    }

    void report_and_tell() {
        std::uint32_t first_frame = 0;
        if (report_ && !start_reported_ && client_->started(&first_frame)) {
            out_ << "start " << first_frame << std::endl;
            start_reported_ = true;
        }
        const double tempo = engine_->tempo();
        if (report_ && engine_->host_tempo_seen() && tempo != reported_tempo_) {
            out_ << "tempo " << number_text(tempo) << std::endl;
            reported_tempo_ = tempo;
        }
        if (!tempo_told_ && engine_->cycles() >= 8 && !engine_->host_tempo_seen() && any_sync()) {
            err_ << "pelorin: live: no JACK transport tempo (no timebase master); tempo sync "
                    "uses "
                 << number_text(fallback_tempo_) << " BPM"
                 << (tempo_option_ ? " (--bpm)" : "") << " until one gives a tempo"
                 << std::endl;
            tempo_told_ = true;
        }
    }

    void status_line() {
        if (parsed_.has("quiet") || ::isatty(2) != 1)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_status_)
            return;
        next_status_ = now + std::chrono::seconds(1);
        char line[200];
        std::snprintf(line, sizeof line,
                      "\rPelorin live: DSP %4.1f %%, %llu xruns, %u frames at %g Hz, %g BPM%s\033[K",
                      static_cast<double>(client_->dsp_load()),
                      static_cast<unsigned long long>(client_->xruns()), engine_->max_frames(),
                      engine_->sample_rate(), engine_->tempo(),
                      engine_->host_tempo_seen() ? " (transport)" : "");
        err_ << line << std::flush;
        status_line_shown_ = true;
    }

    int main_loop() {
        CFRunLoopRef loop = CFRunLoopGetCurrent();
        while (true) {
            if (window_) {
                window_->run_once(0.05);
                if (window_->closed())
                    return kExitSuccess;
            } else if (nsm_) {
                nsm_->poll(50);
            } else {
                ::poll(nullptr, 0, 50);
            }
            if (nsm_ && window_)
                nsm_->poll(0);
            CFRunLoopRunPending(loop, kCFRunLoopDefaultMode);
            if (g_stop_signal != 0)
                return kExitSuccess;
            if (client_->shut_down()) {
                const std::string reason = client_->shutdown_reason();
                if (status_line_shown_)
                    err_ << "\n";
                status_line_shown_ = false;
                err_ << "pelorin: live: the JACK server shut down"
                     << (reason.empty() ? std::string() : " (" + reason + ")")
                     << "; Pelorin stops" << std::endl;
                return kExitFailure;
            }
            follow_server();
            report_and_tell();
            status_line();
        }
    }

    const cli::ParsedArguments& parsed_;
    std::ostream& out_;
    std::ostream& err_;
    int channels_ = 2;
    std::string name_;
    std::optional<double> tempo_option_;
    double fallback_tempo_ = kDefaultTempo;
    std::optional<double> scale_;
    std::string state_path_;
    std::string session_state_;
    bool report_ = false;
    LiveSettings settings_;
    int stop_status_ = kExitSuccess;

    std::unique_ptr<NSXlibWindowServer> display_;
    std::unique_ptr<NsmClient> nsm_;
    // Destroyed in reverse: the report and the client go before the engine.
    std::unique_ptr<LiveEngine> engine_;
    ChangeReport report_changes_;
    std::unique_ptr<LiveClient> client_;
    cli::EditorView view_;
    std::unique_ptr<cli::EditorWindow> window_;

    bool start_reported_ = false;
    double reported_tempo_ = 0.0;
    bool tempo_told_ = false;
    bool status_line_shown_ = false;
    std::chrono::steady_clock::time_point next_status_{};
};

} // namespace

int command_live(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const cli::ParsedArguments parsed = cli::parse_arguments("live", arguments, 1,
                                                             {{"name", 0, true},
                                                              {"channels", 0, true},
                                                              {"connect", 0, false},
                                                              {"in", 0, true},
                                                              {"out", 0, true},
                                                              {"preset", 0, true},
                                                              {"set", 0, true},
                                                              {"bpm", 0, true},
                                                              {"state", 0, true},
                                                              {"no-editor", 0, false},
                                                              {"scale", 0, true},
                                                              {"report", 0, false},
                                                              {"quiet", 'q', false},
                                                              {"help", 'h', false}});
    if (parsed.has("help")) {
        out << kLiveHelp;
        return kExitSuccess;
    }
    LiveProgram program(parsed, out, err);
    return program.run();
}

} // namespace pelorin::live
