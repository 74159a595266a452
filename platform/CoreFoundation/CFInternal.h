// Private to the CoreFoundation stand-in: the layouts of its objects and the
// helpers shared by its source files.
#pragma once

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFNumber.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/CoreFoundation/CFURL.h"

#include <string>
#include <string_view>
#include <vector>

struct CFDataOpaque {
    cf_detail::ObjectHeader header;
    std::vector<UInt8> bytes;
};

struct CFNumberOpaque {
    cf_detail::ObjectHeader header;
    bool is_float;
    SInt64 integer;
    double real;
};

struct CFURLOpaque {
    cf_detail::ObjectHeader header;
    std::string path; // no trailing slash except for the root
    bool is_directory;
};

struct CFArrayOpaque {
    cf_detail::ObjectHeader header;
    std::vector<const void*> values;
    CFArrayCallBacks callbacks; // all null when created without callbacks
};

namespace cf_detail {

// Sets up a header for a new object holding one reference.
inline void init_header(ObjectHeader& header, CFTypeID type_id) {
    header.type_id = type_id;
    header.retain_count.store(1, std::memory_order_relaxed);
}

inline const ObjectHeader* header_of(CFTypeRef cf) {
    return static_cast<const ObjectHeader*>(cf);
}

inline bool has_type(CFTypeRef cf, CFTypeID type_id) {
    return cf != nullptr && header_of(cf)->type_id == type_id;
}

// Adds a reference unless the object is already being freed (its count has
// reached 0). Used where an object is found through a pointer that does not
// own it.
bool try_retain(CFTypeRef cf);

// A new string holding a copy of the bytes, which must be valid UTF-8.
CFStringRef make_string(std::string_view utf8);

inline std::string_view view_of(CFStringRef s) {
    return s == nullptr ? std::string_view{} : std::string_view{s->utf8, std::size_t(s->size)};
}

bool is_valid_utf8(std::string_view bytes);

// Free an object whose last reference was released (per type).
void destroy_string(CFStringOpaque* s);
void destroy_data(CFDataOpaque* d);
void destroy_number(CFNumberOpaque* n);
void destroy_url(CFURLOpaque* u);
void destroy_array(CFArrayOpaque* a);
void destroy_run_loop(void* rl);
void destroy_run_loop_source(void* source);
void destroy_run_loop_timer(void* timer);
void destroy_file_descriptor(void* f);
void destroy_bundle(void* bundle);

bool equal_numbers(const CFNumberOpaque* a, const CFNumberOpaque* b);
bool equal_arrays(const CFArrayOpaque* a, const CFArrayOpaque* b);
CFHashCode hash_bytes(const void* bytes, std::size_t size);

} // namespace cf_detail
