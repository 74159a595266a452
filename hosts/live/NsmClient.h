// The client side of the NSM session protocol (OSC over liblo), as session
// managers of the new-session-manager family speak it: announce the
// program to NSM_URL, then follow /nsm/client/open (load the state kept
// under a path the manager gives, and take the client name it gives) and
// /nsm/client/save, answering each with /reply or /error. The manager asks
// a client to quit with SIGTERM, which the program handles anyway. Main
// thread: poll() delivers messages to the handlers on the calling thread.
#pragma once

#include <lo/lo.h>

#include <functional>
#include <string>

namespace pelorin::live {

class NsmClient {
  public:
    // Handlers return "" on success, else the message of the error reply.
    std::function<std::string(const std::string& path, const std::string& client_id)> on_open;
    std::function<std::string()> on_save;

    // Opens an OSC server of ours and announces the program to `url`
    // (NSM_URL); throws a failure CliError when the URL is unusable.
    NsmClient(const std::string& url, const std::string& executable);
    ~NsmClient();
    NsmClient(const NsmClient&) = delete;
    NsmClient& operator=(const NsmClient&) = delete;

    // Handles the messages that arrive within `milliseconds` (0: those
    // already there).
    void poll(int milliseconds);
    // The manager's name once it answered the announce ("" before).
    const std::string& manager() const { return manager_; }
    bool opened() const { return opened_; }
    // A message the manager sent in an /error reply to the announce.
    const std::string& announce_error() const { return announce_error_; }

  private:
    static int handle_open(const char*, const char*, lo_arg** argv, int, lo_message, void* self);
    static int handle_save(const char*, const char*, lo_arg**, int, lo_message, void* self);
    static int handle_reply(const char*, const char* types, lo_arg** argv, int argc, lo_message,
                            void* self);
    static int handle_error(const char*, const char* types, lo_arg** argv, int argc, lo_message,
                            void* self);
    void answer(const char* path, const std::string& error);

    lo_address manager_address_ = nullptr;
    lo_server server_ = nullptr;
    std::string manager_;
    std::string announce_error_;
    bool opened_ = false;
};

} // namespace pelorin::live
