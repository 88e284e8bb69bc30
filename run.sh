#!/usr/bin/env bash
# Builds Тропинец (Release, into build/) when needed and starts it. The
# program starts the bundled demo game itself when its server address is the
# demo game's, and stops it when it ends. Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# Ninja rebuilds only what changed.
cmake --build build --target tropinets tropinets-demo-game -j "$(nproc)"

if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec build/bin/tropinets "$@"
