#pragma once
// The minisign signature check of an update package: the public key and the signature as
// the base64 texts of the files the minisign tool writes.

#include <expected>
#include <string>
#include <string_view>

#include "update/update_failure.hpp"

namespace korvel_desktop {

// The key is examined before the signature. "Ed" signatures cover the bytes themselves,
// "ED" signatures their BLAKE2b-512 digest.
std::expected<void, UpdateFailure> verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64,
                                                   std::string_view package);

// Well-formed UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool is_utf8(std::string_view bytes);

// The text with each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace korvel_desktop
