/*
 * Answers a page's call to a function named "group|function". call_page_function splits the name,
 * call finds the group's table and the entry in it, checks that the calling window is there if the
 * entry needs it, and runs the entry; the value or failure text then settles the reply. The
 * functions read their arguments through shared readers, which produce the error texts, and work
 * on the application's listeners, resource table and windows. The window map is read under
 * windows_mutex.
 */
#include "host/page_function_calls.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>

#include "host/app_core.hpp"
#include "host/page_functions.hpp"
#include "platform/process_args.hpp"
#include "support/product_version.hpp"

namespace korvel::host {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A page function's value, or its own failure text, which the bridge sends as the call's
// failure string.
using Answer = std::expected<json, std::string>;

// The result converts to an Answer and to the readers' expected types alike, so one helper serves
// every failing return.
std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

// One call in progress: who calls, under which name (for the error texts), with what.
struct PageCall {
    // The context, name and args are borrowed from the caller of call_page_function, so a PageCall
    // must not be kept after that call ends.
    PageFunctionContext& context;
    std::string_view name;  // "group|function"
    const json& args;

    AppCore& app() const { return context.app; }
    // Only for functions that need the calling window: the dispatcher has checked it is there.
    NativeWindow& window() const { return *context.window; }
};

using PageFunction = Answer (*)(const PageCall&);

// What a function needs before it runs.
enum class Needs { Nothing, CallingWindow };

// One row of a group's table. An entry that leaves needs out is run even without a calling window,
// so a function that uses PageCall::window() has to be listed with kWindow.
struct PageFunctionEntry {
    std::string_view name;
    PageFunction run;
    Needs needs = Needs::Nothing;
};

// The argument readers answer the bridge's argument-error texts.

std::expected<const json*, std::string> arg(const PageCall& call, std::string_view key) {
    // The args can be any JSON value, so its kind is tested before the lookup. A member that is
    // null counts as present and is left to the typed readers. Without "event", a call of
    // "event|listen" fails with "invalid args `event` for command `event|listen`: command
    // event|listen missing required key event".
    if (!call.args.is_object() || !call.args.contains(key)) {
        return failure("invalid args `" + std::string(key) + "` for command `" + std::string(call.name) +
                       "`: command " + std::string(call.name) + " missing required key " + std::string(key));
    }
    // Points into the call's args rather than copying, which matters for long byte lists.
    return &call.args.at(std::string(key));
}

std::expected<std::string, std::string> string_arg(const PageCall& call, std::string_view key) {
    auto value = arg(call, key);
    // The text from arg is passed on unchanged, since it already names the key and the command.
    if (!value) return failure(value.error());
    // The first star opens the expected, the second follows the pointer to the JSON value.
    if (!(*value)->is_string()) {
        return failure("invalid args `" + std::string(key) + "` for command `" + std::string(call.name) +
                       "`: invalid type: " + describe_json_value(**value) + ", expected a string");
    }
    return (*value)->get<std::string>();
}

std::expected<std::uint32_t, std::string> id_arg(const PageCall& call, std::string_view key) {
    auto found = arg(call, key);
    if (!found) return failure(found.error());
    const json& value = **found;
    // The JSON library keeps whole numbers as signed or unsigned, so both kinds are accepted if
    // not negative. A number written 3.0 is a floating-point value and is refused, as is -1.
    bool whole = value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    // The kind is tested first, so the conversion is only made on a whole number. 4294967295
    // passes; 4294967296 is refused instead of being cut to 0.
    if (!whole || value.get<std::uint64_t>() > UINT32_MAX) {
        return failure("invalid args `" + std::string(key) + "` for command `" + std::string(call.name) +
                       "`: invalid type: " + describe_json_value(value) + ", expected u32");
    }
    return value.get<std::uint32_t>();
}

// An optional argument that is used only when it is a text.
std::optional<std::string> optional_string_arg(const PageCall& call, std::string_view key) {
    // A value of another type is treated like an absent one, so the caller gets no failure for it.
    const json& args = call.args;
    if (!args.is_object() || !args.contains(key)) return std::nullopt;
    const json& value = args.at(std::string(key));
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// A list of byte values 0 to 255; wrong_shape and wrong_byte are the failure texts.
std::expected<std::vector<std::uint8_t>, std::string> byte_list(const json& list, std::string_view wrong_shape,
                                                                 std::string_view wrong_byte) {
    if (!list.is_array()) return failure(std::string(wrong_shape));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(list.size());
    for (const auto& b : list) {
        // An unsigned value too big for int64 turns negative in the conversion and is refused by
        // the same test. 255 passes, 256 and 1.0 do not.
        if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
            return failure(std::string(wrong_byte));
        }
        bytes.push_back(b.get<std::uint8_t>());
    }
    return bytes;
}

json position(int x, int y) { return {{"x", x}, {"y", y}}; }
json size(int w, int h) { return {{"width", w}, {"height", h}}; }
json monitor(const std::optional<MonitorFacts>& m) {
    // No monitor is an ordinary answer, sent to the page as null and not as a failure.
    if (!m) return nullptr;
    return {{"name", m->name}, {"position", position(m->x, m->y)}, {"size", size(m->width, m->height)},
            {"scaleFactor", m->scale_factor}};
}

// A field of the calling window's facts.
template <auto Field>
Answer window_fact(const PageCall& call) {
    // The member is a template argument, so each instantiation is a plain function that fits the
    // table's run pointer, with no hand-written wrapper per fact.
    return call.window().facts().*Field;
}

// A position or a size from two fields of the calling window's facts.
template <int WindowFacts::*X, int WindowFacts::*Y>
Answer window_position(const PageCall& call) {
    // One copy of the facts serves both coordinates, so x and y come from the same reading.
    const auto facts = call.window().facts();
    return position(facts.*X, facts.*Y);
}
template <int WindowFacts::*Width, int WindowFacts::*Height>
Answer window_size(const PageCall& call) {
    const auto facts = call.window().facts();
    return size(facts.*Width, facts.*Height);
}

fs::path env_dir(const char* name, const fs::path& fallback) {
    const char* value = std::getenv(name);
    // Only an absolute path from the environment is used; an unset, empty or relative value gives
    // the fallback.
    return value && *value == '/' ? fs::path(value) : fallback;
}

// The platform's base directories, by the names pages use.
std::optional<fs::path> base_directory(const std::string& name, const std::string& identifier) {
    // Without HOME the root directory stands in, so Data becomes "/.local/share" unless
    // XDG_DATA_HOME says otherwise.
    const char* home_env = std::getenv("HOME");
    fs::path home = home_env ? home_env : "/";
    fs::path data = env_dir("XDG_DATA_HOME", home / ".local/share");
    fs::path config = env_dir("XDG_CONFIG_HOME", home / ".config");
    fs::path cache = env_dir("XDG_CACHE_HOME", home / ".cache");
    if (name == "Home") return home;
    if (name == "Data" || name == "LocalData") return data;
    if (name == "Config") return config;
    if (name == "Cache") return cache;
    // The App names add the application's identifier: with HOME "/home/u", no XDG variables and
    // the identifier "a.b", AppData is "/home/u/.local/share/a.b" and AppLog is its "logs"
    // directory.
    if (name == "AppData" || name == "AppLocalData") return data / identifier;
    if (name == "AppConfig") return config / identifier;
    if (name == "AppCache") return cache / identifier;
    if (name == "AppLog") return data / identifier / "logs";
    // This throws when the system has no usable temporary directory; call_page_function turns the
    // exception into the call's failure.
    if (name == "Temp") return fs::temp_directory_path();
    if (name == "Desktop") return home / "Desktop";
    if (name == "Document") return home / "Documents";
    if (name == "Download") return home / "Downloads";
    if (name == "Picture") return home / "Pictures";
    if (name == "Resource") {
        // When the executable's path is not known, control falls through to nullopt, and the page
        // gets the same failure as for an unknown name.
        auto exe = platform::current_executable();
        if (exe) return exe->parent_path();
    }
    return std::nullopt;
}

// app

constexpr PageFunctionEntry kAppFunctions[] = {
    {"name", [](const PageCall& call) -> Answer { return call.app().config.settings.product_name; }},
    {"identifier", [](const PageCall& call) -> Answer { return call.app().config.settings.identifier; }},
    {"version",
     [](const PageCall& call) -> Answer { return call.app().config.package_info.version.to_string(); }},
    // Not installed from a package this host knows.
    {"bundle_type", [](const PageCall&) -> Answer { return nullptr; }},
    {"framework_version", [](const PageCall&) -> Answer { return std::string(support::kProductVersion); }},
    {"supports_multiple_windows", [](const PageCall&) -> Answer { return true; }},
    {"register_listener",
     [](const PageCall& call) -> Answer {
         auto event = string_arg(call, "event");
         if (!event) return failure(event.error());
         // The prefix sets these listeners apart in the table shared with the event group: "focus"
         // is stored as "app:focus", and event|emit reaches it under that longer name.
         return call.app().page_listeners.listen("app:" + *event, call.context.window_label);
     }},
    {"remove_listener",
     [](const PageCall& call) -> Answer {
         auto event = string_arg(call, "event");
         if (!event) return failure(event.error());
         auto id = id_arg(call, "id");
         if (!id) return failure(id.error());
         // The prefix must match the one used in register_listener, or the listener would be
         // looked up under another event.
         return call.app().page_listeners.unlisten("app:" + *event, *id);
     }},
};

// event

// Dispatches a "korvel:event" to every listener of the event, or to those of one window.
Answer emit_event(const PageCall& call, bool to_target) {
    auto event = string_arg(call, "event");
    if (!event) return failure(event.error());
    std::optional<std::string> target;
    if (to_target) {
        auto named = string_arg(call, "target");
        if (!named) return failure(named.error());
        target = std::move(*named);
    }
    const json& args = call.args;
    // A missing payload is sent as null, so listeners always find the member in the event's
    // detail.
    json payload = args.is_object() && args.contains("payload") ? args["payload"] : json();
    AppCore& app = call.app();
    for (const auto& listener : app.page_listeners.of(*event)) {
        // The target is a window label; with no target every listener passes this test, those of
        // the calling window included.
        if (target && listener.window != *target) continue;
        std::shared_ptr<NativeWindow> window;
        {
            // The mutex covers the lookup alone. The shared pointer taken here keeps the window
            // alive once the lock is released, so the script is handed over without holding it.
            std::lock_guard lock(app.windows_mutex);
            auto it = app.windows.find(listener.window);
            if (it != app.windows.end()) window = it->second;
        }
        // A listener whose window is no longer in the map is skipped, and the call still succeeds.
        if (!window) continue;
        // The id tells the page which of its listeners is meant, as a window with two listeners
        // gets two events.
        json detail = {{"event", *event}, {"id", listener.id}, {"payload", payload}};
        // The detail is put into the script as JSON text, which is also a valid script expression,
        // so quotes inside the payload stay escaped. Event "saved" for listener 3 gives
        // {"event":"saved","id":3,"payload":null} when no payload was sent.
        window->evaluate_script("window.dispatchEvent(new CustomEvent('korvel:event', {detail: " +
                                detail.dump() + "}));");
    }
    // The answer is null even if no listener was found, so a page cannot tell from it whether the
    // event arrived anywhere.
    return nullptr;
}

constexpr PageFunctionEntry kEventFunctions[] = {
    {"emit", [](const PageCall& call) { return emit_event(call, false); }},
    {"emit_to", [](const PageCall& call) { return emit_event(call, true); }},
    {"listen",
     [](const PageCall& call) -> Answer {
         auto event = string_arg(call, "event");
         if (!event) return failure(event.error());
         return call.app().page_listeners.listen(*event, call.context.window_label);
     }},
    {"unlisten",
     [](const PageCall& call) -> Answer {
         auto event = string_arg(call, "event");
         if (!event) return failure(event.error());
         auto id = id_arg(call, "eventId");
         if (!id) return failure(id.error());
         // The result of unlisten is not passed on, unlike in app|remove_listener, which answers
         // it.
         call.app().page_listeners.unlisten(*event, *id);
         return nullptr;
     }},
};

// image

Answer add_decoded_image(const PageCall& call, const std::vector<std::uint8_t>& bytes) {
    auto image = call.app().window_system->decode_image(bytes);
    if (!image) return failure(image.error().message);
    // The answer is the id under which the table holds the image; the page sends it back as "rid"
    // to read the image or close it.
    return call.app().resources.add(std::move(*image));
}

// An image of the resource table, by the call's "rid".
std::expected<std::shared_ptr<const RgbaImage>, std::string> image_arg(const PageCall& call) {
    auto id = id_arg(call, "rid");
    if (!id) return failure(id.error());
    // The shared pointer keeps the pixels alive while the function runs, even if the resource is
    // closed in the meantime.
    auto image = call.app().resources.image(*id);
    if (!image) return failure("no image with this id");
    return image;
}

constexpr PageFunctionEntry kImageFunctions[] = {
    {"from_bytes",
     [](const PageCall& call) -> Answer {
         auto list = arg(call, "bytes");
         if (!list) return failure(list.error());
         auto bytes = byte_list(**list, "`bytes` must be a list of bytes", "bytes are 0 to 255");
         if (!bytes) return failure(bytes.error());
         return add_decoded_image(call, *bytes);
     }},
    {"from_path",
     [](const PageCall& call) -> Answer {
         auto path = string_arg(call, "path");
         if (!path) return failure(path.error());
         std::ifstream in(*path, std::ios::binary);
         if (!in) return failure("the image file cannot be read");
         // The empty braces stand for the end-of-stream iterator; the whole file is read into
         // memory before it is decoded.
         std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
         return add_decoded_image(call, bytes);
     }},
    {"new",
     [](const PageCall& call) -> Answer {
         auto rgba = arg(call, "rgba");
         if (!rgba) return failure(rgba.error());
         auto width = id_arg(call, "width");
         if (!width) return failure(width.error());
         auto height = id_arg(call, "height");
         if (!height) return failure(height.error());
         if (!(*rgba)->is_array() || (*rgba)->size() != std::size_t(*width) * *height * 4) {
             return failure("the pixel data does not match the size");
         }
         // The list is known to be an array here, so byte_list cannot reach its first failure
         // text.
         auto pixels = byte_list(**rgba, "", "pixel bytes are 0 to 255");
         if (!pixels) return failure(pixels.error());
         return call.app().resources.add(RgbaImage{std::move(*pixels), *width, *height});
     }},
    {"rgba",
     [](const PageCall& call) -> Answer {
         auto image = image_arg(call);
         if (!image) return failure(image.error());
         // The pixels go out as a flat JSON array of numbers, the same form that "new" takes in
         // its "rgba" argument.
         return json((*image)->rgba);
     }},
    {"size",
     [](const PageCall& call) -> Answer {
         auto image = image_arg(call);
         if (!image) return failure(image.error());
         return size(static_cast<int>((*image)->width), static_cast<int>((*image)->height));
     }},
};

// path

// Joins the call's "paths" onto start.
Answer join_paths(const PageCall& call, fs::path joined) {
    auto paths = arg(call, "paths");
    if (!paths) return failure(paths.error());
    if (!(*paths)->is_array()) return failure("`paths` must be a list of texts");
    for (const auto& part : **paths) {
        if (!part.is_string()) return failure("`paths` must be a list of texts");
        // An absolute part replaces everything joined before it: "a", "/b", "c" gives "/b/c".
        joined /= part.get<std::string>();
    }
    // Works on the text alone: the path need not exist and links are not followed. From "/work",
    // the parts "a" and "../b" give "/work/b".
    return joined.lexically_normal().string();
}

// A path function that reads the call's "path" and answers from it alone.
template <json (*Read)(const fs::path&)>
Answer from_path(const PageCall& call) {
    auto path = string_arg(call, "path");
    if (!path) return failure(path.error());
    // Read is a lambda without captures given as a template argument, so it can see the path and
    // nothing else of the call.
    return Read(fs::path(*path));
}

constexpr PageFunctionEntry kPathFunctions[] = {
    {"basename",
     [](const PageCall& call) -> Answer {
         auto path = string_arg(call, "path");
         if (!path) return failure(path.error());
         // A path that ends in a slash has an empty file name, so "/a/b/" gives an empty text.
         std::string name = fs::path(*path).filename().string();
         auto ext = optional_string_arg(call, "ext");
         // The ending is cut only when something is left of the name: with ext ".txt", "a.txt"
         // becomes "a", while a file called ".txt" keeps its name.
         if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
             name.resize(name.size() - ext->size());
         }
         return name;
     }},
    {"dirname", from_path<[](const fs::path& path) -> json { return path.parent_path().string(); }>},
    {"extname",
     [](const PageCall& call) -> Answer {
         auto path = string_arg(call, "path");
         if (!path) return failure(path.error());
         auto ext = fs::path(*path).extension().string();
         // A leading dot does not start an extension, so ".profile" fails here, while "a.tar.gz"
         // goes on and gives "gz".
         if (ext.empty()) return failure("the path has no extension");
         return ext.substr(1);
     }},
    {"is_absolute", from_path<[](const fs::path& path) -> json { return path.is_absolute(); }>},
    {"join", [](const PageCall& call) { return join_paths(call, fs::path()); }},
    {"normalize", from_path<[](const fs::path& path) -> json { return path.lexically_normal().string(); }>},
    {"resolve", [](const PageCall& call) { return join_paths(call, fs::current_path()); }},
    {"resolve_directory",
     [](const PageCall& call) -> Answer {
         auto directory = string_arg(call, "directory");
         if (!directory) return failure(directory.error());
         auto base = base_directory(*directory, call.app().config.settings.identifier);
         if (!base) return failure("unknown base directory");
         // A "path" that is absent or not a text counts as empty and asks for the base directory
         // itself.
         std::string rest = optional_string_arg(call, "path").value_or("");
         // Joining an empty rest leaves a trailing slash, as in "/home/u/.cache/". An absolute
         // rest replaces the base altogether, which the test below then catches.
         auto joined = (*base / rest).lexically_normal();
         // A relative part may not climb out of its base directory.
         auto relative = joined.lexically_relative(base->lexically_normal());
         // For the base "/home/u/.cache", the rest "a/../b" is relative "b" and passes; "../x"
         // starts with ".." and is refused, and so is "/etc", whose relative form is
         // "../../../etc". An empty relative path means that none could be formed.
         if (!rest.empty() && (relative.empty() || *relative.begin() == "..")) {
             return failure("the path leaves its base directory");
         }
         return joined.string();
     }},
};

