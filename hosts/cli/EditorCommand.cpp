#include "hosts/cli/EditorCommand.h"

#include "hosts/cli/CliError.h"
#include "hosts/cli/ParameterAssignment.h"

#include "editor/FN_Pelorin_Preference_Keys.h"
#include "engine/PelorinBundle.h"
#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"
#include "engine/PelorinParameters.h"

#include "platform/AppKit/AUCocoaUIBase.h"
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSViewSnapshot.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSXlibWindowServer.h"
#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/CoreFoundation/CFURL.h"

#include <cxxabi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace pelorin::cli {

const char* const kEditorHelp =
    "Usage: pelorin editor [--scale S] [--snapshot FILE.png] [--set NAME=VALUE]...\n"
    "                      [--bpm N] [--print-changes] [--layout]\n"
    "\n"
    "Opens the effect's editor on an engine running in this program, the way a\n"
    "host does: the engine names its editor bundle, the bundle's factory makes\n"
    "the view, and the view follows and sets the engine's parameters. The window\n"
    "opens on the X display ($DISPLAY) and stays until it is closed.\n"
    "\n"
    "  --scale S          pixels per point: 1, 1.5 or 2 (default: the scale chosen\n"
    "                     in the editor's preferences, else 1); where the window\n"
    "                     would not fit the screen at that scale it opens at the\n"
    "                     largest of 1, 1.5 and 2 that fits, and says so\n"
    "  --snapshot FILE    write a PNG of the editor showing the engine's values and\n"
    "                     exit (no display needed)\n"
    "  --set NAME=VALUE   set a parameter before the editor opens (as in\n"
    "                     'pelorin process'; see 'pelorin params'); the rates\n"
    "                     and the vibrato delays also take a note value with\n"
    "                     --bpm: \"effect_rate=1/8\", \"feedback_vibrato_delay=3/16\"\n"
    "  --bpm N            tempo for note values in --set, in beats per minute\n"
    "                     (1 to 1000)\n"
    "  --print-changes    print one line per parameter the editor sets:\n"
    "                     'ID NAME VALUE', the value as the float it sets with 9\n"
    "                     significant digits, flushed at once\n"
    "  --layout           print the editor as JSON and exit (no display needed):\n"
    "                     the bundle it came from, its size and every control\n"
    "                     (field name, class, frame [x, y, width, height] in\n"
    "                     window points with the origin at the top left, hidden)\n"
    "\n"
    "The editor bundle is looked for in PELORIN_BUNDLE_DIR when set, else in the\n"
    "installed pelorin.lv2, else in the build tree's. A click on the title opens\n"
    "the preferences (colours and scale).\n";

