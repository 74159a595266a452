#include "hosts/live/NsmClient.h"

#include "hosts/cli/CliError.h"

#include <unistd.h>

#include <cstring>

namespace pelorin::live {

namespace {

// A string argument. liblo packs arguments as OSC does, on 4-byte
// boundaries, so the 8-byte union is not read as such.
const char* string_argument(lo_arg* argument) {
    return reinterpret_cast<const char*>(argument);
}

constexpr int kApiMajor = 1;
constexpr int kApiMinor = 2;
// Codes of the protocol's /error replies.
constexpr int kErrorGeneral = -1;
constexpr int kErrorSaveFailed = -10;

void ignore_server_errors(int, const char*, const char*) {}

} // namespace

NsmClient::NsmClient(const std::string& url, const std::string& executable) {
    manager_address_ = lo_address_new_from_url(url.c_str());
    if (manager_address_ == nullptr)
        throw cli::CliError::failure("live: NSM_URL '" + url + "' is not an OSC address");
    server_ = lo_server_new_with_proto(nullptr, lo_address_get_protocol(manager_address_),
                                       &ignore_server_errors);
    if (server_ == nullptr) {
        lo_address_free(manager_address_);
        throw cli::CliError::failure("live: cannot open an OSC port for the session manager");
    }
    lo_server_add_method(server_, "/nsm/client/open", "sss", &NsmClient::handle_open, this);
    lo_server_add_method(server_, "/nsm/client/save", "", &NsmClient::handle_save, this);
    lo_server_add_method(server_, "/reply", nullptr, &NsmClient::handle_reply, this);
    lo_server_add_method(server_, "/error", nullptr, &NsmClient::handle_error, this);
    // No optional capability: the state is saved only when asked.
    lo_send_from(manager_address_, server_, LO_TT_IMMEDIATE, "/nsm/server/announce", "sssiii",
                 "Pelorin", ":", executable.c_str(), kApiMajor, kApiMinor,
                 static_cast<int>(::getpid()));
}

NsmClient::~NsmClient() {
    lo_server_free(server_);
    lo_address_free(manager_address_);
}

void NsmClient::poll(int milliseconds) {
    while (lo_server_recv_noblock(server_, milliseconds) > 0)
        milliseconds = 0;
}

void NsmClient::answer(const char* path, const std::string& error) {
    if (error.empty())
        lo_send_from(manager_address_, server_, LO_TT_IMMEDIATE, "/reply", "ss", path, "OK");
    else
        lo_send_from(manager_address_, server_, LO_TT_IMMEDIATE, "/error", "sis", path,
                     std::strcmp(path, "/nsm/client/save") == 0 ? kErrorSaveFailed
                                                                 : kErrorGeneral,
                     error.c_str());
}

int NsmClient::handle_open(const char*, const char*, lo_arg** argv, int, lo_message, void* arg) {
    auto* self = static_cast<NsmClient*>(arg);
    const std::string error =
        self->on_open ? self->on_open(string_argument(argv[0]), string_argument(argv[2])) : std::string("not ready");
    self->opened_ = self->opened_ || error.empty();
    self->answer("/nsm/client/open", error);
    return 0;
}

int NsmClient::handle_save(const char*, const char*, lo_arg**, int, lo_message, void* arg) {
    auto* self = static_cast<NsmClient*>(arg);
    self->answer("/nsm/client/save", self->on_save ? self->on_save() : std::string("not ready"));
    return 0;
}

int NsmClient::handle_reply(const char*, const char* types, lo_arg** argv, int argc, lo_message,
                            void* arg) {
    auto* self = static_cast<NsmClient*>(arg);
    // /reply "/nsm/server/announce" message manager-name capabilities
    if (argc >= 3 && types[0] == 's' && types[2] == 's' &&
        std::strcmp(string_argument(argv[0]), "/nsm/server/announce") == 0)
        self->manager_ = string_argument(argv[2]);
    return 0;
}

int NsmClient::handle_error(const char*, const char* types, lo_arg** argv, int argc, lo_message,
                            void* arg) {
    auto* self = static_cast<NsmClient*>(arg);
    if (argc >= 3 && types[0] == 's' && types[2] == 's' &&
        std::strcmp(string_argument(argv[0]), "/nsm/server/announce") == 0)
        self->announce_error_ = string_argument(argv[2]);
    return 0;
}

} // namespace pelorin::live
