#!/usr/bin/env bash
# Writes what every read engine reports of one tree, so that two builds
# (before and after a change of the walk or the engines that must change no
# result) can be compared with `diff -r`:
#
#   engine-reports.sh OUTDIR BUILD_DIR TREE [MODE...]   (MODE: 0 and 1)
#   engine-reports.sh --hostile DIR
#
# The first form runs the cases TreeReports.* of BUILD_DIR/bin/test_core_engines
# (a dev or ci build) over TREE, which they only read, once per file scanner
# mode (0 sequential, with one worker; 1 parallel, with the default
# workers), each engine through the task manager as the program starts it:
# search (names holding "f12"), disk space, classification (by extension:
# DAT, TXT, HL, the rest unknown), duplicates, hash list, signing and the
# verification of the signed set, the synchronisation's preview scan (a
# mirror into an empty folder), the organiser's preview scan (files *.hl to
# be moved elsewhere) and the cleanup scan (every cleanup location set to
# TREE; its processing is not run). Per mode and engine it writes
#   OUTDIR/mode<M>/<engine>/   the text report, the task state files and
#                              data files of the run and a listing of the
#                              run's own temporary folder, with the
#                              temporary folders, TREE's path and name, the
#                              clock, inode and device numbers and the
#                              process id replaced by fixed tokens;
#   OUTDIR/failures.txt        the cases that failed (absent when none did;
#                              the script then exits 1), their output
#                              beside it in OUTDIR/mode<M>.log.
# TREE must be the same tree for both builds (made once, not again between
# them): its files' times, sizes and names are in the reports as they are.
# The parallel scan's order varies from run to run: its files are kept as
# sorted lines (see below). Where an engine's result follows the order in
# which it meets files, mode 1 varies on one build too: which name of a
# file with several (hard links in folders of their own, or files the
# duplicate finder's workers take in any order) counts, the organiser
# preview's record numbers. The hostile tree has none of that (mode 1 reads
# the same run after run); on the shared tree compare mode 0, and mode 1
# by what differs (a diff of two runs of one build shows the same kinds).
# Not covered: the engines that change files (copy, move, delete, the
# synchronisation's and organiser's processing, the cleanup's processing),
# the change monitor, the report database and e-mail actions. Use a tree of
# your own, the engines' shared tree (`bench_gen_tree --shared DIR` of a
# bench build) or the hostile tree below.
#
# The second form makes DIR (which must not exist) a small tree of what a
# walk must take as it is: links to folders (one into its own parent), to
# files, dangling and to themselves, hard links, a FIFO, a socket and a
# device node, a folder and a file no one may read (root may, so as root
# they are read), empty files and folders, a sparse file, names with a
# newline, a tab, invalid UTF-8, a leading dash, format directives, a name
# of 255 bytes and folders nested past PATH_MAX; several files share their
# content. Every entry has the same fixed times, so the tree made again
# reads the same (but for inode numbers, which the reports' normalisation
# replaces).
#
# Before and after:
#   scripts/engine-reports.sh --hostile /tmp/hostile
#   scripts/engine-reports.sh /tmp/before OLD_BUILD /tmp/hostile
#   scripts/engine-reports.sh /tmp/after build/dev /tmp/hostile
#   diff -r /tmp/before /tmp/after
set -euo pipefail

# 10 January 2026, 12:00 UTC: every entry of the hostile tree.
fixed_time=1768046400

make_hostile() {
  local d=$1 i name
  if [ -e "$d" ] || [ -L "$d" ]; then
    echo "engine-reports: $d exists already" >&2
    exit 2
  fi
  mkdir -p "$d"
  (
    cd "$d"
    umask 022
    mkdir -p sub/deep empty links odd locked
    printf 'alpha\n' >f12a.txt
    printf 'beta, longer than alpha\n' >b.dat
    printf 'alpha\n' >sub/f12copy.txt # same content as f12a.txt
    printf 'gamma\n' >sub/deep/c.dat
    head -c 4000 /dev/zero | tr '\0' 'x' >sub/deep/f12x.dat
    head -c 4000 /dev/zero | tr '\0' 'x' >sub/xcopy.dat
    : >sub/empty.txt
    : >empty.dat
    truncate -s 3000000 sub/sparse.dat
    # second names, each beside its first (in a folder of its own, which
    # name of a file the parallel walk meets first would vary from run to
    # run)
    ln f12a.txt f12second.hl
    ln sub/deep/c.dat sub/deep/c-second.hl
    # links: to a folder, into their own parent, to a file, dangling, to
    # themselves, relative and absolute within the tree
    ln -s sub links/to-sub
    ln -s ../sub links/f12sub.sl
    ln -s .. sub/up
    ln -s ../f12a.txt links/to-file.sl
    ln -s missing/nowhere links/dangling.sl
    ln -s self.sl links/self.sl
    ln -s "$(pwd)/sub/deep" links/absolute.sl
    # other kinds of files
    mkfifo odd/f12fifo
    mknod odd/f12null c 1 3 2>/dev/null || true
    if command -v python3 >/dev/null; then
      python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' odd/f12socket
    fi
    # names
    printf 'newline\n' >"odd/f12new"$'\n'"line.txt"
    printf 'tab\n' >"odd/f12"$'\t'"tab.txt"
    printf 'latin1\n' >"odd/f12"$'\xe9\xff'".txt"
    printf 'dash\n' >"odd/-f12dash.txt"
    printf 'format\n' >"odd/f12 %s %n %x.txt"
    printf 'quote\n' >"odd/f12 'q' \"d\" \\ b.txt"
    name=f12$(printf '%0252d' 0)
    printf 'long\n' >"odd/$name"
    # a folder and a file no one may read
    printf 'locked\n' >locked/f12inside.txt
    printf 'unreadable\n' >odd/f12unreadable.txt
    # folders nested past PATH_MAX (each level made from the one above)
    name=$(printf 'n%.0s' $(seq 1 200))
    mkdir deepest
    cd deepest
    for i in $(seq 1 24); do
      mkdir "$name$i"
      cd "$name$i"
    done
    printf 'deep\n' >f12deep.txt
  )
  # every entry's times, folders after what they hold
  find "$d" -depth -execdir touch -h -d "@$fixed_time" {} +
  chmod 000 "$d/locked" "$d/odd/f12unreadable.txt"
}

