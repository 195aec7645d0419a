#!/usr/bin/env python3
"""Downloads and verifies a package over loopback https with fetch_package, beside
`curl -o FILE` followed by `minisign -V` on the same package in the same run, and reports
wall time, peak RSS and their ratios.
  bench/update/run_fetch_bench.py BUILD_DIR [SIZE_MB]   (default 200)"""
import base64
import json
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[2]
build = pathlib.Path(sys.argv[1])
size_mb = int(sys.argv[2]) if len(sys.argv) > 2 else 200


def timed(argv):
    """Wall seconds and peak RSS (KiB) of one child process."""
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"failed: {argv}")
    return seconds, usage.ru_maxrss


with tempfile.TemporaryDirectory() as work:
    work = pathlib.Path(work)
    package = work / "package.exe"
    with open(package, "wb") as f:
        f.write(b"MZ")
        for _ in range(size_mb):
            f.write(os.urandom(1 << 20))
    subprocess.run(["minisign", "-G", "-W", "-p", work / "pub", "-s", work / "sec"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["minisign", "-S", "-W", "-s", work / "sec", "-m", package], check=True, stdout=subprocess.DEVNULL)
    (work / "pub.b64").write_text(base64.b64encode((work / "pub").read_bytes()).decode())
    (work / "sig.b64").write_text(base64.b64encode((work / "package.exe.minisig").read_bytes()).decode())

    server_dir = work / "server"
    server_dir.mkdir()
    server = subprocess.Popen([sys.executable, SOURCE / "tests/fixtures/release_server.py", server_dir],
                              stdout=subprocess.PIPE, text=True)
    ports = json.loads(server.stdout.readline())
    target = "/package.exe"
    (server_dir / "routes" / (target.encode().hex() + ".json")).write_text(
        json.dumps({"status": 200, "body_file": str(package)}))
    url = f"https://127.0.0.1:{ports['good']}{target}"
    ca = server_dir / "ca.pem"

    ours = subprocess.run([build / "bench/update/bench_fetch_package", url, ca, work / "pub.b64", work / "sig.b64"],
                          check=True, capture_output=True, text=True)
    ours = json.loads(ours.stdout)
    curl_s, curl_kib = timed(["curl", "-sS", "--cacert", str(ca), "-o", str(work / "copy.exe"), url])
    verify_s, verify_kib = timed(["minisign", "-V", "-q", "-p", str(work / "pub"), "-m", str(work / "copy.exe"),
                                  "-x", str(package) + ".minisig"])
    server.terminate()

    size = package.stat().st_size
    reference_s = curl_s + verify_s
    print(f"package: {size / 2**20:.0f} MiB")
    print(f"fetch_package (download + verify in memory): {ours['seconds']:.2f} s, peak RSS {ours['peak_rss_kib'] / 1024:.0f} MiB "
          f"({ours['peak_rss_kib'] * 1024 / size:.2f} x the package)")
    print(f"curl -o: {curl_s:.2f} s, peak RSS {curl_kib / 1024:.0f} MiB; minisign -V: {verify_s:.2f} s, "
          f"peak RSS {verify_kib / 1024:.0f} MiB; together {reference_s:.2f} s")
    print(f"time ratio fetch_package / (curl + minisign): {ours['seconds'] / reference_s:.2f}")
