#!/bin/sh
# tropinets-maps export paints offscreen by itself: no display, and a platform
# in the environment that could not start without one.
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/maps"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$tool" export "$work/maps" 14 0 "$work/out.png" 2>"$work/err" || {
  cat "$work/err" >&2
  exit 1
}
# The PNG signature and a width of 101 cells of 16 px.
[ "$(head -c 8 "$work/out.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
[ "$(od -An -j16 -N4 -tu1 "$work/out.png" | tr -s ' ')" = " 0 0 6 80" ]
