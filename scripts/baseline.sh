#!/usr/bin/env bash
# Writes what a user, a stored file or a peer sees of a build, so that two
# builds (before and after a change that must change none of it) can be
# compared with `diff -r`:
#
#   baseline.sh OUTDIR [BUILD_DIR]      (BUILD_DIR: build/ci)
#
# from an already built tree:
#   OUTDIR/tests.txt    every test executable's test list, labelled by
#                       executable;
#   OUTDIR/gallery/     the GUI gallery: every picture and widget tree the
#                       GUI and program tests write (gallery/*.png, dark/,
#                       x2/, large/, *.tree.txt), but the pictures of what
#                       varies by itself (see varying_pictures);
#   OUTDIR/actions.txt  the main window's command dump (menus, toolbars,
#                       context menus, key bindings);
#   OUTDIR/engines/     per engine, the reports, task state files, data files
#                       and the worked-on tree of one saved command run
#                       through the task manager, with times, inode numbers
#                       and temporary folders replaced by fixed tokens;
#   OUTDIR/failures.txt the test cases that failed while the files were
#                       written (absent when none did; the script then
#                       exits 1).
#
# The SQL test services are started for the run when they are not already
# (the report database dialogs draw from them) and stopped again. Tests run
# at most JOBS at a time (default 3).
set -euo pipefail

# The pictures that show what changes from run to run whatever the code:
# the clock (file times, task and report dates, elapsed times, the build's
# date), the free space of the disk, names made at random, progress caught
# mid-run. They leave the compare (listed in gallery/varying.txt); their
# widget trees stay.
varying_pictures="about_dlg about_dlg_web_site category_panel_running cls_preview_proc_done directory_view_details directory_view_icons
  directory_view_list directory_view_thumbnails entry_form hash_record_properties image_viewer
  main_window_layout0 main_window_layout4 message_console_opened_on_error organizer_preview_done
  organizer_preview_scanning properties_file_general properties_folder_general
  properties_root_disk_space properties_root_scanning rename_row side_panel_computer
  side_panel_status signature_properties signatures sql_hosts_chart_bars sql_hosts_chart_pie
  sql_users_chart sync_preview_scanning task_list task_list_long_names task_list_selected
  update_checking update_downloaded"

# Takes the varying pictures out of OUTDIR/gallery and replaces in the
# widget trees what varies the same way (free space, random name parts).
normalise_gallery() {
  local gallery=$1/gallery name sub
  [ -d "$gallery" ] || return 0
  : >"$gallery/varying.txt"
  for name in $varying_pictures; do
    echo "$name" >>"$gallery/varying.txt"
    for sub in "" dark/ x2/ large/; do
      rm -f "$gallery/$sub$name.png"
    done
  done
  find "$gallery" -name '*.tree.txt' -exec sed -i -E \
    -e 's/Free Space [0-9]+(\.[0-9]+)? ?(Bytes|B|KB|MB|GB|TB)/Free Space <free>/g' \
    -e 's#(/tmp/[^" ]*)-[A-Za-z0-9]{6}/#\1-<random>/#g' {} +
}

