#pragma once
// The check of a server's certificate against an added CA: the chain must end in one of
// its certificates and pass the system's SSL policy for the host name.

#include <filesystem>
#include <string>

#include "net/http/win32/handles.hpp"
#include "support/error.hpp"

namespace korvel::net::http::win32 {

// The certificates of a PEM file, in a store of their own. A file that cannot be read or
// holds no certificate is the error.
support::Result<UniqueStore> load_ca_store(const std::filesystem::path& file);

// The chain is built with the CA's store as an additional store (the system cannot be told
// to trust only it), so its root is compared with the CA's certificates before the policy
// runs: the policy alone would accept another CA's partial chain.
support::Result<void> verify_server_certificate(PCCERT_CONTEXT server, HCERTSTORE ca_store,
                                                const std::wstring& host_name);

}  // namespace korvel::net::http::win32