// resources

constexpr PageFunctionEntry kResourcesFunctions[] = {
    {"close",
     [](const PageCall& call) -> Answer {
         auto id = id_arg(call, "rid");
         if (!id) return failure(id.error());
         // The failure tells the page that the id was not in the table, so nothing was closed.
         if (!call.app().resources.close(*id)) return failure("no resource with this id");
         return nullptr;
     }},
};

// webview

constexpr auto kWindow = Needs::CallingWindow;

constexpr PageFunctionEntry kWebviewFunctions[] = {
    {"get_all_webviews",
     [](const PageCall& call) -> Answer {
         json all = json::array();
         // Held until the list is complete, because another thread may change the map while it is
         // walked.
         std::lock_guard lock(call.app().windows_mutex);
         for (const auto& [label, window] : call.app().windows) {
             // A window and its web view share one label, so both members are the same text.
             all.push_back({{"label", label}, {"windowLabel", label}});
         }
         return all;
     }},
    // The web view fills its window.
    {"webview_position", [](const PageCall&) -> Answer { return position(0, 0); }, kWindow},
    {"webview_size", window_size<&WindowFacts::inner_width, &WindowFacts::inner_height>, kWindow},
    {"internal_toggle_devtools",
     [](const PageCall& call) -> Answer {
         call.window().toggle_devtools();
         return nullptr;
     },
     kWindow},
};

