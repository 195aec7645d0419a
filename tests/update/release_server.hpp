#pragma once
// The loopback https release server (release_server.py) for one test process, started on
// first use with a throw-away CA.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel_desktop::testing {

struct Reply {
    explicit Reply(int status_code = 200, std::string body_text = {})
        : status(status_code), body(std::move(body_text)) {}
    Reply& header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    Reply& delayed(double seconds) {
        delay_seconds = seconds;
        return *this;
    }
    Reply& chunked_transfer() {
        chunked = true;
        return *this;
    }
    // The body is this file's bytes, streamed.
    Reply& file(std::filesystem::path path) {
        body_file = std::move(path);
        return *this;
    }
    // The server sends this many body bytes, then nothing more while the connection stays.
    Reply& stall_after_bytes(long bytes) {
        stall_after = bytes;
        return *this;
    }

    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    double delay_seconds = 0;
    bool chunked = false;
    std::filesystem::path body_file;
    long stall_after = -1;
};

enum class ServerPort { Good, WrongHost, Untrusted, Plain };

class ReleaseServer {
public:
    static ReleaseServer& shared();

    // "https://127.0.0.1:<port>" followed by target ("http://" for the plain port).
    std::string url(std::string_view target, ServerPort port = ServerPort::Good) const;
    // A request target no earlier call has handed out, beginning with "/" and prefix.
    std::string fresh_target(std::string_view prefix);
    // What the server answers for this exact request target from now on.
    void route(std::string_view target, const Reply& reply) const;
    // Every request so far with this target: {"port", "target", "headers": [[name, value]]}.
    std::vector<nlohmann::json> requests(std::string_view target) const;
    std::filesystem::path ca_file() const { return directory_ / "ca.pem"; }
    // A folder that lives as long as the server, for files the tests serve.
    std::filesystem::path directory() const { return directory_; }

private:
    ReleaseServer();
    ~ReleaseServer();
    std::filesystem::path directory_;
    int pid_ = -1;
    int good_ = 0, wrong_host_ = 0, untrusted_ = 0, plain_ = 0;
    int counter_ = 0;
};

}  // namespace korvel_desktop::testing
