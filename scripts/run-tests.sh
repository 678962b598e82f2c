#!/usr/bin/env bash
# Builds a test tree, starts the test services, runs every test, and stops
# the services again. The tree is the ci preset's (warnings as errors), or
# with QRX_PRESET=asan (`make test-asan`) the address and undefined-behaviour
# sanitizers'. With the ci tree, CI also sets:
#   QRX_TSAN=1  the platform and core tests run under the thread sanitizer;
#   QRX_FUZZ=1  the fuzz preset is built and each fuzz target runs over its
#               saved inputs (scripts/run-fuzz.sh), so neither decays.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
PRESET=${QRX_PRESET:-ci}
case "$PRESET" in
  ci | asan) ;;
  *)
    echo "run-tests: QRX_PRESET is ci or asan, not '$PRESET'" >&2
    exit 2
    ;;
esac

cmake --preset "$PRESET" >/dev/null
cmake --build --preset "$PRESET" -j "$JOBS"

services_started=0
cleanup() {
  # A build still running in the background is not left behind.
  wait || true
  if [ "$services_started" = 1 ] && [ -x scripts/test-services.sh ]; then
    bash scripts/test-services.sh stop "build/$PRESET" || true
  fi
}
trap cleanup EXIT
if [ -x scripts/test-services.sh ]; then
  bash scripts/test-services.sh start "build/$PRESET"
  services_started=1
  # shellcheck disable=SC1091
  [ -f "build/$PRESET/test-services.env" ] && . "build/$PRESET/test-services.env"
fi

# Most test cases wait (on timers, servers, child processes) far more than
# they compute: twice as many as there are cores keep the cores busy.
TEST_JOBS=${TEST_JOBS:-$((JOBS * 2))}

if [ "$PRESET" = asan ]; then
  ctest --preset asan -j "$TEST_JOBS"
  exit 0
fi

# The other trees build at a lower priority while the ci tests run, on the
# time they leave the cores idle (the fuzz tree lowest: the thread
# sanitizer's tests wait for theirs); a failed build's log is shown.
tsan_build_pid=
if [ "${QRX_TSAN:-0}" = 1 ]; then
  cmake --preset tsan >/dev/null
  nice -n 10 cmake --build --preset tsan -j "$JOBS" > build/tsan-build.log 2>&1 &
  tsan_build_pid=$!
fi
fuzz_build_pid=
if [ "${QRX_FUZZ:-0}" = 1 ]; then
  cmake --preset fuzz >/dev/null
  nice -n 15 cmake --build --preset fuzz -j "$JOBS" > build/fuzz-build.log 2>&1 &
  fuzz_build_pid=$!
fi

# Waits for a background build; on failure shows its log and ends the run.
finish_build() {
  local pid=$1 name=$2
  if ! wait "$pid"; then
    cat "build/$name-build.log"
    echo "run-tests: the $name build failed" >&2
    exit 1
  fi
  tail -n 1 "build/$name-build.log"
}

ci_status=0
ctest --preset ci -j "$TEST_JOBS" || ci_status=$?

if [ -n "$tsan_build_pid" ]; then
  finish_build "$tsan_build_pid" tsan
  [ "$ci_status" = 0 ] || exit "$ci_status"
  ctest --preset tsan -j "$TEST_JOBS" -L 'platform|core'
fi
if [ -n "$fuzz_build_pid" ]; then
  finish_build "$fuzz_build_pid" fuzz
  [ "$ci_status" = 0 ] || exit "$ci_status"
  bash scripts/run-fuzz.sh build/fuzz
fi
exit "$ci_status"
