/*
 * Keeps preference values in one JSON file per application domain and caches them in memory. A
 * lookup prefers this program's pending changes, then the values last read from the file, which is
 * read again when its identity on disk has changed. Setting a value only records a pending change;
 * synchronizing lays those changes over a fresh read and replaces the file. One mutex guards the
 * map of domains and everything in it, and stays locked during the file access. The host argument
 * is ignored throughout.
 */
#include "platform/CoreFoundation/CFPreferences.h"

#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFNumber.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Being constexpr, it lets the string constants below get their size at compile time, as constinit
// demands.
constexpr CFIndex length_of(const char* s) {
    CFIndex n = 0;
    while (s[n] != '\0') {
        ++n;
    }
    return n;
}

// constinit rules out run-time initialization, so these strings can be used by the static
// initializers of other source files.
#define CF_PREFERENCES_CONSTANT(storage, text)                                                     \
    constinit const CFStringOpaque storage {                                                       \
        {cf_detail::kStringTypeID, cf_detail::kStaticRetainCount}, text, length_of(text)           \
    }

CF_PREFERENCES_CONSTANT(any_application, "kCFPreferencesAnyApplication");
CF_PREFERENCES_CONSTANT(current_application, "kCFPreferencesCurrentApplication");
CF_PREFERENCES_CONSTANT(any_host, "kCFPreferencesAnyHost");
CF_PREFERENCES_CONSTANT(current_host, "kCFPreferencesCurrentHost");
CF_PREFERENCES_CONSTANT(any_user, "kCFPreferencesAnyUser");
CF_PREFERENCES_CONSTANT(current_user, "kCFPreferencesCurrentUser");

// ---- base64 (standard alphabet, padded) ----

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each three bytes form a 24-bit number cut into four 6-bit digits. Missing bytes count as 0 and
// their digits become '=': the single byte 0x4D gives 0x4D0000, digits 19 and 16, hence "TQ==".
std::string encode_base64(const UInt8* bytes, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t b0 = bytes[i];
        const std::uint32_t b1 = i + 1 < size ? bytes[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < size ? bytes[i + 2] : 0;
        const std::uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
        out += kAlphabet[(triple >> 18) & 63];
        out += kAlphabet[(triple >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(triple >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[triple & 63] : '=';
    }
    return out;
}

// '=' also yields -1, which is how decode_base64 rejects padding in a wrong place.
int decode_digit(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

std::optional<std::vector<UInt8>> decode_base64(const std::string& text) {
    // Empty text passes this test and decodes to an empty vector, not to a failure.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<UInt8> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int d[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + std::size_t(k)];
            // Padding counts only as the third or fourth character of the last group. "TQ==" gives
            // digits 19, 16, 0, 0 and padding 2, so just the top byte 0x4D is kept; "TQ=A" fails
            // the test below.
            if (c == '=' && last && k >= 2) {
                d[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) {
                return std::nullopt; // data after padding
            }
            d[k] = decode_digit(c);
            if (d[k] < 0) {
                return std::nullopt;
            }
        }
        const std::uint32_t triple = (std::uint32_t(d[0]) << 18) | (std::uint32_t(d[1]) << 12) |
                                     (std::uint32_t(d[2]) << 6) | std::uint32_t(d[3]);
        out.push_back(UInt8(triple >> 16));
        if (padding < 2) {
            out.push_back(UInt8((triple >> 8) & 0xFF));
        }
        if (padding < 1) {
            out.push_back(UInt8(triple & 0xFF));
        }
    }
    return out;
}

// ---- values <-> JSON ----

bool storable(CFTypeRef value) {
    // Keep this in step with to_json, whose default branch treats whatever is not a string or
    // number as data.
    const CFTypeID type = CFGetTypeID(value);
    if (type == cf_detail::kNumberTypeID) {
        auto* n = static_cast<CFNumberRef>(value);
        return !n->is_float || std::isfinite(n->real); // JSON has no NaN or infinity
    }
    return type == cf_detail::kStringTypeID || type == cf_detail::kDataTypeID;
}

// The value must have passed storable. Integers and doubles are written as different JSON number
// kinds, so from_json restores the same form.
nlohmann::json to_json(CFTypeRef value) {
    switch (CFGetTypeID(value)) {
    case cf_detail::kStringTypeID:
        return std::string(cf_detail::view_of(static_cast<CFStringRef>(value)));
    case cf_detail::kNumberTypeID: {
        auto* n = static_cast<CFNumberRef>(value);
        return n->is_float ? nlohmann::json(n->real) : nlohmann::json(n->integer);
    }
    default: {
        auto* d = static_cast<CFDataRef>(value);
        // The one-key object tells data apart from a plain string that happens to look like
        // base64.
        return nlohmann::json{{"base64", encode_base64(d->bytes.data(), d->bytes.size())}};
    }
    }
}

// A new value for a JSON value, or null for one that is not a stored value.
CFTypeRef from_json(const nlohmann::json& j) {
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s.find('\0') != std::string::npos) {
            return nullptr;
        }
        return cf_detail::make_string(s);
    }
    // The parser marks non-negative integers as unsigned, and is_number_integer is true for them
    // too, so this test must come first. 2^63 does not fit SInt64 and becomes a double instead of
    // wrapping to a negative number.
    if (j.is_number_unsigned()) {
        const std::uint64_t u = j.get<std::uint64_t>();
        if (u <= std::uint64_t(INT64_MAX)) {
            const SInt64 v = SInt64(u);
            return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &v);
        }
        const double d = double(u);
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &d);
    }
    if (j.is_number_integer()) {
        const SInt64 v = j.get<SInt64>();
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &v);
    }
    if (j.is_number_float()) {
        const double d = j.get<double>();
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &d);
    }
    // An object with further keys is not taken for data; it gives null, and read_file skips the
    // entry.
    if (j.is_object() && j.size() == 1 && j.contains("base64") && j["base64"].is_string()) {
        auto bytes = decode_base64(j["base64"].get<std::string>());
        if (!bytes) {
            return nullptr;
        }
        return CFDataCreate(kCFAllocatorDefault, bytes->data(), CFIndex(bytes->size()));
    }
    return nullptr;
}

