#pragma once
// SIGTERM, SIGINT and SIGHUP (logout, kill, a service manager) as requests to end the
// program, handled inside the GLib loop instead of ending the process on the spot.

#include <functional>

namespace korvel::host::gtk {

class ExitSignals {
public:
    // From now until destruction the three signals no longer end the process; each one
    // runs on_signal on the loop's thread, then answers every open dialog as dismissed.
    explicit ExitSignals(std::function<void()> on_signal);
    ~ExitSignals();
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

private:
    std::function<void()> on_signal_;
    unsigned sources_[3] = {};
};

}  // namespace korvel::host::gtk
