/*
 * Derives three distinct names from one identifier: "app" gives "app-sim", "app-sic" and
 * "app-siw".
 */
#include "host/single_instance_names.hpp"

namespace korvel::host {

SingleInstanceNames single_instance_names(std::string_view identifier) {
    std::string base(identifier);
    return {base + "-sim", base + "-sic", base + "-siw"};
}

}  // namespace korvel::host
