// PelorinLv2Ui as an LV2 host drives it, on a private Xvfb, with a view that
// behaves towards its unit as the editor's main view does (a listener on the
// UI thread's run loop, sets that name that listener as their sender).
// GoogleTest first: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "hosts/lv2/ui/PelorinLv2Ui.h"
#include "tests/hosts/lv2/UridMap.h"
#include "tests/platform/AppKit/XvfbServer.h"

#include "engine/PelorinParameters.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSXlibWindowServer.h"
#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace pelorin;
using namespace pelorin::lv2;

// Stands in for the editor's main view: listens to the unit's seventeen
// parameters on the current run loop and sets them as the editor does.
class EditorDouble : public NSView {
  public:
    struct Heard {
        AudioUnitParameterID id;
        float value;
    };

    // The listener is tied to the run loop of the constructing thread, so changes reach `heard`
    // only when that loop runs; the tests give it that chance through `ui_->idle()`. Passing
    // `this` as the user data is what lets the static `dispatch` find its object again.
    EditorDouble(CGRect frame, AudioUnit unit) : NSView(frame), unit_(unit) {
        ++alive;
        AUEventListenerCreate(&EditorDouble::dispatch, this, CFRunLoopGetCurrent(),
                              kCFRunLoopDefaultMode, 0.05f, 0.05f, &listener_);
        // Subscribes to value changes only, in global scope, one parameter at a time. Gesture
        // events are not subscribed to, so `heard` never holds one and its size can be compared
        // with a number of value changes.
        for (AudioUnitParameterID id = 0; id < kParameterCount; ++id) {
            AudioUnitEvent event{};
            event.mEventType = kAudioUnitEvent_ParameterValueChange;
            event.mArgument.mParameter = {unit_, id, kAudioUnitScope_Global, 0};
            AUEventListenerAddEventType(listener_, this, &event);
        }
    }
    // The listener holds `this` as its user data, so it must be disposed of before the object's
    // memory goes.
    ~EditorDouble() override {
        AUListenerDispose(listener_);
        --alive;
    }

    // A gesture's begin or end, as the platform's gesture events.
    void gesture(AudioUnitParameterID id, bool began) {
        AudioUnitEvent event{};
        event.mEventType = began ? kAudioUnitEvent_BeginParameterChangeGesture
                                 : kAudioUnitEvent_EndParameterChangeGesture;
        // The event must name the same unit, scope and element as a listener's subscription to
        // match it; the gesture methods and the constructor therefore fill the parameter alike.
        event.mArgument.mParameter = {unit_, id, kAudioUnitScope_Global, 0};
        AUEventListenerNotify(listener_, this, &event);
    }

    // By the AudioToolbox convention a listener named as the sender gets no callback for its own
    // change. So a value that does turn up in `heard` came from elsewhere, such as a port event or
    // the UI putting a control back. The last argument, 0, applies the change without a frame
    // offset.
    void set(AudioUnitParameterID id, float value) {
        const AudioUnitParameter p{unit_, id, kAudioUnitScope_Global, 0};
        AUParameterSet(listener_, this, &p, value, 0);
    }

    // Events in the order they arrived. `idle_and_listen` empties it before each idle, so indexes
    // count from that idle and not from construction.
    std::vector<Heard> heard;
    // Number of living instances over all tests, changed only by the constructor and destructor. A
    // count other than 0 once a UI is gone means that the view outlived it.
    static inline int alive = 0;

  private:
    // Static because the listener API takes a plain function pointer. The unnamed arguments, the
    // object and the host time, are not needed by any test.
    static void dispatch(void* self, void*, const AudioUnitEvent* event, UInt64, float value) {
        static_cast<EditorDouble*>(self)->heard.push_back(
            {event->mArgument.mParameter.mParameterID, value});
    }

    AudioUnit unit_;
    AUEventListenerRef listener_ = nullptr;
};

// What the host saw of the UI.
struct HostLog {
    // `value` is meaningful only if `size` is that of a float; `write` leaves NaN there otherwise.
    struct Write {
        std::uint32_t port, size, format;
        float value;
    };
    struct Touch {
        std::uint32_t port;
        bool grabbed;
    };
    std::vector<Write> writes;
    std::vector<Touch> touches;
    std::vector<std::pair<int, int>> resizes;
    std::vector<std::string> errors;
    // The URID of the error type, filled in by `SetUp` from the same map the UI is given. It must
    // be set before a UI is created, or `log_printf` would not recognise the UI's errors.
    LV2_URID error_type = 0;

