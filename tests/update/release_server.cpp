/*
 * Starts a Python https server as a child process and talks to it through files in a temporary
 * folder. The child reports its ports as one JSON line on a pipe, which also tells the constructor
 * that it is ready. After that, tests publish answers as files under `routes` and read back what
 * arrived from `requests.jsonl`. Tests in one process share the server, so each should take its
 * own target from fresh_target to keep its routes and log entries apart.
 */
#include "release_server.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvel_desktop::testing {
namespace {

// Turns a request target into a name that is valid as a single file name, since targets contain
// slashes: "/a" becomes "2f61".
std::string hex(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte above 0x7F would be negative and index outside the digits
        // without this cast.
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return out;
}

}  // namespace

ReleaseServer& ReleaseServer::shared() {
    static ReleaseServer server;
    return server;
}

ReleaseServer::ReleaseServer() {
    // The fixture is on loopback: a proxy from the environment must not carry it away.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);

    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/korvel-release-server-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = KORVEL_SOURCE_DIR "/tests/update/release_server.py";
    const std::string dir = directory_.string();
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()), const_cast<char*>(dir.c_str()),
                    nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start python3");
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its copy of the write end. Otherwise the loop below would never see
    // end of file if the child died before printing its line, and the tests would hang.
    close(out[1]);

    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.empty()) throw std::runtime_error("the release server did not start");
    const auto ports = nlohmann::json::parse(line);
    good_ = ports.at("good").get<int>();
    wrong_host_ = ports.at("wrong_host").get<int>();
    untrusted_ = ports.at("untrusted").get<int>();
    plain_ = ports.at("plain").get<int>();
    pid_ = pid;
}

ReleaseServer::~ReleaseServer() {
    // Should this process die first, the server notices and ends by itself.
    kill(pid_, SIGTERM);
    // Waiting reaps the child and makes sure it no longer uses the folder that is removed next.
    waitpid(pid_, nullptr, 0);
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::string ReleaseServer::url(std::string_view target, ServerPort port) const {
    switch (port) {
    case ServerPort::Good: return "https://127.0.0.1:" + std::to_string(good_) + std::string(target);
    case ServerPort::WrongHost: return "https://127.0.0.1:" + std::to_string(wrong_host_) + std::string(target);
    case ServerPort::Untrusted: return "https://127.0.0.1:" + std::to_string(untrusted_) + std::string(target);
    case ServerPort::Plain: return "http://127.0.0.1:" + std::to_string(plain_) + std::string(target);
    }
    return {};
}

std::string ReleaseServer::fresh_target(std::string_view prefix) {
    return "/t" + std::to_string(++counter_) + "/" + std::string(prefix);
}

void ReleaseServer::route(std::string_view target, const Reply& reply) const {
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : reply.headers) headers.push_back({name, value});
    nlohmann::json route = {{"status", reply.status},   {"body", reply.body},
                            {"headers", headers},       {"delay", reply.delay_seconds},
                            {"chunked", reply.chunked}};
    if (!reply.body_file.empty()) route["body_file"] = reply.body_file.string();
    // A negative value means no stall, so the key is left out; 0 is a real setting that stalls
    // before the first body byte.
    if (reply.stall_after >= 0) route["stall_after"] = reply.stall_after;
    // Written whole, then renamed, so the server never reads half a file.
    const auto final_path = directory_ / "routes" / (hex(target) + ".json");
    const auto temporary = final_path.string() + ".tmp";
    std::ofstream(temporary) << route.dump();
    std::filesystem::rename(temporary, final_path);
}

// A log that does not exist yet simply yields no lines, so the result is empty rather than an
// error.
std::vector<nlohmann::json> ReleaseServer::requests(std::string_view target) const {
    std::vector<nlohmann::json> found;
    std::ifstream log(directory_ / "requests.jsonl");
    for (std::string line; std::getline(log, line);) {
        auto entry = nlohmann::json::parse(line);
        if (entry.at("target") == target) found.push_back(std::move(entry));
    }
    return found;
}

}  // namespace korvel_desktop::testing
