#!/usr/bin/env bash
# The whole test suite, one pass after another; fails on the first failure. Each pass is a function
# below, listed in ORBUV_PASSES; add a pass by writing its function and naming it there.
#   release  Release build with assertions in build/, all tests (and the benchmarks built)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/, all tests
#   clang    Release build with assertions by Clang in build-clang/, all tests (proves both compilers)
# Every build turns on ORBUV_REQUIRE_TEST_MESHES, so a real-mesh test whose mesh is missing fails.
# Run a subset with e.g. ORBUV_PASSES="release" bash scripts/test.sh.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ORBUV_ROOT"

# Options every test build shares.
ORBUV_TEST_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DORBUV_ASSERTS=ON -DORBUV_REQUIRE_TEST_MESHES=ON)

orbuv_ctest() {
  ctest --test-dir "$ORBUV_ROOT/$1" -j"$ORBUV_JOBS" --output-on-failure --no-tests=error "${@:2}"
}

pass_release() {
  orbuv_build build "${ORBUV_TEST_OPTIONS[@]}" -DORBUV_SANITIZE=OFF -DORBUV_TSAN=OFF \
    -DORBUV_BUILD_TESTS=ON -DORBUV_BUILD_BENCH=ON
  orbuv_ctest build
}

pass_asan() {
  orbuv_build build-asan "${ORBUV_TEST_OPTIONS[@]}" -DORBUV_SANITIZE=ON -DORBUV_TSAN=OFF \
    -DORBUV_BUILD_TESTS=ON -DORBUV_BUILD_BENCH=OFF
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:check_initialization_order=1}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    orbuv_ctest build-asan
}

pass_clang() {
  orbuv_build build-clang "${ORBUV_TEST_OPTIONS[@]}" -DCMAKE_CXX_COMPILER=clang++ -DORBUV_SANITIZE=OFF \
    -DORBUV_TSAN=OFF -DORBUV_BUILD_TESTS=ON -DORBUV_BUILD_BENCH=OFF
  orbuv_ctest build-clang
}

ORBUV_PASSES="${ORBUV_PASSES:-release asan clang}"

orbuv_ensure_dependencies

start=$(date +%s)
for pass in $ORBUV_PASSES; do
  pass_start=$(date +%s)
  echo "== pass $pass"
  "pass_$pass"
  echo "== pass $pass done in $(($(date +%s) - pass_start)) s"
done
echo "== All tests passed in $(($(date +%s) - start)) s"
