// `pelorin editor`: opens the engine in-process, reads its Cocoa view
// property, loads the editor bundle it names, asks the factory for the view
// and shows it in a top-level window (or writes a picture, or prints the
// layout), exactly the path a host takes. Main thread.
#pragma once

#include "platform/AppKit/NSView.h"
#include "platform/AudioUnitKit/AudioUnitTypes.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class NSXlibWindowServer;

namespace pelorin::cli {

extern const char* const kEditorHelp;

// arguments[0] is "editor". Returns the exit status; throws CliError for
// usage mistakes and failures.
int command_editor(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The editor of `unit` as a host makes it (also used by `pelorin live`):
// the bundle the unit's Cocoa view property names, its factory and the
// view it makes. The view goes first; both before the unit. Main thread.
struct EditorView {
    std::unique_ptr<NSObject> factory;
    std::unique_ptr<NSView> view; // after the factory: destroyed first
};
// Throws a failure CliError when the bundle, its factory or the view is
// missing; `bundle_path`, when given, receives the bundle's folder.
EditorView load_editor_view(AudioComponentInstance unit, std::string* bundle_path = nullptr);

// A top-level window showing `view` on `server` at `pixels_per_point`,
// centred on the screen, closed by the window manager's close button
// (closed() turns true). Where the window would not fit the screen at that
// scale it opens at the largest offered scale that fits and says so on
// `err` (`scale_asked`: the scale came from the command line, not the
// stored preference). Main thread; the view and the server outlive the
// window.
class EditorWindow {
  public:
    EditorWindow(NSView& view, NSXlibWindowServer& server, double pixels_per_point,
                 bool scale_asked, std::ostream& err);
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;
    bool closed() const { return closed_; }
    // Waits up to `seconds` for X input, handles it, delivers the main
    // thread's pending parameter events and paints what they changed.
    void run_once(double seconds);

  private:
    struct Window;
    NSXlibWindowServer& server_;
    std::unique_ptr<Window> window_;
    bool closed_ = false;
};

} // namespace pelorin::cli