namespace {

struct PixelSize {
    long width, height;
};

// The screen's size in pixels (the server's points at its current scale).
PixelSize screen_pixels(const NSXlibWindowServer& server) {
    const CGRect s = server.screenFrame();
    return PixelSize{std::lround(s.size.width * server.scaleFactor()),
                     std::lround(s.size.height * server.scaleFactor())};
}

// Room a window manager's title bar and borders take around a window.
constexpr long kDecorationPixels = 48;

// `wanted` when a window of `size` points fits the screen at it (with room
// for a title bar), else the largest offered scale that fits, else 1.
double fitting_scale(const NSXlibWindowServer& server, CGSize size, double wanted) {
    const PixelSize screen = screen_pixels(server);
    auto fits = [&](double s) {
        return std::lround(size.width * s) <= screen.width &&
               std::lround(size.height * s) + kDecorationPixels <= screen.height;
    };
    if (fits(wanted))
        return wanted;
    double best = 1.0;
    for (double s : kFN_Pelorin_UI_Scales)
        if (s <= wanted && fits(s))
            best = std::max(best, s);
    return best;
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string program_folder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    std::string exe(path, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// The engine's bundle for this program: PELORIN_BUNDLE_DIR, else the
// installed pelorin.lv2 beside the program's prefix, else the build tree's.
void register_engine_bundle() {
    const char* override_folder = std::getenv("PELORIN_BUNDLE_DIR");
    if (override_folder != nullptr && override_folder[0] != '\0') {
        register_bundle_folder(override_folder);
        return;
    }
    const std::string installed_dir = PELORIN_CLI_INSTALLED_LV2_DIR;
    const std::string installed = (!installed_dir.empty() && installed_dir.front() == '/')
                                      ? installed_dir + "/pelorin.lv2"
                                      : program_folder() + "/../" + installed_dir + "/pelorin.lv2";
    if (is_directory(installed + "/FNPelorinViewFactory.bundle")) {
        register_bundle_folder(installed.c_str());
        return;
    }
    register_bundle_folder(PELORIN_CLI_BUILD_LV2_BUNDLE);
}

std::string class_name_of(const NSObject& object) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name != nullptr ? name : typeid(object).name();
    std::free(name);
    return result;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

void print_layout(NSView& root, const std::string& bundle, std::ostream& out) {
    const double height = root.frame().size.height;
    out << "{\n  \"bundle\": " << json_string(bundle) << ",\n  \"size\": ["
        << root.frame().size.width << ", " << height << "],\n  \"controls\": [";
    bool first = true;
    std::vector<NSView*> ordered;
    // Depth first, in the layout's order.
    std::vector<NSView*> pending{&root};
    while (!pending.empty()) {
        NSView* v = pending.back();
        pending.pop_back();
        if (v != &root)
            ordered.push_back(v);
        for (auto it = v->subviews().rbegin(); it != v->subviews().rend(); ++it)
            pending.push_back(*it);
    }
    for (NSView* v : ordered) {
        if (v->identifier().empty() || v->identifier().front() != '_')
            continue;
        const CGRect r = v->convertRectToView(v->bounds(), nullptr);
        char frame[128];
        std::snprintf(frame, sizeof frame, "[%g, %g, %g, %g]", r.origin.x,
                      height - (r.origin.y + r.size.height), r.size.width, r.size.height);
        out << (first ? "\n" : ",\n") << "    {\"field\": " << json_string(v->identifier())
            << ", \"class\": " << json_string(class_name_of(*v)) << ", \"frame\": " << frame
            << ", \"hidden\": " << (v->isHidden() ? "true" : "false") << "}";
        first = false;
    }
    out << "\n  ]\n}\n";
}

struct ChangePrinter {
    std::ostream* out;
    static void callback(void* refCon, void*, const AudioUnitEvent* event, UInt64,
                         AudioUnitParameterValue value) {
        auto* self = static_cast<ChangePrinter*>(refCon);
        const std::uint32_t id = event->mArgument.mParameter.mParameterID;
        if (event->mEventType != kAudioUnitEvent_ParameterValueChange || id >= kParameterCount)
            return;
        char line[160];
        std::snprintf(line, sizeof line, "%u %s %.9g\n", id, kParameters[id].name,
                      static_cast<double>(value));
        *self->out << line << std::flush;
    }
};

// Closes the unit on every path; the view goes first (it must not outlive
// the unit it edits).
struct Session {
    AudioComponentInstance unit = nullptr;
    EditorView editor;
    AUEventListenerRef printer = nullptr;
    ~Session() {
        if (printer)
            AUListenerDispose(printer);
        editor = EditorView();
        if (unit)
            AudioComponentInstanceDispose(unit);
    }
};

void check(OSStatus status, const std::string& what) {
    if (status != noErr)
        throw CliError::failure("editor: the engine refused " + what + " (status " +
                                std::to_string(status) + ")");
}

} // namespace

EditorView load_editor_view(AudioComponentInstance unit, std::string* bundle_path) {
    register_engine_bundle();
    // The Cocoa view property: the editor bundle and its factory class.
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    const OSStatus status = AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI,
                                                 kAudioUnitScope_Global, 0, &info, &size);
    if (status != noErr)
        throw CliError::failure("editor: the engine names no editor bundle (status " +
                                std::to_string(status) +
                                "); build it, or point PELORIN_BUNDLE_DIR at pelorin.lv2");
    UInt8 path[4096];
    const bool have_path =
        CFURLGetFileSystemRepresentation(info.mCocoaAUViewBundleLocation, true, path, sizeof path);
    CFRelease(info.mCocoaAUViewBundleLocation);
    const char* class_name =
        CFStringGetCStringPtr(info.mCocoaAUViewClass[0], kCFStringEncodingUTF8);
    if (!have_path || class_name == nullptr)
        throw CliError::failure("editor: the engine's Cocoa view property is not usable");

    std::string error;
    const NSBundle bundle = NSBundle::bundleWithPath(reinterpret_cast<const char*>(path));
    EditorView loaded;
    loaded.factory = bundle.newObjectOfClassNamed(class_name, &error);
    auto* factory = dynamic_cast<AUCocoaUIBase*>(loaded.factory.get());
    if (!factory)
        throw CliError::failure(
            "editor: " +
            (error.empty() ? std::string(class_name) + " is not a view factory" : error));
    loaded.view = factory->uiViewForAudioUnit(unit, CGSizeMake(0, 0));
    if (!loaded.view)
        throw CliError::failure("editor: the editor bundle made no view (its layout is missing "
                                "or damaged; see the log)");
    if (bundle_path != nullptr)
        *bundle_path = bundle.bundlePath();
    return loaded;
}

struct EditorWindow::Window {
    NSWindow window;
    Window(const CGRect& frame, NSXlibWindowServer* server)
        : window(frame, NSWindowStyleMaskTitled | NSWindowStyleMaskClosable,
                 NSBackingStoreBuffered, false, server) {}
};

EditorWindow::EditorWindow(NSView& view, NSXlibWindowServer& server, double pixels_per_point,
                           bool scale_asked, std::ostream& err)
    : server_(server) {
    const CGRect b = view.frame();
    // The scale the window fits the screen at: the one asked for, else the
    // largest offered one that fits (the stored choice stays as it is).
    const double shown_scale = fitting_scale(server_, b.size, pixels_per_point);
    if (shown_scale != pixels_per_point)
        err << "pelorin: the editor at scale " << pixels_per_point << " ("
            << std::lround(b.size.width * pixels_per_point) << " x "
            << std::lround(b.size.height * pixels_per_point) << " pixels) does not fit the "
            << screen_pixels(server_).width << " x " << screen_pixels(server_).height
            << " screen; it opens at scale " << shown_scale
            << (scale_asked ? "" : " (the stored preference is unchanged)") << std::endl;
    server_.setScaleFactor(shown_scale);
    // Centred on the screen.
    const CGRect screen = server_.screenFrame();
    window_ = std::make_unique<Window>(
        CGRectMake(std::floor((screen.size.width - b.size.width) / 2),
                   std::floor((screen.size.height - b.size.height) / 2), b.size.width,
                   b.size.height),
        &server_);
    NSWindow& window = window_->window;
    window.setTitle("Pelorin");
    window.setContentView(&view);
    // Closing the editor's window ends the program; other windows (the
    // preferences, the colour panel) just go away.
    server_.onCloseRequest = [this, &window](NSWindow& w) {
        if (&w == &window)
            closed_ = true;
        else
            w.orderOut(nullptr);
    };
    window.makeKeyAndOrderFront(nullptr);
    window.displayIfNeeded();
}

EditorWindow::~EditorWindow() {
    server_.onCloseRequest = nullptr;
    window_->window.orderOut(nullptr);
    window_->window.setContentView(static_cast<NSView*>(nullptr));
}

void EditorWindow::run_once(double seconds) {
    // It sleeps until X input comes (or `seconds` pass, for the run loop's
    // timers), then hands the parameter events the input caused to their
    // listeners and paints what they marked. An idle editor whose
    // parameters change only through this thread draws nothing.
    server_.waitAndProcess(seconds);
    if (CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode) > 0)
        server_.processEvents();
}

