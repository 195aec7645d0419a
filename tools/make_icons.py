#!/usr/bin/env python3
"""Renders icons/icon.svg into the application icons: the PNGs of the packaging list,
icon.ico (seven PNG images, 16 to 256 px), the same seven images as hicolor/NxN.png for the
Linux install's icon theme, and window-icon-16.rgba, the raw RGBA pixels of the ico's 16 px
image that the executable embeds as its window icon. Needs ImageMagick.
Run after changing icon.svg; the outputs are committed."""
import pathlib
import struct
import subprocess
import tempfile

ICONS = pathlib.Path(__file__).resolve().parent.parent / "icons"
SIZES = [16, 24, 32, 48, 64, 128, 256]


def render(size: int, out: pathlib.Path) -> None:
    subprocess.run(["convert", "-background", "none", "-density", str(max(72, size * 72 // 212 * 4)),
                    str(ICONS / "icon.svg"), "-resize", f"{size}x{size}", "-strip",
                    f"PNG32:{out}"], check=True)


def main() -> None:
    with tempfile.TemporaryDirectory() as tmp:
        tmpdir = pathlib.Path(tmp)
        pngs = {}
        for size in SIZES:
            path = tmpdir / f"{size}.png"
            render(size, path)
            pngs[size] = path.read_bytes()
        (ICONS / "32x32.png").write_bytes(pngs[32])
        (ICONS / "128x128.png").write_bytes(pngs[128])
        (ICONS / "128x128@2x.png").write_bytes(pngs[256])
        (ICONS / "hicolor").mkdir(exist_ok=True)
        for size in SIZES:
            (ICONS / "hicolor" / f"{size}x{size}.png").write_bytes(pngs[size])
        # ICO: ICONDIR, one ICONDIRENTRY per image, then the PNG blobs.
        header = struct.pack("<HHH", 0, 1, len(SIZES))
        offset = 6 + 16 * len(SIZES)
        entries, blobs = b"", b""
        for size in SIZES:
            blob = pngs[size]
            dim = 0 if size == 256 else size
            entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
            offset += len(blob)
            blobs += blob
        (ICONS / "icon.ico").write_bytes(header + entries + blobs)
        rgba = subprocess.run(["convert", str(tmpdir / "16.png"), "-depth", "8", "rgba:-"],
                              check=True, capture_output=True).stdout
        assert len(rgba) == 16 * 16 * 4, len(rgba)
        (ICONS / "window-icon-16.rgba").write_bytes(rgba)


if __name__ == "__main__":
    main()