// window

constexpr PageFunctionEntry kWindowFunctions[] = {
    {"get_all_windows",
     [](const PageCall& call) -> Answer {
         // Taken before the walk over the map; the labels are copied into the answer, which needs
         // no lock afterwards.
         std::lock_guard lock(call.app().windows_mutex);
         json labels = json::array();
         for (const auto& [label, window] : call.app().windows) labels.push_back(label);
         return labels;
     }},
    {"inner_position", window_position<&WindowFacts::inner_x, &WindowFacts::inner_y>, kWindow},
    {"outer_position", window_position<&WindowFacts::outer_x, &WindowFacts::outer_y>, kWindow},
    {"inner_size", window_size<&WindowFacts::inner_width, &WindowFacts::inner_height>, kWindow},
    {"outer_size", window_size<&WindowFacts::outer_width, &WindowFacts::outer_height>, kWindow},
    {"scale_factor", window_fact<&WindowFacts::scale_factor>, kWindow},
    {"title", [](const PageCall& call) -> Answer { return call.window().title(); }, kWindow},
    {"theme", window_fact<&WindowFacts::theme>, kWindow},
    {"is_focused", window_fact<&WindowFacts::focused>, kWindow},
    {"is_fullscreen", window_fact<&WindowFacts::fullscreen>, kWindow},
    {"is_maximized", window_fact<&WindowFacts::maximized>, kWindow},
    {"is_minimized", window_fact<&WindowFacts::minimized>, kWindow},
    {"is_visible", window_fact<&WindowFacts::visible>, kWindow},
    {"is_enabled", window_fact<&WindowFacts::enabled>, kWindow},
    {"is_decorated", window_fact<&WindowFacts::decorated>, kWindow},
    {"is_resizable", window_fact<&WindowFacts::resizable>, kWindow},
    {"is_maximizable", window_fact<&WindowFacts::maximizable>, kWindow},
    {"is_minimizable", window_fact<&WindowFacts::minimizable>, kWindow},
    {"is_closable", window_fact<&WindowFacts::closable>, kWindow},
    {"is_always_on_top", window_fact<&WindowFacts::always_on_top>, kWindow},
    {"current_monitor", [](const PageCall& call) -> Answer { return monitor(call.window().current_monitor()); },
     kWindow},
    {"primary_monitor", [](const PageCall& call) -> Answer { return monitor(call.window().primary_monitor()); },
     kWindow},
    {"available_monitors",
     [](const PageCall& call) -> Answer {
         json all = json::array();
         // A system that reports no monitors gives an empty list, not null.
         for (const auto& m : call.window().monitors()) all.push_back(monitor(m));
         return all;
     },
     kWindow},
    {"monitor_from_point",
     [](const PageCall& call) -> Answer {
         auto x = arg(call, "x");
         if (!x) return failure(x.error());
         auto y = arg(call, "y");
         if (!y) return failure(y.error());
         if (!(*x)->is_number() || !(*y)->is_number()) return failure("`x` and `y` must be numbers");
         // Pages may send fractions, which are dropped toward zero: 10.9 asks for 10, and -0.5 for
         // 0.
         return monitor(call.window().monitor_at(static_cast<int>((*x)->get<double>()),
                                                 static_cast<int>((*y)->get<double>())));
     },
     kWindow},
    {"cursor_position",
     [](const PageCall& call) -> Answer {
         auto [x, y] = call.window().cursor_position();
         return position(x, y);
     },
     kWindow},
    // Other platforms only.
    {"activity_name", [](const PageCall&) -> Answer { return nullptr; }, kWindow},
    {"scene_identifier", [](const PageCall&) -> Answer { return nullptr; }, kWindow},
    {"internal_toggle_maximize",
     [](const PageCall& call) -> Answer {
         // A window that cannot be resized is left as it is, and the page gets the same null
         // answer.
         if (call.window().facts().resizable) call.window().toggle_maximize();
         return nullptr;
     },
     kWindow},
};

