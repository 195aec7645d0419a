#!/usr/bin/env python3
"""Update packages for the Windows tests, made on the build machine (wine cannot run the
minisign tool): a key pair and signatures made with minisign, the installer stand-in as an
NSIS-style package, as a ZIP package and behind an MSI's first bytes.

    make_packages.py OUT_DIR STAND_IN_EXE
"""
import base64
import pathlib
import shutil
import subprocess
import sys
import zipfile

out = pathlib.Path(sys.argv[1])
stand_in = pathlib.Path(sys.argv[2]).read_bytes()
shutil.rmtree(out, ignore_errors=True)
out.mkdir(parents=True)


def keypair(name):
    subprocess.run(["minisign", "-G", "-W", "-p", str(out / f"{name}.pub"), "-s", str(out / f"{name}.sec")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The update public key setting: base64 of the whole key file.
    (out / f"{name}.pub.b64").write_text(base64.b64encode((out / f"{name}.pub").read_bytes()).decode())


def package(name, data, key="release", legacy=False):
    path = out / name
    path.write_bytes(data)
    subprocess.run(["minisign", "-S", "-W", *(["-l"] if legacy else []), "-s", str(out / f"{key}.sec"), "-m", str(path),
                    "-x", str(out / f"{name}.{key}.minisig"), "-t", "korvel test"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The signature text of a release manifest: base64 of the whole .minisig file.
    sig = (out / f"{name}.{key}.minisig").read_bytes()
    (out / f"{name}.{key}.sig.b64").write_text(base64.b64encode(sig).decode())


keypair("release")
keypair("other")
package("installer.exe", stand_in)
package("installer.exe", stand_in, key="other")
package("legacy.exe", stand_in, legacy=True)
archive = out / "package.zip"
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("readme.txt", "read me")
    z.writestr("docs/", "")
    z.writestr("setup.exe", stand_in)
package("package.zip", archive.read_bytes())
package("installer.msi", b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 504)
for secret in out.glob("*.sec"):
    secret.unlink()
