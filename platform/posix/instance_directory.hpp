#pragma once
// The per-user directory that holds the instance lock file and the hand-off socket.

#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <string_view>

#include "support/error.hpp"

namespace korvel::platform {

// $XDG_RUNTIME_DIR when set. Otherwise a directory no other user can take first:
// "korvel-runtime" in the user's cache directory ($XDG_CACHE_HOME, else ~/.cache), and only
// when there is none, "korvel-runtime-<uid>" in the temp dir. Either is created with mode
// 0700 and used only when it is a real directory (not a link) of this user that nobody else
// may enter, in a parent nobody else may rename it in. Fails when no such place exists.
support::Result<std::filesystem::path> instance_directory();

// Where there is no such directory at all: a name of this user's in the abstract socket
// namespace ("korvel-<uid>-" and name), which vanishes with the socket that holds it. Any
// local user may bind any name there, so whoever answers on it must be checked.
struct AbstractSocketName {
    sockaddr_un address{};
    socklen_t length = 0;
};
AbstractSocketName abstract_socket_name(std::string_view name);

}  // namespace korvel::platform
