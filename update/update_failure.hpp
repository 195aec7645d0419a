#pragma once
// The failure of an update operation: a kind, which decides the page's error code, and a
// text for people, which no caller passes on.

#include <string>

#include "support/error.hpp"

namespace korvel_desktop {

enum class UpdateFailureKind {
    HttpFailure,         // the HTTP client failed: set-up, request, answer head or body
    DownloadStatus,      // the package request was answered outside 200-299
    SignatureRejected,   // malformed key or signature, other algorithm or key, no verification
    SignatureNotUtf8,    // the base64 of the key or signature decodes to bytes that are not UTF-8
    SignatureNotBase64,  // the key or signature is not base64
    NoTargetEntry,       // the manifest's "platforms" has no entry for any target key tried
    Other,
};

struct UpdateFailure {
    UpdateFailureKind kind = UpdateFailureKind::Other;
    std::string text;
};

// The failure a lower layer's error becomes: its message is the text.
inline UpdateFailure failure_from(const korvel::support::Error& error, UpdateFailureKind kind = UpdateFailureKind::Other) {
    return UpdateFailure{kind, error.message};
}

}  // namespace korvel_desktop
