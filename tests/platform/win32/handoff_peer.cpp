// One end of the single-instance hand-off, as a start of the shell plays it:
//   handoff_peer receive NAME RECORD READY   takes the lock NAME-sim, opens the receiver
//       (class NAME-sic, title NAME-siw), writes READY and records every text it gets in
//       RECORD, one "text=" line each, bytes outside printable ASCII as \xHH; a text
//       "quit" (with its NUL) ends it with 0. Exit 3: the lock is held elsewhere.
//   handoff_peer send NAME TEXT   takes the lock; when it is held elsewhere, sends TEXT and
//       its NUL: exit 0 handled, 5 no receiver, 6 refused. Exit 4: this start owned the lock.
//   handoff_peer close-elsewhere NAME -   takes the lock, opens the receiver and closes it from
//       another thread; should that return, exit 7 when the window outlived it, 8 when not.

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/handoff_endpoint.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process_args.hpp"

namespace {

using korvel::platform::HandoffAddress;
using korvel::platform::InstanceLock;

std::string escaped(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

void append(const std::string& path, const std::string& line) {
    if (FILE* file = _wfopen(std::filesystem::u8path(path).c_str(), L"ab")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

}  // namespace

int main() {
    auto args = korvel::platform::process_arguments();
    if (args.size() < 4) return 2;
    const std::string& name = args[2];
    HandoffAddress address{name + "-sic", name + "-siw"};
    auto lock = InstanceLock::acquire(name + "-sim");
    if (!lock) return 2;

    if (args[1] == "send") {
        if (lock->state() == InstanceLock::State::Owned) return 4;
        std::string text = args[3];
        text += '\0';
        switch (korvel::platform::send_handoff(address, text)) {
        case korvel::platform::HandoffSendResult::Handled: return 0;
        case korvel::platform::HandoffSendResult::NoReceiver: return 5;
        case korvel::platform::HandoffSendResult::Refused: return 6;
        }
        return 2;
    }

    if (args[1] == "close-elsewhere") {
        if (lock->state() != InstanceLock::State::Owned) return 3;
        auto receiver = korvel::platform::HandoffReceiver::open(address, [](std::string_view) {});
        if (!receiver) return 2;
        std::thread([&] { receiver->close(); }).join();
        std::wstring class_name(address.class_name.begin(), address.class_name.end());
        std::wstring title(address.window_title.begin(), address.window_title.end());
        return FindWindowW(class_name.c_str(), title.c_str()) ? 7 : 8;
    }

    if (args[1] != "receive" || args.size() < 5) return 2;
    if (lock->state() != InstanceLock::State::Owned) return 3;
    const std::string record = args[3];
    auto receiver = korvel::platform::HandoffReceiver::open(address, [&](std::string_view text) {
        append(record, "text=" + escaped(text) + "\n");
        if (text == std::string_view("quit", 5)) PostQuitMessage(0);
    });
    if (!receiver) return 2;
    append(args[4], "ready\n");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    receiver->close();
    lock->release();
    return 0;
}