// ---- domains ----

using Values = std::map<std::string, CFTypeRef>; // retained values

// The map holds bare pointers and releases nothing itself, so a Values must be emptied here before
// it is dropped or overwritten, or its references leak.
void release_all(Values& values) {
    for (auto& [key, value] : values) {
        CFRelease(value);
    }
    values.clear();
}

// Compared as a whole to notice that a file was replaced or edited. A file renamed into place has
// its own inode, so even one of equal size is noticed.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long mtime_sec = 0;
    long mtime_nsec = 0;

    bool operator==(const FileIdentity&) const = default;
};

// When stat fails the defaults stay, so a file that remains missing compares equal and is not read
// again until it appears.
FileIdentity identify(const std::string& path) {
    FileIdentity id;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        id.exists = true;
        id.device = info.st_dev;
        id.inode = info.st_ino;
        id.size = info.st_size;
        id.mtime_sec = info.st_mtim.tv_sec;
        id.mtime_nsec = info.st_mtim.tv_nsec;
    }
    return id;
}

// CFPreferencesSetValue may create a domain before its file was ever read; loaded stays false
// until the first read. Entries in changes take precedence over file_values.
struct Domain {
    bool loaded = false;
    FileIdentity identity;
    Values file_values; // as last read from the file
    Values changes;     // this program's unsaved changes; null marks a removal
};

std::mutex& preferences_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Domains by file path; they live until the program ends.
std::map<std::string, Domain>& domains() {
    // Never deleted, so preferences can still be used while static objects are destroyed at exit.
    static auto* all = new std::map<std::string, Domain>;
    return *all;
}

// Tries XDG_CONFIG_HOME, then HOME, then the password database. Relative paths are passed over,
// since they would make the file depend on the working directory.
std::optional<std::string> configuration_folder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config";
    }
    if (const passwd* pw = ::getpwuid(::getuid());
        pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
        return std::string(pw->pw_dir) + "/.config";
    }
    return std::nullopt;
}

