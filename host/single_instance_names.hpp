#pragma once
// The names by which the instances of one application find each other.

#include <string>
#include <string_view>

namespace korvel::host {

struct SingleInstanceNames {
    std::string lock;          // identifier + "-sim"
    std::string window_class;  // identifier + "-sic"
    std::string window_title;  // identifier + "-siw"
};
SingleInstanceNames single_instance_names(std::string_view identifier);

}  // namespace korvel::host
