// Shows one message dialog of the dialog service and ends with 10 when the user accepted it,
// 11 when not. "ok": the one-button information dialog; "two": the two-label offer. While
// the dialog is open it writes the labels of its buttons, as the window shows them, one a
// line, to the file named by KORVEL_DIALOG_LABELS.
// "handoff NAME": first takes the instance lock NAME-sim and opens the hand-off receiver
// (NAME-sic, NAME-siw) on this thread, as a first start does, then shows the OK dialog; once
// it is closed, handles messages until a hand-off has arrived. Ends with 10 when the hand-off
// arrived only after the dialog was closed, 12 when it arrived while the dialog was open, 13
// when none arrived within 20 s, 14 when the receiver could not be set up.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "host/win32/message_dialog.hpp"
#include "platform/handoff_endpoint.hpp"
#include "platform/instance_lock.hpp"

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

// A hand-off sent while the dialog is open must wait until it is closed.
int show_with_receiver(const korvel::host::DialogRequest& request, const std::string& name) {
    auto lock = korvel::platform::InstanceLock::acquire(name + "-sim");
    if (!lock || lock->state() != korvel::platform::InstanceLock::State::Owned) return 14;
    bool arrived = false;
    auto receiver = korvel::platform::HandoffReceiver::open({name + "-sic", name + "-siw"},
                                                            [&](std::string_view) { arrived = true; });
    if (!receiver) return 14;
    korvel::host::win32::show_message_dialog(request);
    if (arrived) return 12;
    for (int tick = 0; tick < 2000 && !arrived; ++tick) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (!arrived) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    receiver->close();
    return arrived ? 10 : 13;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
    korvel::host::DialogRequest request;
    request.title = "KORVEL dialog test";
    request.message = "Gr\xC3\xBC\xC3\x9F" "e: a message of the dialog service.";
    if (std::strncmp(command_line, "handoff ", 8) == 0) return show_with_receiver(request, command_line + 8);
    if (std::strstr(command_line, "two")) {
        request.accept_label = "Install now";
        request.reject_label = "Later";
    }
    std::thread watcher(record_labels);
    bool accepted = korvel::host::win32::show_message_dialog(request);
    watcher.join();
    return accepted ? 10 : 11;
}
