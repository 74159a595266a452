#include "platform/CoreFoundation/CFPreferences.h"

#include "platform/CoreFoundation/CFData.h"
#include "platform/CoreFoundation/CFEscapedText.h"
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Preferences files above this are refused, as preset files are.
constexpr off_t kMaxPreferencesBytes = off_t{1} << 20;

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

struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long mtime_sec = 0;
    long mtime_nsec = 0;
    mode_t mode = 0;

    bool operator==(const FileIdentity&) const = default;
};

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
        id.mode = info.st_mode;
    }
    return id;
}

// What the domain's file is, as last read.
enum class FileState {
    kMissing, // nothing there: written when the domain is synchronized
    kRead,    // a regular file that was read (damaged or not)
    kRefused, // something else: not read, never replaced
};

struct Domain {
    bool loaded = false;
    FileIdentity identity;
    FileState state = FileState::kMissing;
    bool damaged = false;    // a regular file that is not a JSON object
    std::string refusal;     // why a refused file is not used
    nlohmann::json document; // the file's object, with the keys not understood
    std::string reported;    // the last message given about the file
    Values file_values;      // as last read from the file
    Values changes;          // this program's unsaved changes; null marks a removal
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

// One line on standard error about the domain's file, once for as long as
// the same thing is to be said about it.
void report(Domain& domain, const std::string& path, const std::string& what) {
    const std::string message = cf_text::escape_control_characters(path) + ": " + what;
    if (message == domain.reported) {
        return;
    }
    domain.reported = message;
    std::fprintf(stderr, "%s: preferences: %s\n", program_invocation_short_name, message.c_str());
    std::fflush(stderr);
}

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "not a regular file";
}

// Reads the file into the domain, as preset files are read: only a regular
// file (or a symbolic link to one), opened without blocking, of at most
// kMaxPreferencesBytes. Anything else is refused: it reads as empty and is
// never replaced. A regular file that is not a JSON object is damaged: it
// reads as empty and is moved aside before the domain is written.
void read_file(const std::string& path, Domain& domain) {
    release_all(domain.file_values);
    domain.document = nlohmann::json::object();
    domain.damaged = false;
    domain.refusal.clear();
    domain.state = FileState::kMissing;
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        domain.reported.clear();
        return; // missing: nothing to say
    }
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        domain.state = FileState::kRefused;
        domain.refusal = "is a symbolic link to a file that does not exist";
    } else if (!S_ISREG(target.st_mode)) {
        domain.state = FileState::kRefused;
        domain.refusal = std::string("is ") + kind_of(target.st_mode) +
                         (S_ISLNK(link.st_mode) ? " (through a symbolic link)" : "") +
                         ", not a regular file";
    }
    std::string text;
    if (domain.state != FileState::kRefused) {
        // Non-blocking: should it have become a FIFO since stat, open
        // returns at once.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat opened {};
        if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            domain.state = FileState::kRefused;
            domain.refusal =
                fd < 0 ? std::string("cannot be opened (") + std::strerror(errno) + ")"
                       : std::string("is ") + kind_of(opened.st_mode) + ", not a regular file";
        } else if (opened.st_size > kMaxPreferencesBytes) {
            domain.state = FileState::kRefused;
            domain.refusal = "is larger than 1 MiB, more than any preferences file";
        } else {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    break;
                }
                text.append(buffer, std::size_t(n));
                if (text.size() > std::size_t(kMaxPreferencesBytes)) {
                    break;
                }
            }
            domain.state = FileState::kRead;
            if (text.size() > std::size_t(kMaxPreferencesBytes)) {
                domain.state = FileState::kRefused;
                domain.refusal = "grew larger than 1 MiB while it was read";
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (domain.state == FileState::kRefused) {
        report(domain, path, domain.refusal + "; the defaults are used, and it is left as it is");
        return;
    }
    nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (!root.is_object()) {
        domain.damaged = true;
        report(domain, path,
               "is damaged (not a JSON object); the defaults are used, and it is "
               "moved aside when preferences are saved");
        return;
    }
    domain.reported.clear();
    for (const auto& [key, j] : root.items()) {
        if (key.find('\0') != std::string::npos) {
            continue;
        }
        if (CFTypeRef value = from_json(j)) {
            domain.file_values.emplace(key, value);
        }
    }
    domain.document = std::move(root);
}

