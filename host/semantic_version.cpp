/*
 * Writes a version as text, adding the pre and build parts only when present: 1.2.0, or
 * 1.2.0-rc.1+5.
 */
#include "host/embedded_config.hpp"

namespace korvel::host {

std::string SemanticVersion::to_string() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) text += "-" + pre;
    if (!build.empty()) text += "+" + build;
    return text;
}

}  // namespace korvel::host