    // The controller is the `&host_` that the tests hand to `create`, which is what makes the cast
    // valid.
    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                      const void* buffer) {
        // NaN equals nothing, itself included, so a write of the wrong size cannot pass an
        // `EXPECT_EQ` on its value by chance.
        float value = std::numeric_limits<float>::quiet_NaN();
        if (size == sizeof value)
            std::memcpy(&value, buffer, sizeof value);
        static_cast<HostLog*>(controller)->writes.push_back({port, size, format, value});
    }
    static int resize(LV2UI_Feature_Handle handle, int w, int h) {
        static_cast<HostLog*>(handle)->resizes.emplace_back(w, h);
        return 0;
    }
    static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
        static_cast<HostLog*>(handle)->touches.push_back({port, grabbed});
    }
    // Messages longer than 511 characters are cut by `vsnprintf`, which still ends them with a
    // null, so a test should search for text near the start of a message.
    static int log_printf(LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...) {
        auto* log = static_cast<HostLog*>(handle);
        char text[512];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        // Warnings and notes are dropped, so that `errors.size()` counts errors alone.
        if (type == log->error_type)
            log->errors.emplace_back(text);
        return 0;
    }
    // Discards its message: only errors logged through `printf` can be seen in `errors`.
    static int log_vprintf(LV2_Log_Handle, LV2_URID, const char*, va_list) { return 0; }
};

// The view's size before scaling. At a scale of 1.25 the window is expected to be 375 by 250
// pixels.
constexpr CGFloat kViewWidth = 300, kViewHeight = 200;

// A window's root and parent (XQueryTree without the children); false when
// the window does not exist.
bool query_parent(Display* display, Window window, Window* root, Window* parent) {
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, root, parent, &children, &count))
        return false;
    if (children)
        XFree(children);
    return true;
}

class Lv2Ui : public ::testing::Test {
  protected:
    // Without the program `xvfb_` stays null, which `SetUp` takes as the sign to skip;
    // `TearDownTestSuite` may still delete the null pointer.
    static void SetUpTestSuite() {
        if (XvfbServer::installed("Xvfb"))
            xvfb_ = new XvfbServer;
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    void SetUp() override {
        if (xvfb_ == nullptr)
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
        // Overwrites an existing DISPLAY (the last argument, 1), so that code in this process
        // which opens the default display reaches the private server and not a user's session.
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        // A connection of the test's own plays the host. What it queries about the UI's window
        // comes from the X server, not from the UI's idea of it.
        host_display_ = XOpenDisplay(xvfb_->display().c_str());
        ASSERT_NE(host_display_, nullptr);
        // The host's window the UI embeds into.
        parent_ = XCreateSimpleWindow(host_display_, DefaultRootWindow(host_display_), 0, 0, 800,
                                      600, 0, 0, 0);
        XMapWindow(host_display_, parent_);
        // Xlib buffers requests. The parent has to exist on the server before another connection
        // can name it as a parent, so the buffer is flushed and answered here.
        XSync(host_display_, False);
        host_.error_type = urids_.map(LV2_LOG__Error);
    }
    void TearDown() override {
        // The UI goes first, while the parent of its window still exists, and because the view
        // must be gone before the count at the end is checked.
        ui_.reset();
        // `TearDown` also runs after a skipped or failed `SetUp`, when there may be no connection
        // or window. `parent_` is 0 as well when a test has destroyed the window itself.
        if (host_display_ != nullptr) {
            if (parent_ != 0)
                XDestroyWindow(host_display_, parent_);
            XCloseDisplay(host_display_);
        }
        EXPECT_EQ(EditorDouble::alive, 0);
    }

    // The features of a host; `scale` is given as ui:scaleFactor unless 0.
    // ui:resize is offered unless `resize` is false.
    std::vector<const LV2_Feature*> features(bool embed, bool touch, float scale = 0,
                                             bool resize = true) {
        scale_value_ = scale;
        options_.clear();
        if (scale != 0)
            options_.push_back({LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_UI__scaleFactor),
                                sizeof(float), urids_.map(LV2_ATOM__Float), &scale_value_});
        options_.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        storage_ = {
            {LV2_URID__map, urids_.map_feature()},
            {LV2_LOG__log, &log_},
            {LV2_UI__idleInterface, nullptr},
            {LV2_OPTIONS__options, options_.data()},
        };
        if (resize)
            storage_.push_back({LV2_UI__resize, &resize_});
        if (embed)
            storage_.push_back({LV2_UI__parent, reinterpret_cast<void*>(parent_)});
        if (touch)
            storage_.push_back({LV2_UI__touch, &touch_});
        std::vector<const LV2_Feature*> list;
        for (const LV2_Feature& f : storage_)
            list.push_back(&f);
        list.push_back(nullptr);
        return list;
    }

