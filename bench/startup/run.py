#!/usr/bin/env python3
"""Start-up benchmark: time from process start to the loader page's first finished load,
for the shell and for a bare WebKitGTK window serving the same page, and the UI process's
resident memory once the page has loaded. Builds build-bench/ with the load trace on.
Usage: bench/startup/run.py [RUNS]"""
import os
import pathlib
import signal
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = ROOT / "build-bench"
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import Desktop, alive  # noqa: E402


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DKORVEL_BENCH_TRACE=ON", "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", str(os.cpu_count()), "--target", "korvel-desktop", "bare_webview",
                    "demo_bundle"], check=True, stdout=subprocess.DEVNULL)


def rss_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def children(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def end(desktop, proc, shell):
    """Ends one run's process, and only what it started. The shell is closed as a user closes
    it, so that it stops its own backend; a backend it leaves behind ends with its process
    group, which the shell made it lead."""
    started = children(proc.pid)
    if shell:
        desktop.run(["wmctrl", "-c", "KORVEL"])
    else:
        proc.terminate()
    try:
        proc.wait(15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    for pid in started:
        try:
            if alive(pid) and os.getpgid(pid) == pid:
                os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def one_run(desktop, argv, env, shell):
    environment = dict(desktop.env, **env)
    log = desktop.home / f"bench-{time.monotonic_ns()}.err"
    with open(log, "wb") as err:
        start = time.time()
        proc = subprocess.Popen(argv, env=environment, stdout=subprocess.DEVNULL, stderr=err, stdin=subprocess.PIPE)
        deadline = start + 30
        finished = None
        while time.time() < deadline and finished is None:
            for line in log.read_text(errors="replace").splitlines():
                if line.startswith("korvel-bench: load-finished"):
                    finished = float(line.split()[2])
                    break
            time.sleep(0.01)
        time.sleep(1.0)
        rss = rss_kib(proc.pid)
        end(desktop, proc, shell)
    if finished is None:
        raise RuntimeError(f"no finished load: {log.read_text()}")
    return (finished - start) * 1000, rss / 1024


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    build()
    page = BUILD / "ui" / "index.html"
    shell_env = {"KORVEL_TEST_HEALTHY_AFTER_MS": "600000"}  # keep the loader page up
    results = {"korvel-desktop": [], "bare WebKitGTK window": []}
    bare = [str(BUILD / "bench/startup/bare_webview"), str(page)]
    with Desktop() as desktop:
        for _ in range(runs):
            results["korvel-desktop"].append(one_run(desktop, [str(BUILD / "korvel-desktop")], shell_env, shell=True))
            results["bare WebKitGTK window"].append(one_run(desktop, bare, {}, shell=False))
    for name, samples in results.items():
        times = sorted(t for t, _ in samples)
        rss = sorted(r for _, r in samples)
        print(f"{name}: start to first finished load median {statistics.median(times):.0f} ms "
              f"(min {times[0]:.0f}, max {times[-1]:.0f}); UI process RSS median {statistics.median(rss):.0f} MiB "
              f"over {runs} runs")


if __name__ == "__main__":
    main()
