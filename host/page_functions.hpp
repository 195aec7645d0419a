/*
 * Holds function names as compile-time tables and binds them into kPageFunctionGroups, where each
 * entry pairs a default set with the functions outside it. The names are bare: a group's name and
 * kQualifiedNameSeparator must go in front before one can match a qualified name, and "new" alone
 * occurs in image, menu and tray. kCoreDefaultOrder refers to the groups by name, so renaming or
 * adding a group means changing both tables. The service names stand apart, and walking the groups
 * does not reach them.
 */
#pragma once
// The framework's page-function groups and their default sets. A page function's qualified
// name joins the group and the function with "|", e.g. "window|title".

#include <array>
#include <span>
#include <string_view>

namespace korvel::host {

// Holds views only: the struct owns neither the name nor the lists, so what they point at must
// outlive it, as the namespace-scope arrays below do. Within a group, a function stands in one of
// the two lists, never in both.
struct PageFunctionGroup {
    std::string_view name;
    std::span<const std::string_view> default_set;
    std::span<const std::string_view> others;  // functions outside the default set
};

namespace page_functions {
inline constexpr std::string_view kApp[] = {"name", "identifier", "version", "bundle_type", "framework_version",
                                            "supports_multiple_windows", "register_listener", "remove_listener"};
// Moving a name from here to kApp puts it in the app group's default_set. Nothing removes
// duplicates, so a move has to delete the name here as well.
inline constexpr std::string_view kAppOthers[] = {"default_window_icon", "app_hide", "app_show", "set_app_theme",
                                                  "set_dock_visibility", "fetch_data_store_identifiers",
                                                  "remove_data_store"};
inline constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
inline constexpr std::string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// Functions that change a menu, such as remove and set_text, are in the default set here, whereas
// the window group keeps its setters outside.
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
inline constexpr std::string_view kWebviewOthers[] = {
    "create_webview", "create_webview_window", "webview_close", "webview_show", "webview_hide",
    "set_webview_position", "set_webview_size", "set_webview_focus", "set_webview_zoom", "reparent",
    "print", "set_webview_background_color", "set_webview_auto_resize", "clear_all_browsing_data"};
// internal_toggle_maximize and toggle_maximize are two separate names: the first is in this
// default set, the second is in kWindowOthers.
inline constexpr std::string_view kWindow[] = {
    "get_all_windows", "inner_position", "outer_position", "inner_size", "outer_size", "scale_factor", "title",
    "theme", "is_focused", "is_fullscreen", "is_maximized", "is_minimized", "is_visible", "is_enabled",
    "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_always_on_top",
    "current_monitor", "primary_monitor", "available_monitors", "monitor_from_point", "cursor_position",
    "activity_name", "scene_identifier", "internal_toggle_maximize"};
// set_icon is also a menu and a tray function, and set_enabled also a menu one. Only the group
// prefix tells them apart, as in "window|set_icon" and "tray|set_icon".
inline constexpr std::string_view kWindowOthers[] = {
    // actions
    "create", "show", "hide", "close", "destroy", "center", "maximize", "unmaximize", "minimize", "unminimize",
    "toggle_maximize", "request_user_attention", "start_dragging", "start_resize_dragging",
    // setters
    "set_always_on_top", "set_always_on_bottom", "set_background_color", "set_badge_count", "set_badge_label",
    "set_closable", "set_maximizable", "set_minimizable", "set_resizable", "set_focusable", "set_enabled",
    "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_focus", "set_fullscreen", "set_simple_fullscreen", "set_icon",
    "set_overlay_icon", "set_ignore_cursor_events", "set_max_size", "set_min_size", "set_size_constraints",
    "set_position", "set_size", "set_progress_bar", "set_shadow", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces"};
}  // namespace page_functions

// The size is written out, so a tenth entry does not compile until it is raised, while a removed
// entry would leave a blank group with an empty name. An entry with {} has an empty others span,
// which a loop simply passes over.
inline constexpr std::array<PageFunctionGroup, 9> kPageFunctionGroups = {{
    {"app", page_functions::kApp, page_functions::kAppOthers},
    {"event", page_functions::kEvent, {}},
    {"image", page_functions::kImage, {}},
    {"menu", page_functions::kMenu, {}},
    {"path", page_functions::kPath, {}},
    {"resources", page_functions::kResources, {}},
    {"tray", page_functions::kTray, {}},
    {"webview", page_functions::kWebview, page_functions::kWebviewOthers},
    {"window", page_functions::kWindow, page_functions::kWindowOthers},
}};

// The order in which the core default set names the groups' default sets.
inline constexpr std::string_view kCoreDefaultOrder[] = {"path", "event", "window", "webview", "app",
                                                         "image", "resources", "menu", "tray"};

// The page commands of the services; no page is granted any of them.
namespace service_functions {
// Joined with its group, the first name gives "dialog|message", which the dialog service's page
// script spells out itself, so a rename has to be made in both places.
inline constexpr std::string_view kDialog[] = {"message", "save", "open"};
inline constexpr std::string_view kProcess[] = {"exit", "restart"};
inline constexpr std::string_view kUpdater[] = {"check", "download", "install", "download_and_install"};
}  // namespace service_functions

// No group or function name above contains this character, so splitting "path|join" at it gives
// back exactly "path" and "join".
inline constexpr char kQualifiedNameSeparator = '|';

}  // namespace korvel::host
