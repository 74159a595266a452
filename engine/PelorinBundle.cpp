/*
 * Picks the folder that holds the engine's bundle and registers it under the bundle identifier. A
 * non-empty environment override wins; otherwise the path of the module containing PelorinEntry is
 * resolved and cut back to its folder. Failure travels as an empty string down to
 * register_bundle_folder, which refuses it.
 */
#include "engine/PelorinBundle.h"

#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"

#include "platform/CoreFoundation/CoreFoundation.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace pelorin {

bool register_bundle_folder(const char* folder) {
    if (folder == nullptr || folder[0] == '\0')
        return false;
    return CFBundleRegister(CFSTR(PELORIN_BUNDLE_IDENTIFIER), folder) != 0;
}

namespace {

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    // Keeps the root slash: "/x" gives "/", where substr(0, 0) would give the empty string that
    // means failure here.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string resolved(const char* path) {
    char buffer[PATH_MAX];
    if (path == nullptr || ::realpath(path, buffer) == nullptr)
        return std::string();
    return buffer;
}

} // namespace

std::string engine_module_folder() {
    Dl_info info{};
    std::string path;
    // A name without a slash, which dladdr can report for the main program, is passed over because
    // realpath would resolve it against the current directory.
    if (::dladdr(reinterpret_cast<void*>(&PelorinEntry), &info) != 0 && info.dli_fname != nullptr &&
        std::string(info.dli_fname).find('/') != std::string::npos)
        path = resolved(info.dli_fname);
    if (path.empty())
        path = resolved("/proc/self/exe"); // the engine is linked into the program
    return folder_of(path);
}

std::string register_default_bundle_folder() {
    const char* override_folder = std::getenv("PELORIN_BUNDLE_DIR");
    // The override is taken as given, without realpath, so a relative path stays relative.
    std::string folder = (override_folder != nullptr && override_folder[0] != '\0')
                             ? std::string(override_folder)
                             : engine_module_folder();
    if (!register_bundle_folder(folder.c_str()))
        return std::string();
    return folder;
}

} // namespace pelorin
