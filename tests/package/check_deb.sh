#!/usr/bin/env bash
# Builds the Debian package from the programs of a build folder (nothing is
# compiled: they are installed as they are, then packed by CPack) and checks
# its metadata and contents with dpkg-deb.
#
#   bash tests/package/check_deb.sh BUILD_DIR
#
# CTest runs it as "package_deb" (label "package"). Exit 0: the package is
# sound; 1: a check failed (each failure is named); 77: a tool is missing.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
for prog in tessam tessam-sim tessam-cli; do
  [ -x "$BUILD/$prog" ] || { echo "FAIL: $BUILD/$prog is not built (build it before this test)"; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The install rules of the build, without building: cmake --install never builds.
cmake --install "$BUILD" --prefix "$WORK/root/usr" --strip >"$WORK/install.log" 2>&1 \
  || { cat "$WORK/install.log"; echo "FAIL: cmake --install"; exit 1; }
rm -f "$BUILD/install_manifest.txt"
# The package from that tree with the build's own package settings.
(cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" \
    -D CPACK_INSTALL_CMAKE_PROJECTS= \
    -D "CPACK_INSTALLED_DIRECTORIES=$WORK/root;/" \
    -D CPACK_PACKAGE_DIRECTORY="$WORK/out" >"$WORK/cpack.log" 2>&1) \
  || { cat "$WORK/cpack.log"; echo "FAIL: cpack"; exit 1; }
DEB=$(find "$WORK/out" -maxdepth 1 -name '*.deb' | head -1)
[ -n "$DEB" ] || { cat "$WORK/cpack.log"; echo "FAIL: no .deb made"; exit 1; }
echo "package: $(basename "$DEB")"

failed=0
fail() { echo "FAIL: $*"; failed=1; }
info=$(dpkg-deb --info "$DEB")
contents=$(dpkg-deb --contents "$DEB")
field() { dpkg-deb --field "$DEB" "$1"; }

# Metadata.
[ "$(field Package)" = tessam ] || fail "Package is '$(field Package)', not tessam"
version=$(sed -n 's/^project(Tessam VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)'"
# Taken whole first: grep -q would stop reading at the first match and, with
# pipefail, dpkg-deb's broken pipe on the lines after it would fail the check.
[[ "$(field Description)" == *M-Bus* ]] || fail "Description does not name M-Bus"
depends=$(field Depends)
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6serialport6 libqt6charts6 libc6 libstdc++6; do
  echo "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$lib" || fail "Depends lacks $lib: $depends"
done

# Contents: the three programs (executable), the desktop entry, the icon; nothing else in the way.
for path in ./usr/bin/tessam ./usr/bin/tessam-sim ./usr/bin/tessam-cli; do
  echo "$contents" | grep -Eq "^-rwxr-xr-x .* $path\$" || fail "$path missing or not executable"
done
# The chart module (Qt Charts), loaded by the program from the library folder
# beside its bin folder when the first chart is shown: the program itself
# does not need Qt Charts to start.
module=$(echo "$contents" | awk '{print $NF}' | grep -E '^\./usr/lib/(.*/)?tessam/tessam-charts\.so$' || true)
[ -n "$module" ] || fail "chart module usr/lib/tessam/tessam-charts.so missing"
if command -v readelf >/dev/null; then
  dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/bin/tessam >"$WORK/tessam.bin"
  needed=$(readelf -d "$WORK/tessam.bin")
  [[ "$needed" != *libQt6Charts* ]] || fail "usr/bin/tessam needs Qt Charts at start-up"
  if [ -n "$module" ]; then
    dpkg-deb --fsys-tarfile "$DEB" | tar -xO "$module" >"$WORK/module.so"
    needed=$(readelf -d "$WORK/module.so")
    [[ "$needed" == *libQt6Charts* ]] || fail "the chart module does not use Qt Charts"
  fi
fi
echo "$contents" | grep -Eq ' \./usr/share/applications/tessam\.desktop$' || fail "desktop entry missing"
echo "$contents" | grep -Eq ' \./usr/share/icons/hicolor/256x256/apps/tessam\.png$' || fail "icon missing"
echo "$contents" | grep -Eq ' \./usr/lib/systemd/system/tessam-poll@\.service$' || fail "systemd unit tessam-poll@.service missing"
stray=$(echo "$contents" | awk '{print $NF}' | grep -v '/$' \
  | grep -Ev '^\./usr/(bin/tessam(-sim|-cli)?|lib/(.*/)?tessam/tessam-charts\.so|share/applications/tessam\.desktop|share/icons/hicolor/256x256/apps/tessam\.png|lib/systemd/system/tessam-poll@\.service|share/doc/tessam/tessam-poll\.conf\.example)$' || true)
[ -z "$stray" ] || fail "unexpected files in the package: $stray"

# The desktop entry as packed: it starts the packed program with the packed icon.
dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/share/applications/tessam.desktop >"$WORK/tessam.desktop"
grep -qx 'Exec=tessam' "$WORK/tessam.desktop" || fail "desktop entry does not start tessam"
grep -qx 'Icon=tessam' "$WORK/tessam.desktop" || fail "desktop entry does not name the icon tessam"
grep -qx 'Type=Application' "$WORK/tessam.desktop" || fail "desktop entry is not an application"
dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/share/icons/hicolor/256x256/apps/tessam.png | file - | grep -q 'PNG image data, 256 x 256' \
  || fail "icon is not a 256x256 PNG"

if [ $failed -ne 0 ]; then
  echo "$info"
  echo "$contents"
  exit 1
fi
echo "package sound: $(echo "$contents" | grep -vc '/$') files; Depends: $depends"
