"""Updates in the real shell: the backend page checks for and installs an update while it
polls the progress, a package of no known kind restarts the shell, and the start-up offer in
cloud mode shows its dialog. Needs the shell built for the loopback release server on
127.0.0.1:18443 (tests/e2e/update_build.sh), whose CA and minisign key lie in its keys/.

The installer is a shell script packed as setup.exe in a ZIP package: the package kind comes
from its first bytes (PK), the .exe inside it is taken as the NSIS-style installer by its
name and started as a program with the installer's arguments, which Linux can do for a
script and not for a Windows executable."""
import base64
import io
import json
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time
import zipfile

from harness import alive, BUILD_DIR, REMOTE_PAGE, DesktopTestCase, PageServer, RemotePage, main, wait_until

UPDATE_BUILD = pathlib.Path(os.environ.get("KORVEL_UPDATE_BUILD_DIR",
                                           pathlib.Path(__file__).resolve().parents[2] / "build-update-e2e"))
UPDATE_SHELL = UPDATE_BUILD / "korvel-desktop"
KEYS = UPDATE_BUILD / "keys"
FEED_PATH = "/v1/releases/feed/erp/windows-x86_64/1.0.11"
DIALOG_TITLE = "KORVEL \u2014 update available"

# The test backend serves the remote-controlled page at / and logs its events.
BACKEND = BUILD_DIR / "server" / "korvel-server.exe"
RELEASE_SERVER = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "release_server.py"
# The events of the backend's lifetime the tests follow, and the installer's.
LIFETIME = ("start", "stdin-eof", "installer")

INSTALLER = """#!/bin/sh
echo "installer $$" >> '{events}'
printf '%s\\n' "$@" > '{record}.tmp'
mv '{record}.tmp' '{record}'
"""


class ReleaseServer:
    """The release feed and its packages (tests/fixtures/release_server.py) over https on the
    port the update build trusts, with the build's certificate."""

    def __init__(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="korvel-release-"))
        self.proc = subprocess.Popen(["python3", str(RELEASE_SERVER), str(self.dir), "--good-port", "18443",
                                      "--good-cert", str(KEYS / "server")], stdout=subprocess.PIPE)
        json.loads(self.proc.stdout.readline())

    def route(self, target, reply):
        path = self.dir / "routes" / (target.encode().hex() + ".json")
        path.with_suffix(".tmp").write_text(json.dumps(reply))
        path.with_suffix(".tmp").rename(path)

    @property
    def requests(self):
        try:
            lines = (self.dir / "requests.jsonl").read_text().splitlines()
        except FileNotFoundError:
            return []
        return [json.loads(line)["target"] for line in lines]

    def offer(self, version, package, trickle=None):
        """The feed offers version with this package, signed with the build's key; trickle sends
        the package that many bytes a second."""
        path = self.dir / f"package-{version}"
        path.write_bytes(package)
        subprocess.run(["minisign", "-S", "-W", "-s", str(KEYS / "minisign.key"), "-m", str(path)], check=True,
                       stdout=subprocess.DEVNULL)
        signature = path.with_name(path.name + ".minisig").read_bytes()
        package_path = f"/packages/{version}"
        manifest = {"version": version, "notes": "Faster start", "pub_date": "2026-01-31T10:00:00Z",
                    "platforms": {"windows-x86_64-nsis": {"url": f"https://127.0.0.1:18443{package_path}",
                                                          "signature": base64.b64encode(signature).decode()}}}
        self.route(FEED_PATH, {"status": 200, "body": json.dumps(manifest)})
        reply = {"status": 200, "body_file": str(path)}
        if trickle:
            reply["trickle"] = trickle
        self.route(package_path, reply)
        return package_path

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def zip_with_installer(script):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        archive.writestr("readme.txt", "KORVEL 1.0.12")
        archive.writestr("setup.exe", script)
    return out.getvalue()