// Brings the domain's file values up to date with the file on disk.
Domain& refreshed(const std::string& path) {
    Domain& domain = domains()[path];
    const FileIdentity now = identify(path);
    if (!domain.loaded || !(now == domain.identity)) {
        read_file(path, domain);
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

// The file a write of `path` replaces: `path` itself, or for a symbolic
// link the file it leads to, so that the link stays (as outputs' do).
std::string write_target(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) {
            return resolved;
        }
    }
    return path;
}

// Writes the document to path through a temporary file renamed into place.
bool write_file(const std::string& path, const nlohmann::json& root) {
    if (!make_folders(path)) {
        return false;
    }
    const std::string text =
        root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A file replaced keeps its permission bits (a new one is private).
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        static_cast<void>(::fchmod(fd, old.st_mode & 0777));
    }
    const bool written = write_all(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Moves a damaged file aside, to the first free of path.bad, path.bad.1,
// ...; false when it cannot be (it is then not overwritten either).
bool move_aside(const std::string& path, std::string& moved_to) {
    for (int n = 0; n < 100; ++n) {
        moved_to = path + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
        struct stat existing {};
        if (::lstat(moved_to.c_str(), &existing) == 0) {
            continue;
        }
        // A hard link first, so that an existing .bad is never replaced.
        if (::link(path.c_str(), moved_to.c_str()) == 0) {
            return true;
        }
        if (errno == EEXIST) {
            continue;
        }
        // File systems without hard links: renamed, the free name checked above.
        return (errno == EPERM || errno == EOPNOTSUPP) &&
               ::rename(path.c_str(), moved_to.c_str()) == 0;
    }
    return false;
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

Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName, CFStringRef) {
    const auto path = domain_file(applicationID, userName);
    if (!path) {
        return false;
    }
    std::lock_guard<std::mutex> guard(preferences_mutex());
    Domain& domain = domains()[*path];
    // Start from what is on disk now, so changes of other programs survive.
    read_file(*path, domain);
    domain.identity = identify(*path);
    domain.loaded = true;
    if (domain.changes.empty()) {
        return true;
    }
    if (domain.state == FileState::kRefused) {
        return false; // never replaced; the changes stay pending
    }
    const std::string target = write_target(*path);
    if (domain.damaged) {
        std::string moved_to;
        if (!move_aside(target, moved_to)) {
            report(domain, *path, "is damaged and cannot be moved aside; it is not replaced");
            return false;
        }
        report(domain, *path,
               "was damaged; it is kept as " + cf_text::escape_control_characters(moved_to) +
                   " and a new one is written");
    }
    // The file's own document, so that keys this program does not know (or
    // values it does not read) are kept; then this program's changes.
    nlohmann::json merged = domain.damaged ? nlohmann::json::object() : domain.document;
    Values values;
    for (const auto& [key, value] : domain.file_values) {
        values.emplace(key, CFRetain(value));
    }
    for (const auto& [key, value] : domain.changes) {
        auto found = values.find(key);
        if (found != values.end()) {
            CFRelease(found->second);
            values.erase(found);
        }
        merged.erase(key);
        if (value != nullptr) {
            values.emplace(key, CFRetain(value));
            merged[key] = to_json(value);
        }
    }
    if (!write_file(target, merged)) {
        release_all(values);
        return false; // the changes stay pending
    }
    release_all(domain.file_values);
    domain.file_values = std::move(values);
    domain.document = std::move(merged);
    domain.damaged = false;
    domain.state = FileState::kRead;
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
