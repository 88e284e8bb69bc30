#!/bin/sh
# Runs a test program as the unprivileged user "nobody" when started as root,
# so that the cases about files root could write anyway (read-only files and
# folders) run instead of being skipped:   unprivileged.sh <program> [args...]
# Exits 77, which CTest counts as skipped, when not root: the ordinary run of
# the program covers those cases then. The build folder must be readable by
# "nobody"; the program gets a scratch folder of its own as HOME and TMPDIR.
set -eu
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the ordinary run covers the unprivileged cases"
  exit 77
fi
user=nobody
group=$(id -gn "$user")
as_user() { setpriv --reuid="$user" --regid="$group" --clear-groups --inh-caps=-all "$@"; }
if ! as_user test -x "$1"; then
  echo "$user cannot run $1: make the build folder readable and searchable by others" >&2
  exit 1
fi
scratch=$(mktemp -d "/tmp/trop-unprivileged.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
chown "$user:$group" "$scratch"
cd "$scratch"
HOME="$scratch" TMPDIR="$scratch" as_user "$@"