class UpdateTestCase(DesktopTestCase):
    def setUp(self):
        if not UPDATE_SHELL.exists():
            self.skipTest(f"{UPDATE_SHELL} is not built: run tests/e2e/update_build.sh")
        if not BACKEND.exists():
            self.skipTest(f"{BACKEND} is not laid out (target demo_bundle)")
        super().setUp()
        self.release = ReleaseServer()
        self.addCleanup(self.release.close)
        self.work = self.desktop.home / "update"
        self.work.mkdir()
        self.tmp = self.work / "tmp"
        self.tmp.mkdir()
        self.events = self.work / "events.txt"
        self.record = self.work / "installer-args.txt"
        self.installer = INSTALLER.format(events=self.events, record=self.record)
        # The shell beside a backend bundle of its own.
        self.app = self.work / "app"
        (self.app / "server" / "_internal").mkdir(parents=True)
        shutil.copy2(UPDATE_SHELL, self.app / "korvel-desktop")
        shutil.copy2(BACKEND, self.app / "server" / "korvel-server.exe")
        (self.app / "server" / "_internal" / "python312.dll").write_bytes(b"")
        self.pages = PageServer({})
        self.addCleanup(self.pages.close)
        page_file = self.work / "page.html"
        page_file.write_text(REMOTE_PAGE % {"port": self.pages.port, "extra": ""})
        self.backend_record = self.work / "backend-record.txt"
        self.env = {"KORVEL_TEST_EVENTS": str(self.events), "KORVEL_TEST_PAGE": str(page_file),
                    "KORVEL_TEST_RECORD": str(self.backend_record), "TMPDIR": str(self.tmp)}
        self.addCleanup(self.kill_leftovers)

    def event_lines(self):
        """The backend's start and stdin-eof and the installer's start, in order."""
        try:
            lines = [line.split() for line in self.events.read_text().splitlines()]
        except FileNotFoundError:
            return []
        return [fields for fields in lines if fields and fields[0] in LIFETIME]

    def backend_pid(self):
        """The pid of the backend that started last."""
        try:
            lines = self.backend_record.read_text().splitlines()
        except FileNotFoundError:
            return None
        return next((int(line[4:]) for line in lines if line.startswith("pid=")), None)

    def kill_leftovers(self):
        pids = [self.backend_pid()] + [int(f[1]) for f in self.event_lines() if f[0] == "installer" and f[1].isdigit()]
        for pid in pids:
            if pid is not None and alive(pid):
                os.kill(pid, signal.SIGKILL)
        for pid in getattr(self, "extra_pids", []):
            if alive(pid):
                os.kill(pid, signal.SIGKILL)

    def start_update_shell(self, *args, env=None):
        environment = dict(self.env)
        environment.update(env or {})
        return self.start_shell(*args, env=environment, executable=self.app / "korvel-desktop")

    def installer_args(self):
        return wait_until(lambda: self.record.exists() and self.record.read_text(), 30,
                          what="the installer's record").splitlines()


