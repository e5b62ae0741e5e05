#!/usr/bin/env bash
# Builds and runs the whole test suite three times: a Release build with assertions in build/, an
# AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/, and a Release build with Clang
# in build-clang/ (so that both compilers are proven). Fails on any failure.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ORBUV_ROOT"

orbuv_ensure_dependencies

start=$(date +%s)
echo "== Release build with assertions (build/)"
orbuv_build build -DCMAKE_BUILD_TYPE=Release -DORBUV_ASSERTS=ON -DORBUV_SANITIZE=OFF \
  -DORBUV_BUILD_TESTS=ON -DORBUV_BUILD_BENCH=ON
ctest --test-dir build -j"$ORBUV_JOBS" --output-on-failure --no-tests=error

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build (build-asan/)"
orbuv_build build-asan -DCMAKE_BUILD_TYPE=Release -DORBUV_ASSERTS=ON -DORBUV_SANITIZE=ON \
  -DORBUV_BUILD_TESTS=ON -DORBUV_BUILD_BENCH=OFF
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build-asan -j"$ORBUV_JOBS" --output-on-failure --no-tests=error

echo "== Clang Release build with assertions (build-clang/)"
orbuv_build build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DORBUV_ASSERTS=ON \
  -DORBUV_SANITIZE=OFF -DORBUV_BUILD_TESTS=ON -DORBUV_BUILD_BENCH=OFF
ctest --test-dir build-clang -j"$ORBUV_JOBS" --output-on-failure --no-tests=error

echo "== All tests passed in $(($(date +%s) - start)) s"
