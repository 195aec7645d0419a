// The page's error code of every kind of update failure.

#include <gtest/gtest.h>

#include "update/update_error_code.hpp"

namespace {

using korvel_desktop::update_error_code;
using korvel_desktop::UpdateFailure;
using K = korvel_desktop::UpdateFailureKind;

// Each kind is tried with four texts, two of them codes themselves, so a mapping that looked at
// the text would be caught: HttpFailure with the text "verify_failed" must still answer "offline",
// and Other with the text "offline" must still answer "failed".
TEST(UpdateErrorCode, follows_the_kind_alone) {
    const struct {
        K kind;
        const char* code;
    } cases[] = {
        {K::HttpFailure, "offline"},        {K::DownloadStatus, "offline"},   {K::SignatureRejected, "verify_failed"},
        {K::SignatureNotUtf8, "verify_failed"}, {K::SignatureNotBase64, "failed"}, {K::NoTargetEntry, "failed"},
        {K::Other, "failed"},
    };
    for (const auto& c : cases) {
        for (const char* text : {"", "offline", "verify_failed", "signature"}) {
            EXPECT_EQ(update_error_code(UpdateFailure{c.kind, text}), c.code)
                << static_cast<int>(c.kind) << " with \"" << text << '"';
        }
    }
}

}  // namespace
