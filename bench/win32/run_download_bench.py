#!/usr/bin/env python3
"""Downloads a package over loopback https with the Windows form's HTTP client (WinHTTP,
under wine), beside `curl -o FILE` on Linux on the same package in the same run, and
reports the wall times and their ratio. Run it inside a network namespace of its own.
  bench/win32/run_download_bench.py BUILD_WIN32_DIR [SIZE_MB]   (default 200)"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[2]
build = pathlib.Path(sys.argv[1]).resolve()
size_mb = int(sys.argv[2]) if len(sys.argv) > 2 else 200

with tempfile.TemporaryDirectory(dir="/tmp") as work:
    work = pathlib.Path(work)
    package = work / "package.exe"
    with open(package, "wb") as f:
        f.write(b"MZ")
        for _ in range(size_mb):
            f.write(os.urandom(1 << 20))
    server_dir = work / "server"
    server_dir.mkdir()
    server = subprocess.Popen([sys.executable, SOURCE / "tests/fixtures/release_server.py", server_dir],
                              stdout=subprocess.PIPE, text=True)
    ports = json.loads(server.stdout.readline())
    target = "/package.exe"
    (server_dir / "routes" / (target.encode().hex() + ".json")).write_text(
        json.dumps({"status": 200, "body_file": str(package)}))
    url = f"https://localhost:{ports['good']}{target}"
    ca = server_dir / "ca.pem"

    env = dict(os.environ, WINEPREFIX=str(build / "wine-prefix"), WINEDEBUG="-all")
    ours = subprocess.run(["wine", build / "bench/win32/korvel_http_download_bench.exe", url, "Z:" + str(ca)],
                          capture_output=True, text=True, env=env)
    if ours.returncode != 0:
        raise SystemExit(f"the download failed ({ours.returncode}): {ours.stdout}{ours.stderr}")
    ours = json.loads(ours.stdout.strip().splitlines()[-1])
    start = time.monotonic()
    subprocess.run(["curl", "-sS", "--cacert", str(ca), "-o", str(work / "copy.exe"), url], check=True)
    curl_s = time.monotonic() - start
    server.terminate()
    server.wait()
    print(json.dumps({"megabytes": size_mb, "winhttp_under_wine_s": ours["seconds"], "bytes": ours["bytes"],
                      "curl_linux_s": round(curl_s, 3), "ratio": round(ours["seconds"] / curl_s, 2)}))