class PageInstallTest(UpdateTestCase):
    def test_the_page_checks_installs_and_polls_progress_until_the_installer_takes_over(self):
        package = zip_with_installer(self.installer + "#" + "x" * 2_000_000 + "\n")
        self.release.offer("1.0.12", package, trickle=1 << 20)
        shell = self.start_update_shell("--korvel-e2e", "a b/c")
        self.pages.wait_report(lambda r: "ready" in r, 60)
        page = RemotePage(self.pages)
        ok, info = page.invoke("check_for_update")
        self.assertEqual((ok, info), (True, {"current": "1.0.11", "available": True, "version": "1.0.12",
                                              "published_at": 1769853600, "notes": "Faster start"}))
        self.assertEqual(page.invoke("install_update", {"version": "1.0.11"}), (False, "stale"))
        port = self.pages.port
        with self.pages.cond:
            self.pages.control.append({"id": "install", "js": f"""
                var send = function (v) {{ return fetch('http://127.0.0.1:{port}/report', {{method: 'POST', body: JSON.stringify(v)}}); }};
                window.__KORVEL__.invoke('install_update', {{version: '1.0.12'}}).then(
                  function (v) {{ send({{installed: v}}); }}, function (e) {{ send({{installed_error: e}}); }});
                for (;;) {{
                  var p = await window.__KORVEL__.invoke('update_progress');
                  await send({{progress: p}});
                  await new Promise(function (r) {{ setTimeout(r, 20); }});
                }}"""})
        self.assertEqual(shell.wait(60), 0, shell.stderr())
        self.assertEqual(self.installer_args(), ["/P", "/R", "/UPDATE", "/ARGS", "--korvel-e2e", '"a b/c"'])

        samples = [r["progress"] for r in self.pages.reports if "progress" in r]
        downloaded = [s["downloaded"] for s in samples]
        self.assertEqual(downloaded, sorted(downloaded))
        self.assertTrue(any(0 < s["downloaded"] < len(package) and s["total"] == len(package) for s in samples), samples)
        self.assertFalse([r for r in self.pages.reports if "installed" in r or "installed_error" in r])
        # The backend was stopped before the installer started.
        names = [fields[0] for fields in self.event_lines()]
        self.assertEqual(names, ["start", "stdin-eof", "installer"])
        folders = list(self.tmp.glob("KORVEL-1.0.12-updater-*"))
        self.assertEqual(len(folders), 1)
        self.assertEqual(sorted(p.name for p in folders[0].iterdir()), ["readme.txt", "setup.exe"])

    def test_a_package_of_no_known_kind_restarts_the_shell_which_restarts_the_backend(self):
        self.release.offer("1.0.12", b"#!/bin/sh\necho not an installer\n")
        shell = self.start_update_shell()
        self.pages.wait_report(lambda r: "ready" in r, 60)
        page = RemotePage(self.pages)
        self.assertTrue(page.invoke("check_for_update")[0])
        first = self.backend_pid()
        self.pages.reports.clear()
        port = self.pages.port
        with self.pages.cond:
            self.pages.control.append({"id": "install", "js": f"""
                window.__KORVEL__.invoke('install_update', {{version: '1.0.12'}}).then(
                  function (v) {{ fetch('http://127.0.0.1:{port}/report', {{method: 'POST', body: JSON.stringify({{answered: v}})}}); }},
                  function (e) {{ fetch('http://127.0.0.1:{port}/report', {{method: 'POST', body: JSON.stringify({{answered: e}})}}); }});"""})
        # The old backend is stopped by the exit event, the restarted shell starts a new one.
        wait_until(lambda: [f[0] for f in self.event_lines()] == ["start", "stdin-eof", "start"], 60,
                   what="the backend to be stopped and started again")
        self.pages.wait_report(lambda r: "ready" in r, 60)
        self.assertFalse([r for r in self.pages.reports if "answered" in r])
        self.assertFalse(self.record.exists())
        second = wait_until(lambda: self.backend_pid() != first and self.backend_pid(), 30, what="the new backend")
        self.assertFalse(alive(first))
        # The new process is not our child: close its window and see it stop its backend.
        self.desktop.find_window("KORVEL")
        self.desktop.run(["wmctrl", "-c", "KORVEL"])
        wait_until(lambda: len(self.event_lines()) == 4, 30, what="the new backend to be stopped")
        self.assertEqual(self.event_lines()[3][0], "stdin-eof")
        wait_until(lambda: not alive(second), 30, what="the new backend to end")
        shell.wait(30)


