#!/usr/bin/env python3
"""Memory of the UI process under calls with over-long parts: a 200 MiB invoke key from a
page that may call nothing (message channel), a 200 MiB command name with the right key
(message channel), a 20 MiB request-channel path and a 200 MiB arguments header, both with
the right key. Each case runs in a
fresh shell; prints the UI process's resident memory before the call, its peak while the
call is handled (the kernel's high-water mark, reset once the shell has settled) and after
it settled, and how many bytes of the answer the page got back.
Usage: bench/bridge/part_size_memory.py [BUILD_DIR [SHELL]]
Run it in a network namespace of its own: unshare -n sh -c 'ip link set lo up && ...'"""
import os
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
if len(sys.argv) > 1:
    os.environ["KORVEL_BUILD_DIR"] = str(pathlib.Path(sys.argv[1]).resolve())
    os.environ["KORVEL_SHELL"] = str(pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else
                                                  pathlib.Path(sys.argv[1]) / "korvel-desktop").resolve())

from harness import REMOTE_PAGE, Desktop, PageServer, RemotePage, Shell  # noqa: E402

MIB = 1024 * 1024

LEARN_KEY = """
var key = await new Promise(function (resolve) {
  window.addEventListener('korvel-call', function (e) { resolve(JSON.parse(e.detail).key); });
  window.__KORVEL__.invoke('update_progress', {}, {channel: 'message'});
});
"""

# Each case ends with a short call: the channel handles calls in order, so once it is
# answered the long one has been taken in.
SYNC = "await window.__KORVEL__.invoke('update_progress', {}, {channel: 'message'}).catch(function () {});"

CASES = [
    ("200 MiB key, page without permission", "localhost", LEARN_KEY + """
        window.dispatchEvent(new CustomEvent('korvel-call', {cancelable: true, detail: JSON.stringify(
            {id: 1, key: key + 'f'.repeat(200 * 1024 * 1024), cmd: 'update_progress', args: '{}'})}));
        """ + SYNC + " return 0;"),
    ("200 MiB command name, with the key", "127.0.0.1", """
        var answer = await window.__KORVEL__.invoke('n'.repeat(200 * 1024 * 1024), {}, {channel: 'message'})
            .catch(function (e) { return e; });
        """ + SYNC + " return String(answer).length;"),
    ("20 MiB request path, with the key", "127.0.0.1", LEARN_KEY + """
        var r = await fetch('ipc://localhost/' + 'n'.repeat(20 * 1024 * 1024), {method: 'POST', body: '{}',
            headers: {'Content-Type': 'application/json', 'X-Korvel-Key': key, 'X-Korvel-Args': '%7B%7D'}});
        var text = await r.text();
        """ + SYNC + " return text.length;"),
    ("200 MiB arguments header, with the key", "127.0.0.1", LEARN_KEY + """
        var r = await fetch('ipc://localhost/update_progress', {method: 'POST',
            headers: {'Content-Type': 'application/json', 'X-Korvel-Key': key, 'X-Korvel-Args': '1'.repeat(200 * 1024 * 1024)}});
        var text = await r.text();
        """ + SYNC + " return text.length;"),
]


def status_mib(pid, field):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1]) / 1024
    raise RuntimeError(f"no {field}")


def run_case(desktop, host, js):
    server = PageServer({}, port=18181 if host == "127.0.0.1" else 0)
    server.pages["/"] = REMOTE_PAGE % {"port": server.port, "extra": ""}
    shell = Shell(desktop, ["--cloud"], {"KORVEL_CLOUD_URL": f"http://{host}:{server.port}/"})
    try:
        server.wait_report(lambda r: "ready" in r)
        page = RemotePage(server)
        pid = shell.proc.pid
        time.sleep(3)
        before = status_mib(pid, "VmRSS")
        # Resets the peak resident size to the present one.
        pathlib.Path(f"/proc/{pid}/clear_refs").write_text("5")
        ok, echoed = page.run(js, timeout=300)
        assert ok, echoed
        peak = status_mib(pid, "VmHWM")
        time.sleep(3)
        settled = status_mib(pid, "VmRSS")
        alive = shell.proc.poll() is None
        return before, peak, settled, echoed, alive
    finally:
        shell.kill()
        server.close()


def main():
    print(f"shell: {os.environ.get('KORVEL_SHELL', 'build/korvel-desktop')}")
    with Desktop() as desktop:
        for name, host, js in CASES:
            before, peak, settled, echoed, alive = run_case(desktop, host, js)
            print(f"{name}: UI process before {before:.0f} MiB, peak {peak:.0f} MiB (+{peak - before:.0f}), "
                  f"settled {settled:.0f} MiB (+{settled - before:.0f}); answer {echoed:,} characters"
                  f"{'' if alive else '; the shell ENDED'}")


if __name__ == "__main__":
    main()
