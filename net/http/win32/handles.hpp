#pragma once
// Owners of the WinHTTP and CryptoAPI handles the client opens: each closes its handle once.

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <memory>
#include <type_traits>

namespace korvel::net::http::win32 {

struct InternetCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
// A session, connection or request handle.
using UniqueInternet = std::unique_ptr<std::remove_pointer_t<HINTERNET>, InternetCloser>;

struct CertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using UniqueCertificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

struct StoreClose {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using UniqueStore = std::unique_ptr<std::remove_pointer_t<HCERTSTORE>, StoreClose>;

struct ChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using UniqueChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// Strings the system allocated with GlobalAlloc for the caller (proxy settings).
struct GlobalFreer {
    void operator()(wchar_t* text) const { GlobalFree(text); }
};
using UniqueGlobalText = std::unique_ptr<wchar_t, GlobalFreer>;

}  // namespace korvel::net::http::win32
