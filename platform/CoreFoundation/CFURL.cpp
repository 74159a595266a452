/*
 * Builds, reads and frees file URL objects, each a path kept as plain bytes beside a directory
 * flag. The two creators check their own arguments and pass a byte view to make_url, which does
 * the shared trimming and allocation and reports failure as null. The readers take what make_url
 * stored without changing it, and destroy_url ends the object's life.
 */
#include "platform/CoreFoundation/CFURL.h"

#include "platform/CoreFoundation/CFInternal.h"

#include <cstring>
#include <new>

namespace {

CFURLRef make_url(std::string_view path, bool is_directory) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return nullptr;
    }
    // The size test keeps the last remaining slash: "/tmp//" becomes "/tmp", while "///" becomes
    // "/".
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    auto* u = new (std::nothrow) CFURLOpaque;
    if (u == nullptr) {
        return nullptr;
    }
    cf_detail::init_header(u->header, cf_detail::kURLTypeID);
    // Copying the path can run out of memory after the object exists. Nobody else holds u yet, so
    // it is deleted here and the caller sees null instead of an exception.
    try {
        u->path.assign(path);
    } catch (const std::bad_alloc&) {
        delete u;
        return nullptr;
    }
    u->is_directory = is_directory;
    return u;
}

} // namespace

CFTypeID CFURLGetTypeID() {
    return cf_detail::kURLTypeID;
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory) {
    if (buffer == nullptr || bufLen <= 0) {
        return nullptr;
    }
    return make_url({reinterpret_cast<const char*>(buffer), std::size_t(bufLen)}, isDirectory);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath,
                                       CFURLPathStyle pathStyle, Boolean isDirectory) {
    if (filePath == nullptr || pathStyle != kCFURLPOSIXPathStyle) {
        return nullptr;
    }
    return make_url(cf_detail::view_of(filePath), isDirectory);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
    if (url == nullptr || buffer == nullptr || maxBufLen <= 0) {
        return false;
    }
    // The size must stay below maxBufLen to leave room for the terminator: a 4-byte path needs a
    // buffer of at least 5.
    if (static_cast<CFIndex>(url->path.size()) >= maxBufLen) {
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, url->path.data(), url->path.size());
    buffer[url->path.size()] = 0;
    return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle) {
    if (url == nullptr || pathStyle != kCFURLPOSIXPathStyle) {
        return nullptr;
    }
    // Paths come from the file system and need not be UTF-8; a string must be.
    if (!cf_detail::is_valid_utf8(url->path)) {
        return nullptr;
    }
    return cf_detail::make_string(url->path);
}

Boolean CFURLHasDirectoryPath(CFURLRef url) {
    return url != nullptr && url->is_directory;
}

namespace cf_detail {
void destroy_url(CFURLOpaque* u) {
    delete u;
}
} // namespace cf_detail
