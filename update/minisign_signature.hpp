#pragma once
// The minisign signature check of an update package: the public key and the signature as
// the base64 texts of the files the minisign tool writes.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "update/update_failure.hpp"

namespace korvel_desktop {

// The key is examined before the signature. "Ed" signatures cover the bytes themselves,
// "ED" signatures their BLAKE2b-512 digest.
std::expected<void, UpdateFailure> verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64,
                                                   std::string_view package);

// verify_minisign for a package whose bytes arrive in pieces: with an "ED" signature each
// piece goes into the hash as it arrives, so that after the last one only the two Ed25519
// checks remain. A defect of the key or the signature is kept until finish().
class PackageSignatureCheck {
public:
    PackageSignatureCheck(std::string_view pubkey_base64, std::string_view signature_base64);
    ~PackageSignatureCheck();
    PackageSignatureCheck(const PackageSignatureCheck&) = delete;
    PackageSignatureCheck& operator=(const PackageSignatureCheck&) = delete;

    // The next piece of the package.
    void update(std::string_view piece);
    // The result for the whole package, whose pieces update() has seen in order; called once.
    std::expected<void, UpdateFailure> finish(std::string_view package);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korvel_desktop
