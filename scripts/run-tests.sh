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

ctest --preset ci -j "$JOBS"

if [ "${QRX_TSAN:-0}" = 1 ]; then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$JOBS"
  ctest --preset tsan -j "$JOBS" -L 'platform|core'
fi
