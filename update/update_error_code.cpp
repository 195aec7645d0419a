/*
 * Sorts update failures into the page's three codes by their kind alone.
 */
#include "update/update_error_code.hpp"

namespace korvel_desktop {

CommandErrorCode update_error_code(const UpdateFailure& failure) {
    switch (failure.kind) {
    case UpdateFailureKind::HttpFailure:
    case UpdateFailureKind::DownloadStatus:
        return CommandErrorCode::offline;
    case UpdateFailureKind::SignatureRejected:
    case UpdateFailureKind::SignatureNotUtf8:
        return CommandErrorCode::verify_failed;
    // Also catches kinds added later: one that needs another code needs its own case.
    default:
        return CommandErrorCode::failed;
    }
}

}  // namespace korvel_desktop