    // The maker gives the view away and keeps only a raw pointer. `editor_` may be used between
    // `open` and `ui_.reset()`, and is set anew by the next `open`.
    PelorinLv2Ui::ViewMaker double_maker() {
        return [this](AudioUnit unit, std::string*) {
            auto view =
                std::make_unique<EditorDouble>(CGRectMake(0, 0, kViewWidth, kViewHeight), unit);
            editor_ = view.get();
            return view;
        };
    }

    void open(const Lv2PluginLayout& layout, bool embed = true, bool touch = true, float scale = 0,
              double own_scale = 1.0, bool resize = true) {
        const auto list = features(embed, touch, scale, resize);
        ui_ = PelorinLv2Ui::create(
            layout, &HostLog::write, &host_, list.data(), double_maker(),
            [own_scale] { return own_scale; }, &widget_);
        ASSERT_NE(ui_, nullptr) << (host_.errors.empty() ? "" : host_.errors.back());
    }

    // What the double heard on the next idle.
    std::vector<EditorDouble::Heard> idle_and_listen() {
        // Clearing first leaves just what this one idle delivers, and the copy returned is not
        // changed by later idles. The 0 from `idle` means that the UI is still open; a closed one
        // gives 1.
        editor_->heard.clear();
        EXPECT_EQ(ui_->idle(), 0);
        return editor_->heard;
    }

    static inline XvfbServer* xvfb_ = nullptr;
    Display* host_display_ = nullptr;
    Window parent_ = 0;
    test::UridMap urids_;
    HostLog host_;
    // The three feature structs carry `&host_` as their handle, which the callbacks of `HostLog`
    // cast back.
    LV2_Log_Log log_{&host_, &HostLog::log_printf, &HostLog::log_vprintf};
    LV2UI_Resize resize_{&host_, &HostLog::resize};
    LV2UI_Touch touch_{&host_, &HostLog::touch};
    float scale_value_ = 0;
    std::vector<LV2_Options_Option> options_;
    std::vector<LV2_Feature> storage_;
    std::unique_ptr<PelorinLv2Ui> ui_;
    // For an embedded UI this is an X window id in the form of a pointer; it stays null for a
    // top-level window or a failed `create`.
    LV2UI_Widget widget_ = nullptr;
    EditorDouble* editor_ = nullptr;
};

// The size hints of a window: minimum, maximum and base size, which must
// all be the size (the editor's layout is fixed).
void expect_fixed_size_hints(Display* d, Window window, int w, int h, const char* what) {
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(d, window, &hints, &supplied)) << what << ": no size hints";
    ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize))
        << what << ": flags " << hints.flags;
    EXPECT_EQ(std::make_pair(hints.min_width, hints.min_height), std::make_pair(w, h)) << what;
    EXPECT_EQ(std::make_pair(hints.max_width, hints.max_height), std::make_pair(w, h)) << what;
    if (hints.flags & PBaseSize) {
        EXPECT_EQ(std::make_pair(hints.base_width, hints.base_height), std::make_pair(w, h))
            << what;
    }
}