std::string program_name() {
    char path[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return "unknown";
    }
    std::string exe(path, std::size_t(n));
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    return exe.substr(exe.rfind('/') + 1);
}

// Compares text, not addresses, so a caller's own string spelling
// "kCFPreferencesCurrentApplication" works like the constant.
bool same(CFStringRef a, CFStringRef b) {
    return cf_detail::view_of(a) == cf_detail::view_of(b);
}

// The file of a domain, or nothing when the domain cannot be stored.
std::optional<std::string> domain_file(CFStringRef application, CFStringRef user) {
    // Only kCFPreferencesAnyUser is refused. Every other user, null included, leads to the same
    // file.
    if (application == nullptr || (user != nullptr && same(user, &any_user))) {
        return std::nullopt;
    }
    std::string name;
    if (same(application, &any_application)) {
        name = "any-application";
    } else if (same(application, &current_application)) {
        name = program_name();
    } else {
        name = std::string(cf_detail::view_of(application));
    }
    // The name becomes a single path component: "../x" or "a/b" would point outside the
    // preferences folder. The test also covers the name from program_name.
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    auto folder = configuration_folder();
    if (!folder) {
        return std::nullopt;
    }
    return *folder + "/pelorin/" + name + ".json";
}

// Reads the file into values; a missing, unreadable or damaged file gives none.
void read_file(const std::string& path, Values& values) {
    // Old values go first, so every early return below leaves the map empty rather than stale.
    release_all(values);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is repeated; the end of the file or another error ends
        // the loop.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    // The false argument turns off exceptions: bad or empty text gives a discarded value, for
    // which is_object is false.
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (!root.is_object()) {
        return; // damaged: read as empty
    }
    for (const auto& [key, j] : root.items()) {
        if (key.find('\0') != std::string::npos) {
            continue;
        }
        // from_json returns a new reference, which passes to the map. Keys of a parsed object are
        // unique, so emplace always inserts and nothing is leaked.
        if (CFTypeRef value = from_json(j)) {
            values.emplace(key, value);
        }
    }
}

// Brings the domain's file values up to date with the file on disk.
Domain& refreshed(const std::string& path) {
    // Creates the domain on first use. References into a std::map stay valid when other domains
    // are added.
    Domain& domain = domains()[path];
    // The identity is taken before reading. If the file is replaced in between, the older identity
    // is stored and the next call reads again.
    const FileIdentity now = identify(path);
    if (!domain.loaded || !(now == domain.identity)) {
        read_file(path, domain.file_values);
        domain.identity = now;
        domain.loaded = true;
    }
    return domain;
}

