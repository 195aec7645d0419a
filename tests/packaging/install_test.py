"""cmake --install makes a desktop application: a desktop entry that starts the installed
executable, the icon in the hicolor theme (the artwork of icon.ico), AppStream metainfo
with the version; the freedesktop validators accept them."""
import os
import pathlib
import struct
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("KORVEL_BUILD_DIR", SOURCE / "build"))
CMAKE = os.environ.get("KORVEL_CMAKE", "cmake")
VERSION = os.environ.get("KORVEL_VERSION", "")
APP_ID = "com.korvel.platform"


def desktop_entry(path):
    entry = {}
    for line in path.read_text().splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key] = value
    return entry


def exec_program(value):
    """The program of an Exec value: string escapes, then one quoted argument, then %%."""
    text = value.replace("\\\\", "\0")
    for escape, char in (("\\s", " "), ("\\n", "\n"), ("\\t", "\t"), ("\\r", "\r")):
        text = text.replace(escape, char)
    text = text.replace("\0", "\\")
    assert text.startswith('"'), value
    out, i = "", 1
    while text[i] != '"':
        if text[i] == "\\":
            i += 1
        out += text[i]
        i += 1
    assert text[i + 1:] == "", value
    return out.replace("%%", "%")


def ico_images():
    """{size: PNG bytes} of icons/icon.ico."""
    ico = (SOURCE / "icons" / "icon.ico").read_bytes()
    count = struct.unpack_from("<HHH", ico, 0)[2]
    images = {}
    for i in range(count):
        _, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        blob = ico[offset:offset + size]
        images[struct.unpack(">I", blob[16:20])[0]] = blob
    return images


class InstallTest(unittest.TestCase):
    def install(self, prefix):
        root = pathlib.Path(tempfile.mkdtemp(prefix="korvel-install-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(root)])
        result = subprocess.run([CMAKE, "--install", str(BUILD), "--prefix", prefix],
                                env={**os.environ, "DESTDIR": str(root)}, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return root / prefix.lstrip("/")

    def validate(self, argv):
        result = subprocess.run(argv, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("error", (result.stdout + result.stderr).lower())

    def test_the_desktop_entry_starts_the_installed_executable_from_any_prefix(self):
        for prefix in ("/opt/korvel", "/opt/KORVEL ERP", "/opt/100% KORVEL $HOME `x`"):
            with self.subTest(prefix=prefix):
                installed = self.install(prefix)
                desktop = installed / "share" / "applications" / f"{APP_ID}.desktop"
                self.validate(["desktop-file-validate", str(desktop)])
                entry = desktop_entry(desktop)
                self.assertEqual(exec_program(entry["Exec"]), prefix + "/korvel-desktop")
                self.assertTrue(os.access(installed / "korvel-desktop", os.X_OK))
                # The keeper of the backend's process tree, found beside the executable.
                self.assertTrue(os.access(installed / "korvel-tree-keeper", os.X_OK))
                self.assertEqual(entry["Icon"], APP_ID)
                # The window's WM_CLASS is the identifier (checked against the real window in e2e).
                self.assertEqual(entry["StartupWMClass"], APP_ID)
                self.assertEqual(entry["Name"], "KORVEL")

    def test_the_icon_theme_holds_the_application_artwork_in_every_size(self):
        installed = self.install("/usr/local")
        hicolor = installed / "share" / "icons" / "hicolor"
        images = ico_images()
        self.assertEqual(sorted(images), [16, 24, 32, 48, 64, 128, 256])
        for size, blob in images.items():
            with self.subTest(size=size):
                png = (hicolor / f"{size}x{size}" / "apps" / f"{APP_ID}.png").read_bytes()
                self.assertEqual(struct.unpack(">II", png[16:24]), (size, size))
                self.assertEqual(png, blob, "not the image of icon.ico")
        self.assertEqual((hicolor / "scalable" / "apps" / f"{APP_ID}.svg").read_bytes(),
                         (SOURCE / "icons" / "icon.svg").read_bytes())

    def test_the_metainfo_is_valid_and_carries_the_version(self):
        installed = self.install("/usr/local")
        metainfo = installed / "share" / "metainfo" / f"{APP_ID}.metainfo.xml"
        self.validate(["appstreamcli", "validate", "--no-net", "--strict", str(metainfo)])
        text = metainfo.read_text()
        self.assertTrue(VERSION)
        self.assertIn(f'<release version="{VERSION}" date="', text)
        self.assertIn(f"<id>{APP_ID}</id>", text)
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', text)
        self.assertNotIn("<screenshots>", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
