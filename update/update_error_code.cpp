#include "update/update_error_code.hpp"

namespace korvel_desktop {

std::string_view update_error_code(const UpdateFailure& failure) {
    switch (failure.kind) {
    case UpdateFailureKind::HttpFailure:
    case UpdateFailureKind::DownloadStatus:
        return "offline";
    case UpdateFailureKind::SignatureRejected:
    case UpdateFailureKind::SignatureNotUtf8:
        return "verify_failed";
    default:
        return "failed";
    }
}

}  // namespace korvel_desktop
