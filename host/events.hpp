#pragma once
// Events the framework delivers to hooks and services.

namespace korvel::host {

enum class RunEventKind {
    Ready,          // the loop runs and the configured windows exist
    ExitRequested,  // the last window closed; the loop is about to end
    Exit,           // the loop has ended; delivered once, then the process ends
};

struct RunEvent {
    RunEventKind kind;
    int exit_code = 0;
};

enum class WindowEventKind {
    CloseRequested,
    Destroyed,
    Focused,
    Unfocused,
    Moved,
    Resized,
    ScaleFactorChanged,
    ThemeChanged,
};

// A window event as the WindowEventHook sees it. Only a close request can be cancelled.
class WindowEvent {
public:
    explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
    WindowEventKind kind() const { return kind_; }
    bool is_close_request() const { return kind_ == WindowEventKind::CloseRequested; }
    // Keeps the window open; meaningful only while a close request is being delivered.
    void cancel_close() {
        if (is_close_request()) cancelled_ = true;
    }
    bool close_cancelled() const { return cancelled_; }

private:
    WindowEventKind kind_;
    bool cancelled_ = false;
};

}  // namespace korvel::host