int command_editor(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
    std::optional<double> scale;
    std::optional<std::string> snapshot;
    std::vector<std::string> set_texts;
    std::optional<double> tempo;
    bool print_changes = false, layout = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        auto value = [&](const char* option) -> std::string {
            const std::string prefix = std::string(option) + "=";
            if (a.rfind(prefix, 0) == 0)
                return a.substr(prefix.size());
            if (i + 1 >= arguments.size())
                throw CliError::usage(std::string("editor: ") + option + " needs a value");
            return arguments[++i];
        };
        auto is = [&](const char* option) {
            return a == option || a.rfind(std::string(option) + "=", 0) == 0;
        };
        if (a == "-h" || a == "--help") {
            out << kEditorHelp;
            return kExitSuccess;
        } else if (is("--scale")) {
            const std::string text = value("--scale");
            char* end = nullptr;
            const double s = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(s == 1.0 || s == 1.5 || s == 2.0))
                throw CliError::usage("editor: bad scale '" + text + "' (1, 1.5 or 2)");
            scale = s;
        } else if (is("--snapshot")) {
            snapshot = value("--snapshot");
            if (snapshot->empty())
                throw CliError::usage("editor: --snapshot needs a file name");
        } else if (is("--set")) {
            set_texts.push_back(value("--set"));
        } else if (is("--bpm")) {
            tempo = parse_tempo(value("--bpm"));
        } else if (a == "--print-changes") {
            print_changes = true;
        } else if (a == "--layout") {
            layout = true;
        } else {
            throw CliError::usage("editor: unknown option '" + a +
                                  "' (see 'pelorin editor --help')");
        }
    }
    // Once the tempo is known, wherever --bpm stands.
    std::vector<ParameterAssignment> assignments;
    for (const std::string& text : set_texts)
        assignments.push_back(parse_assignment(text, tempo));

    // The display first: without one (and nothing to do off-screen) there is
    // nothing to show.
    std::unique_ptr<NSXlibWindowServer> server;
    if (!snapshot && !layout) {
        server = std::make_unique<NSXlibWindowServer>();
        if (!server->isOpen())
            throw CliError::failure("editor: cannot open the X display (" + server->error() +
                                    "); use --snapshot FILE.png to write a picture instead");
    }

    Session session;
    check(AudioComponentInstanceNew(PelorinEntry, &kComponentDescription, &session.unit),
          "to open");
    const AudioStreamBasicDescription format = AudioStreamBasicDescriptionMakeCanonical(48000, 2);
    check(AudioUnitSetProperty(session.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input,
                               0, &format, sizeof format),
          "the input format");
    check(AudioUnitSetProperty(session.unit, kAudioUnitProperty_StreamFormat,
                               kAudioUnitScope_Output, 0, &format, sizeof format),
          "the output format");
    check(AudioUnitInitialize(session.unit), "to initialize");
    for (const ParameterAssignment& p : assignments) {
        const AudioUnitParameter parameter{session.unit, p.id, kAudioUnitScope_Global, 0};
        check(AUParameterSet(nullptr, nullptr, &parameter, p.value, 0), "a parameter");
    }
    CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);

    std::string bundle_path;
    session.editor = load_editor_view(session.unit, &bundle_path);
    // The view's broadcast brings the unit's values on this run loop's pass.
    CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);

    if (layout) {
        print_layout(*session.editor.view, bundle_path, out);
        return kExitSuccess;
    }
    const double pixels_per_point = scale.value_or(FN_Pelorin_Stored_UI_Scale());
    if (snapshot) {
        std::string error;
        if (!NSViewWritePNG(*session.editor.view, pixels_per_point, *snapshot, &error))
            throw CliError::failure("editor: " + error);
        return kExitSuccess;
    }
    if (print_changes) {
        // Created after the view's broadcast was delivered, so only the
        // editor's own sets reach it.
        static ChangePrinter printer;
        printer.out = &out;
        AUEventListenerCreate(&ChangePrinter::callback, &printer, CFRunLoopGetCurrent(),
                              kCFRunLoopDefaultMode, 0, 0, &session.printer);
        for (std::uint32_t id = 0; id < kParameterCount; ++id) {
            AudioUnitEvent event{};
            event.mEventType = kAudioUnitEvent_ParameterValueChange;
            event.mArgument.mParameter = {session.unit, id, kAudioUnitScope_Global, 0};
            AUEventListenerAddEventType(session.printer, nullptr, &event);
        }
    }

    EditorWindow window(*session.editor.view, *server, pixels_per_point, scale.has_value(), err);
    err << "pelorin: the editor is open; close its window to quit" << std::endl;
    while (!window.closed())
        window.run_once(0.1);
    return kExitSuccess;
}

} // namespace pelorin::cli