bool make_folders(const std::string& file) {
    // The search starts at 1 to skip the root slash. "/a/b/c.json" makes "/a" and "/a/b" but not
    // the last component; folders that already exist are accepted.
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        const std::string folder = file.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from the bytes already done.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// Writes values to path through a temporary file renamed into place.
bool write_file(const std::string& path, const Values& values) {
    if (!make_folders(path)) {
        return false;
    }
    // Starting from an explicit object makes an empty map dump as {}; a default json would dump as
    // null, which read_file treats as damaged.
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [key, value] : values) {
        root[key] = to_json(value);
    }
    const std::string text = root.dump(2) + "\n";
    // The temporary file sits beside the target, so rename stays within one file system and
    // readers see either the old file or the new one. mkstemp replaces the X characters in this
    // string.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    // fsync comes before the rename; otherwise a crash could leave the final name on a file whose
    // contents never reached the disk.
    const bool written = write_all(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // rename runs only after a complete write and close. On any failure the temporary file is
    // removed and the previous file stays as it was.
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

constinit const CFStringRef kCFPreferencesAnyApplication = &any_application;
constinit const CFStringRef kCFPreferencesCurrentApplication = &current_application;
constinit const CFStringRef kCFPreferencesAnyHost = &any_host;
constinit const CFStringRef kCFPreferencesCurrentHost = &current_host;
constinit const CFStringRef kCFPreferencesAnyUser = &any_user;
constinit const CFStringRef kCFPreferencesCurrentUser = &current_user;

CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID,
                                         CFStringRef userName, CFStringRef) {
    if (key == nullptr) {
        return nullptr;
    }
    const auto path = domain_file(applicationID, userName);
    if (!path) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(preferences_mutex());
    Domain& domain = refreshed(*path);
    const std::string name(cf_detail::view_of(key));
    // Pending changes are looked up first, so the program sees its own values before they are
    // synchronized.
    if (auto changed = domain.changes.find(name); changed != domain.changes.end()) {
        return CFRetain(changed->second);
    }
    auto found = domain.file_values.find(name);
    // The reference is taken while the mutex is held; otherwise another thread's refresh could
    // release the value first. The caller must release it.
    return found == domain.file_values.end() ? nullptr : CFRetain(found->second);
}

// Touches memory only, and silently ignores a value that storable rejects or a domain without a
// file.
void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID,
                           CFStringRef userName, CFStringRef) {
    if (key == nullptr || (value != nullptr && !storable(value))) {
        return;
    }
    const auto path = domain_file(applicationID, userName);
    if (!path) {
        return;
    }
    std::lock_guard<std::mutex> guard(preferences_mutex());
    Domain& domain = domains()[*path];
    // emplace leaves an existing entry alone, so position is either a new null slot or the earlier
    // pending value, which is then replaced. The caller's own reference keeps value alive if the
    // same object is set twice.
    auto [position, inserted] =
        domain.changes.emplace(std::string(cf_detail::view_of(key)), nullptr);
    CFRelease(position->second);
    position->second = CFRetain(value);
}

// Returns true with nothing pending, having only refreshed the cache. The mutex is held across
// reading, merging and writing, so no change can slip in and be cleared unsaved.
Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName, CFStringRef) {
    const auto path = domain_file(applicationID, userName);
    if (!path) {
        return false;
    }
    std::lock_guard<std::mutex> guard(preferences_mutex());
    Domain& domain = domains()[*path];
    // Start from what is on disk now, so changes of other programs survive.
    read_file(*path, domain.file_values);
    domain.identity = identify(*path);
    domain.loaded = true;
    if (domain.changes.empty()) {
        return true;
    }
    Values merged;
    // merged holds its own references, so a failed write can drop it while file_values stays
    // intact.
    for (const auto& [key, value] : domain.file_values) {
        merged.emplace(key, CFRetain(value));
    }
    for (const auto& [key, value] : domain.changes) {
        // The old entry is erased first because emplace does not overwrite. With a=1, b=2 in the
        // file and changes a=3, b=null, the result is just a=3.
        auto found = merged.find(key);
        if (found != merged.end()) {
            CFRelease(found->second);
            merged.erase(found);
        }
        if (value != nullptr) {
            merged.emplace(key, CFRetain(value));
        }
    }
    if (!write_file(*path, merged)) {
        release_all(merged);
        return false; // the changes stay pending
    }
    release_all(domain.file_values);
    // The references move along with the map, so merged must not be released afterwards.
    domain.file_values = std::move(merged);
    // The rename gave the file a new identity; recording it spares the next lookup from reading
    // back what was just written.
    domain.identity = identify(*path);
    release_all(domain.changes);
    return true;
}

// The three App functions fix the user to the current one, so they share a domain with the general
// functions called with the same application and user.
CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID) {
    return CFPreferencesCopyValue(key, applicationID, kCFPreferencesCurrentUser,
                                  kCFPreferencesAnyHost);
}

void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID) {
    CFPreferencesSetValue(key, value, applicationID, kCFPreferencesCurrentUser,
                          kCFPreferencesAnyHost);
}

// Values set through CFPreferencesSetAppValue reach the file only through this call or
// CFPreferencesSynchronize; without it they are lost when the program ends.
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID) {
    return CFPreferencesSynchronize(applicationID, kCFPreferencesCurrentUser,
                                    kCFPreferencesAnyHost);
}
