#!/usr/bin/env bash
# Runs every fuzz target of a fuzz-preset tree over its saved inputs
# (fuzz/corpus/<target>/), each input once, under the address sanitizer and
# the fuzzer's own checks (leaks, a broken invariant): any input that fails
# fails the run. Nothing is mutated and nothing is written to the corpus.
#
#   run-fuzz.sh [BUILD_DIR]    default build/fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}

status=0
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  program="$build/bin/fuzz_$name"
  if [ ! -x "$program" ]; then
    echo "run-fuzz: $program is missing (build the fuzz preset first)" >&2
    status=1
    continue
  fi
  inputs=("$corpus"*)
  log="$build/fuzz_$name.log"
  # Given files rather than a folder, the fuzzer only runs them; a crash's
  # input is written into the build tree, never into the corpus.
  if "$program" -artifact_prefix="$build/fuzz_$name-" "${inputs[@]}" >"$log" 2>&1; then
    echo "run-fuzz: fuzz_$name: ${#inputs[@]} saved inputs passed"
  else
    cat "$log" >&2
    echo "run-fuzz: fuzz_$name failed on its saved inputs" >&2
    status=1
  fi
done
exit "$status"
