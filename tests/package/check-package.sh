#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the layout, then makes
# the .deb with CPack and checks its control fields.
#   check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check-package: $*" >&2
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/tropinets bin/tropinets-demo-game bin/tropinets-maps; do
  [ -x "$prefix/$f" ] || fail "$f is not installed"
done
for f in share/tropinets-demo/labyrinths/small.txt share/tropinets-demo/labyrinths/medium.txt \
  share/tropinets-demo/static/readme.txt share/icons/hicolor/scalable/apps/tropinets.svg; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/tropinets.png
  [ -f "$png" ] || fail "no ${size}px icon"
  # The PNG header's width and height, big-endian at bytes 16..23.
  read -r -a b < <(od -An -tu1 -j16 -N8 "$png")
  width=$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))
  height=$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "the ${size}px icon is ${width}x$height"
done

desktop=$prefix/share/applications/org.tropinets.Tropinets.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate failed"
grep -qx 'Name=Тропинец' "$desktop" || fail "the desktop entry has no Russian name"
grep -q '^Categories=Game;' "$desktop" || fail "the desktop entry is not in Game"
appstreamcli validate --no-net "$prefix/share/metainfo/org.tropinets.Tropinets.metainfo.xml" ||
  fail "appstreamcli validate failed"
! grep -q '<screenshot' "$prefix/share/metainfo/org.tropinets.Tropinets.metainfo.xml" ||
  fail "the metainfo names a screenshot"

# --version and --help need no display.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tropinets" --version)
[[ "$version" =~ ^tropinets\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed '$version'"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tropinets" --help)
grep -q -- '--workdir' <<<"$help" || fail "--help does not name --workdir"
! grep -q -- '--screenshot\|--position\|--no-keychain' <<<"$help" || fail "--help names a test option"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >/dev/null) ||
  fail "cpack failed"
deb=$(ls "$work"/deb/*.deb)
info=$(dpkg-deb -I "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for p in qt6-translations-l10n qt6-qpa-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good libqt6webenginewidgets6 \
  libc6; do
  grep -q "\b$p\b" <<<"$depends" || fail "Depends lacks $p: $depends"
done
grep -q '^ Recommends: gnome-keyring$' <<<"$info" || fail "Recommends is not gnome-keyring"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tropinets ./usr/bin/tropinets-demo-game ./usr/share/applications/org.tropinets.Tropinets.desktop; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
# No maintainer scripts: removing the package touches nobody's data folder.
dpkg-deb -e "$deb" "$work/control"
for s in preinst postinst prerm postrm; do
  [ ! -e "$work/control/$s" ] || fail "the package has a $s script"
done
echo "check-package: $(basename "$deb"): Depends: $depends"
