"""The layers of the source tree, and the checks that hold them.

Each folder of the product's code may include headers from, and link the libraries of, only
the folders listed for it below (and its own). The GUI toolkit is seen only by host/gtk/ and
the program entry; operating-system interfaces only by platform/.
"""

import os
import re
import unittest
from pathlib import Path

ROOT = Path(os.environ.get("KORVEL_SOURCE_DIR", Path(__file__).resolve().parents[2]))

# folder: the folders below it that it may use. This matrix is the one statement of the layers.
MAY_USE = {
    "support": [],
    "net": ["platform", "support"],
    "net/http": ["support"],
    "net/http/win32": ["net/http", "support"],
    "platform": ["support"],
    "platform/posix": ["platform", "support"],
    "platform/win32": ["platform", "support"],
    "host": ["platform", "net", "support"],
    "host/gtk": ["host", "platform", "net", "support"],
    "host/win32": ["host", "platform", "support"],
    "ui": [],
    "icons": [],
    "config": ["host", "platform", "net", "support", "ui", "icons"],
    "backend": ["host", "platform", "net", "support"],
    "update": ["backend", "host", "platform", "net", "net/http", "support"],
    "shell": ["update", "backend", "config", "host", "platform", "net", "net/http", "support"],
    "src": ["shell", "update", "backend", "config", "host", "host/gtk", "platform", "net", "net/http",
            "support", "ui", "icons"],
    "tools": ["support"],
}

# Only these folders may see GTK, GDK, GLib, GIO, WebKit, JavaScriptCore or libsoup.
TOOLKIT_FOLDERS = {"host/gtk", "src"}
TOOLKIT_HEADER = re.compile(r"^(gtk|gdk|gdk-pixbuf|glib|gio|gobject|webkit2?|jsc|libsoup)[-/.0-9a-z]*(/|\.h$)")

# The Win32 user interface (windows, dialogs) is the host's toolkit on Windows.
WIN32_UI_FOLDERS = {"host/win32"}
WIN32_UI_HEADER = re.compile(r"^(windows\.h|commctrl\.h)$", re.IGNORECASE)

# The Windows form's HTTP client is WinHTTP, the system's own, as libcurl is the Linux form's:
# its folder sees WinHTTP and the certificate functions that check a server's chain.
SYSTEM_HTTP_FOLDERS = {"net/http/win32"}
SYSTEM_HTTP_HEADER = re.compile(r"^(windows\.h|winhttp\.h|wincrypt\.h)$", re.IGNORECASE)

# Operating-system headers and calls: processes, sockets, locks, random bytes, signals and
# the Win32 API belong to platform/.
OS_HEADER = re.compile(
    r"^(unistd\.h|fcntl\.h|spawn\.h|poll\.h|dirent\.h|netdb\.h|sys/.*|netinet/.*|arpa/.*|linux/.*"
    r"|windows\.h|winsock2\.h|ws2tcpip\.h|shellapi\.h|iphlpapi\.h|tlhelp32\.h|userenv\.h|winhttp\.h|wincrypt\.h)$",
    re.IGNORECASE)
OS_CALL = re.compile(
    r"(?<![\w.>])(?:::)?(posix_spawnp?|fork|vfork|execvp?e?|waitpid|flock|getrandom|prctl|kill|socket|"
    r"accept4?|getsockopt|setsockopt|CreateProcessW|ShellExecuteW|CreateMutexW|SendMessageW|"
    r"BCryptGenRandom)\s*\(")

SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".c"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def folder_of(path: Path) -> str:
    return path.parent.relative_to(ROOT).as_posix()


# Top-level folders that hold no product code: tests, benchmarks, build trees, scripts.
NOT_PRODUCT = re.compile(r"^(tests|bench|build.*|scripts|cmake|packaging|node_modules|\..*)$")


def product_files():
    for top in sorted(ROOT.iterdir()):
        if not top.is_dir() or NOT_PRODUCT.match(top.name):
            continue
        for path in sorted(top.rglob("*")):
            # A configured header (name.hpp.in) counts as the header it becomes.
            suffix = Path(path.stem).suffix if path.suffix == ".in" else path.suffix
            if path.is_file() and suffix in SOURCE_SUFFIXES:
                yield path