TEST_F(Lv2Ui, EmbedsItsWindowInTheHostsParentAtTheChosenScale) {
    struct Case {
        const char* what;
        float host_scale; // 0: the host gives none
        double own_scale;
        double expected;
        bool resize; // the host offers ui:resize
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"the editor's own scale", 0, 1.5, 1.5, true},
        {"the host's scale factor", 2.0f, 1.0, 2.0, true},
        {"the host's, over the editor's", 1.25f, 2.0, 1.25, true},
        {"a host scale out of range", 9.0f, 1.5, 1.5, true},
        {"a NaN host scale", nan, 1.0, 1.0, true},
        {"a host without ui:resize", 0, 2.0, 2.0, false},
    };
    for (const Case& c : cases) {
        host_.resizes.clear();
        open(kMonoPlugin, true, true, c.host_scale, c.own_scale, c.resize);
        EXPECT_EQ(ui_->scale(), c.expected) << c.what;
        const int w = static_cast<int>(std::lround(kViewWidth * c.expected));
        const int h = static_cast<int>(std::lround(kViewHeight * c.expected));
        if (c.resize) {
            ASSERT_EQ(host_.resizes.size(), 1u) << c.what;
            EXPECT_EQ(host_.resizes[0], std::make_pair(w, h)) << c.what;
        } else {
            EXPECT_TRUE(host_.resizes.empty()) << c.what;
        }

        // The widget is our X window, a child of the host's parent, of that
        // size, which its size hints give too.
        const auto window = reinterpret_cast<Window>(widget_);
        ASSERT_NE(window, 0u) << c.what;
        EXPECT_EQ(window, static_cast<Window>(ui_->window().nativeHandle())) << c.what;
        Window root = 0, parent = 0;
        ASSERT_TRUE(query_parent(host_display_, window, &root, &parent));
        EXPECT_EQ(parent, parent_) << c.what;
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(host_display_, window, &attributes));
        EXPECT_EQ(attributes.width, w) << c.what;
        EXPECT_EQ(attributes.height, h) << c.what;
        expect_fixed_size_hints(host_display_, window, w, h, c.what);
        ui_.reset();
    }
}

TEST_F(Lv2Ui, EmbedsInAParentOfAnotherVisualAndNamesItsWindowClass) {
    // Toolkits often give their windows a visual other than the screen's
    // default; a child must then bring a colormap of its own.
    Display* d = host_display_;
    const int screen = DefaultScreen(d);
    XVisualInfo wanted{};
    wanted.screen = screen;
    int count = 0;
    XVisualInfo* visuals = XGetVisualInfo(d, VisualScreenMask, &wanted, &count);
    Visual* other = nullptr;
    int depth = 0;
    for (int i = 0; i < count && other == nullptr; ++i)
        if (visuals[i].visual != DefaultVisual(d, screen) && visuals[i].c_class == TrueColor) {
            other = visuals[i].visual;
            depth = visuals[i].depth;
        }
    if (visuals)
        XFree(visuals);
    if (other == nullptr)
        GTEST_SKIP() << "the X server offers a single TrueColor visual";
    XSetWindowAttributes attrs{};
    attrs.colormap = XCreateColormap(d, DefaultRootWindow(d), other, AllocNone);
    attrs.border_pixel = 0;
    attrs.background_pixel = 0;
    XDestroyWindow(d, parent_);
    parent_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 800, 600, 0, depth, InputOutput, other,
                            CWColormap | CWBorderPixel | CWBackPixel, &attrs);
    XMapWindow(d, parent_);
    XSync(d, False);

    open(kStereoPlugin);
    const auto window = reinterpret_cast<Window>(widget_);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(d, window, &attributes)) << "the window does not exist";
    Window root = 0, parent = 0;
    ASSERT_TRUE(query_parent(d, window, &root, &parent));
    EXPECT_EQ(parent, parent_);
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(d, window, &hint));
    EXPECT_STREQ(hint.res_name, PelorinLv2Ui::kWindowClassName);
    EXPECT_STREQ(hint.res_class, "Pelorin");
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(ui_->idle(), 0);
    ui_.reset();
    XFreeColormap(d, attrs.colormap);
}

