#pragma once
// A blocking native message dialog.

#include <optional>
#include <string>

namespace korvel::host {

enum class DialogKind { Info, Warning, Error };

struct DialogRequest {
    std::string title;
    std::string message;
    DialogKind kind = DialogKind::Info;
    // Both set: two buttons, accept first and the default; unset: one OK button.
    std::optional<std::string> accept_label;
    std::optional<std::string> reject_label;
};

// true when the user chose the accept (or only) button; Escape and the close box are a reject.
using DialogAnswer = bool;

}  // namespace korvel::host
