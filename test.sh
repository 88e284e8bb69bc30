#!/usr/bin/env bash
# Builds everything and runs every test: the full build with CTest, the core's
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# fuzz targets for a bounded time. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

jobs=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Qt WebEngine refuses to start its sandbox as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"

echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== core tests under sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTROP_CORE_ONLY=ON -DTROP_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzzing"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTROP_CORE_ONLY=ON -DTROP_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
seconds=${TROP_FUZZ_SECONDS:-60}
# Without nullglob an unmatched pattern stays as it is, so "no target" shows.
fuzzers=(build-fuzz/bin/fuzz_*)
if [ ! -x "${fuzzers[0]}" ]; then
  echo "no fuzz targets in build-fuzz/bin" >&2
  exit 1
fi
artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  corpus=$(mktemp -d)
  log=$(mktemp)
  seeds=fuzz/corpus/${name#fuzz_}
  if [ -d "$seeds" ]; then cp -r "$seeds"/. "$corpus"/; fi
  echo "-- $name for ${seconds}s"
  status=0
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
    "$corpus" >"$log" 2>&1 || status=$?
  tail -n 15 "$log"
  rm -rf "$corpus" "$log"
  if [ "$status" -ne 0 ]; then
    echo "$name failed with exit status $status (inputs kept in $artifacts)" >&2
    exit 1
  fi
done

echo "== all tests passed"
