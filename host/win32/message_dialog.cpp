#include "host/win32/message_dialog.hpp"

#include <windows.h>

#include <string>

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

// The two labels for the OK and Cancel buttons of the box this thread is about to open.
struct ButtonLabels {
    const wchar_t* accept = nullptr;
    const wchar_t* reject = nullptr;
    HHOOK hook = nullptr;
};
thread_local ButtonLabels* t_labels = nullptr;

// Renames the buttons when the box is activated, before it is first drawn.
LRESULT CALLBACK relabel_buttons(int code, WPARAM wparam, LPARAM lparam) {
    ButtonLabels* labels = t_labels;
    if (!labels) return 0;
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wparam);
        SetDlgItemTextW(box, IDOK, labels->accept);
        SetDlgItemTextW(box, IDCANCEL, labels->reject);
        UnhookWindowsHookEx(labels->hook);
        labels->hook = nullptr;
        return 0;
    }
    return CallNextHookEx(labels->hook, code, wparam, lparam);
}

}  // namespace

DialogAnswer show_message_dialog(const DialogRequest& request) {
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
    ButtonLabels labels{accept.c_str(), reject.c_str(), nullptr};
    labels.hook = SetWindowsHookExW(WH_CBT, relabel_buttons, nullptr, GetCurrentThreadId());
    t_labels = &labels;
    int chosen = MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OKCANCEL | MB_DEFBUTTON1 | style);
    t_labels = nullptr;
    if (labels.hook) UnhookWindowsHookEx(labels.hook);
    return chosen == IDOK;
}

}  // namespace korvel::host::win32
