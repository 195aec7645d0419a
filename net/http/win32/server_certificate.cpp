/*
 * Reads PEM certificates into an in-memory store, and judges a server's certificate against such a
 * store. The check builds a chain, compares its last certificate with the store, filters the
 * chain's trust status and then applies the SSL policy for the host name; the first step that
 * fails ends it. Failed certificate calls in the check carry the system's last error, while
 * verdicts reached here go through rejected and share one code.
 */
#include "net/http/win32/server_certificate.hpp"

#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "net/http/win32/winhttp_error.hpp"

namespace korvel::net::http::win32 {
namespace {

// A CA bundle is a few kilobytes; the bound keeps a wrong path (a device, a huge file) out.
constexpr std::streamsize kCaFileLimit = 1 << 20;

// winhttp_error maps this code to AccessDenied, so an unopenable CA file and a refused chain have
// the same kind and differ in their detail.
support::Error rejected(std::string detail) {
    return winhttp_error(ERROR_WINHTTP_SECURE_INVALID_CA, detail);
}

}  // namespace

support::Result<UniqueStore> load_ca_store(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(rejected("cannot open the CA file " + file.string()));
    // One byte over the limit tells a full file from an oversized one: 1048576 bytes pass, while a
    // larger file makes gcount 1048577 and is refused. A shorter file sets the stream's fail bit,
    // so gcount is what counts.
    std::string text(static_cast<std::size_t>(kCaFileLimit) + 1, '\0');
    in.read(text.data(), kCaFileLimit + 1);
    const std::streamsize length = in.gcount();
    if (length > kCaFileLimit) return std::unexpected(rejected("the CA file " + file.string() + " is too large"));
    text.resize(static_cast<std::size_t>(length));

    UniqueStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!store) return std::unexpected(winhttp_error(GetLastError(), "cannot make a certificate store"));
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    int added = 0;
    for (std::size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
        const std::size_t end = text.find(kEnd, at);
        if (end == std::string::npos) break;
        const std::string_view block(text.data() + at, end + kEnd.size() - at);
        // Moves past this block before anything can skip it; otherwise a block that does not
        // decode would be found again forever.
        at = end + kEnd.size();
        DWORD size = 0;
        // The first call asks for the size, the second decodes. The block keeps its BEGIN and END
        // lines because CRYPT_STRING_BASE64HEADER expects them.
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                  &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                  der.data(), &size, nullptr, nullptr))
            continue;
        // A duplicate succeeds under USE_EXISTING and is counted too, so added may exceed the
        // store's contents; it serves just for the test against zero. With three blocks, one
        // undecodable, the load succeeds with two.
        if (CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_USE_EXISTING, nullptr))
            ++added;
    }
    if (added == 0) return std::unexpected(rejected("no certificate in the CA file " + file.string()));
    return store;
}

support::Result<void> verify_server_certificate(PCCERT_CONTEXT server, HCERTSTORE ca_store,
                                                const std::wstring& host_name) {
    // The certificates the server sent beside its own, and the CA's.
    UniqueStore additional(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
    if (!additional) return std::unexpected(winhttp_error(GetLastError(), "cannot make a certificate store"));
    if (!CertAddStoreToCollection(additional.get(), ca_store, 0, 0) ||
        (server->hCertStore != nullptr && !CertAddStoreToCollection(additional.get(), server->hCertStore, 0, 0)))
        return std::unexpected(winhttp_error(GetLastError(), "cannot collect the certificates"));

    // A mutable array, since the usage list takes non-const char pointers.
    char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {server_auth};
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof(parameters);
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!CertGetCertificateChain(nullptr, server, nullptr, additional.get(), &parameters, 0, nullptr, &built))
        return std::unexpected(winhttp_error(GetLastError(), "cannot build the server's certificate chain"));
    // Owns the chain from here, so each later return frees it. The root pointer below belongs to
    // it and is not freed separately.
    const UniqueChain chain(built);
    if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0)
        return std::unexpected(rejected("the server's certificate chain is empty"));

    // Elements run from the server's certificate at 0 upwards: with server, intermediate and root,
    // cElement is 3 and the root is at 2. The emptiness test above keeps the unsigned subtraction
    // from wrapping.
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    PCCERT_CONTEXT root = simple.rgpElement[simple.cElement - 1]->pCertContext;
    const UniqueCertificate known(
        CertFindCertificateInStore(ca_store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr));
    if (!known) return std::unexpected(rejected("the server's certificate chain does not end in the added CA"));

    // The root is ours, so the system not trusting it is expected; no other flaw is.
    constexpr DWORD kExpected =
        CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    // An untrusted root (0x20) alone passes; with an expired certificate (0x1) the status is 0x21,
    // 0x1 survives the mask and the chain is refused. A partial chain is refused here too, even if
    // its last certificate is in the store.
    if ((chain->TrustStatus.dwErrorStatus & ~kExpected) != 0)
        return std::unexpected(rejected("the server's certificate chain is not valid (trust status " +
                                        std::to_string(chain->TrustStatus.dwErrorStatus) + ")"));

    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = const_cast<wchar_t*>(host_name.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof(policy);
    // Without this flag the policy would refuse a root the system does not trust; the comparison
    // with ca_store has already settled that question.
    policy.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof(status);
    // The return value says whether the check could run; the verdict itself is in status.dwError.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
        return std::unexpected(winhttp_error(GetLastError(), "cannot check the server's certificate chain"));
    if (status.dwError != 0)
        return std::unexpected(rejected("the server's certificate fails the SSL policy (" +
                                        std::to_string(status.dwError) + ")"));
    return {};
}

}  // namespace korvel::net::http::win32
