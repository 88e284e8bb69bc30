#!/usr/bin/env bash
# Builds everything and runs every test: the format check, the full build with
# CTest, the core's tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz targets for a bounded time. Every
# build treats warnings in our own sources as errors (TROP_WERROR). Exits
# non-zero on any failure; the time of each stage is printed at the end.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

jobs=$(nproc)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Qt WebEngine refuses to start its sandbox as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

started=$SECONDS
stage_started=$SECONDS
stage_name=""
stage_times=()
stage() {
  if [ -n "$stage_name" ]; then stage_times+=("$stage_name: $((SECONDS - stage_started)) s"); fi
  stage_name=$1
  stage_started=$SECONDS
  echo "== $1"
}

stage "format"
# Debian 12's clang-format-14 with the .clang-format at the root.
drifted=()
while IFS= read -r -d '' file; do
  if ! clang-format-14 --dry-run --Werror "$file" >/dev/null 2>&1; then drifted+=("$file"); fi
done < <(git ls-files -z '*.cpp' '*.h')
if [ ${#drifted[@]} -ne 0 ]; then
  printf 'not formatted: %s\n' "${drifted[@]}" >&2
  echo "fix with: clang-format-14 -i ${drifted[*]}" >&2
  exit 1
fi

stage "build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTROP_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

stage "tests"
ctest --test-dir build --output-on-failure -j "$jobs"

stage "core tests under sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTROP_CORE_ONLY=ON -DTROP_SANITIZE=ON -DTROP_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

stage "fuzzing"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTROP_CORE_ONLY=ON -DTROP_FUZZ=ON -DTROP_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
# Every target runs at the same time for the same wall-clock time, so the
# stage takes about TROP_FUZZ_SECONDS whatever the number of targets and cores.
seconds=${TROP_FUZZ_SECONDS:-150}
# Without nullglob an unmatched pattern stays as it is, so "no target" shows.
fuzzers=(build-fuzz/bin/fuzz_*)
if [ ! -x "${fuzzers[0]}" ]; then
  echo "no fuzz targets in build-fuzz/bin" >&2
  exit 1
fi
artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
echo "-- ${#fuzzers[@]} targets for ${seconds}s each, all at once"
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  mkdir "$work/$name"
  seeds=fuzz/corpus/${name#fuzz_}
  if [ -d "$seeds" ]; then cp -r "$seeds"/. "$work/$name"/; fi
  # -timeout: one input that runs this long is a hang, reported as a failure.
  "$fuzzer" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$work/$name" >"$work/$name.log" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!fuzzers[@]}"; do
  name=$(basename "${fuzzers[$i]}")
  status=0
  wait "${pids[$i]}" || status=$?
  # The folder targets' scratch files, left behind when the target stopped on a fault.
  rm -rf "/dev/shm/trop-fuzz-${pids[$i]}"
  echo "-- $name"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/$name.log"
    failed+=("$name")
    echo "$name failed with exit status $status (inputs kept in $artifacts)" >&2
  else
    tail -n 15 "$work/$name.log"
  fi
done
trap - EXIT
rm -rf "$work"
if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi

stage_times+=("$stage_name: $((SECONDS - stage_started)) s")
printf '%s\n' "${stage_times[@]}"
echo "== all tests passed in $((SECONDS - started)) s"
