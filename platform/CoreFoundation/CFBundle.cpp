/*
 * Maps bundle identifiers to folders on disk, finds resources below those folders and loads a
 * bundle's shared library with dlopen. One process-wide mutex guards the registry and the
 * changeable fields of a bundle, while the identifier is set at creation and read without it.
 * Resource and URL lookups copy the folder under the lock and then work on the copy.
 * CFBundleLoadExecutable has to succeed before CFBundleGetFunctionPointerForName can return an
 * address.
 */
#include "platform/CoreFoundation/CFBundle.h"

#include "platform/CoreFoundation/CFInternal.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <mutex>
#include <new>
#include <string>

struct CFBundleOpaque {
    cf_detail::ObjectHeader header;
    CFStringRef identifier;   // retained, or null
    std::string folder;       // guarded by bundle_mutex()
    void* executable;         // dlopen handle once loaded, never closed; guarded too
    std::string load_failure; // why the last load failed; guarded too
};

namespace {

std::mutex& bundle_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Registered bundles by identifier; they live until the program ends.
std::map<std::string, CFBundleRef, std::less<>>& registry() {
    // The map is never deleted, so registered bundles stay usable while static destructors run at
    // exit. std::less<> lets find take a string_view without building a string.
    static auto* bundles = new std::map<std::string, CFBundleRef, std::less<>>;
    return *bundles;
}

// The bundle takes its own reference to identifier, and the caller still has to give up the one it
// holds.
CFBundleRef make_bundle(CFStringRef identifier, std::string folder) {
    auto* b = new CFBundleOpaque;
    cf_detail::init_header(b->header, cf_detail::kBundleTypeID);
    b->identifier =
        identifier == nullptr ? nullptr : static_cast<CFStringRef>(CFRetain(identifier));
    b->folder = std::move(folder);
    b->executable = nullptr;
    return b;
}

// Returns a copy because CFBundleRegister may replace the string from another thread. Don't call
// it with bundle_mutex held: the mutex is not recursive.
std::string folder_of(CFBundleRef bundle) {
    std::lock_guard<std::mutex> guard(bundle_mutex());
    return bundle->folder;
}

// is_directory is written only when the path exists. stat follows symbolic links, so a link to a
// folder counts as a folder.
bool exists(const std::string& path, bool& is_directory) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    is_directory = S_ISDIR(info.st_mode);
    return true;
}

// Adds a slash only where one is missing: "/a" and "/a/" joined with "b" both give "/a/b". An
// empty b returns a unchanged, which is how an empty subfolder name drops out of a resource path.
std::string join(std::string a, std::string_view b) {
    if (b.empty()) {
        return a;
    }
    if (!a.empty() && a.back() != '/') {
        a += '/';
    }
    a += b;
    return a;
}

CFURLRef url_for(const std::string& path, bool is_directory) {
    return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault,
                                                   reinterpret_cast<const UInt8*>(path.data()),
                                                   static_cast<CFIndex>(path.size()), is_directory);
}

} // namespace

namespace cf_detail {
void destroy_bundle(void* object) {
    auto* b = static_cast<CFBundleOpaque*>(object);
    if (b->identifier != nullptr) {
        CFRelease(b->identifier);
    }
    delete b; // a loaded executable stays loaded
}
} // namespace cf_detail

CFTypeID CFBundleGetTypeID() {
    return cf_detail::kBundleTypeID;
}

