#include "host/win32/message_dialog.hpp"

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

namespace korvel::host::win32 {
namespace {

// The one UTF-8 to UTF-16 step of this file; invalid sequences become U+FFFD.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

UINT icon_of(DialogKind kind) {
    switch (kind) {
    case DialogKind::Warning: return MB_ICONWARNING;
    case DialogKind::Error: return MB_ICONERROR;
    case DialogKind::Info: break;
    }
    return MB_ICONINFORMATION;
}

struct HookRemover {
    void operator()(HHOOK hook) const { UnhookWindowsHookEx(hook); }
};
using UniqueHook = std::unique_ptr<std::remove_pointer_t<HHOOK>, HookRemover>;

// The two labels for the OK and Cancel buttons of the box this thread is about to open.
struct ButtonLabels {
    const wchar_t* accept = nullptr;
    const wchar_t* reject = nullptr;
    bool applied = false;
};
thread_local ButtonLabels* t_labels = nullptr;

// Renames the buttons when the box is first activated, before it is first drawn. Every
// notice goes on down the hook chain, whatever this hook did with it.
LRESULT CALLBACK relabel_buttons(int code, WPARAM wparam, LPARAM lparam) {
    ButtonLabels* labels = t_labels;
    if (labels && !labels->applied && code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wparam);
        SetDlgItemTextW(box, IDOK, labels->accept);
        SetDlgItemTextW(box, IDCANCEL, labels->reject);
        labels->applied = true;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

DialogAnswer show_box(const DialogRequest& request) {
    std::wstring title = wide(request.title);
    std::wstring text = wide(request.message);
    // MB_SETFOREGROUND: with no owner the box would otherwise open behind other windows.
    UINT style = MB_SETFOREGROUND | icon_of(request.kind);
    if (!request.accept_label || !request.reject_label)
        return MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | style) == IDOK;

    // OK and Cancel under the request's labels: Enter chooses OK, the first and default
    // button; Escape and the close box answer Cancel.
    std::wstring accept = wide(*request.accept_label);
    std::wstring reject = wide(*request.reject_label);
    ButtonLabels labels{accept.c_str(), reject.c_str()};
    t_labels = &labels;
    UniqueHook hook(SetWindowsHookExW(WH_CBT, relabel_buttons, nullptr, GetCurrentThreadId()));
    int chosen = MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OKCANCEL | MB_DEFBUTTON1 | style);
    hook.reset();
    t_labels = nullptr;
    return chosen == IDOK;
}

}  // namespace

DialogAnswer show_message_dialog(const DialogRequest& request) {
    // The box runs its modal loop on a thread of its own while the calling thread waits
    // without handling any message: a box's loop on the caller's thread would also deliver
    // what is sent to the caller's other windows, a second start's hand-off among them, which
    // must wait until the box is closed.
    DialogAnswer answer = false;
    std::exception_ptr failure;
    std::thread box([&] {
        try {
            answer = show_box(request);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    box.join();
    if (failure) std::rethrow_exception(failure);
    return answer;
}

}  // namespace korvel::host::win32
