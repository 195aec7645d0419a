#!/usr/bin/env python3
"""Memory of the UI process under calls with a wrong invoke key: a page at the backend
address sends 100,000 request-channel calls with a forged key and a 4 KiB body each (none
gets an answer), then reloads. Prints the UI process's resident memory before, after the
calls and after the reload, and the shell's stderr lines about dropped calls.
Usage: bench/bridge/wrong_key_memory.py [BUILD_DIR] [CALLS]
Run it in a network namespace of its own: unshare -n sh -c 'ip link set lo up && ...'"""
import os
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
if len(sys.argv) > 1:
    os.environ["KORVEL_BUILD_DIR"] = str(pathlib.Path(sys.argv[1]).resolve())
    os.environ["KORVEL_SHELL"] = str(pathlib.Path(sys.argv[1]).resolve() / "korvel-desktop")
CALLS = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000

from harness import REMOTE_PAGE, Desktop, PageServer, RemotePage, Shell  # noqa: E402

SEND = """
var body = JSON.stringify({pad: 'x'.repeat(4096)});
for (var sent = 0; sent < %(calls)d; sent += 1000) {
  for (var i = 0; i < 1000; i++) {
    fetch('ipc://localhost/update_progress', {method: 'POST', body: body,
          headers: {'Content-Type': 'application/json', 'X-Korvel-Key': 'forged'}}).catch(function () {});
  }
  await new Promise(function (r) { setTimeout(r, 0); });
}
// Calls are handled in order: once a right call is answered, the forged ones have been seen.
return await window.__KORVEL__.invoke('update_progress');
"""


def rss_mib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS")


def settled_rss(pid, seconds=3.0):
    time.sleep(seconds)
    return rss_mib(pid)


def main():
    with Desktop() as desktop:
        server = PageServer({}, port=18181)
        server.pages["/"] = REMOTE_PAGE % {"port": server.port, "extra": ""}
        shell = Shell(desktop, ["--cloud"], {"KORVEL_CLOUD_URL": server.url("/")})
        try:
            server.wait_report(lambda r: "ready" in r)
            page = RemotePage(server)
            pid = shell.proc.pid
            before = settled_rss(pid)
            start = time.monotonic()
            ok, answer = page.run(SEND % {"calls": CALLS}, timeout=900)
            assert ok, answer
            elapsed = time.monotonic() - start
            after = settled_rss(pid)
            ready = len([r for r in server.reports if "ready" in r])
            page.run("setTimeout(function () { location.reload(); }, 0); return true;")
            server.wait_report(lambda r: "ready" in r and len([x for x in server.reports if "ready" in x]) > ready)
            reloaded = settled_rss(pid)
            lines = [line for line in shell.stderr().splitlines() if "dropped a page call" in line]
            print(f"UI process resident memory: before {before:.1f} MiB, after {CALLS:,} wrong-key calls "
                  f"{after:.1f} MiB (+{after - before:.1f} MiB, sent in {elapsed:.1f} s), "
                  f"after the reload {reloaded:.1f} MiB")
            print(f"stderr lines about dropped calls: {len(lines)}")
            for line in lines[:3]:
                print(f"  {line}")
        finally:
            shell.kill()
            server.close()


if __name__ == "__main__":
    main()
