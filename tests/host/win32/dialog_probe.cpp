// Shows one message dialog of the dialog service and ends with 10 when the user accepted it,
// 11 when not. "ok": the one-button information dialog; "two": the two-label offer. While
// the dialog is open it writes the labels of its buttons, as the window shows them, one a
// line, to the file named by KORVEL_DIALOG_LABELS.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "host/win32/message_dialog.hpp"

namespace {

void record_labels() {
    wchar_t path[1024];
    DWORD length = GetEnvironmentVariableW(L"KORVEL_DIALOG_LABELS", path, 1024);
    if (length == 0 || length >= 1024) return;
    for (int i = 0; i < 1000; ++i) {
        HWND box = FindWindowW(L"#32770", L"KORVEL dialog test");
        if (box && IsWindowVisible(box)) {
            std::string out;
            for (int id : {IDOK, IDCANCEL}) {
                wchar_t label[128] = L"";
                if (GetDlgItemTextW(box, id, label, 128) > 0) {
                    char utf8[512];
                    int n = WideCharToMultiByte(CP_UTF8, 0, label, -1, utf8, sizeof utf8, nullptr, nullptr);
                    if (n > 0) out += std::string(utf8) + "\n";
                }
            }
            if (FILE* file = _wfopen(path, L"wb")) {
                std::fwrite(out.data(), 1, out.size(), file);
                std::fclose(file);
            }
            return;
        }
        Sleep(10);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
    korvel::host::DialogRequest request;
    request.title = "KORVEL dialog test";
    request.message = "Gr\xC3\xBC\xC3\x9F" "e: a message of the dialog service.";
    if (std::strstr(command_line, "two")) {
        request.accept_label = "Install now";
        request.reject_label = "Later";
    }
    std::thread watcher(record_labels);
    bool accepted = korvel::host::win32::show_message_dialog(request);
    watcher.join();
    return accepted ? 10 : 11;
}