if [ $# -eq 2 ] && [ "$1" = --hostile ]; then
  make_hostile "$2"
  echo "engine-reports: hostile tree made in $2"
  exit 0
fi
if [ $# -lt 3 ]; then
  echo "usage: $0 OUTDIR BUILD_DIR TREE [MODE...] | --hostile DIR" >&2
  exit 2
fi
out=$1
build=$2
tree=$3
shift 3
modes=${*:-0 1}
exe=$build/bin/test_core_engines
if [ ! -x "$exe" ]; then
  echo "engine-reports: no $exe (build test_core_engines first)" >&2
  exit 2
fi
if [ ! -d "$tree" ]; then
  echo "engine-reports: no folder $tree" >&2
  exit 2
fi
tree=$(cd "$tree" && pwd)
# Every folder listed, every file and link read once, then a pause: a read
# moves an access time (which the reports show) only the first time within
# a day, and the times it leaves lie outside every run's clock window.
# (File::Find goes into each folder, so a path past PATH_MAX is read too.)
perl -MFile::Find -e 'find({no_chdir => 0, wanted => sub {
    if (-l $_) { readlink $_ } elsif (-f _ && open my $in, "<", $_) { read $in, my $byte, 1 } }}, @ARGV)' "$tree"
sleep 3
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/failures.txt"
# Each test process's temporary folder is named after its test case, so
# that the folders the reports name read the same in every run.
export QRX_STABLE_TEMP=1
failed=0
for mode in $modes; do
  rm -rf "$out/mode$mode" "$out/mode$mode.log"
  if ! QRX_BASELINE_DIR="$out" QRX_REPORT_TREE="$tree" QRX_REPORT_MODE="$mode" \
    "$exe" --gtest_filter='TreeReports.*' >"$out/mode$mode.log" 2>&1; then
    grep -E '^\[  FAILED  \] TreeReports\.' "$out/mode$mode.log" | sort -u |
      sed "s/^\[  FAILED  \] /mode $mode: /; s/ (.*//" >>"$out/failures.txt" || true
    grep -q "^mode $mode:" "$out/failures.txt" 2>/dev/null || echo "mode $mode: the test run failed" >>"$out/failures.txt"
    failed=1
  else
    rm -f "$out/mode$mode.log"
  fi
  if [ "$mode" != 0 ] && [ -d "$out/mode$mode" ]; then
    # The parallel walk hands files on in an order that differs from run to
    # run, and with it the numbers of rows and folders: each file is kept as
    # its lines sorted, the numbers (up to 6 digits) in a line's first two
    # fields replaced by "#". A folder of the disk-space tree made for the
    # first file met below it takes that file's folder's times and
    # attributes: the record after a "T name" line keeps its first five
    # fields (the counts) only.
    find "$out/mode$mode" -type f -print0 | while IFS= read -r -d '' file; do
      perl -pe 'if ($folder) { my @f = split / /; $_ = join(" ", @f[0 .. 4]) . "\n" if @f > 5 }
        $folder = /^T /; s/^\d{1,6}(?: +|$)/# /; s/^(\S+) +\d{1,6}(?: +|$)/$1 # /' "$file" |
        LC_ALL=C sort >"$file.sorted"
      mv "$file.sorted" "$file"
    done
  fi
done
if [ "$failed" = 1 ]; then
  echo "engine-reports: written to $out, but with failures:" >&2
  cat "$out/failures.txt" >&2
  exit 1
fi
echo "engine-reports: written to $out"
