#!/usr/bin/env python3
"""Page-to-answer round trip of update_progress through the bridge (the default invoke and each
channel), beside a bare WebKitGTK window whose script message handler answers at once
(bare_message_handler). Shell and bare window run side by side and take turns, ROUNDS times
(5 by default), the bare handler before each of the shell's channels, with the same page
loop: 50 warm-up calls, then 1,000 calls timed in the page. Prints mean, median and p99 per
channel and each channel's ratio to the bare handler's mean, per round and over all rounds.
Usage: bench/bridge/round_trip.py [BUILD_DIR [ROUNDS]]"""
import os
import pathlib
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
if len(sys.argv) > 1:
    os.environ["KORVEL_BUILD_DIR"] = str(pathlib.Path(sys.argv[1]).resolve())
    os.environ["KORVEL_SHELL"] = str(pathlib.Path(sys.argv[1]).resolve() / "korvel-desktop")

from harness import BUILD_DIR, REMOTE_PAGE, Desktop, PageServer, RemotePage, Shell  # noqa: E402

BARE = BUILD_DIR / "bench" / "bridge" / "bare_message_handler"
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
CALLS = 1000
WARMUP = 50
EXPECTED = {"downloaded": 0, "total": 0}

CHANNELS = {
    "bare handler": "window.webkit.messageHandlers.bare.postMessage({cmd: 'update_progress', args: {}})",
    "default invoke": "window.__KORVEL__.invoke('update_progress', {})",
    "request channel": "window.__KORVEL__.invoke('update_progress', {}, {channel: 'request'})",
    "message channel": "window.__KORVEL__.invoke('update_progress', {}, {channel: 'message'})",
}

# The page's clock is coarse (WebKit rounds performance.now()), so calls are timed in blocks
# of ten and each block gives the mean of its calls.
MEASURE = """
var call = function () { return %(call)s; };
var first = await call();
for (var w = 1; w < %(warmup)d; w++) await call();
var blocks = [], begin = performance.now();
for (var b = 0; b < %(calls)d / 10; b++) {
  var start = performance.now();
  for (var i = 0; i < 10; i++) await call();
  blocks.push((performance.now() - start) / 10);
}
var total = performance.now() - begin;
blocks.sort(function (a, b) { return a - b; });
return {first: first, mean: total / %(calls)d, median: blocks[Math.floor(blocks.length / 2)],
        p99: blocks[Math.floor(blocks.length * 0.99)], max: blocks[blocks.length - 1]};
"""


def measure(page, call):
    ok, result = page.run(MEASURE % {"call": call, "warmup": WARMUP, "calls": CALLS}, timeout=300)
    assert ok, result
    assert result["first"] == EXPECTED, result["first"]
    return result


def main():
    if not BARE.exists():
        sys.exit(f"{BARE} is not built")
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
    with Desktop() as desktop:
        # The shell's page is at the backend address, which the permission table admits; the
        # bare window's page is the same page from a second server.
        shell_server = PageServer({}, port=18181)
        bare_server = PageServer({})
        shell = bare = None
        try:
            for server in (shell_server, bare_server):
                server.pages["/"] = REMOTE_PAGE % {"port": server.port, "extra": ""}
            shell = Shell(desktop, ["--cloud"], {"KORVEL_CLOUD_URL": shell_server.url("/")})
            bare = subprocess.Popen([str(BARE), bare_server.url("/")], env=desktop.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shell_server.wait_report(lambda r: "ready" in r)
            bare_server.wait_report(lambda r: "ready" in r)
            shell_page = RemotePage(shell_server)
            pages = {name: shell_page for name in CHANNELS}
            pages["bare handler"] = RemotePage(bare_server)
            results = {name: [] for name in CHANNELS}
            floors = []
            shell_channels = [name for name in CHANNELS if name != "bare handler"]
            for round_number in range(1, ROUNDS + 1):
                # The bare handler runs before each of the shell's channels, so that every
                # measurement starts right after the other program ran; the shell's channels
                # start each round in another order.
                shift = (round_number - 1) % len(shell_channels)
                bare_means = []
                for name in shell_channels[shift:] + shell_channels[:shift]:
                    results["bare handler"].append(measure(pages["bare handler"], CHANNELS["bare handler"]))
                    bare_means.append(results["bare handler"][-1]["mean"])
                    results[name].append(measure(pages[name], CHANNELS[name]))
                floors.append(statistics.mean(bare_means))
                print(f"round {round_number}:")
                for name in CHANNELS:
                    count = len(bare_means) if name == "bare handler" else 1
                    rs = results[name][-count:]
                    mean = statistics.mean(r["mean"] for r in rs)
                    print(f"  {name:16} mean {mean:.3f} ms ({mean / floors[-1]:.2f}x bare); per call over blocks "
                          f"of 10: median {statistics.median(r['median'] for r in rs):.3f} ms, "
                          f"p99 {max(r['p99'] for r in rs):.3f} ms, max {max(r['max'] for r in rs):.3f} ms")
            print(f"over {ROUNDS} rounds of {CALLS} calls (load average now {os.getloadavg()[0]:.1f} "
                  f"on {os.cpu_count()} CPUs):")
            for name in CHANNELS:
                means = [r["mean"] for r in results[name]]
                if name == "bare handler":
                    ratios = [1.0] * ROUNDS
                else:
                    ratios = [m / f for m, f in zip(means, floors)]
                print(f"  {name:16} mean {statistics.mean(means):.3f} ms "
                      f"({statistics.mean(means) / statistics.mean(floors):.2f}x bare; per round "
                      f"{', '.join(f'{x:.2f}' for x in ratios)}, median {statistics.median(ratios):.2f}x), "
                      f"median {statistics.median(r['median'] for r in results[name]):.3f} ms, "
                      f"worst p99 {max(r['p99'] for r in results[name]):.3f} ms")
        finally:
            if bare is not None:
                bare.terminate()
                bare.wait()
            if shell is not None:
                # Closing the window ends the shell as a user's exit does.
                desktop.run(["wmctrl", "-c", "KORVEL"])
                try:
                    shell.wait(10)
                except subprocess.TimeoutExpired:
                    shell.kill()
            shell_server.close()
            bare_server.close()


if __name__ == "__main__":
    main()
