#include "host/page_function_calls.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/app_core.hpp"
#include "platform/process_args.hpp"

namespace korvel::host {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A failure of a page function's own; the bridge sends it as the call's failure string.
struct CallFailure {
    std::string text;
};

thread_local std::string qualified_name;  // only for the error texts of the current call

const json& arg(const json& args, std::string_view key) {
    if (!args.is_object() || !args.contains(key)) {
        throw CallFailure{"invalid args `" + std::string(key) + "` for command `" + qualified_name +
                          "`: command " + qualified_name + " missing required key " + std::string(key)};
    }
    return args.at(std::string(key));
}

std::string string_arg(const json& args, std::string_view key) {
    const auto& value = arg(args, key);
    if (!value.is_string()) {
        throw CallFailure{"invalid args `" + std::string(key) + "` for command `" + qualified_name +
                          "`: invalid type: " + describe_json_value(value) + ", expected a string"};
    }
    return value.get<std::string>();
}

std::uint32_t id_arg(const json& args, std::string_view key) {
    const auto& value = arg(args, key);
    bool whole = value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    if (!whole || value.get<std::uint64_t>() > UINT32_MAX) {
        throw CallFailure{"invalid args `" + std::string(key) + "` for command `" + qualified_name +
                          "`: invalid type: " + describe_json_value(value) + ", expected u32"};
    }
    return value.get<std::uint32_t>();
}

json position(int x, int y) { return {{"x", x}, {"y", y}}; }
json size(int w, int h) { return {{"width", w}, {"height", h}}; }
json monitor(const std::optional<MonitorFacts>& m) {
    if (!m) return nullptr;
    return {{"name", m->name}, {"position", position(m->x, m->y)}, {"size", size(m->width, m->height)},
            {"scaleFactor", m->scale_factor}};
}

fs::path env_dir(const char* name, const fs::path& fallback) {
    const char* value = std::getenv(name);
    return value && *value == '/' ? fs::path(value) : fallback;
}

// The platform's base directories, by the names pages use.
std::optional<fs::path> base_directory(const std::string& name, const std::string& identifier) {
    const char* home_env = std::getenv("HOME");
    fs::path home = home_env ? home_env : "/";
    fs::path data = env_dir("XDG_DATA_HOME", home / ".local/share");
    fs::path config = env_dir("XDG_CONFIG_HOME", home / ".config");
    fs::path cache = env_dir("XDG_CACHE_HOME", home / ".cache");
    if (name == "Home") return home;
    if (name == "Data" || name == "LocalData") return data;
    if (name == "Config") return config;
    if (name == "Cache") return cache;
    if (name == "AppData" || name == "AppLocalData") return data / identifier;
    if (name == "AppConfig") return config / identifier;
    if (name == "AppCache") return cache / identifier;
    if (name == "AppLog") return data / identifier / "logs";
    if (name == "Temp") return fs::temp_directory_path();
    if (name == "Desktop") return home / "Desktop";
    if (name == "Document") return home / "Documents";
    if (name == "Download") return home / "Downloads";
    if (name == "Picture") return home / "Pictures";
    if (name == "Resource") {
        auto exe = platform::current_executable();
        if (exe) return exe->parent_path();
    }
    return std::nullopt;
}

json window_query(std::string_view fn, PageFunctionContext& context, const json& args) {
    if (fn == "get_all_windows") {
        std::lock_guard lock(context.app.windows_mutex);
        json labels = json::array();
        for (const auto& [label, window] : context.app.windows) labels.push_back(label);
        return labels;
    }
    if (!context.window) throw CallFailure{"the calling window is gone"};
    const auto facts = context.window->facts();
    if (fn == "inner_position") return position(facts.inner_x, facts.inner_y);
    if (fn == "outer_position") return position(facts.outer_x, facts.outer_y);
    if (fn == "inner_size") return size(facts.inner_width, facts.inner_height);
    if (fn == "outer_size") return size(facts.outer_width, facts.outer_height);
    if (fn == "scale_factor") return facts.scale_factor;
    if (fn == "title") return context.window->title();
    if (fn == "theme") return facts.theme;
    if (fn == "is_focused") return facts.focused;
    if (fn == "is_fullscreen") return facts.fullscreen;
    if (fn == "is_maximized") return facts.maximized;
    if (fn == "is_minimized") return facts.minimized;
    if (fn == "is_visible") return facts.visible;
    if (fn == "is_enabled") return facts.enabled;
    if (fn == "is_decorated") return facts.decorated;
    if (fn == "is_resizable") return facts.resizable;
    if (fn == "is_maximizable") return facts.maximizable;
    if (fn == "is_minimizable") return facts.minimizable;
    if (fn == "is_closable") return facts.closable;
    if (fn == "is_always_on_top") return facts.always_on_top;
    if (fn == "current_monitor") return monitor(context.window->current_monitor());
    if (fn == "primary_monitor") return monitor(context.window->primary_monitor());
    if (fn == "available_monitors") {
        json all = json::array();
        for (const auto& m : context.window->monitors()) all.push_back(monitor(m));
        return all;
    }
    if (fn == "monitor_from_point") {
        const auto& x = arg(args, "x");
        const auto& y = arg(args, "y");
        if (!x.is_number() || !y.is_number()) throw CallFailure{"`x` and `y` must be numbers"};
        return monitor(context.window->monitor_at(static_cast<int>(x.get<double>()), static_cast<int>(y.get<double>())));
    }
    if (fn == "cursor_position") {
        auto [x, y] = context.window->cursor_position();
        return position(x, y);
    }
    if (fn == "activity_name" || fn == "scene_identifier") return nullptr;  // other platforms only
    if (fn == "internal_toggle_maximize") {
        if (context.window->facts().resizable) context.window->toggle_maximize();
        return nullptr;
    }
    throw CallFailure{"Command window|" + std::string(fn) + " not found"};
}

json call(std::string_view group, std::string_view fn, PageFunctionContext& context, const json& args) {
    AppCore& app = context.app;
    if (group == "app") {
        if (fn == "name") return app.config.settings.product_name;
        if (fn == "identifier") return app.config.settings.identifier;
        if (fn == "version") return app.config.package_info.version.to_string();
        if (fn == "bundle_type") return nullptr;  // not installed from a package this host knows
        if (fn == "framework_version") return "1.0.11";
        if (fn == "supports_multiple_windows") return true;
        if (fn == "register_listener") return app.page_listeners.listen("app:" + string_arg(args, "event"), context.window_label);
        if (fn == "remove_listener") return app.page_listeners.unlisten("app:" + string_arg(args, "event"), id_arg(args, "id"));
    } else if (group == "event") {
        if (fn == "listen") return app.page_listeners.listen(string_arg(args, "event"), context.window_label);
        if (fn == "unlisten") {
            app.page_listeners.unlisten(string_arg(args, "event"), id_arg(args, "eventId"));
            return nullptr;
        }
        if (fn == "emit" || fn == "emit_to") {
            std::string event = string_arg(args, "event");
            std::optional<std::string> target;
            if (fn == "emit_to") target = string_arg(args, "target");
            json payload = args.is_object() && args.contains("payload") ? args["payload"] : json();
            for (const auto& listener : app.page_listeners.of(event)) {
                if (target && listener.window != *target) continue;
                std::shared_ptr<NativeWindow> window;
                {
                    std::lock_guard lock(app.windows_mutex);
                    auto it = app.windows.find(listener.window);
                    if (it != app.windows.end()) window = it->second;
                }
                if (!window) continue;
                json detail = {{"event", event}, {"id", listener.id}, {"payload", payload}};
                window->evaluate_script("window.dispatchEvent(new CustomEvent('korvel:event', {detail: " +
                                        detail.dump() + "}));");
            }
            return nullptr;
        }
    } else if (group == "path") {
        if (fn == "basename") {
            fs::path p(string_arg(args, "path"));
            std::string name = p.filename().string();
            if (args.contains("ext") && args["ext"].is_string()) {
                auto ext = args["ext"].get<std::string>();
                if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
            }
            return name;
        }
        if (fn == "dirname") return fs::path(string_arg(args, "path")).parent_path().string();
        if (fn == "extname") {
            auto ext = fs::path(string_arg(args, "path")).extension().string();
            if (ext.empty()) throw CallFailure{"the path has no extension"};
            return ext.substr(1);
        }
        if (fn == "is_absolute") return fs::path(string_arg(args, "path")).is_absolute();
        if (fn == "normalize") return fs::path(string_arg(args, "path")).lexically_normal().string();
        if (fn == "join" || fn == "resolve") {
            const auto& paths = arg(args, "paths");
            if (!paths.is_array()) throw CallFailure{"`paths` must be a list of texts"};
            fs::path joined = fn == "resolve" ? fs::current_path() : fs::path();
            for (const auto& part : paths) {
                if (!part.is_string()) throw CallFailure{"`paths` must be a list of texts"};
                joined /= part.get<std::string>();
            }
            return joined.lexically_normal().string();
        }
        if (fn == "resolve_directory") {
            auto base = base_directory(string_arg(args, "directory"), app.config.settings.identifier);
            if (!base) throw CallFailure{"unknown base directory"};
            std::string rest = args.contains("path") && args["path"].is_string() ? args["path"].get<std::string>() : "";
            auto joined = (*base / rest).lexically_normal();
            // A relative part may not climb out of its base directory.
            auto relative = joined.lexically_relative(base->lexically_normal());
            if (!rest.empty() && (relative.empty() || *relative.begin() == "..")) {
                throw CallFailure{"the path leaves its base directory"};
            }
            return joined.string();
        }
    } else if (group == "resources") {
        if (fn == "close") {
            if (!app.resources.close(id_arg(args, "rid"))) throw CallFailure{"no resource with this id"};
            return nullptr;
        }
    } else if (group == "image") {
        if (fn == "new") {
            const auto& rgba = arg(args, "rgba");
            auto width = id_arg(args, "width"), height = id_arg(args, "height");
            RgbaImage image;
            image.width = width;
            image.height = height;
            if (!rgba.is_array() || rgba.size() != std::size_t(width) * height * 4) {
                throw CallFailure{"the pixel data does not match the size"};
            }
            for (const auto& b : rgba) {
                if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
                    throw CallFailure{"pixel bytes are 0 to 255"};
                }
                image.rgba.push_back(b.get<std::uint8_t>());
            }
            return app.resources.add(std::move(image));
        }
        if (fn == "from_bytes" || fn == "from_path") {
            std::vector<std::uint8_t> bytes;
            if (fn == "from_bytes") {
                const auto& list = arg(args, "bytes");
                if (!list.is_array()) throw CallFailure{"`bytes` must be a list of bytes"};
                for (const auto& b : list) {
                    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
                        throw CallFailure{"bytes are 0 to 255"};
                    }
                    bytes.push_back(b.get<std::uint8_t>());
                }
            } else {
                std::ifstream in(string_arg(args, "path"), std::ios::binary);
                if (!in) throw CallFailure{"the image file cannot be read"};
                bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            auto image = app.window_system->decode_image(bytes);
            if (!image) throw CallFailure{image.error().message};
            return app.resources.add(std::move(*image));
        }
        if (fn == "rgba" || fn == "size") {
            auto image = app.resources.image(id_arg(args, "rid"));
            if (!image) throw CallFailure{"no image with this id"};
            if (fn == "size") return size(static_cast<int>(image->width), static_cast<int>(image->height));
            return json(image->rgba);
        }
    } else if (group == "webview") {
        if (fn == "get_all_webviews") {
            json all = json::array();
            std::lock_guard lock(app.windows_mutex);
            for (const auto& [label, window] : app.windows) all.push_back({{"label", label}, {"windowLabel", label}});
            return all;
        }
        if (!context.window) throw CallFailure{"the calling window is gone"};
        if (fn == "webview_position") return position(0, 0);  // the web view fills its window
        if (fn == "webview_size") {
            auto facts = context.window->facts();
            return size(facts.inner_width, facts.inner_height);
        }
        if (fn == "internal_toggle_devtools") {
            context.window->toggle_devtools();
            return nullptr;
        }
    } else if (group == "window") {
        return window_query(fn, context, args);
    } else if (group == "menu" || group == "tray") {
        throw CallFailure{"Command " + std::string(group) + "|" + std::string(fn) + " is not supported by this host"};
    }
    throw CallFailure{"Command " + std::string(group) + "|" + std::string(fn) + " not found"};
}

}  // namespace