// Joins a group's name to its function table. The span only refers to the table, which must
// therefore have static lifetime, as the constexpr arrays above do.
struct PageFunctionGroupHandlers {
    std::string_view group;
    std::span<const PageFunctionEntry> functions;
};

// A new group is reachable only once it has a row here; its table alone is not enough.
constexpr PageFunctionGroupHandlers kGroupHandlers[] = {
    {"app", kAppFunctions},
    {"event", kEventFunctions},
    {"image", kImageFunctions},
    {"path", kPathFunctions},
    {"resources", kResourcesFunctions},
    {"webview", kWebviewFunctions},
    {"window", kWindowFunctions},
};

// Groups this host has no native side for: every function of theirs is refused.
constexpr std::string_view kUnsupportedGroups[] = {"menu", "tray"};

Answer call(const PageCall& call, std::string_view group, std::string_view function) {
    // Tested before the tables, so that these groups get a text of their own instead of "not
    // found".
    if (std::ranges::find(kUnsupportedGroups, group) != std::end(kUnsupportedGroups)) {
        return failure("Command " + std::string(call.name) + " is not supported by this host");
    }
    auto handlers = std::ranges::find(kGroupHandlers, group, &PageFunctionGroupHandlers::group);
    if (handlers != std::end(kGroupHandlers)) {
        // The first entry with the name wins, so a second one of the same name in a table would
        // never run.
        auto entry = std::ranges::find(handlers->functions, function, &PageFunctionEntry::name);
        if (entry != handlers->functions.end()) {
            // This is the check PageCall::window() relies on; it comes before run, so the
            // functions themselves need no null test.
            if (entry->needs == Needs::CallingWindow && !call.context.window) {
                return failure("the calling window is gone");
            }
            return entry->run(call);
        }
    }
    // An unknown group and an unknown function in a known group both end here with the same text.
    return failure("Command " + std::string(call.name) + " not found");
}

}  // namespace

void call_page_function(PageFunctionContext& context, std::string_view qualified, const json& args,
                        CommandReply& reply) {
    // "event|emit" splits into "event" and "emit". Without a separator bar is npos and bar + 1
    // wraps to 0, so both halves are the whole text: "app" looks for a function "app" in the group
    // "app" and is not found.
    auto bar = qualified.find(kQualifiedNameSeparator);
    PageCall page_call{context, qualified, args};
    // The page functions answer their own failures; what still throws comes from a library
    // (a file system query, an allocation) and is sent as the call's failure too.
    try {
        auto answer = call(page_call, qualified.substr(0, bar), qualified.substr(bar + 1));
        if (answer) {
            reply.resolve(*answer);
        } else {
            reply.reject(answer.error());
        }
    } catch (const std::exception& e) {
        reply.reject(e.what());
    }
}

}  // namespace korvel::host