TEST_F(Lv2Ui, PortNotificationsOfParametersMoveTheEditor) {
    for (const Lv2PluginLayout* layout : kPlugins) {
        open(*layout);
        // The initial values a host sends after instantiation, all ports.
        // Each parameter gets the end of its range farther from its default.
        auto far_end = [](const ParameterInfo& p) {
            // Takes the maximum unless that is the default already, then the minimum. The value
            // sent is thus a change from the default, without which a parameter would have nothing
            // to report.
            return p.default_value == p.max_value ? p.min_value : p.max_value;
        };
        // Ports that belong to no parameter are sent 0, which is "Off" for the sync ports, so the
        // parameters' own values are the ones shown.
        std::vector<float> sent(layout->port_count(), 0.0f);
        for (const ParameterInfo& p : kParameters)
            sent[layout->parameter_port(p.id)] = far_end(p);
        for (std::uint32_t port = 0; port < layout->port_count(); ++port)
            ui_->port_event(port, sizeof(float), 0, &sent[port]);
        const auto heard = idle_and_listen();
        // One event for each parameter, no more; the loop below also relies on their arriving in
        // the order of the ids.
        ASSERT_EQ(heard.size(), kParameterCount) << layout->uri;
        for (const ParameterInfo& p : kParameters) {
            EXPECT_EQ(heard[p.id].id, p.id) << layout->uri;
            EXPECT_EQ(heard[p.id].value, far_end(p)) << layout->uri << " " << p.name;
        }
        // What the UI does not take: other protocols, wrong sizes, no data,
        // the enabled port, ports past the end.
        const float value = 0.25f;
        const double wide = 0.25;
        const std::uint32_t width_port = layout->parameter_port(kEffectWidth);
        // Protocol 0 is LV2's plain float. The five calls each break one condition, and only then
        // is the run loop given a turn, so a single event would betray any of them.
        ui_->port_event(width_port, sizeof(float), 7, &value);
        ui_->port_event(width_port, sizeof wide, 0, &wide);
        ui_->port_event(width_port, sizeof(float), 0, nullptr);
        ui_->port_event(layout->enabled_port(), sizeof(float), 0, &value);
        ui_->port_event(layout->port_count() + 3, sizeof(float), 0, &value);
        EXPECT_TRUE(idle_and_listen().empty()) << layout->uri;
        // Values from the host must not travel back to it as writes, or host and UI could answer
        // each other without end.
        EXPECT_TRUE(host_.writes.empty()) << layout->uri;
        ui_.reset();
    }
}

TEST_F(Lv2Ui, EditorSetsBecomePortWritesAndTheirEchoMovesNothing) {
    for (const Lv2PluginLayout* layout : kPlugins) {
        host_.writes.clear();
        open(*layout);
        editor_->set(kForwardVibratoDepth, 12.5f);
        // Checked before any idle: the write has to happen within the editor's set, not at the
        // next turn of the run loop.
        ASSERT_EQ(host_.writes.size(), 1u) << layout->uri;
        EXPECT_EQ(host_.writes[0].port, layout->parameter_port(kForwardVibratoDepth));
        EXPECT_EQ(host_.writes[0].size, sizeof(float));
        EXPECT_EQ(host_.writes[0].format, 0u);
        EXPECT_EQ(host_.writes[0].value, 12.5f);
        // The host echoes the value back: the editor hears nothing.
        const float echo = 12.5f;
        ui_->port_event(layout->parameter_port(kForwardVibratoDepth), sizeof echo, 0, &echo);
        EXPECT_TRUE(idle_and_listen().empty()) << layout->uri;
        ui_.reset();
    }
}

TEST_F(Lv2Ui, GesturesTouchTheParametersPort) {
    open(kStereoPlugin);
    editor_->gesture(kFeedbackLevel, true);
    // The editor holds 0.75 when the host sends -0.5. The value is kept back while the gesture
    // lasts, and heard once, as -0.5, on the idle after its end.
    editor_->set(kFeedbackLevel, 0.75f);
    // Host automation during the drag does not fight it.
    const float automation = -0.5f;
    ui_->port_event(kStereoPlugin.parameter_port(kFeedbackLevel), sizeof automation, 0,
                    &automation);
    EXPECT_TRUE(idle_and_listen().empty());
    editor_->gesture(kFeedbackLevel, false);
    const auto heard = idle_and_listen(); // the end releases the held value
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].value, -0.5f);
    ASSERT_EQ(host_.touches.size(), 2u);
    EXPECT_EQ(host_.touches[0].port, kStereoPlugin.parameter_port(kFeedbackLevel));
    EXPECT_TRUE(host_.touches[0].grabbed);
    EXPECT_EQ(host_.touches[1].port, kStereoPlugin.parameter_port(kFeedbackLevel));
    EXPECT_FALSE(host_.touches[1].grabbed);
    ui_.reset();
    // Without ui:touch gestures only hold the host's values back.
    open(kStereoPlugin, true, false);
    editor_->gesture(kFeedbackLevel, true);
    editor_->gesture(kFeedbackLevel, false);
    ui_->idle();
    // The log still holds the two touches of the first half, so an unchanged count shows that the
    // second UI added none.
    EXPECT_EQ(host_.touches.size(), 2u);
}

// The host's notification of a port, as a float.
void notify(PelorinLv2Ui& ui, std::uint32_t port, float value) {
    ui.port_event(port, sizeof value, 0, &value);
}

