#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
# The wall time of the whole run (set-up, build and tests) is printed at the end, pass or fail.
started=$SECONDS
trap 'echo "test.sh: $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s wall time"' EXIT
# The build is most of the run's time, so it is made for compiling fast: each folder is compiled
# as a few unity translation units instead of one per file, and libraries at -Og (a fifth faster
# to compile than -O1 and as fast to run here; at -O0 the script engine's deep recursion outgrows
# its stack). Every test suite starts its program anew (CTest runs a suite's cases in one
# process), and registering each global with the address sanitizer was a third of that start,
# so globals go unchecked here (the fuzz builds and ordinary sanitizer builds still check them).
# Four of the undefined-behaviour checks doubled the compile time of each file: null pointers (the
# address sanitizer reports their use as a fault with its stack anyway), misaligned access
# (harmless on the x86-64 machines the tests run on) and pointer arithmetic that wraps around,
# each instrumenting nearly every memory access, and the dynamic-type check of every member call
# and cast through a class with virtual functions (a quarter of a library file's compile time
# alone). The fuzz builds keep all four. So does the address sanitizer's check of locals used
# after their scope ended, which poisons and unpoisons every local and temporary of every
# function: a fifth of each library file's compile time. The code that would move locals to a
# separate stack to catch their use after return is left out too: the runtime only uses it when
# asked (ASAN_OPTIONS=detect_stack_use_after_return=1), which the tests never do.
# Programs are linked with lld, four times faster than the default linker on these large
# sanitized programs.
# Warnings are errors here, so the code stays free of them.
# Every library file must include what it uses, as the default build (no unity batches) compiles
# each alone: the headers.standalone case reads every file for it (about 40 CPU-seconds), and a sample of
# files is compiled optimised with warnings as errors. The files of test programs are left out of
# that check here (-DORVANTA_STANDALONE_CHECK=all takes them in). CTest's limit below is for the
# tests without one of their own. llvm gives llvm-symbolizer, with which headers.photo_writes
# reads the inline chains of the program's compiled code.
orv_extra_packages=(lld llvm)
source tools/deps.sh

build=${ORVANTA_TEST_BUILD:-build/test}
jobs=$(nproc)
flags="-Og -g1 --param=asan-globals=0 -fno-sanitize-address-use-after-scope"
flags+=" --param=asan-use-after-return=0"
skip=null,alignment,pointer-overflow,vptr
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DORVANTA_SANITIZE=ON -DORVANTA_SANITIZE_SKIP="$skip" -DORVANTA_WERROR=ON \
  -DORVANTA_STANDALONE_CHECK=libraries -DORVANTA_TESTS=ON -DORVANTA_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"
# CTest starts the longest tests first when it knows their times from an earlier run (the build
# folder's Testing/Temporary/CTestCostData.txt, which it keeps up to date). A clean clone has
# none, so it starts from tests/ctest_costs.txt, the times of a full run's tests: otherwise a
# test of minutes may start last and the run waits for it alone.
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  cp tests/ctest_costs.txt "$costs"
fi
# The tests make their scratch folders in one folder of this run, removed at the end however the
# run ends: a test that CTest's limit (or a person) kills cannot remove its own, and one that stood
# for a read-only installation is immutable even for the superuser until its flag is taken off.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/orv_run.XXXXXX")
trap 'chattr -R -i "$run_tmp" 2>/dev/null || true; rm -rf "$run_tmp"
      echo "test.sh: $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s wall time"' EXIT
export TMPDIR=$run_tmp
# What every suite of the run would ask ffmpeg alike (its list of encoders and its version: each
# start of ffmpeg is a quarter of a processor second) is asked once and kept here for the others,
# inside the run's folder so it goes with it; so are the clips several media suites make with the
# same ffmpeg command, and where ffprobe places the packets of each clip (tests/imaging/io's
# iotest::MadeOnceARun and mediaseeks::PacketPlaces).
export ORVANTA_RUN_CACHE=$run_tmp/cache
# The address sanitizer clears the shadow of a freed or new block of more than half a megabyte by
# mapping fresh pages over it, a system call and a flush of the address translations of every
# core running the process's threads (each decoder of the media suites, each full-screen surface):
# written with zeros instead it is the same clearing, so every check stays as it is, and the
# media suites took a tenth less processor time. Every few seconds the runtime also hands the
# free pages of its small-block regions back to the system, one system call and one such flush
# for each run of pages: the suites that make and drop many decoders of several threads made
# some 25,000 of those calls each, and faulted the pages in again at the next blocks. The tests'
# processes are short, so they keep those pages (no check depends on it).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:clear_shadow_mmap_threshold=1099511627776:allocator_release_to_os_interval_ms=-1
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