if [ $# -eq 2 ] && [ "$1" = --normalise-gallery ]; then
  # For an OUTDIR written before the gallery was normalised as above.
  normalise_gallery "$2"
  exit 0
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTDIR [BUILD_DIR]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
build=${2:-$root/build/ci}
JOBS=${JOBS:-3}
if [ ! -d "$build/bin" ] || ! ls "$build"/bin/test_* >/dev/null 2>&1; then
  echo "baseline: no test executables in $build/bin (build the tree first)" >&2
  exit 2
fi
build=$(cd "$build" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/tests.txt" "$out/gallery" "$out/actions.txt" "$out/engines" "$out/failures.txt"
failures=$(mktemp)
logs=$(mktemp -d)

services_started=0
cleanup() {
  if [ "$services_started" = 1 ]; then
    bash "$root/scripts/test-services.sh" stop "$build" >/dev/null 2>&1 || true
  fi
  rm -rf "$failures" "$logs"
}
trap cleanup EXIT

# --- the test lists -----------------------------------------------------------
for exe in "$build"/bin/test_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  if ! list=$("$exe" --gtest_list_tests 2>"$logs/list.err"); then
    echo "$name: --gtest_list_tests failed" >>"$failures"
    continue
  fi
  # Suites and their cases, sorted by suite and case (the lines hold the
  # value parameters after a '#', which stay).
  printf '%s\n' "$list" | awk -v exe="$name" '
    /^[^ ]/ { suite = $1; next }
    /^  /   { sub(/^  /, ""); print exe " " suite $0 }' | LC_ALL=C sort
done >"$out/tests.txt"

# --- the test services --------------------------------------------------------
if [ ! -f "$build/test-services.env" ]; then
  bash "$root/scripts/test-services.sh" start "$build" >"$logs/services.log" 2>&1 || {
    cat "$logs/services.log" >&2
    echo "baseline: the test services did not start" >&2
    exit 1
  }
  services_started=1
fi
# shellcheck disable=SC1091
. "$build/test-services.env"

# Each test process's temporary folder is named after its test case, so the
# paths the windows show are the same in every run.
export QRX_STABLE_TEMP=1

# --- the gallery --------------------------------------------------------------
# Every GUI and program test case, each as its own process as ctest runs
# them, into a gallery folder emptied first: what is there afterwards is
# this build's. A case that fails is run once more (timing cases can fail on
# a loaded machine); one that fails again is listed.
rm -rf "$build/gallery"
if ! QRX_GALLERY_TREES=1 ctest --test-dir "$build" -L '^(gui|app)$' -j "$JOBS" \
  --output-on-failure >"$logs/gallery.log" 2>&1; then
  if ! QRX_GALLERY_TREES=1 ctest --test-dir "$build" --rerun-failed -j "$JOBS" \
    --output-on-failure >"$logs/gallery-again.log" 2>&1; then
    cat "$logs/gallery-again.log" >>"$logs/gallery.log"
    sed -n '/The following tests FAILED/,$p' "$logs/gallery-again.log" |
      grep -E '^[[:space:]]*[0-9]+ - ' | sed 's/^[[:space:]]*[0-9]* - /gallery: /' >>"$failures" || true
    grep -q . "$failures" || echo "gallery: ctest failed (see its output)" >>"$failures"
  fi
fi
if [ -d "$build/gallery" ]; then
  cp -r "$build/gallery" "$out/gallery"
  normalise_gallery "$out"
else
  echo "gallery: no pictures were written" >>"$failures"
fi

# --- the command dump ---------------------------------------------------------
if [ -x "$build/bin/test_app_mainwindow" ]; then
  if ! QRX_ACTION_DUMP="$out/actions.txt" "$build/bin/test_app_mainwindow" \
    --gtest_filter='MainWindowActions.DumpNamesEveryCommandOnceWiredAndEveryDefaultKey' \
    >"$logs/actions.log" 2>&1; then
    echo "actions: MainWindowActions.DumpNamesEveryCommandOnceWiredAndEveryDefaultKey failed" >>"$failures"
  fi
else
  echo "actions: test_app_mainwindow is missing" >>"$failures"
fi

# --- the engines' outputs -----------------------------------------------------
if [ -x "$build/bin/test_core_engines" ]; then
  mkdir -p "$out/engines"
  if ! QRX_BASELINE_DIR="$out" "$build/bin/test_core_engines" --gtest_filter='EngineOutputs.*' \
    >"$logs/engines.log" 2>&1; then
    grep -E '^\[  FAILED  \] EngineOutputs\.' "$logs/engines.log" | sort -u |
      sed 's/^\[  FAILED  \] /engines: /; s/ (.*//' >>"$failures" || true
  fi
else
  echo "engines: test_core_engines is missing" >>"$failures"
fi

if [ -s "$failures" ]; then
  sort -u "$failures" >"$out/failures.txt"
  echo "baseline: written to $out, but with failures:" >&2
  cat "$out/failures.txt" >&2
  for log in gallery actions engines; do
    [ -f "$logs/$log.log" ] && cp "$logs/$log.log" "$out/$log.log"
  done
  exit 1
fi
echo "baseline: written to $out"
