#!/usr/bin/env bash
# Cross-builds the C libraries the Windows form needs and Debian ships for Linux only
# (libsodium, brotli's common and decoder parts, libzip on Debian's mingw-w64 zlib) from
# Debian's own source packages, into PREFIX (include/ and lib/, static libraries):
#
#   scripts/build_windows_deps.sh PREFIX
#
# The sources come through apt-get with a list directory of this build's own, holding a
# deb-src line for the mirror this machine is configured with, so /etc/apt and the system's
# package lists stay untouched. PREFIX is reused as long as the versions below stay the same.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 PREFIX" >&2
  exit 2
fi
mkdir -p "$1"
prefix=$(cd "$1" && pwd)

# The upstream versions taken from Debian's source packages; the stamp records them.
sodium_version=1.0.18
brotli_version=1.0.9
libzip_version=1.7.3
stamp_text="libsodium $sodium_version; brotli $brotli_version (common, dec); libzip $libzip_version on libz-mingw-w64"
stamp="$prefix/korvel-windows-deps.stamp"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then
  echo "Windows dependencies up to date in $prefix"
  exit 0
fi

host=x86_64-w64-mingw32
cc=$host-gcc-posix
for tool in "$cc" $host-ar $host-ranlib $host-windres autoreconf libtoolize dpkg-source cmake; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/setup.sh --with-tests installs it)" >&2; exit 1; }
done
[ -f /usr/$host/lib/libz.a ] || { echo "$0: libz-mingw-w64-dev is missing" >&2; exit 1; }

# PREFIX holds only what this script wrote: refuse a folder with anything else in it.
if [ ! -f "$stamp" ] && [ -n "$(ls -A "$prefix")" ]; then
  echo "$0: $prefix is not empty and was not made by this script" >&2
  exit 1
fi
work="$prefix.work"
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src" "$prefix/include" "$prefix/lib"
jobs=$(nproc); [ "$jobs" -gt 5 ] && jobs=5
# What the builds print goes to a log, shown when a step fails.
log="$work/build.log"
trap 'echo "$0: failed; the end of $log:" >&2; tail -n 30 "$log" >&2' ERR

# The deb-src line: the Debian mirror and suite this machine installs from, as found in
# /etc/apt/sources.list (one-line form) or sources.list.d/*.sources (deb822 form).
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || { echo "$0: no VERSION_CODENAME in /etc/os-release" >&2; exit 1; }
python3 - "$codename" "$work/apt/sources.list" <<'EOF'
import glob, re, sys
codename, out = sys.argv[1], sys.argv[2]
entries = []  # (uri, suites, signed_by)
def one_line(path):
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.split("#", 1)[0].strip()
        m = re.match(r"deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)", line)
        if not m:
            continue
        opts = m.group(1) or ""
        signed = re.search(r"signed-by=(\S+?)[\s\]]", opts + " ")
        if "main" in m.group(4).split():
            entries.append((m.group(2), [m.group(3)], signed.group(1) if signed else ""))
def deb822(path):
    for stanza in re.split(r"\n\s*\n", open(path, encoding="utf-8", errors="replace").read()):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line or line[0].isspace():
                continue
            key, value = line.split(":", 1)
            fields[key.strip().lower()] = value.strip()
        if fields.get("enabled", "yes").lower() == "no" or "deb" not in fields.get("types", "").split():
            continue
        if "main" not in fields.get("components", "").split():
            continue
        for uri in fields.get("uris", "").split():
            entries.append((uri, fields.get("suites", "").split(), fields.get("signed-by", "")))
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try: one_line(path)
    except OSError: pass
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    deb822(path)
lines = []
for uri, suites, signed in entries:
    if codename not in suites:
        continue
    opt = f"[signed-by={signed}] " if signed.startswith("/") else ""
    lines.append(f"deb-src {opt}{uri} {codename} main\n")
if not lines:
    sys.exit(f"no deb line for {codename} main in /etc/apt")
open(out, "w").write(lines[0])
EOF
echo "Source packages from: $(cat "$work/apt/sources.list")"

apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o Dir::State::status=/dev/null -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" -qq update >>"$log" 2>&1
fetch() {  # fetch SOURCE_PACKAGE UPSTREAM_VERSION: unpacks it into $work/src/NAME
  local package=$1 upstream=$2 version
  version=$(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' |
            grep -E "^([0-9]+:)?${upstream//./\\.}-" | head -n 1)
  [ -n "$version" ] || { echo "$0: the mirror has no $package $upstream" >&2; exit 1; }
  (cd "$work/src" && apt-get "${apt_options[@]}" -qq --only-source source "$package=$version" >>"$log" 2>&1)
  mv "$work/src/$package-$upstream" "$work/src/$package"
}

fetch libsodium $sodium_version
fetch brotli $brotli_version
fetch libzip $libzip_version

# libsodium: static, on the mingw-w64 toolchain.
(cd "$work/src/libsodium" &&
  { [ -x configure ] || ./autogen.sh -s; } &&
  ./configure --host=$host CC="$cc" --prefix="$prefix" --disable-shared --enable-static \
    --disable-dependency-tracking &&
  make -j"$jobs" && make install) >>"$log" 2>&1

# brotli: only the common and decoder parts (the build compresses on the host, with Debian's
# libbrotlienc), compiled straight from their sources.
(cd "$work/src/brotli/c" && mkdir -p obj &&
  for source in common/*.c dec/*.c; do
    object="obj/$(echo "$source" | tr / _).o"
    "$cc" -O2 -Iinclude -c "$source" -o "$object" || exit 1
  done &&
  $host-ar rcs "$prefix/lib/libbrotlicommon.a" obj/common_*.o &&
  $host-ar rcs "$prefix/lib/libbrotlidec.a" obj/dec_*.o &&
  mkdir -p "$prefix/include/brotli" && cp include/brotli/decode.h include/brotli/port.h include/brotli/types.h "$prefix/include/brotli/")

# libzip: static, on Debian's libz-mingw-w64-dev, no encryption or other compressors.
cmake -S "$work/src/libzip" -B "$work/src/libzip/build" -Wno-dev -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_RC_COMPILER=$host-windres -DCMAKE_FIND_ROOT_PATH=/usr/$host \
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
  -DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_DOC=OFF >>"$log" 2>&1
cmake --build "$work/src/libzip/build" -j"$jobs" >>"$log" 2>&1
cmake --install "$work/src/libzip/build" >>"$log" 2>&1

# The static libraries are all that is kept; the sources go.
rm -rf "$work"
echo "$stamp_text" > "$stamp"
echo "Windows dependencies built in $prefix"
