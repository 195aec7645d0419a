#pragma once
// The dialog service's blocking message dialog on Win32.

#include "host/dialog.hpp"

namespace korvel::host::win32 {

// Shows the dialog with no owner window and returns once the user has closed it; until then
// the calling thread handles no window message (the box runs on a thread of its own). One OK
// button, or the two labels of the request with the accept label the default (Enter) and
// the reject label also chosen by Escape and the close box. The one-button box answers as
// the system's message box does: Escape gives OK on Windows, a reject under wine.
DialogAnswer show_message_dialog(const DialogRequest& request);

}  // namespace korvel::host::win32
