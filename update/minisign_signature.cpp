/*
 * Checks an update package against a minisign public key and signature, each handed over as the
 * base64 of a whole minisign text file. The constructor decodes and parses both and compares their
 * key ids; the first defect found is stored in the shared state rather than returned. update()
 * hashes the pieces if the signature is of the prehashed kind, and finish() either returns the
 * stored defect or verifies two Ed25519 signatures. The first covers the package or its digest,
 * the second covers the first signature together with the trusted comment.
 */
#include "update/minisign_signature.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <sodium.h>

#include "net/utf8.hpp"

namespace korvel_desktop {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
constexpr std::string_view kNotVerified = "The signature verification failed";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

UpdateFailure rejected(std::string_view text) {
    return UpdateFailure{UpdateFailureKind::SignatureRejected, std::string(text)};
}

// sodium_init() gives 0 on the first start, 1 when the library already runs and -1 on failure, so
// both 0 and 1 count as ready. The static keeps the first answer for later calls.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Standard alphabet with padding; nothing ignored.
std::optional<std::string> decode_base64(std::string_view text) {
    // Four characters carry at most three bytes; the extra 3 leave room when the length is no
    // multiple of four. The 56 characters of a public key line get 45 bytes of room for 42 decoded
    // ones, and resize() cuts the rest.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Because an end pointer is passed, libsodium reports where it stopped instead of failing on a
    // foreign character. Without the comparison with the end of the text, a valid start followed
    // by other characters would be accepted.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

// A minisign file given as base64: the text it decodes to.
std::expected<std::string, UpdateFailure> decode_file(std::string_view base64) {
    // This undoes the outer base64 only; the key and signature lines inside the decoded text are
    // base64 again and go through decode_base64() separately.
    auto decoded = decode_base64(base64);
    if (!decoded)
        return std::unexpected(
            UpdateFailure{UpdateFailureKind::SignatureNotBase64, "Invalid symbol, length or padding in base64 text"});
    if (!korvel::net::is_valid_utf8(*decoded))
        return std::unexpected(UpdateFailure{UpdateFailureKind::SignatureNotUtf8,
                                             "The base64 text \"" + std::string(base64) + "\" does not decode to UTF-8 text"});
    return std::move(*decoded);
}

// Lines end at "\n"; a "\r" before it is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into the caller's text, which must outlive them. A final "\n" yields one
    // more, empty line: "a\nb\n" gives "a", "b" and "". Empty text gives a single empty line, so
    // the result has at least one element.
    std::vector<std::string_view> lines;
    for (;;) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The case of the second letter matters: "Ed" signs the message itself, "ED" its digest. Both are
// Ed25519, and a key blob may carry either.
bool is_ed25519_algorithm(std::string_view algorithm) { return algorithm == "Ed" || algorithm == "ED"; }

struct PublicKey {
    std::string key_id;  // 8 bytes
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

std::expected<PublicKey, UpdateFailure> read_public_key(std::string_view base64) {
    auto text = decode_file(base64);
    if (!text) return std::unexpected(std::move(text.error()));
    const auto lines = split_lines(*text);
    // The first line is a free comment and is not examined; the key blob is the second line. Lines
    // after it are ignored.
    if (lines.size() < 2) return std::unexpected(rejected(kInvalidEncoding));
    const auto bytes = decode_base64(lines[1]);
    // The blob is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all. The exact size makes
    // the fixed offsets below valid and lets the copy fill the key array precisely.
    if (!bytes || bytes->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES) return std::unexpected(rejected(kInvalidEncoding));
    if (!is_ed25519_algorithm(std::string_view(*bytes).substr(0, 2))) return std::unexpected(rejected(kUnsupportedAlgorithm));
    PublicKey key;
    key.key_id = bytes->substr(2, 8);
    std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
    return key;
}

struct Signature {
    bool prehashed = false;
    std::string key_id;
    std::string signature;  // 64 bytes
    std::string trusted_comment;
    std::string global_signature;  // 64 bytes
};

// Expects four lines: a comment that is not examined, the signature blob, the trusted comment and
// the global signature. The blob holds 2 + 8 + 64 = 74 bytes.
std::expected<Signature, UpdateFailure> read_signature(std::string_view base64) {
    auto text = decode_file(base64);
    if (!text) return std::unexpected(std::move(text.error()));
    const auto lines = split_lines(*text);
    if (lines.size() < 4) return std::unexpected(rejected(kInvalidEncoding));
    const auto bytes = decode_base64(lines[1]);
    if (!bytes || bytes->size() != 2 + 8 + crypto_sign_BYTES) return std::unexpected(rejected(kInvalidEncoding));
    const std::string_view algorithm = std::string_view(*bytes).substr(0, 2);
    if (!is_ed25519_algorithm(algorithm)) return std::unexpected(rejected(kUnsupportedAlgorithm));
    if (!lines[2].starts_with(kTrustedCommentPrefix)) return std::unexpected(rejected(kInvalidEncoding));
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) return std::unexpected(rejected(kInvalidEncoding));
    Signature signature;
    signature.prehashed = algorithm == "ED";
    signature.key_id = bytes->substr(2, 8);
    signature.signature = bytes->substr(10);
    // The global signature covers the comment without its prefix and line ending, so exactly this
    // remainder has to be kept, spaces included.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
    signature.global_signature = std::move(*global);
    return signature;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

struct PackageSignatureCheck::State {
    // Set by the constructor at most once. While it holds a value, key and signature keep their
    // defaults and must not be used.
    std::optional<UpdateFailure> failure;  // of the key or the signature, reported by finish()
    PublicKey key;
    Signature signature;
    crypto_generichash_state hash{};  // "ED" only
};

PackageSignatureCheck::PackageSignatureCheck(std::string_view pubkey_base64, std::string_view signature_base64)
    : state_(std::make_unique<State>()) {
    if (!sodium_ready()) {
        state_->failure = UpdateFailure{UpdateFailureKind::Other, "libsodium cannot start"};
        return;
    }
    auto key = read_public_key(pubkey_base64);
    if (!key) {
        state_->failure = std::move(key.error());
        return;
    }
    auto signature = read_signature(signature_base64);
    if (!signature) {
        state_->failure = std::move(signature.error());
        return;
    }
    // Comparing the ids early gives a clearer message than a failed verification would. Equal ids
    // prove nothing by themselves; the checks in finish() decide.
    if (signature->key_id != key->key_id) {
        state_->failure = rejected(kOtherKey);
        return;
    }
    state_->key = std::move(*key);
    state_->signature = std::move(*signature);
    // Unkeyed hash with a 64-byte output. BLAKE2b mixes the output length into its start state, so
    // finish() has to ask for the same length.
    if (state_->signature.prehashed)
        crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

PackageSignatureCheck::~PackageSignatureCheck() = default;

void PackageSignatureCheck::update(std::string_view piece) {
    // For an "Ed" signature nothing is gathered here, because finish() reads the package itself.
    if (state_->failure || !state_->signature.prehashed) return;
    crypto_generichash_update(&state_->hash, bytes_of(piece), piece.size());
}

std::expected<void, UpdateFailure> PackageSignatureCheck::finish(std::string_view package) {
    if (state_->failure) return std::unexpected(*state_->failure);
    const Signature& signature = state_->signature;
    const auto* key = state_->key.key.data();

    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    std::string_view message = package;
    // With "ED" the signed message is the digest of the pieces given to update(), and the package
    // argument is not read. Finalising consumes the hash state, which is why finish() can be
    // called only once.
    if (signature.prehashed) {
        crypto_generichash_final(&state_->hash, digest.data(), digest.size());
        message = std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
    }
    if (crypto_sign_verify_detached(bytes_of(signature.signature), bytes_of(message), message.size(), key) != 0)
        return std::unexpected(rejected(kNotVerified));
    // The 64 raw signature bytes directly followed by the comment text. This second check ties the
    // trusted comment to this signature, so a comment taken from another one is refused.
    const std::string global_message = signature.signature + signature.trusted_comment;
    if (crypto_sign_verify_detached(bytes_of(signature.global_signature), bytes_of(global_message),
                                    global_message.size(), key) != 0)
        return std::unexpected(rejected(kNotVerified));
    return {};
}

std::expected<void, UpdateFailure> verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64,
                                                   std::string_view package) {
    // The whole package goes in as a single piece, so both ways of checking share one
    // implementation.
    PackageSignatureCheck check(pubkey_base64, signature_base64);
    check.update(package);
    return check.finish(package);
}

}  // namespace korvel_desktop