Boolean CFBundleRegister(CFStringRef identifier, const char* folder_path) {
    if (identifier == nullptr || identifier->size == 0 || folder_path == nullptr ||
        folder_path[0] == '\0') {
        return false;
    }
    const std::string_view id = cf_detail::view_of(identifier);
    std::lock_guard<std::mutex> guard(bundle_mutex());
    auto& bundles = registry();
    auto found = bundles.find(id);
    if (found != bundles.end()) {
        // The existing object is changed in place, so references handed out earlier see the new
        // folder too.
        found->second->folder = folder_path;
        return true;
    }
    // Keep an identifier of our own: the caller's may be a string it frees.
    CFStringRef own = cf_detail::make_string(id);
    if (own == nullptr) {
        return false;
    }
    bundles.emplace(std::string(id), make_bundle(own, folder_path));
    // make_bundle has retained the identifier, so the reference from make_string is no longer
    // needed.
    CFRelease(own);
    return true;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
    if (bundleID == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(bundle_mutex());
    auto& bundles = registry();
    auto found = bundles.find(cf_detail::view_of(bundleID));
    return found == bundles.end() ? nullptr : found->second;
}

CFBundleRef CFBundleGetMainBundle() {
    // The lookup runs once, on the first call, and its result is kept even when it is null.
    static CFBundleRef main = []() -> CFBundleRef {
        char path[PATH_MAX];
        // readlink does not terminate the text, so the string below is built from the returned
        // length.
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0) {
            return nullptr;
        }
        std::string exe(path, std::size_t(n));
        const std::size_t slash = exe.rfind('/');
        if (slash == std::string::npos) {
            return nullptr;
        }
        // "/opt/x/app" gives "/opt/x". For "/app" the slash is at 0 and the substring would be
        // empty, so the root is named explicitly.
        return make_bundle(nullptr, slash == 0 ? std::string("/") : exe.substr(0, slash));
    }();
    return main;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    if (bundleURL == nullptr) {
        return nullptr;
    }
    return make_bundle(nullptr, bundleURL->path);
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
    return bundle == nullptr ? nullptr : bundle->identifier;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    if (bundle == nullptr) {
        return nullptr;
    }
    return url_for(folder_of(bundle), true);
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                 CFStringRef resourceType, CFStringRef subDirName) {
    if (bundle == nullptr || resourceName == nullptr || resourceName->size == 0) {
        return nullptr;
    }
    std::string file(cf_detail::view_of(resourceName));
    if (resourceType != nullptr && resourceType->size > 0) {
        file += '.';
        file += cf_detail::view_of(resourceType);
    }
    const std::string_view sub = cf_detail::view_of(subDirName);
    const std::string folder = folder_of(bundle);
    // For name "logo", type "png" and subfolder "img" this tries <folder>/img/logo.png, then
    // <folder>/Resources/img/logo.png. The first match wins, whether it is a file or a folder.
    for (const std::string& base : {folder, join(folder, "Resources")}) {
        const std::string path = join(join(base, sub), file);
        bool is_directory = false;
        if (exists(path, is_directory)) {
            return url_for(path, is_directory);
        }
    }
    return nullptr;
}

namespace {

// <folder>/<name>.so for <folder> = .../<name>.<extension>; empty when the
// folder has no name.
std::string executable_path_of(const std::string& folder) {
    std::string trimmed = folder;
    // Trailing slashes would leave an empty name after the last slash. "/p/Unit.bundle/" becomes
    // "/p/Unit.bundle", then the name "Unit", and the result is "/p/Unit.bundle/Unit.so". A lone
    // "/" is kept here and yields an empty name below.
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const std::size_t slash = trimmed.rfind('/');
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes, so "A.b.c" gives "A.b". A dot at position 0 belongs to the
    // name, so ".unit" stays whole.
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    if (name.empty() || name == "/" || name == "." || name == "..") {
        return std::string();
    }
    return join(trimmed, name + ".so");
}

} // namespace

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
    if (bundle == nullptr) {
        return nullptr;
    }
    const std::string path = executable_path_of(folder_of(bundle));
    return path.empty() ? nullptr : url_for(path, false);
}

Boolean CFBundleLoadExecutable(CFBundleRef bundle) {
    if (bundle == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(bundle_mutex());
    // A second call succeeds without touching the loader, even if the bundle has been pointed at
    // another folder since.
    if (bundle->executable != nullptr) {
        return true;
    }
    const std::string path = executable_path_of(bundle->folder);
    if (path.empty()) {
        bundle->load_failure = "the bundle folder '" + bundle->folder + "' has no name";
        return false;
    }
    ::dlerror();
    // The dlerror call above discards any older message, so the text read after a failure belongs
    // to this dlopen.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        bundle->load_failure = why != nullptr ? why : "cannot load " + path;
        return false;
    }
    bundle->executable = handle;
    // Without this, the reason for an earlier failed attempt would still be reported after a
    // successful one.
    bundle->load_failure.clear();
    return true;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle) {
    if (bundle == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(bundle_mutex());
    return bundle->executable != nullptr;
}

CFStringRef CFBundleCopyLoadFailureReason(CFBundleRef bundle) {
    if (bundle == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(bundle_mutex());
    if (bundle->load_failure.empty()) {
        return nullptr;
    }
    return cf_detail::make_string(bundle->load_failure);
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName) {
    if (bundle == nullptr || functionName == nullptr || functionName->size == 0) {
        return nullptr;
    }
    void* handle = nullptr;
    {
        // The lock covers only the read of the handle. The handle stays valid afterwards because
        // it is never closed.
        std::lock_guard<std::mutex> guard(bundle_mutex());
        handle = bundle->executable;
    }
    if (handle == nullptr) {
        return nullptr;
    }
    // dlsym needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string name(cf_detail::view_of(functionName));
    return ::dlsym(handle, name.c_str());
}