// What a quarter note (one beat) gives each synced parameter at `tempo`:
// one cycle per beat (tempo / 60 Hz) or a beat's length (60000 / tempo ms).
float quarter_note(std::uint32_t id, float tempo) {
    // Meant for parameters with a sync port. At 120 BPM a delay gives 60000 / 120 = 500 ms and a
    // rate 120 / 60 = 2 Hz; at 90 BPM a rate gives 1.5 Hz.
    const bool delay = id == kForwardVibratoDelay || id == kFeedbackVibratoDelay;
    return delay ? 60000.0f / tempo : tempo / 60.0f;
}

TEST_F(Lv2Ui, WhileSyncedTheControlShowsTheValueThePluginReportsInUse) {
    for (const Lv2PluginLayout* layout : kPlugins) {
        for (std::uint32_t s = 0; s < kSyncPortCount; ++s) {
            const std::uint32_t id = kSyncPorts[s].parameter;
            SCOPED_TRACE(std::string(layout->uri) + " " + kSyncPorts[s].symbol);
            // A new UI for each sync port, so that no report or sync state is left from the port
            // before.
            open(*layout);
            // A third of the maximum here and a quarter for `later`: two different values show
            // which one the control has returned to.
            const float own = kParameters[id].max_value / 3;
            notify(*ui_, layout->parameter_port(id), own);
            auto heard = idle_and_listen();
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].value, own);
            // The plugin reports its own port's value while "Off": nothing moves.
            notify(*ui_, layout->in_use_port(s), own);
            EXPECT_TRUE(idle_and_listen().empty());

            // 1/4 (sync value 9) at 120 BPM, then at 90: the control follows the reports.
            notify(*ui_, layout->sync_port(s), 9.0f);
            notify(*ui_, layout->in_use_port(s), quarter_note(id, 120.0f));
            heard = idle_and_listen();
            // Sync value and report arrive before the same idle, so the switch may cause an event
            // of its own. Only the last event is pinned down.
            ASSERT_FALSE(heard.empty());
            EXPECT_EQ(heard.back().id, id);
            EXPECT_EQ(heard.back().value, quarter_note(id, 120.0f));
            notify(*ui_, layout->in_use_port(s), quarter_note(id, 90.0f));
            heard = idle_and_listen();
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].value, quarter_note(id, 90.0f));
            // The own port, which the plugin ignores now, moves nothing.
            const float later = kParameters[id].max_value / 4;
            notify(*ui_, layout->parameter_port(id), later);
            EXPECT_TRUE(idle_and_listen().empty());
            // Another note while synced: still the reports.
            notify(*ui_, layout->sync_port(s), 12.0f);
            EXPECT_TRUE(idle_and_listen().empty());

            // "Off" again: the own port's latest value.
            notify(*ui_, layout->sync_port(s), 0.0f);
            heard = idle_and_listen();
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].value, later);
            EXPECT_EQ(ui_->mirror().GetParameterCount(), kParameterCount);
            // Syncing again shows the latest report at once.
            notify(*ui_, layout->sync_port(s), 9.0f);
            heard = idle_and_listen();
            ASSERT_EQ(heard.size(), 1u);
            // The report for 90 BPM, received before "Off", is still known although no new one was
            // sent.
            EXPECT_EQ(heard[0].value, quarter_note(id, 90.0f));
            EXPECT_TRUE(host_.writes.empty());
            ui_.reset();
        }
    }
}

