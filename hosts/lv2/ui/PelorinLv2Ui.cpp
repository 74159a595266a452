#include "hosts/lv2/ui/PelorinLv2Ui.h"

#include "engine/PelorinParameters.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSXlibWindowServer.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace pelorin::lv2 {
namespace {

// The mirrored parameters: the engine's table as the kit describes it.
std::array<AudioUnitParameterInfo, kParameterCount> parameter_infos() {
    std::array<AudioUnitParameterInfo, kParameterCount> infos{};
    for (const ParameterInfo& p : kParameters) {
        AudioUnitParameterInfo& info = infos[p.id];
        std::strncpy(info.name, p.name, sizeof info.name - 1);
        info.unit = p.unit;
        info.minValue = p.min_value;
        info.maxValue = p.max_value;
        info.defaultValue = p.default_value;
        info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    }
    return infos;
}

// X errors about windows a host destroyed under us are expected: its parent
// window may close (and ours with it) before our cleanup, and a paint or a
// request sent before the DestroyNotify reached us then fails. While a trap
// is set, such errors of our connection are dropped (every error of it
// while we tear down, only BadWindow and BadDrawable while the UI runs);
// the rest, and errors of other connections, go to the handler that was
// installed before. A trap set while one is set changes nothing. Set on the
// host's UI thread; the handler runs on whichever thread reads an error.
std::atomic<Display*> gTrappedDisplay{nullptr};
std::atomic<bool> gTrapEveryError{false};
std::atomic<XErrorHandler> gPreviousHandler{nullptr};

int trap_error(Display* display, XErrorEvent* event) {
    if (display == gTrappedDisplay &&
        (gTrapEveryError || event->error_code == BadWindow || event->error_code == BadDrawable))
        return 0;
    const XErrorHandler previous = gPreviousHandler;
    return previous != nullptr ? previous(display, event) : 0;
}

class XErrorTrap {
  public:
    enum class Drop { WindowGone, Everything };
    XErrorTrap(Display* display, Drop drop)
        : display_(gTrappedDisplay == nullptr ? display : nullptr) {
        if (display_ == nullptr)
            return;
        // Errors of requests sent before meet the handler they were sent
        // under; a DestroyNotify the host's last requests caused is queued.
        XSync(display_, False);
        gTrappedDisplay = display_;
        gTrapEveryError = drop == Drop::Everything;
        gPreviousHandler = XSetErrorHandler(&trap_error);
    }
    ~XErrorTrap() {
        if (display_ == nullptr)
            return;
        XSync(display_, False);
        XSetErrorHandler(gPreviousHandler);
        gTrappedDisplay = nullptr;
        gTrapEveryError = false;
        gPreviousHandler = nullptr;
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

  private:
    Display* display_;
};

} // namespace

PelorinLv2Ui::PelorinLv2Ui(const Lv2PluginLayout& layout, LV2UI_Write_Function write,
                           LV2UI_Controller controller, const Lv2UiFeatures& features)
    : layout_(layout), write_(write), controller_(controller), features_(features) {
    for (std::uint32_t i = 0; i < kSyncPortCount; ++i) {
        own_values_[i] = kParameters[kSyncPorts[i].parameter].default_value;
        in_use_[i] = std::numeric_limits<float>::quiet_NaN();
    }
}

std::unique_ptr<PelorinLv2Ui>
PelorinLv2Ui::create(const Lv2PluginLayout& layout, LV2UI_Write_Function write,
                     LV2UI_Controller controller, const LV2_Feature* const* features,
                     const ViewMaker& make_view, const ScaleChooser& own_scale,
                     LV2UI_Widget* widget) {
    if (widget != nullptr)
        *widget = nullptr;
    const Lv2UiFeatures offered = Lv2UiFeatures::from(features);
    std::unique_ptr<PelorinLv2Ui> ui(new PelorinLv2Ui(layout, write, controller, offered));

    ui->server_ = std::make_unique<NSXlibWindowServer>();
    if (!ui->server_->isOpen()) {
        offered.log_error("Pelorin: no editor: %s", ui->server_->error().c_str());
        return nullptr;
    }
    const double host_scale = offered.scale_factor();
    ui->scale_ = host_scale > 0 ? host_scale : (own_scale ? own_scale() : 1.0);
    if (!(ui->scale_ > 0) || !std::isfinite(ui->scale_))
        ui->scale_ = 1.0;
    ui->server_->setScaleFactor(ui->scale_);

    const auto infos = parameter_infos();
    const AUMirroredUnit::Peer peer{ui.get(), &PelorinLv2Ui::write_port, &PelorinLv2Ui::touch_port};
    if (const OSStatus status = AUMirroredUnit::Create(infos, peer, ui->mirror_); status != noErr) {
        offered.log_error("Pelorin: no editor: the parameter mirror failed (%d)",
                          static_cast<int>(status));
        return nullptr;
    }

    std::string error;
    ui->view_ = make_view ? make_view(ui->mirror_->GetUnit(), &error) : nullptr;
    if (ui->view_ == nullptr) {
        offered.log_error("Pelorin: no editor: %s",
                          error.empty() ? "the view could not be made" : error.c_str());
        return nullptr;
    }
    const CGSize size = ui->view_->frame().size;
    ui->width_ = static_cast<int>(std::lround(size.width * ui->scale_));
    ui->height_ = static_cast<int>(std::lround(size.height * ui->scale_));

    // Embedded in the host's window, or without one a top-level window of
    // our own: either way the widget is our X window.
    if (!ui->open_window()) {
        offered.log_error("Pelorin: no editor: its window could not be created");
        return nullptr;
    }
    // The host asks the X server about the window on its own connection:
    // the window and its properties must exist there before we name it.
    XSync(static_cast<Display*>(ui->server_->xDisplay()), False);
    if (widget != nullptr)
        *widget = reinterpret_cast<LV2UI_Widget>(ui->window_->nativeHandle());
    // The window's size hints give the size; a host that offers ui:resize
    // hears it that way too.
    if (offered.parent() != 0)
        if (const LV2UI_Resize* resize = offered.resize())
            resize->ui_resize(resize->handle, ui->width_, ui->height_);
    return ui;
}

bool PelorinLv2Ui::open_window() {
    if (window_ != nullptr)
        return true;
    const CGSize size = view_->frame().size;
    const bool embedded = features_.parent() != 0;
    const NSWindowStyleMask style = embedded ? NSWindowStyleMaskBorderless
                                             : NSWindowStyleMaskTitled | NSWindowStyleMaskClosable;
    // A top-level window opens near the top left of the screen.
    const CGRect screen = server_->screenFrame();
    const CGRect frame =
        CGRectMake(embedded ? 0 : 40, embedded ? 0 : screen.size.height - size.height - 40,
                   size.width, size.height);
    window_ =
        std::make_unique<NSWindow>(frame, style, NSBackingStoreBuffered, false, server_.get());
    if (embedded)
        window_->setNativeParent(features_.parent());
    window_->setContentView(std::move(view_));
    // A window of its own is titled after the plugin (its class and other
    // properties are those of every top-level window of the editor).
    if (!embedded)
        window_->setTitle(layout_.name);
    server_->onCloseRequest = [this](NSWindow& w) {
        if (&w == window_.get()) {
            w.orderOut(nullptr);
            closed_ = true;
        }
    };
    // An embedded window takes the keyboard only when clicked: the host's
    // window may not even be mapped yet (and focus is the host's to give).
    // A window of its own is shown at once (and again by show() after a
    // hide()), so that a host without ui:showInterface sees it too.
    if (embedded)
        window_->orderFront(nullptr);
    else
        window_->makeKeyAndOrderFront(nullptr);
    // The platform gives the window size hints with its one size, which
    // embedding toolkits read to size their socket and window managers to
    // keep a window of its own at it.
    if (const std::uintptr_t xid = window_->nativeHandle(); xid != 0 && embedded) {
        // A class name by which scripts and window tools find the embedded
        // editor.
        XClassHint hint{const_cast<char*>(kWindowClassName), const_cast<char*>("Pelorin")};
        XSetClassHint(static_cast<Display*>(server_->xDisplay()), static_cast<Window>(xid), &hint);
    }
    server_->processEvents();
    return window_->nativeHandle() != 0;
}

PelorinLv2Ui::~PelorinLv2Ui() {
    if (server_ == nullptr)
        return;
    // Notice what the host destroyed (DestroyNotify) before destroying the
    // rest, and keep its errors about already gone windows quiet.
    XErrorTrap trap(static_cast<Display*>(server_->xDisplay()), XErrorTrap::Drop::Everything);
    server_->processEvents();
    server_->onCloseRequest = nullptr;
    window_.reset();
    view_.reset();
    mirror_.reset();
    server_->processEvents();
}

bool PelorinLv2Ui::synced(AudioUnitParameterID id) const {
    const std::uint32_t s = sync_port_of(id);
    return s < kSyncPortCount && synced_[s];
}

void PelorinLv2Ui::write_port(void* self, AudioUnitParameterID id, AudioUnitParameterValue value) {
    auto* ui = static_cast<PelorinLv2Ui*>(self);
    if (id >= kParameterCount)
        return;
    if (ui->synced(id)) {
        // The plugin ignores the port while synced: the control goes back
        // to the value in use (when the gesture, if any, ends), or, before
        // the host has told any, to the port's value it showed.
        const std::uint32_t s = sync_port_of(id);
        ui->mirror_->PeerValueImposed(id, std::isnan(ui->in_use_[s]) ? ui->own_values_[s]
                                                                     : ui->in_use_[s]);
        return;
    }
    if (const std::uint32_t s = sync_port_of(id); s < kSyncPortCount)
        ui->own_values_[s] = value;
    if (ui->write_ != nullptr)
        ui->write_(ui->controller_, ui->layout_.parameter_port(id), sizeof value, 0, &value);
}

void PelorinLv2Ui::touch_port(void* self, AudioUnitParameterID id, bool began) {
    auto* ui = static_cast<PelorinLv2Ui*>(self);
    const LV2UI_Touch* touch = ui->features_.touch();
    if (touch == nullptr || id >= kParameterCount)
        return;
    // A gesture on a synced control changes no port, so it grabs none; a
    // grab is released even when sync began during the gesture.
    if (began && ui->synced(id))
        return;
    if (!began && !ui->touched_[id])
        return;
    ui->touched_[id] = began;
    touch->touch(touch->handle, ui->layout_.parameter_port(id), began);
}

void PelorinLv2Ui::sync_port_event(std::uint32_t index, float value) {
    const bool synced = sync_port_note(value) != 0;
    if (synced == synced_[index])
        return;
    synced_[index] = synced;
    const AudioUnitParameterID id = kSyncPorts[index].parameter;
    if (!synced)
        mirror_->PeerValueImposed(id, own_values_[index]);
    else if (!std::isnan(in_use_[index]))
        mirror_->PeerValueImposed(id, in_use_[index]);
}

void PelorinLv2Ui::port_event(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                              const void* buffer) {
    if (format != 0 || size != sizeof(float) || buffer == nullptr)
        return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    // Gestures the editor began before this value arrived are taken first,
    // so that a sync port's change meets them as they were made.
    mirror_->DeliverGestures();
    const std::uint32_t first = layout_.parameter_port(0);
    if (port >= first && port < first + kParameterCount) {
        const AudioUnitParameterID id = port - first;
        if (const std::uint32_t s = sync_port_of(id); s < kSyncPortCount) {
            own_values_[s] = value;
            if (synced_[s])
                return; // shown again when sync goes "Off"
        }
        mirror_->PeerValueChanged(id, value);
    } else if (port >= layout_.sync_port(0) && port < layout_.sync_port(kSyncPortCount)) {
        sync_port_event(port - layout_.sync_port(0), value);
    } else if (port >= layout_.in_use_port(0) && port < layout_.in_use_port(kSyncPortCount)) {
        const std::uint32_t s = port - layout_.in_use_port(0);
        in_use_[s] = value;
        if (synced_[s])
            mirror_->PeerValueImposed(kSyncPorts[s].parameter, value);
    }
}

int PelorinLv2Ui::idle() {
    // Gestures first (an end releases the host values held during it), then
    // the parameter events, then X input and the paint of what changed.
    // The host may have destroyed our window with its own: no paint on the
    // way to noticing that may end the process.
    XErrorTrap trap(static_cast<Display*>(server_->xDisplay()), XErrorTrap::Drop::WindowGone);
    mirror_->DeliverGestures();
    CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    server_->processEvents();
    return closed_ ? 1 : 0;
}

int PelorinLv2Ui::show() {
    closed_ = false;
    XErrorTrap trap(static_cast<Display*>(server_->xDisplay()), XErrorTrap::Drop::WindowGone);
    if (window_ == nullptr)
        return open_window() ? 0 : 1;
    window_->makeKeyAndOrderFront(nullptr);
    server_->processEvents();
    return 0;
}

int PelorinLv2Ui::hide() {
    if (window_ != nullptr) {
        XErrorTrap trap(static_cast<Display*>(server_->xDisplay()), XErrorTrap::Drop::WindowGone);
        window_->orderOut(nullptr);
        server_->processEvents();
    }
    return 0;
}

} // namespace pelorin::lv2
