#!/usr/bin/env bash
# Builds the ci tree (warnings as errors), starts the test services, runs
# every test, and stops the services again. With QRX_TSAN=1 (CI sets it) the
# platform and core tests also run under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

cmake --preset ci >/dev/null
cmake --build --preset ci -j "$JOBS"

services_started=0
cleanup() {
  if [ "$services_started" = 1 ] && [ -x scripts/test-services.sh ]; then
    bash scripts/test-services.sh stop build/ci || true
  fi
}
trap cleanup EXIT
if [ -x scripts/test-services.sh ]; then
  bash scripts/test-services.sh start build/ci
  services_started=1
  # shellcheck disable=SC1091
  [ -f build/ci/test-services.env ] && . build/ci/test-services.env
fi

# Most test cases wait (on timers, servers, child processes) far more than
# they compute: twice as many as there are cores keep the cores busy.
TEST_JOBS=${TEST_JOBS:-$((JOBS * 2))}

# The sanitizer tree builds at a lower priority while the ci tests run, on
# the time they leave the cores idle; its log is shown when it fails.
tsan_build_pid=
if [ "${QRX_TSAN:-0}" = 1 ]; then
  cmake --preset tsan >/dev/null
  nice -n 10 cmake --build --preset tsan -j "$JOBS" > build/tsan-build.log 2>&1 &
  tsan_build_pid=$!
fi

ci_status=0
ctest --preset ci -j "$TEST_JOBS" || ci_status=$?

if [ -n "$tsan_build_pid" ]; then
  if ! wait "$tsan_build_pid"; then
    cat build/tsan-build.log
    echo "run-tests: the thread-sanitizer build failed" >&2
    exit 1
  fi
  tail -n 1 build/tsan-build.log
  [ "$ci_status" = 0 ] || exit "$ci_status"
  ctest --preset tsan -j "$TEST_JOBS" -L 'platform|core'
fi
exit "$ci_status"
