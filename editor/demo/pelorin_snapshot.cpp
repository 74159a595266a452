// pelorin_snapshot: renders the editor's demo tree (or another layout of the
// demo classes) off-screen to a PNG at a scale.
#include "editor/demo/FN_Demo_Registry.h"
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSViewSnapshot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: pelorin_snapshot [--scale S] [--layout NAME] [--resources DIR] OUT.png\n"
                 "Renders the editor's demo view tree off-screen and writes it as a PNG.\n"
                 "  --scale S        pixels per point, 0.25 to 8 (default 1)\n"
                 "  --layout NAME    layout NAME.nib.json of the resources (default %s)\n"
                 "  --resources DIR  folder of the layouts (default %s)\n"
                 "  --help           this text\n",
                 kFNDemoLayoutName, PELORIN_EDITOR_RESOURCES);
}

} // namespace

int main(int argc, char** argv) {
    double scale = 1.0;
    std::string layout = kFNDemoLayoutName;
    std::string resources = PELORIN_EDITOR_RESOURCES;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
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
            if (end == text || *end != '\0' || !std::isfinite(scale) || scale < 0.25 || scale > 8) {
                std::fprintf(stderr, "pelorin_snapshot: bad scale '%s' (0.25 to 8)\n", text);
                return 2;
            }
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
    const NSNibClassRegistry registry = FN_Demo_Registry();
    NSNibTopLevelObjects objects;
    std::string error;
    if (!NSBundle(resources).loadNibNamed(layout, nullptr, registry, &objects, &error))
        return 1; // the loader has logged the fault
    NSView* root = objects.empty() ? nullptr : dynamic_cast<NSView*>(objects.front().get());
    if (!root) {
        std::fprintf(stderr, "pelorin_snapshot: the layout's first object is not a view\n");
        return 1;
    }
    if (!NSViewWritePNG(*root, scale, output, &error)) {
        std::fprintf(stderr, "pelorin_snapshot: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