class StartupOfferTest(UpdateTestCase):
    def start_cloud_shell(self):
        self.release.offer("1.0.12", zip_with_installer(self.installer))
        self.pages.pages["/"] = "<!doctype html><title>cloud</title><p>cloud page"
        shell = self.start_update_shell("--cloud", env={"KORVEL_CLOUD_URL": self.pages.url("/")})
        return shell, self.desktop.find_window(DIALOG_TITLE, 60)

    def press(self, window, key):
        """A real key press (XTEST) in the dialog once it has the focus; GTK ignores sent events."""
        number = str(int(window, 16))
        self.desktop.run(["xdotool", "windowactivate", "--sync", number])
        wait_until(lambda: self.desktop.run(["xdotool", "getactivewindow"]).stdout.strip() == number, 20,
                   what="the dialog to have the focus")
        time.sleep(0.3)
        self.assertEqual(self.desktop.run(["xdotool", "key", key]).returncode, 0)

    def test_enter_installs_the_offered_release(self):
        shell, dialog = self.start_cloud_shell()
        self.desktop.screenshot("startup-update-offer")
        self.press(dialog, "Return")
        self.assertEqual(shell.wait(60), 0, shell.stderr())
        self.assertEqual(self.installer_args(), ["/P", "/R", "/UPDATE", "/ARGS", "--cloud"])

    def test_escape_closes_the_dialog_and_installs_nothing(self):
        shell, dialog = self.start_cloud_shell()
        self.press(dialog, "Escape")
        wait_until(lambda: all(t != DIALOG_TITLE for _, t in self.desktop.windows()), 20, what="the dialog to close")
        time.sleep(2)
        self.assertIsNone(shell.proc.poll())
        self.assertNotIn("/packages/1.0.12", self.release.requests)
        self.assertFalse(self.record.exists())
        self.desktop.find_window("KORVEL")

    def test_window_main_takes_input_while_the_offer_is_shown(self):
        self.release.offer("1.0.12", zip_with_installer(self.installer))
        field = ('<input id="field" style="position:fixed;left:0;top:0;width:600px;height:200px;font-size:40px">'
                 '<script>(function () {'
                 f' var report = function (v) {{ fetch("http://127.0.0.1:{self.pages.port}/report",'
                 ' {method: "POST", body: JSON.stringify(v)}); };'
                 ' var field = document.getElementById("field");'
                 ' field.addEventListener("focus", function () { report({focused: true}); });'
                 ' field.addEventListener("input", function () { report({typed: field.value}); });'
                 ' requestAnimationFrame(function () { requestAnimationFrame(function () { report({painted: true}); }); });'
                 '})();</script>')
        self.pages.pages["/"] = REMOTE_PAGE % {"port": self.pages.port, "extra": field}
        shell = self.start_update_shell("--cloud", env={"KORVEL_CLOUD_URL": self.pages.url("/")})
        self.pages.wait_report(lambda r: r.get("painted"), 30)
        self.desktop.find_window(DIALOG_TITLE, 60)
        window = str(int(self.desktop.find_window("KORVEL"), 16))
        self.desktop.run(["xdotool", "windowactivate", "--sync", window])
        wait_until(lambda: self.desktop.run(["xdotool", "getactivewindow"]).stdout.strip() == window, 20,
                   what="window main to have the focus")
        # Real pointer and key events (XTEST): a click into the page's field, then typing.
        self.desktop.run(["xdotool", "mousemove", "--window", window, "100", "60", "click", "1"])
        self.pages.wait_report(lambda r: r.get("focused"), 20)
        self.desktop.run(["xdotool", "type", "--delay", "50", "erp"])
        self.desktop.screenshot("startup-update-offer-beside-main")
        self.assertEqual(self.pages.wait_report(lambda r: r.get("typed") == "erp", 20)["typed"], "erp")
        # The offer is still open; its close box answers "Later", as Escape does.
        self.assertIn(DIALOG_TITLE, [t for _, t in self.desktop.windows()])
        self.desktop.run(["wmctrl", "-c", DIALOG_TITLE])
        wait_until(lambda: all(t != DIALOG_TITLE for _, t in self.desktop.windows()), 20, what="the dialog to close")
        time.sleep(2)
        self.assertIsNone(shell.proc.poll())
        self.assertNotIn("/packages/1.0.12", self.release.requests)
        self.assertFalse(self.record.exists())


if __name__ == "__main__":
    main()