std::uint32_t ResourceTable::add(RgbaImage image) {
    std::lock_guard lock(mutex_);
    auto id = next_++;
    images_.emplace(id, std::make_shared<const RgbaImage>(std::move(image)));
    return id;
}

std::shared_ptr<const RgbaImage> ResourceTable::image(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    auto it = images_.find(id);
    return it == images_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    return images_.erase(id) > 0;
}

std::uint32_t EventListeners::listen(const std::string& event, const std::string& window) {
    std::lock_guard lock(mutex_);
    auto id = next_++;
    listeners_.emplace(event, Listener{window, id});
    return id;
}

bool EventListeners::unlisten(const std::string& event, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto [first, last] = listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) {
        if (it->second.id == id) {
            listeners_.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<EventListeners::Listener> EventListeners::of(const std::string& event) const {
    std::lock_guard lock(mutex_);
    std::vector<Listener> result;
    auto [first, last] = listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) result.push_back(it->second);
    return result;
}

void call_page_function(PageFunctionContext& context, std::string_view qualified, const json& args,
                        CommandReply& reply) {
    auto bar = qualified.find('|');
    qualified_name = std::string(qualified);
    try {
        reply.resolve(call(qualified.substr(0, bar), qualified.substr(bar + 1), context, args));
    } catch (const CallFailure& failure) {
        reply.reject(failure.text);
    } catch (const std::exception& e) {
        reply.reject(e.what());
    }
}

}  // namespace korvel::host
