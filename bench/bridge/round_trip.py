#!/usr/bin/env python3
"""Page-to-answer round trip of update_progress over both bridge channels: 1,000 calls
each from a page at the backend address, timed in the page. Prints median and p99 in ms.
Usage: bench/bridge/round_trip.py [BUILD_DIR]"""
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
if len(sys.argv) > 1:
    os.environ["KORVEL_BUILD_DIR"] = sys.argv[1]
    os.environ["KORVEL_SHELL"] = str(pathlib.Path(sys.argv[1]) / "korvel-desktop")

from harness import REMOTE_PAGE, Desktop, PageServer, RemotePage, Shell  # noqa: E402

CALLS = 1000
# The page's clock is coarse (WebKit rounds performance.now()), so calls are timed in blocks
# of ten and each block gives the mean of its calls.
MEASURE = """
for (var w = 0; w < %(warmup)d; w++) await window.__KORVEL__.invoke('update_progress', {}, %(options)s);
var blocks = [], begin = performance.now();
for (var b = 0; b < %(calls)d / 10; b++) {
  var start = performance.now();
  for (var i = 0; i < 10; i++) await window.__KORVEL__.invoke('update_progress', {}, %(options)s);
  blocks.push((performance.now() - start) / 10);
}
var total = performance.now() - begin;
blocks.sort(function (a, b) { return a - b; });
return {mean: total / %(calls)d, median: blocks[Math.floor(blocks.length / 2)],
        p99: blocks[Math.floor(blocks.length * 0.99)], max: blocks[blocks.length - 1]};
"""


def main():
    with Desktop() as desktop:
        server = PageServer({}, port=18181)
        server.pages["/"] = REMOTE_PAGE % {"port": server.port, "extra": ""}
        shell = Shell(desktop, ["--cloud"], {"KORVEL_CLOUD_URL": server.url("/")})
        try:
            server.wait_report(lambda r: "ready" in r)
            page = RemotePage(server)
            for name, options in (("request channel", "undefined"), ("message channel", "{channel: 'message'}")):
                ok, result = page.run(MEASURE % {"warmup": 50, "calls": CALLS, "options": options}, timeout=120)
                assert ok, result
                print(f"{name}: {CALLS} calls, mean {result['mean']:.3f} ms; per-call over blocks of 10: "
                      f"median {result['median']:.3f} ms, p99 {result['p99']:.3f} ms, max {result['max']:.3f} ms")
        finally:
            shell.kill()
            server.close()


if __name__ == "__main__":
    main()
