#!/usr/bin/env python3
"""Downloads and verifies a package over loopback https with fetch_package in the Windows
form (WinHTTP and the cross-built libsodium, under wine), beside the Linux form's
fetch_package (libcurl, Debian's libsodium) on the same package in the same run, and
reports both wall times. Run it inside a network namespace of its own.
  bench/win32/run_fetch_bench.py BUILD_WIN32_DIR LINUX_BUILD_DIR [SIZE_MB]   (default 200)"""
import base64
import json
import os
import pathlib
import subprocess
import sys
import tempfile

SOURCE = pathlib.Path(__file__).resolve().parents[2]
build_win32 = pathlib.Path(sys.argv[1]).resolve()
build_linux = pathlib.Path(sys.argv[2]).resolve()
size_mb = int(sys.argv[3]) if len(sys.argv) > 3 else 200

with tempfile.TemporaryDirectory(dir="/tmp") as work:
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
    ca = server_dir / "ca.pem"

    # The system refuses a certificate for an IP address under wine: localhost there.
    env = dict(os.environ, WINEPREFIX=str(build_win32 / "wine-prefix"), WINEDEBUG="-all")
    windows = subprocess.run(["wine", build_win32 / "bench/win32/korvel_fetch_package_bench.exe",
                              f"https://localhost:{ports['good']}{target}", "Z:" + str(ca),
                              "Z:" + str(work / "pub.b64"), "Z:" + str(work / "sig.b64")],
                             capture_output=True, text=True, env=env)
    if windows.returncode != 0:
        raise SystemExit(f"the Windows form failed ({windows.returncode}): {windows.stdout}{windows.stderr}")
    windows = json.loads(windows.stdout.strip().splitlines()[-1])
    linux = subprocess.run([build_linux / "bench/update/bench_fetch_package", f"https://127.0.0.1:{ports['good']}{target}",
                            ca, work / "pub.b64", work / "sig.b64"], check=True, capture_output=True, text=True)
    linux = json.loads(linux.stdout)
    server.terminate()
    server.wait()
    print(json.dumps({"megabytes": size_mb,
                      "windows_form_under_wine_s": windows["seconds"],
                      "windows_peak_working_set_mib": round(windows["peak_working_set_kib"] / 1024),
                      "linux_form_s": linux["seconds"],
                      "linux_peak_rss_mib": round(linux["peak_rss_kib"] / 1024),
                      "ratio": round(windows["seconds"] / linux["seconds"], 2)}))
