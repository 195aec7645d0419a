#pragma once
// The framework's page-function groups and their default sets. A page function's qualified
// name joins the group and the function with "|", e.g. "window|title".

#include <array>
#include <span>
#include <string_view>

namespace korvel::host {

struct PageFunctionGroup {
    std::string_view name;
    std::span<const std::string_view> default_set;
};

namespace page_functions {
inline constexpr std::string_view kApp[] = {"name", "identifier", "version", "bundle_type", "framework_version",
                                            "supports_multiple_windows", "register_listener", "remove_listener"};
inline constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
inline constexpr std::string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
inline constexpr std::string_view kMenu[] = {
    "new", "create_default", "append", "prepend", "insert", "items", "get", "remove", "remove_at", "text",
    "set_text", "is_checked", "set_checked", "is_enabled", "set_enabled", "set_icon", "set_accelerator", "popup",
    "set_as_app_menu", "set_as_window_menu", "set_as_help_menu", "set_as_windows_menu"};
inline constexpr std::string_view kPath[] = {"basename", "dirname", "extname", "is_absolute",
                                             "join", "normalize", "resolve", "resolve_directory"};
inline constexpr std::string_view kResources[] = {"close"};
inline constexpr std::string_view kTray[] = {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template",
                                             "set_icon_with_template", "set_menu", "set_tooltip", "set_title",
                                             "set_visible", "set_temp_dir_path", "set_show_menu_on_left_click"};
inline constexpr std::string_view kWebview[] = {"get_all_webviews", "webview_position", "webview_size",
                                                "internal_toggle_devtools"};
inline constexpr std::string_view kWindow[] = {
    "get_all_windows", "inner_position", "outer_position", "inner_size", "outer_size", "scale_factor", "title",
    "theme", "is_focused", "is_fullscreen", "is_maximized", "is_minimized", "is_visible", "is_enabled",
    "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_always_on_top",
    "current_monitor", "primary_monitor", "available_monitors", "monitor_from_point", "cursor_position",
    "activity_name", "scene_identifier", "internal_toggle_maximize"};
}  // namespace page_functions

inline constexpr std::array<PageFunctionGroup, 9> kPageFunctionGroups = {{
    {"app", page_functions::kApp},
    {"event", page_functions::kEvent},
    {"image", page_functions::kImage},
    {"menu", page_functions::kMenu},
    {"path", page_functions::kPath},
    {"resources", page_functions::kResources},
    {"tray", page_functions::kTray},
    {"webview", page_functions::kWebview},
    {"window", page_functions::kWindow},
}};

inline constexpr char kQualifiedNameSeparator = '|';

}  // namespace korvel::host
