"""Runs the real shell in a real window: a private Xvfb display with openbox as window
manager, a throw-away home, and helpers to find, inspect and close windows."""
import contextlib
import http.server
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

BUILD_DIR = pathlib.Path(os.environ.get("KORVEL_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build"))
SHELL = pathlib.Path(os.environ.get("KORVEL_SHELL", BUILD_DIR / "korvel-desktop"))
ARTIFACTS = pathlib.Path(os.environ.get("KORVEL_ARTIFACTS", BUILD_DIR / "test-artifacts"))


def wait_until(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")


def alive(pid):
    """True while the process exists and has not ended (a zombie has ended)."""
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, IndexError):
        return False
    return state not in ("Z", "X")


class Desktop:
    """A private X display with a window manager."""

    def __enter__(self):
        self.xvfb = self.wm = None
        try:
            return self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def _start(self):
        self.home = pathlib.Path(tempfile.mkdtemp(prefix="korvel-e2e-"))
        self.xvfb_log = self.home / "xvfb.log"
        self.wm_log = self.home / "openbox.log"
        # Two servers started at once may pick the same free display, and one of them then
        # ends: start again.
        for attempt in range(5):
            number = self._start_xvfb()
            if number:
                break
            self.xvfb.wait()
            time.sleep(0.2 * (attempt + 1))
        else:
            raise RuntimeError("Xvfb did not start" + self._report())
        self.display = ":" + number
        runtime = self.home / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = dict(os.environ)
        for key in ("KORVEL_DEPLOY_MODE", "KORVEL_CLOUD_URL", "WAYLAND_DISPLAY"):
            self.env.pop(key, None)
        self.env.update({"DISPLAY": self.display, "HOME": str(self.home), "XDG_DATA_HOME": str(self.home / "data"),
                         "XDG_CACHE_HOME": str(self.home / "cache"), "XDG_CONFIG_HOME": str(self.home / "config"),
                         "XDG_RUNTIME_DIR": str(runtime), "LIBGL_ALWAYS_SOFTWARE": "1",
                         "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11"})
        with open(self.wm_log, "wb") as log:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=log, stderr=subprocess.STDOUT)
        self.wm_check = None

        def managed():
            if self.wm.poll() is not None or self.xvfb.poll() is not None:
                raise RuntimeError("the window manager did not start" + self._report())
            self.wm_check = self.run(["wmctrl", "-m"])
            return self.wm_check.returncode == 0

        try:
            wait_until(managed, timeout=60, what="the window manager")
        except AssertionError as error:
            raise AssertionError(str(error) + self._report()) from None
        return self

    def _report(self):
        """What the display's processes did, for a start that failed."""
        def status(proc):
            code = proc.poll() if proc else None
            return "not started" if proc is None else "running" if code is None else f"ended with status {code}"

        def tail(path):
            try:
                text = path.read_text(errors="replace").strip()
            except OSError:
                return "(no output)"
            return text[-2000:] or "(no output)"

        lines = [f"display {getattr(self, 'display', None) or '(none)'}",
                 f"Xvfb {status(self.xvfb)}; its output: {tail(self.xvfb_log)}",
                 f"openbox {status(self.wm)}; its output: {tail(self.wm_log)}"]
        if getattr(self, "wm_check", None) is not None:
            lines.append(f"wmctrl -m: status {self.wm_check.returncode}, {self.wm_check.stderr.strip() or self.wm_check.stdout.strip()}")
        return "\n  " + "\n  ".join(lines)

    def _start_xvfb(self):
        """Starts Xvfb on a free display: its number, or None when it ended first.
        -noreset: by default the server resets when its last client leaves, and a client
        that connects during the reset is dropped; the first wmctrl probe leaving before
        openbox has connected made openbox end with "Failed to open the display"."""
        read, write = os.pipe()
        with open(self.xvfb_log, "ab") as log:
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"],
                                         pass_fds=[write], stdout=log, stderr=subprocess.STDOUT)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(16)
                if not chunk:
                    return None
                number += chunk
        return number.decode().strip()

    def __exit__(self, *exc):
        for proc in (self.wm, self.xvfb):
            if proc is None:
                continue
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if getattr(self, "home", None):
            self._remove_home()

    def _remove_home(self):
        """Removes the throw-away home. What the shell started may still be writing into it
        (caches, logs) until it notices that the display is gone: try again for a while."""
        deadline = time.monotonic() + 20
        while True:
            shutil.rmtree(self.home, ignore_errors=True)
            if not self.home.exists():
                return
            if time.monotonic() > deadline:
                left = sorted(str(p.relative_to(self.home)) for p in self.home.rglob("*"))[:20]
                raise RuntimeError(f"{self.home} could not be removed; still in it: {left}")
            time.sleep(0.1)

    def run(self, argv, **kw):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, **kw)

    def windows(self):
        """[(id, title)] of the managed top-level windows."""
        out = self.run(["wmctrl", "-l"]).stdout
        result = []
        for line in out.splitlines():
            parts = line.split(None, 3)
            if len(parts) >= 3:
                result.append((parts[0], parts[3] if len(parts) == 4 else ""))
        return result

    def find_window(self, title, timeout=30.0):
        return wait_until(lambda: next((w for w, t in self.windows() if t == title), None), timeout,
                          what=f"a window titled {title!r}")

    def net_wm_state(self, window):
        return self.run(["xprop", "-id", window, "_NET_WM_STATE"]).stdout

    def geometry(self, window):
        out = self.run(["xwininfo", "-id", window]).stdout
        fields = {}
        for line in out.splitlines():
            if ":" in line:
                key, value = line.strip().split(":", 1)
                fields[key.strip()] = value.strip()
        return int(fields["Width"]), int(fields["Height"])

    def count_pixels_near(self, png, rgb, tolerance=40):
        """How many pixels of the image are within tolerance of the colour, per channel."""
        raw = subprocess.run(["convert", str(png), "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        r0, g0, b0 = rgb
        count = 0
        for i in range(0, len(raw) - 2, 3):
            if abs(raw[i] - r0) <= tolerance and abs(raw[i + 1] - g0) <= tolerance and abs(raw[i + 2] - b0) <= tolerance:
                count += 1
        return count

    def screenshot(self, name, window="root"):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTIFACTS / f"{name}.png"
        self.run(["import", "-window", window, str(path)])
        return path


class Shell:
    """One run of korvel-desktop on a desktop."""

    def __init__(self, desktop, args=(), env=None, cwd=None, executable=None):
        self.desktop = desktop
        environment = dict(desktop.env)
        environment.update(env or {})
        for key, value in list(environment.items()):
            if value is None:
                del environment[key]
        self.stderr_path = desktop.home / f"shell-{time.monotonic_ns()}.err"
        self._stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([str(executable or SHELL), *args], env=environment, cwd=cwd or desktop.home,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._stderr)

    def wait(self, timeout=30.0):
        try:
            return self.proc.wait(timeout)
        finally:
            self._stderr.close()

    def stderr(self):
        if not self._stderr.closed:
            self._stderr.flush()
        return self.stderr_path.read_text(errors="replace")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._stderr.close()


class PageServer:
    """A loopback http server whose pages report back through /report."""

    def __init__(self, pages, port=0, host="127.0.0.1"):
        self.pages = dict(pages)
        self.delays = {}  # path -> seconds to wait before answering
        self.control = []  # scripts waiting for the remote-controlled page to fetch them
        self.requests = []
        self.reports = []
        self.cond = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _record(self):
                with server.cond:
                    server.requests.append((self.command, self.path, dict(self.headers)))
                    server.cond.notify_all()

            def do_GET(self):
                self._record()
                path = self.path.split("?", 1)[0].split("#", 1)[0]
                if path == "/control":
                    with server.cond:
                        scripts, server.control = server.control, []
                    body = json.dumps(scripts).encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Access-Control-Allow-Origin", "*")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                if path in server.delays:
                    time.sleep(server.delays[path])
                page = server.pages.get(path)
                if page is None:
                    self.send_response(404)
                    self.end_headers()
                    return
                body, headers = (page, {}) if isinstance(page, (str, bytes)) else page
                body = body.encode() if isinstance(body, str) else body
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                for key, value in headers.items():
                    self.send_header(key, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                self._record()
                length = int(self.headers.get("Content-Length", "0"))
                data = self.rfile.read(length)
                if self.path.startswith("/report"):
                    with server.cond:
                        server.reports.append(json.loads(data or b"null"))
                        server.cond.notify_all()
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def do_OPTIONS(self):
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.end_headers()

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

        self.httpd = Server((host, port), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    def wait_report(self, predicate=lambda r: True, timeout=30.0):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for report in self.reports:
                    if predicate(report):
                        return report
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"no matching report from the page; got {self.reports}")
                self.cond.wait(remaining)

    def wait_request(self, path, timeout=30.0):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for request in self.requests:
                    if request[1].startswith(path):
                        return request
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"no request for {path}; got {[r[1] for r in self.requests]}")
                self.cond.wait(remaining)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


REMOTE_PAGE = """<!doctype html><meta charset="utf-8"><title>remote</title>
<script>
(function () {
  var base = 'http://127.0.0.1:%(port)d';
  var send = function (value) { return fetch(base + '/report', {method: 'POST', body: JSON.stringify(value)}); };
  var run = async function (job) {
    var body = new Function('return (async function () {' + job.js + '})();');
    try { send({id: job.id, ok: true, value: await body()}); }
    catch (error) { send({id: job.id, ok: false, value: error instanceof Error ? String(error) : error}); }
  };
  send({ready: location.href});
  (async function loop() {
    for (;;) {
      try {
        var jobs = await (await fetch(base + '/control')).json();
        jobs.forEach(run);
      } catch (e) {}
      await new Promise(function (r) { setTimeout(r, 50); });
    }
  })();
})();
</script>%(extra)s"""


class RemotePage:
    """A page in the shell's window that runs the scripts a test sends it."""

    def __init__(self, server):
        self.server = server
        self.next_id = 0

    def run(self, js, timeout=15.0):
        """Runs the body of an async function in the page; (ok, value) of its result."""
        self.next_id += 1
        job_id = self.next_id
        with self.server.cond:
            self.server.control.append({"id": job_id, "js": js})
        report = self.server.wait_report(lambda r: r.get("id") == job_id, timeout)
        return report["ok"], report["value"]

    def start(self, js):
        """Sends a script without waiting for its result: for one that navigates the page
        away, whose report the navigation may cancel before it is sent."""
        self.next_id += 1
        with self.server.cond:
            self.server.control.append({"id": self.next_id, "js": js})

    def invoke(self, command, args=None, channel=None, timeout=15.0):
        options = f"{{channel: {json.dumps(channel)}}}" if channel else "undefined"
        args_js = json.dumps(args) if args is not None else "undefined"
        return self.run(f"return await window.__KORVEL__.invoke({json.dumps(command)}, {args_js}, {options});", timeout)


def report_script(port, payload_js):
    """A script that posts a JSON value to the page server's /report."""
    return (f"<script>fetch('http://127.0.0.1:{port}/report', {{method: 'POST', body: JSON.stringify({payload_js})}});"
            "</script>")


class DesktopTestCase(unittest.TestCase):
    def setUp(self):
        if not SHELL.exists():
            self.skipTest(f"{SHELL} is not built")
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)

    def start_shell(self, *args, env=None, **kw):
        shell = Shell(self.desktop, args, env, **kw)
        self.addCleanup(shell.kill)
        return shell


def main():
    unittest.main(verbosity=2)