TEST_F(Lv2Ui, ADragOnASyncedControlWritesNoPortAndReturnsToTheValueInUse) {
    const Lv2PluginLayout& layout = kStereoPlugin;
    const std::uint32_t s = sync_port_of(kFeedbackVibratoDelay);
    // An index below `kSyncPortCount` proves that the parameter has a sync port; the port lookups
    // below depend on it.
    ASSERT_LT(s, kSyncPortCount);
    open(layout);
    notify(*ui_, layout.parameter_port(kFeedbackVibratoDelay), 40.0f);
    notify(*ui_, layout.sync_port(s), 9.0f);
    notify(*ui_, layout.in_use_port(s), quarter_note(kFeedbackVibratoDelay, 120.0f)); // 500 ms
    // Drops the events of the setup, so that the checks below count only what the drag causes.
    idle_and_listen();

    // A drag: no port write, no grab; the control returns when it ends.
    editor_->gesture(kFeedbackVibratoDelay, true);
    editor_->set(kFeedbackVibratoDelay, 800.0f);
    editor_->set(kFeedbackVibratoDelay, 900.0f);
    EXPECT_TRUE(idle_and_listen().empty());
    // Reports during the drag wait for its end.
    notify(*ui_, layout.in_use_port(s), quarter_note(kFeedbackVibratoDelay, 100.0f)); // 600 ms
    EXPECT_TRUE(idle_and_listen().empty());
    editor_->gesture(kFeedbackVibratoDelay, false);
    auto heard = idle_and_listen();
    ASSERT_EQ(heard.size(), 1u);
    // 60000 / 100, the report held back during the drag, and neither the 500 ms before it nor the
    // 900 the drag ended on.
    EXPECT_EQ(heard[0].value, 600.0f);
    // A set outside a gesture (a typed value) is undone at once.
    editor_->set(kFeedbackVibratoDelay, 700.0f);
    heard = idle_and_listen();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].value, 600.0f);
    EXPECT_TRUE(host_.writes.empty());
    EXPECT_TRUE(host_.touches.empty());

    // Other parameters are written as ever.
    editor_->set(kFeedbackVibratoDepth, 3.0f);
    ASSERT_EQ(host_.writes.size(), 1u);
    EXPECT_EQ(host_.writes[0].port, layout.parameter_port(kFeedbackVibratoDepth));

    // A grab made before sync began is released; none is made while synced.
    notify(*ui_, layout.sync_port(s), 0.0f);
    // This begin is the only one made while "Off", so it accounts for the one grab, and its
    // release is the second touch. The begin at sync value 9 makes no grab, so its end, though
    // back at "Off", has nothing to release.
    editor_->gesture(kFeedbackVibratoDelay, true);
    notify(*ui_, layout.sync_port(s), 9.0f);
    editor_->gesture(kFeedbackVibratoDelay, false);
    editor_->gesture(kFeedbackVibratoDelay, true);
    notify(*ui_, layout.sync_port(s), 0.0f);
    editor_->gesture(kFeedbackVibratoDelay, false);
    ui_->idle();
    ASSERT_EQ(host_.touches.size(), 2u);
    EXPECT_TRUE(host_.touches[0].grabbed);
    EXPECT_FALSE(host_.touches[1].grabbed);
    EXPECT_EQ(host_.touches[1].port, layout.parameter_port(kFeedbackVibratoDelay));

    // "Off": the editor's sets reach the port again, and the control shows them.
    editor_->set(kFeedbackVibratoDelay, 250.0f);
    // The first write is the depth's from above; none of the synced sets to the delay added one.
    ASSERT_EQ(host_.writes.size(), 2u);
    EXPECT_EQ(host_.writes[1].port, layout.parameter_port(kFeedbackVibratoDelay));
    EXPECT_EQ(host_.writes[1].value, 250.0f);

    // Before the host has told any value in use (a host that does not pass
    // outputs on), a synced control returns to its port's value.
    const std::uint32_t rate_sync = sync_port_of(kEffectRate);
    notify(*ui_, layout.parameter_port(kEffectRate), 6.0f);
    notify(*ui_, layout.sync_port(rate_sync), 12.0f);
    idle_and_listen();
    editor_->set(kEffectRate, 11.0f);
    heard = idle_and_listen();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].value, 6.0f);
    EXPECT_EQ(host_.writes.size(), 2u);
}

