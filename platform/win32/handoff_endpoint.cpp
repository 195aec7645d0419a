#include "platform/handoff_endpoint.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/os_error.hpp"
#include "platform/win32/wide_text.hpp"
#include "support/fatal.hpp"

namespace korvel::platform {

// The hidden hand-off window and its class; the window's user data points back here.
struct HandoffReceiver::Endpoint {
    std::wstring class_name;
    HWND window = nullptr;
    OnText on_text;
    // A window can be destroyed only by the thread that created it, and its messages come
    // through that thread's loop: it is opened, driven and closed there.
    DWORD thread = 0;
};

namespace {

constexpr DWORD kHandoffExStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;

HINSTANCE this_module() { return GetModuleHandleW(nullptr); }

// Used from any other thread the window would outlive its data (DestroyWindow fails there)
// and a later hand-off would reach freed memory: a programming error, and the end.
void require_own_thread(const HandoffReceiver::Endpoint& endpoint, const char* what) noexcept {
    if (GetCurrentThreadId() == endpoint.thread) return;
    std::fprintf(stderr, "the hand-off window is %s on a thread other than the one that opened it\n", what);
    support::exit_process(support::kFatalExitCode);
}

LRESULT CALLBACK handoff_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE: {
        auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    case WM_COPYDATA: {
        auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        auto* endpoint = reinterpret_cast<HandoffReceiver::Endpoint*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Any other marker is answered and ignored; so is a text over the bound.
        if (!data || data->dwData != kHandoffMarker || !endpoint || !endpoint->on_text) return TRUE;
        if (data->cbData > kMaxHandoffLength) return FALSE;
        std::string_view text(data->lpData ? static_cast<const char*>(data->lpData) : "", data->lpData ? data->cbData : 0);
        // No exception may leave a window procedure.
        try {
            endpoint->on_text(text);
        } catch (...) {
        }
        return TRUE;
    }
    case WM_DESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

HandoffReceiver::HandoffReceiver(std::unique_ptr<Endpoint> endpoint) : endpoint_(std::move(endpoint)) {}
HandoffReceiver::HandoffReceiver(HandoffReceiver&&) noexcept = default;
HandoffReceiver& HandoffReceiver::operator=(HandoffReceiver&& other) noexcept {
    if (this != &other) {
        close();
        endpoint_ = std::move(other.endpoint_);
    }
    return *this;
}
HandoffReceiver::~HandoffReceiver() { close(); }

support::Result<HandoffReceiver> HandoffReceiver::open(const HandoffAddress& address, OnText on_text,
                                                       HandoffReceiverOptions) {
    auto endpoint = std::make_unique<Endpoint>();
    endpoint->class_name = win32::wide_from_utf8(address.class_name);
    endpoint->on_text = std::move(on_text);
    endpoint->thread = GetCurrentThreadId();
    std::wstring title = win32::wide_from_utf8(address.window_title);

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = handoff_window_procedure;
    window_class.hInstance = this_module();
    window_class.lpszClassName = endpoint->class_name.c_str();
    // A class left registered by an earlier receiver of this process is taken over.
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected(os_error(static_cast<int>(GetLastError())));
    endpoint->window = CreateWindowExW(kHandoffExStyle, endpoint->class_name.c_str(), title.c_str(), 0, 0, 0, 0, 0,
                                       nullptr, nullptr, this_module(), endpoint.get());
    if (!endpoint->window) {
        auto error = os_error(static_cast<int>(GetLastError()));
        UnregisterClassW(endpoint->class_name.c_str(), this_module());
        return std::unexpected(error);
    }
    SetWindowLongPtrW(endpoint->window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    return HandoffReceiver(std::move(endpoint));
}

// Hand-offs arrive as window messages through the UI thread's own loop.
std::optional<int> HandoffReceiver::loop_descriptor() const { return std::nullopt; }
void HandoffReceiver::pump() {
    if (endpoint_) require_own_thread(*endpoint_, "driven");
}

void HandoffReceiver::close() noexcept {
    if (!endpoint_) return;
    require_own_thread(*endpoint_, "closed");
    // Detached first: should the window outlive this call, no message reaches the data.
    SetWindowLongPtrW(endpoint_->window, GWLP_USERDATA, 0);
    // A class that still has a window cannot be unregistered.
    if (DestroyWindow(endpoint_->window)) UnregisterClassW(endpoint_->class_name.c_str(), this_module());
    endpoint_.reset();
}

HandoffSendResult send_handoff(const HandoffAddress& address, std::string_view text) {
    if (text.size() > kMaxHandoffLength) return HandoffSendResult::Refused;
    std::wstring class_name = win32::wide_from_utf8(address.class_name);
    std::wstring title = win32::wide_from_utf8(address.window_title);
    HWND receiver = FindWindowW(class_name.c_str(), title.c_str());
    if (!receiver) return HandoffSendResult::NoReceiver;
    COPYDATASTRUCT data{};
    data.dwData = kHandoffMarker;
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = const_cast<char*>(text.data());
    // Synchronous and without a time-out: it returns once the receiver has handled the
    // message, or has ended. Its answer is not looked at.
    SendMessageW(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    return HandoffSendResult::Handled;
}

}  // namespace korvel::platform
