/*
 * Reads the updater's settings from the configuration and supplies the dialog service's page
 * script. Setup is strict about endpoints, where any fault ends it with an error, and lenient
 * about the other settings, where a value of the wrong type is passed over. The script replaces
 * the page's alert and confirm with bridge calls.
 */
#include "host/services.hpp"

#include "net/url.hpp"

namespace korvel::host {

support::Result<void> UpdateService::setup(ServiceContext& context) {
    const auto& plugins = context.config.settings.plugins;
    auto it = plugins.find("updater");
    // The updater section is optional: without one, setup succeeds and the defaults stay.
    if (it == plugins.end() || !it->is_object()) return {};
    const auto& updater = *it;
    if (auto endpoints = updater.find("endpoints"); endpoints != updater.end()) {
        if (!endpoints->is_array()) return support::fail(support::ErrorKind::InvalidInput, "`endpoints` must be an array");
        for (const auto& endpoint : *endpoints) {
            if (!endpoint.is_string()) {
                return support::fail(support::ErrorKind::InvalidInput, "every updater endpoint must be a string");
            }
            auto text = endpoint.get<std::string>();
            auto url = net::Url::parse(text);
            if (!url) {
                return support::fail(support::ErrorKind::InvalidInput,
                                     "the updater endpoint " + text + " is not a valid URL: " + url.error().name);
            }
            // The scheme is compared without its colon, so "http" is refused here even though the
            // address parsed.
            if (url->scheme() != "https") {
                return support::fail(support::ErrorKind::InvalidInput,
                                     "The configured updater endpoint must use the `https` protocol.");
            }
            // Stores the text as configured, not the parsed form. Endpoints are appended in list
            // order, so those ahead of a faulty one are already stored when setup fails.
            settings_.endpoints.push_back(text);
        }
    }
    if (auto pubkey = updater.find("pubkey"); pubkey != updater.end() && pubkey->is_string()) {
        settings_.pubkey = pubkey->get<std::string>();
    }
    if (auto windows = updater.find("windows"); windows != updater.end() && windows->is_object()) {
        // If the mode is absent or not a string, install_mode keeps its initial "passive".
        if (auto mode = windows->find("installMode"); mode != windows->end() && mode->is_string()) {
            settings_.install_mode = mode->get<std::string>();
        }
        if (auto args = windows->find("installerArgs"); args != windows->end() && args->is_array()) {
            for (const auto& arg : *args) {
                // Arguments that are not strings are dropped one by one, and the rest keep their
                // order.
                if (arg.is_string()) settings_.installer_args.push_back(arg.get<std::string>());
            }
        }
    }
    return {};
}

// The script looks up window.__KORVEL__ at each call rather than once at load, so it may run
// before the bridge exists. Until then a call yields a promise rejected with the same wording as
// refusal_text.
std::vector<std::string> DialogService::page_scripts() const {
    // alert and confirm become calls of the dialog commands; the permission table grants
    // them to no page, so nothing is shown and confirm's promise is rejected.
    return {R"JS((function () {
  var call = function (cmd, args) {
    var bridge = window.__KORVEL__;
    return bridge ? bridge.invoke(cmd, args) : Promise.reject("Command " + cmd + " not allowed by ACL");
  };
  Object.defineProperty(window, 'alert', { value: function (message) {
    call('dialog|message', { message: String(message === undefined ? '' : message), kind: 'info' });
  }, writable: true, configurable: true });
  Object.defineProperty(window, 'confirm', { value: function (message) {
    return call('dialog|message', { message: String(message === undefined ? '' : message), kind: 'info', buttons: 'OkCancel' });
  }, writable: true, configurable: true });
})();)JS"};
}

}  // namespace korvel::host
