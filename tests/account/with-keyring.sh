#!/bin/sh
# Runs a command inside a private D-Bus session with its own gnome-keyring
# Secret Service and an unlocked keyring, in a throw-away home, so that the
# user's own keyring is never touched:   with-keyring.sh <command> [args...]
set -eu
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trop-keyring.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -m 700 "$scratch/run"
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
       XDG_RUNTIME_DIR="$scratch/run"
dbus-run-session -- sh -c '
  # The password creates and unlocks a fresh "login" keyring.
  printf "test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon claims the Secret Service name a moment later; wait for it.
  i=0
  while [ $i -lt 100 ]; do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
      break
    fi
    i=$((i + 1)); sleep 0.1
  done
  status=0
  "$@" || status=$?
  exit $status
' sh "$@"
