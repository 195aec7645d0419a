"""The installed desktop entry names the real window's class, so the desktop matches the
running window to its entry and icon."""
import pathlib
import re

from harness import DesktopTestCase, PageServer, main

ENTRY = pathlib.Path(__file__).resolve().parents[2] / "packaging" / "linux" / "com.korvel.platform.desktop.in"


class DesktopEntryTest(DesktopTestCase):
    def test_the_window_class_is_the_entry_startup_wm_class(self):
        server = PageServer({"/": "<!doctype html><title>cloud</title>"})
        self.addCleanup(server.close)
        self.start_shell("--cloud", env={"KORVEL_CLOUD_URL": server.url("/")})
        window = self.desktop.find_window("KORVEL")
        out = self.desktop.run(["xprop", "-id", window, "WM_CLASS"]).stdout
        match = re.fullmatch(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"\s*', out)
        self.assertIsNotNone(match, out)
        entry = dict(line.split("=", 1) for line in ENTRY.read_text().splitlines() if "=" in line)
        self.assertEqual(match.group(2), entry["StartupWMClass"])
        self.assertEqual(match.group(1), entry["StartupWMClass"])
        self.assertEqual(entry["Icon"], entry["StartupWMClass"])


if __name__ == "__main__":
    main()