def code_lines(path: Path):
    """The lines of a source file without comments and string literals, numbered from 1."""
    in_block = False
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        out = ""
        i = 0
        while i < len(line):
            if in_block:
                end = line.find("*/", i)
                if end < 0:
                    i = len(line)
                else:
                    in_block, i = False, end + 2
            elif line.startswith("//", i):
                break
            elif line.startswith("/*", i):
                in_block, i = True, i + 2
            elif line[i] == '"' and not line.lstrip().startswith("#"):
                end = i + 1
                while end < len(line) and line[end] != '"':
                    end += 2 if line[end] == "\\" else 1
                out += '""'
                i = end + 1
            else:
                out += line[i]
                i += 1
        yield number, out


def included_folder(header: str):
    """The repository folder that a quoted include names, or None for other headers."""
    folder = os.path.dirname(header)
    if folder and folder in MAY_USE:
        return folder
    return None


def libraries_by_folder():
    """korvel_* library name -> the folder whose CMakeLists.txt defines it."""
    owners = {}
    for folder in MAY_USE:
        cmake = ROOT / folder / "CMakeLists.txt"
        if cmake.is_file():
            for name in re.findall(r"add_library\(\s*(korvel_\w+)", cmake.read_text()):
                owners[name] = folder
    return owners


def violations_of_includes():
    found = []
    for path in product_files():
        folder = folder_of(path)
        allowed = set(MAY_USE.get(folder, [])) | {folder}
        for number, line in code_lines(path):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, header = match.groups()
            where = f"{path.relative_to(ROOT)}:{number}: {header}"
            target = included_folder(header) if kind == '"' else None
            if target and target not in allowed:
                found.append(f"{where} ({folder}/ may not include {target}/)")
            if kind == "<" and TOOLKIT_HEADER.match(header) and folder not in TOOLKIT_FOLDERS:
                found.append(f"{where} (the toolkit is seen only by host/gtk/ and src/)")
            win32_ui = folder in WIN32_UI_FOLDERS and WIN32_UI_HEADER.match(header)
            system_http = folder in SYSTEM_HTTP_FOLDERS and SYSTEM_HTTP_HEADER.match(header)
            if (kind == "<" and OS_HEADER.match(header) and not folder.startswith("platform") and not win32_ui
                    and not system_http):
                found.append(f"{where} (operating-system interfaces belong to platform/)")
    return found


def violations_of_calls():
    found = []
    for path in product_files():
        folder = folder_of(path)
        if folder.startswith("platform"):
            continue
        for number, line in code_lines(path):
            if INCLUDE.match(line):
                continue
            for match in OS_CALL.finditer(line):
                found.append(f"{path.relative_to(ROOT)}:{number}: {match.group(1)}() "
                             "(operating-system calls belong to platform/)")
    return found


def violations_of_links():
    owners = libraries_by_folder()
    found = []
    for folder in MAY_USE:
        cmake = ROOT / folder / "CMakeLists.txt"
        if not cmake.is_file():
            continue
        allowed = set(MAY_USE[folder]) | {folder}
        for target, body in re.findall(r"target_link_libraries\(\s*(korvel_\w+)([^)]*)\)", cmake.read_text()):
            for dependency in re.findall(r"\bkorvel_\w+", body):
                if dependency == "korvel_warnings" or dependency not in owners:
                    continue
                if owners[dependency] not in allowed:
                    found.append(f"{cmake.relative_to(ROOT)}: {target} links {dependency} "
                                 f"({folder}/ may not use {owners[dependency]}/)")
    return found


class LayeringTest(unittest.TestCase):
    def test_every_folder_of_the_product_has_a_layer(self):
        folders = {folder_of(path) for path in product_files()}
        self.assertTrue({"support", "platform/posix", "host/gtk", "src"} <= folders)
        self.assertEqual(set(), folders - set(MAY_USE), "folders with no place in the layer matrix")

    def test_includes_point_down(self):
        found = violations_of_includes()
        if found:
            self.fail("\n" + "\n".join(found))

    def test_operating_system_calls_stay_in_platform(self):
        found = violations_of_calls()
        if found:
            self.fail("\n" + "\n".join(found))

    def test_libraries_link_only_the_layers_below(self):
        found = violations_of_links()
        if found:
            self.fail("\n" + "\n".join(found))


if __name__ == "__main__":
    unittest.main()
