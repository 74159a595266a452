// pelorin_snapshot: renders the editor's demo tree (or another layout of the
// demo and widget classes, such as the widget gallery) off-screen to a PNG at
// a scale.
#include "editor/demo/FN_Demo_Registry.h"
#include "editor/widgets/FN_Pelorin_Widget_Registry.h"
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSViewSnapshot.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSXlibWindowServer.h"
#include "platform/CoreFoundation/CoreFoundation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage(std::FILE* out) {
    std::fprintf(
        out,
        "Usage: pelorin_snapshot [--scale S] [--layout NAME] [--resources DIR] OUT.png\n"
        "Renders the editor's demo view tree (or a layout of its widgets, such as\n"
        "FN_Widget_Gallery) off-screen and writes it as a PNG.\n"
        "  --scale S        pixels per point, 0.25 to 8 (default 1)\n"
        "  --layout NAME    layout NAME.nib.json of the resources (default %s)\n"
        "  --resources DIR  folder of the layouts (default %s)\n"
        "  --window         also show the tree in a window on $DISPLAY until it is closed\n"
        "  --help           this text\n",
        kFNDemoLayoutName, PELORIN_EDITOR_RESOURCES);
}

// Shows the tree in a top-level window at the scale, on the run loop of this
// thread, until the window manager's close button is pressed.
int show_in_window(std::unique_ptr<NSObject> object, double scale) {
    // Declared before the window, which is given its address, so that it is destroyed after the
    // window.
    NSXlibWindowServer server;
    if (!server.isOpen()) {
        std::fprintf(stderr, "pelorin_snapshot: %s\n", server.error().c_str());
        return 1;
    }
    server.setScaleFactor(scale);
    // main has already found this object to be an NSView by dynamic_cast, so the static_cast
    // holds. Ownership passes from object to root here and to the window below.
    std::unique_ptr<NSView> root(static_cast<NSView*>(object.release()));
    const CGRect b = root->bounds();
    NSWindow window(CGRectMake(100, 100, b.size.width, b.size.height),
                    NSWindowStyleMaskTitled | NSWindowStyleMaskClosable, NSBackingStoreBuffered,
                    false, &server);
    window.setContentView(std::move(root));
    server.onCloseRequest = [](NSWindow&) { CFRunLoopStop(CFRunLoopGetCurrent()); };
    // CFRunLoopRun returns at once when its mode has no source or timer, so the server is
    // scheduled first.
    server.scheduleInRunLoop(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    window.makeKeyAndOrderFront(nullptr);
    CFRunLoopRun();
    server.unscheduleFromRunLoop();
    return 0;
}

} // namespace

// The exit status is 2 for faulty arguments and 1 for a failure to load, render, write or show.
int main(int argc, char** argv) {
    double scale = 1.0;
    std::string layout = kFNDemoLayoutName;
    std::string resources = PELORIN_EDITOR_RESOURCES;
    std::string output;
    bool show = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances i past the value, so the loop goes on after it: with --scale 2 out.png the next
        // argument read is out.png. A missing value ends the program with status 2.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "pelorin_snapshot: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--scale") {
            const char* text = value("--scale");
            char* end = nullptr;
            scale = std::strtod(text, &end);
            // end == text means no number at all, *end catches trailing characters as in 2x, and
            // isfinite is needed for nan, which passes both range comparisons.
            if (end == text || *end != '\0' || !std::isfinite(scale) || scale < 0.25 || scale > 8) {
                std::fprintf(stderr, "pelorin_snapshot: bad scale '%s' (0.25 to 8)\n", text);
                return 2;
            }
        } else if (arg == "--window") {
            show = true;
        } else if (arg == "--layout") {
            layout = value("--layout");
        } else if (arg == "--resources") {
            resources = value("--resources");
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "pelorin_snapshot: unknown option '%s'\n", arg.c_str());
            usage(stderr);
            return 2;
        } else if (output.empty()) {
            output = arg;
        } else {
            std::fprintf(stderr, "pelorin_snapshot: only one output file\n");
            return 2;
        }
    }
    if (output.empty()) {
        usage(stderr);
        return 2;
    }
    // Both sets of classes go into one registry before the load, so a layout can mix demo views
    // and widgets.
    NSNibClassRegistry registry = FN_Demo_Registry();
    FN_Pelorin_Register_Widgets(registry);
    NSNibTopLevelObjects objects;
    std::string error;
    if (!NSBundle(resources).loadNibNamed(layout, nullptr, registry, &objects, &error))
        return 1; // the loader has logged the fault
    // root only borrows from objects, which owns the loaded tree. Just the first object is
    // rendered; an empty layout gives a null root and fails below.
    NSView* root = objects.empty() ? nullptr : dynamic_cast<NSView*>(objects.front().get());
    if (!root) {
        std::fprintf(stderr, "pelorin_snapshot: the layout's first object is not a view\n");
        return 1;
    }
    // The PNG is written before any window opens, so it exists even when the display can't be
    // reached.
    if (!NSViewWritePNG(*root, scale, output, &error)) {
        std::fprintf(stderr, "pelorin_snapshot: %s\n", error.c_str());
        return 1;
    }
    // root must not be used past this point: the tree now belongs to show_in_window.
    if (show)
        return show_in_window(std::move(objects.front()), scale);
    return 0;
}
