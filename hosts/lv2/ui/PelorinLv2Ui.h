// One open editor UI of a Pelorin plugin in an LV2 host. The UI cannot
// reach the plugin instance: it owns a mirrored unit (AUMirroredUnit) whose
// parameters stand for the plugin's control ports, asks the editor's factory
// for the main view of that unit, and shows the view in an X window inside
// the host's ui:parent (or, without one, in a top-level window of its own,
// which ui:showInterface shows and hides). The editor's parameter sets
// become port writes, the host's port notifications move the controls, and
// the gesture events the editor notifies on its unit become ui:touch.
// Tempo sync: while a sync port holds a note, the control of its parameter
// shows the value the plugin reports on the parameter's "in use" output
// port, not the parameter's own port (which the plugin then ignores), and
// the editor's changes of that control reach no port: a drag moves the
// control until it is released, then it returns to the value in use. When
// the sync port goes back to "Off", the control shows its own port again.
// Parameter events and drawing happen in idle(), which runs the UI thread's
// run loop and the window server's events.
//
// Every member runs on the host's UI thread.
#pragma once

#include "hosts/lv2/Lv2PluginLayout.h"
#include "hosts/lv2/ui/Lv2UiFeatures.h"
#include "platform/AudioToolbox/AUMirroredUnit.h"

#include <lv2/ui/ui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class NSView;
class NSWindow;
class NSXlibWindowServer;

namespace pelorin::lv2 {

class PelorinLv2Ui {
  public:
    // The res_name of the embedded editor window's WM_CLASS.
    static constexpr const char* kWindowClassName = "pelorin_editor";

    // Makes the editor's main view for a unit (null with the reason in
    // *error when it cannot).
    using ViewMaker = std::function<std::unique_ptr<NSView>(AudioUnit unit, std::string* error)>;

    // Scale of the editor when the host gives no ui:scaleFactor.
    using ScaleChooser = std::function<double()>;

    // A UI for the plugin `layout`, embedded when the host gives ui:parent:
    // the view's window is created and mapped inside it; without ui:parent
    // it is a top-level window of its own, shown at once. *widget is that
    // X window's id; its size hints give its size (fixed), and a host that
    // offers ui:resize to an embedded UI is told the size that way too.
    // Null, with the reason logged through the host's log (else standard
    // error), when the display cannot be opened, the view cannot be made or
    // the mirrored unit cannot be built.
    static std::unique_ptr<PelorinLv2Ui>
    create(const Lv2PluginLayout& layout, LV2UI_Write_Function write, LV2UI_Controller controller,
           const LV2_Feature* const* features, const ViewMaker& make_view,
           const ScaleChooser& own_scale, LV2UI_Widget* widget);

    // Closes the window, then the view (and its listener), then the
    // mirrored unit; tolerates windows the host has destroyed already.
    ~PelorinLv2Ui();
    PelorinLv2Ui(const PelorinLv2Ui&) = delete;
    PelorinLv2Ui& operator=(const PelorinLv2Ui&) = delete;

    // The host's value of a port (ui:floatProtocol, format 0): control
    // ports of parameters move the editor (those of synced parameters once
    // their sync goes "Off"), the sync ports and the "in use" outputs as
    // above; every other port is ignored.
    void port_event(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                    const void* buffer);

    // Delivers parameter events, handles X input and paints what changed.
    // 0 while the UI is open, 1 once the user closed its top-level window.
    int idle();

    // ui:showInterface: shows the window (again, after a hide or a close
    // by the user) or hides it. 0 on success.
    int show();
    int hide();

    // The window's size in pixels (the layout's size at the scale).
    int width() const { return width_; }
    int height() const { return height_; }
    double scale() const { return scale_; }

    // The mirrored unit the view edits (tests look at it). UI thread.
    AUMirroredUnit& mirror() const { return *mirror_; }
    NSWindow& window() const { return *window_; }
    NSXlibWindowServer& server() const { return *server_; }

  private:
    PelorinLv2Ui(const Lv2PluginLayout& layout, LV2UI_Write_Function write,
                 LV2UI_Controller controller, const Lv2UiFeatures& features);
    bool open_window();
    // Whether parameter `id` follows the tempo (its sync port holds a note).
    bool synced(AudioUnitParameterID id) const;
    void sync_port_event(std::uint32_t index, float value);

    static void write_port(void* self, AudioUnitParameterID id, AudioUnitParameterValue value);
    static void touch_port(void* self, AudioUnitParameterID id, bool began);

    const Lv2PluginLayout& layout_;
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    Lv2UiFeatures features_;
    double scale_ = 1.0;
    int width_ = 0, height_ = 0;
    bool closed_ = false;

    // Tempo sync, by kSyncPorts index: whether the sync port holds a note,
    // the latest value of the parameter's own port (what the plugin uses
    // while "Off") and the latest value reported in use (NaN before any).
    std::array<bool, kSyncPortCount> synced_{};
    std::array<float, kSyncPortCount> own_values_{};
    std::array<float, kSyncPortCount> in_use_{};
    // Parameters whose port the editor's gesture grabbed (ui:touch).
    std::array<bool, kParameterCount> touched_{};

    // Destroyed in reverse: window (with the view it owns) before the
    // mirror, the mirror before the server.
    std::unique_ptr<NSXlibWindowServer> server_;
    std::unique_ptr<AUMirroredUnit> mirror_;
    std::unique_ptr<NSWindow> window_;
    std::unique_ptr<NSView> view_; // until the window takes it
};

} // namespace pelorin::lv2
