#!/usr/bin/env bash
# The whole test suite, one pass after another; stops at the first failure. Each pass is a function
# pass_<name> below, run in the order of ORBUV_PASSES; add a pass by writing its function and naming
# it in the default list.
#   format   clang-format check of the C++ files changed since the merge base with main
#   release  Release build with assertions in build/: all tests, benchmarks built
#   install  cmake --install of build/ into a temporary prefix, then examples/consumer built against
#            it and run on examples/data/torus.obj
#   clang    Release build with assertions by Clang in build-clang/: all tests (proves both compilers)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer build (-O1) in build-asan/: all tests
#   tsan     ThreadSanitizer build in build-tsan/: the thread-pool, progress-reporter, unwrapper and
#            multi-threaded driver tests
# Every build turns warnings into errors (ORBUV_WERROR) and fails a real-mesh test whose mesh is
# missing (ORBUV_REQUIRE_TEST_MESHES). Run a subset with e.g. ORBUV_PASSES="format release".
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ORBUV_ROOT"

ORBUV_PASSES="${ORBUV_PASSES:-format release install clang asan tsan}"

# Options every test build shares; ORBUV_MESH_DIR, when set, names the folder of the shared meshes
# (default: ../shared/meshes next to the repository).
ORBUV_TEST_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DORBUV_ASSERTS=ON -DORBUV_WERROR=ON -DORBUV_REQUIRE_TEST_MESHES=ON)
if [ -n "${ORBUV_MESH_DIR:-}" ]; then
  ORBUV_TEST_OPTIONS+=("-DORBUV_MESH_DIR=$ORBUV_MESH_DIR")
fi

# Makes a fresh temporary folder, named in ORBUV_TEMP, that is removed when the script ends.
ORBUV_TEMP_DIRS=()
trap 'if [ "${#ORBUV_TEMP_DIRS[@]}" -gt 0 ]; then rm -rf "${ORBUV_TEMP_DIRS[@]}"; fi' EXIT
orbuv_make_temp_dir() {
  ORBUV_TEMP="$(mktemp -d "${TMPDIR:-/tmp}/orbuv-test.XXXXXX")"
  ORBUV_TEMP_DIRS+=("$ORBUV_TEMP")
}

orbuv_ctest() {
  ctest --test-dir "$ORBUV_ROOT/$1" -j"$ORBUV_JOBS" --output-on-failure --no-tests=error "${@:2}"
}

# The commit the changed files are measured from: ORBUV_FORMAT_BASE, else the merge base with main
# (or origin/main); empty when there is none (then nothing is checked).
orbuv_format_base() {
  if [ -n "${ORBUV_FORMAT_BASE:-}" ]; then
    echo "$ORBUV_FORMAT_BASE"
    return
  fi
  local ref
  for ref in main origin/main; do
    if git rev-parse --verify --quiet "$ref^{commit}" >/dev/null; then
      git merge-base HEAD "$ref"
      return
    fi
  done
}

pass_format() {
  if ! command -v clang-format >/dev/null 2>&1; then
    echo "error: clang-format is not installed" >&2
    return 1
  fi
  local base
  base="$(orbuv_format_base)"
  if [ -z "$base" ]; then
    echo "note: no main branch to compare with; no files checked"
    return 0
  fi
  # Files added, copied, modified or renamed since the base, committed or not, and new files.
  local files=()
  mapfile -t files < <({
    git diff --name-only --diff-filter=ACMR "$base" -- '*.h' '*.cpp' '*.ipp'
    git ls-files --others --exclude-standard -- '*.h' '*.cpp' '*.ipp'
  } | sort -u)
  if [ "${#files[@]}" -eq 0 ]; then
    echo "no C++ files changed since ${base:0:12}"
    return 0
  fi
  echo "checking ${#files[@]} file(s) changed since ${base:0:12}"
  if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "error: run clang-format -i on the files above" >&2
    return 1
  fi
}

pass_release() {
  orbuv_build build "${ORBUV_TEST_OPTIONS[@]}" -DORBUV_SANITIZE=OFF -DORBUV_TSAN=OFF \
    -DORBUV_BUILD_TESTS=ON -DORBUV_BUILD_BENCH=ON -DORBUV_BUILD_EXAMPLES=ON
  orbuv_ctest build
}

pass_install() {
  if [ ! -f "$ORBUV_ROOT/build/CMakeCache.txt" ]; then
    orbuv_build build "${ORBUV_TEST_OPTIONS[@]}" -DORBUV_SANITIZE=OFF -DORBUV_TSAN=OFF
  fi
  orbuv_make_temp_dir
  local tmp="$ORBUV_TEMP"
  cmake --install "$ORBUV_ROOT/build" --prefix "$tmp/prefix" >/dev/null
  cmake -S "$ORBUV_ROOT/examples/consumer" -B "$tmp/consumer" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$tmp/prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
  cmake --build "$tmp/consumer" -j"$ORBUV_JOBS"
  "$tmp/consumer/consumer" "$ORBUV_ROOT/examples/data/torus.obj"
}

pass_clang() {
  orbuv_build build-clang "${ORBUV_TEST_OPTIONS[@]}" -DCMAKE_CXX_COMPILER=clang++ -DORBUV_SANITIZE=OFF \
    -DORBUV_TSAN=OFF -DORBUV_BUILD_TESTS=ON -DORBUV_BUILD_BENCH=OFF
  orbuv_ctest build-clang
}

# -O1, the level the sanitizer documentation suggests for its runs; under instrumentation it
# compiles in well under the time -O3 takes.
pass_asan() {
  orbuv_build build-asan "${ORBUV_TEST_OPTIONS[@]}" -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DORBUV_SANITIZE=ON \
    -DORBUV_TSAN=OFF -DORBUV_BUILD_TESTS=ON -DORBUV_BUILD_BENCH=OFF
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:check_initialization_order=1}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    orbuv_ctest build-asan
}

# Short: only the programs and suites that run threads.
pass_tsan() {
  cmake -S "$ORBUV_ROOT" -B "$ORBUV_ROOT/build-tsan" "${ORBUV_TEST_OPTIONS[@]}" -DORBUV_SANITIZE=OFF \
    -DORBUV_TSAN=ON -DORBUV_BUILD_TESTS=ON -DORBUV_BUILD_BENCH=OFF -DORBUV_BUILD_EXAMPLES=OFF
  cmake --build "$ORBUV_ROOT/build-tsan" -j"$ORBUV_JOBS" --target test_platform test_unwrap
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
  "$ORBUV_ROOT/build-tsan/tests/test_platform" --gtest_brief=1 \
    --gtest_filter='ServicesThreadPool*:ServicesProgress*:ServicesLog*'
  "$ORBUV_ROOT/build-tsan/tests/test_unwrap" --gtest_brief=1 \
    --gtest_filter='UnwrapProgressReporter*:UnwrapperPipeline*:EndToEndThreads*:Driver*:MultiMeshConfig*'
}

orbuv_ensure_dependencies

start=$(date +%s)
for pass in $ORBUV_PASSES; do
  if ! declare -F "pass_$pass" >/dev/null; then
    echo "error: no pass named '$pass' (ORBUV_PASSES)" >&2
    exit 2
  fi
  pass_start=$(date +%s)
  echo "== pass $pass"
  "pass_$pass"
  echo "== pass $pass done in $(($(date +%s) - pass_start)) s"
done
echo "== All passes ($ORBUV_PASSES) passed in $(($(date +%s) - start)) s"
