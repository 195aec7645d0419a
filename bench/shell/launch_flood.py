#!/usr/bin/env python3
"""Benchmark (not a test): CALLS open_external calls at once from the backend page, with a
stand-in link opener that stays running for a few seconds, as one that waits for the
browser does. Prints the answers, the most launchers alive at once and the most threads of
the shell during the flood, and the launchers left uncollected afterwards.

Usage: launch_flood.py [BUILD_DIR [CALLS]]  (KORVEL_SHELL picks another shell executable).
Takes 127.0.0.1:18181: run it inside a network namespace of its own (unshare -n)."""
import os
import pathlib
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
if len(sys.argv) > 1:
    os.environ.setdefault("KORVEL_BUILD_DIR", sys.argv[1])
CALLS = int(sys.argv[2]) if len(sys.argv) > 2 else 5000

from harness import Desktop, PageServer, REMOTE_PAGE, RemotePage, Shell  # noqa: E402


def children(pid):
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):  # ended while the table was read
            continue
        if int(fields[1]) == pid:
            found.append((int(entry.name), fields[0]))
    return found


def threads(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return 0


def main():
    with Desktop() as desktop, tempfile.TemporaryDirectory() as bin_dir:
        opener = pathlib.Path(bin_dir) / "xdg-open"
        opener.write_text("#!/bin/sh\nexec sleep 3\n")
        opener.chmod(0o755)
        server = PageServer({}, port=18181)
        server.pages["/"] = REMOTE_PAGE % {"port": server.port, "extra": ""}
        shell = Shell(desktop, ["--cloud"], {"KORVEL_CLOUD_URL": "http://127.0.0.1:18181/",
                                             "PATH": f"{bin_dir}:{os.environ['PATH']}"})
        try:
            server.wait_report(lambda r: "ready" in r)
            page = RemotePage(server)
            pid = shell.proc.pid
            base_threads = threads(pid)
            peak = {"launchers": 0, "threads": 0}
            done = threading.Event()

            def sample():
                while not done.is_set():
                    peak["launchers"] = max(peak["launchers"], len(children(pid)))
                    peak["threads"] = max(peak["threads"], threads(pid))
                    time.sleep(0.02)

            sampler = threading.Thread(target=sample)
            sampler.start()
            started = time.monotonic()
            ok, answers = page.run(f"""
                const calls = [];
                for (let i = 0; i < {CALLS}; ++i)
                  calls.push(window.__KORVEL__.invoke('open_external', {{url: 'https://korvel.example/' + i}})
                             .then(() => 'null', e => String(e)));
                const counts = {{}};
                for (const a of await Promise.all(calls)) counts[a] = (counts[a] || 0) + 1;
                return counts;""", timeout=300)
            took = time.monotonic() - started
            time.sleep(4)  # the stand-ins end after 3 s
            done.set()
            sampler.join()
            left = children(pid)
            print(f"{CALLS} calls answered in {took:.2f} s: {answers if ok else 'page failed: ' + str(answers)}")
            print(f"most launchers alive at once: {peak['launchers']}")
            print(f"shell threads: {base_threads} before, at most {peak['threads']} during the flood")
            print(f"children left 4 s later: {len(left)} ({sum(1 for _, s in left if s == 'Z')} zombies)")
        finally:
            shell.kill()
            server.close()


if __name__ == "__main__":
    main()
