#!/bin/sh
# Runs a command where no Secret Service can be reached: the session bus
# address points at nothing and no bus can be started for it.
set -eu
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trop-nokeyring.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
export HOME="$scratch" XDG_RUNTIME_DIR="$scratch" DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus"
unset DISPLAY
"$@"