TEST_F(Lv2Ui, NoViewGivesTheHostNoUiAndSaysWhyInItsLog) {
    const auto list = features(true, true);
    // Counts the calls, since a failed maker must be asked once and not tried again.
    int made = 0;
    auto failing = [&made](AudioUnit, std::string* error) -> std::unique_ptr<NSView> {
        ++made;
        *error = "Pelorin: Unable to load nib for view.";
        return nullptr;
    };
    auto ui = PelorinLv2Ui::create(kMonoPlugin, &HostLog::write, &host_, list.data(), failing,
                                   nullptr, &widget_);
    EXPECT_EQ(ui, nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(widget_, nullptr);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_NE(host_.errors[0].find("Unable to load nib for view"), std::string::npos)
        << host_.errors[0];
    // The host must not be asked to make room for a UI it will not get.
    EXPECT_TRUE(host_.resizes.empty());
}

TEST_F(Lv2Ui, AParentTheHostDestroyedFirstIsNoFault) {
    open(kMonoPlugin);
    ASSERT_EQ(ui_->idle(), 0);
    // The host closes its window (our child goes with it), idles once more,
    // then cleans the UI up: no X error may end the process.
    XDestroyWindow(host_display_, parent_);
    XSync(host_display_, False);
    // Keeps `TearDown` from destroying the window a second time.
    parent_ = 0;
    const float value = -20.0f;
    ui_->port_event(kMonoPlugin.parameter_port(kDryMixLevel), sizeof value, 0, &value);
    EXPECT_EQ(ui_->idle(), 0);
    ui_.reset();
    SUCCEED() << "the process is still here";
}

TEST_F(Lv2Ui, OpensAndClosesAHundredTimes) {
    for (int round = 0; round < 100; ++round) {
        open(round % 2 ? kStereoPlugin : kMonoPlugin);
        const float value = static_cast<float>(round % 20);
        // Odd rounds open the stereo plugin and use the port two above the mono one. Round 7 sends
        // 7 to the shifted port, round 40 sends 0 to the mono port.
        ui_->port_event(kMonoPlugin.parameter_port(kEffectRate) + (round % 2) * 2, sizeof value, 0,
                        &value);
        ui_->idle();
        ui_.reset();
        // Checked in each round, so that a view left behind is reported with the round that left
        // it.
        ASSERT_EQ(EditorDouble::alive, 0) << round;
    }
}

TEST_F(Lv2Ui, WithoutAParentItShowsATopLevelWindowUntilTheUserClosesIt) {
    // Offered ui:resize or not, a window of its own is sized by its hints
    // alone and returned as the widget at once.
    for (const bool resize : {true, false}) {
        host_.resizes.clear();
        open(kStereoPlugin, false, true, 0, 1.5, resize);
        const auto window = static_cast<Window>(ui_->window().nativeHandle());
        ASSERT_NE(window, 0u);
        EXPECT_EQ(reinterpret_cast<Window>(widget_), window);
        EXPECT_TRUE(host_.resizes.empty());
        EXPECT_TRUE(ui_->window().isVisible());
        Window root = 0, parent = 0;
        ASSERT_TRUE(query_parent(host_display_, window, &root, &parent));
        EXPECT_EQ(parent, root);
        const int w = static_cast<int>(std::lround(kViewWidth * 1.5));
        const int h = static_cast<int>(std::lround(kViewHeight * 1.5));
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(host_display_, window, &attributes));
        EXPECT_EQ(std::make_pair(attributes.width, attributes.height), std::make_pair(w, h));
        expect_fixed_size_hints(host_display_, window, w, h, "a window of its own");
        // Titled after the plugin, in both the old and the UTF-8 property.
        char* title = nullptr;
        ASSERT_TRUE(XFetchName(host_display_, window, &title));
        EXPECT_STREQ(title, "Pelorin Stereo");
        XFree(title);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* name = nullptr;
        ASSERT_EQ(XGetWindowProperty(host_display_, window,
                                     XInternAtom(host_display_, "_NET_WM_NAME", False), 0, 64,
                                     False, XInternAtom(host_display_, "UTF8_STRING", False), &type,
                                     &format, &items, &after, &name),
                  Success);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name), items), "Pelorin Stereo");
        XFree(name);
        XClassHint hint{};
        ASSERT_TRUE(XGetClassHint(host_display_, window, &hint));
        EXPECT_STREQ(hint.res_class, "Pelorin");
        XFree(hint.res_name);
        XFree(hint.res_class);
        ui_.reset();
    }

    open(kMonoPlugin, false);
    const auto window = static_cast<Window>(ui_->window().nativeHandle());
    ASSERT_EQ(ui_->show(), 0);
    EXPECT_TRUE(ui_->window().isVisible());
    ASSERT_EQ(ui_->hide(), 0);
    EXPECT_FALSE(ui_->window().isVisible());
    ASSERT_EQ(ui_->show(), 0);
    EXPECT_EQ(ui_->idle(), 0);

    // The window manager's close button: WM_DELETE_WINDOW.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(host_display_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] =
        static_cast<long>(XInternAtom(host_display_, "WM_DELETE_WINDOW", False));
    XSendEvent(host_display_, window, False, NoEventMask, &close);
    XSync(host_display_, False);
    int result = 0;
    for (int i = 0; i < 200 && result == 0; ++i) {
        result = ui_->idle();
        if (result == 0)
            usleep(10000);
    }
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(ui_->window().isVisible());
}

} // namespace
