#!/usr/bin/env bash
# Installs what is missing, builds the project (Release, assertions on) in build/ and runs the
# example tool's default pipeline on a bundled mesh.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ORBUV_ROOT"

orbuv_ensure_dependencies
orbuv_build build -DCMAKE_BUILD_TYPE=Release -DORBUV_ASSERTS=ON -DORBUV_SANITIZE=OFF

tool="$ORBUV_ROOT/build/examples/orbuv-unwrap"
if [ -x "$tool" ]; then
  mesh="$ORBUV_ROOT/../shared/meshes/spot.obj"
  if [ ! -f "$mesh" ]; then
    mesh="$ORBUV_ROOT/examples/data/torus.obj"
  fi
  out="$ORBUV_ROOT/build/$(basename "$mesh" .obj)_unwrapped.obj"
  echo "Unwrapping $mesh with the tool's default pipeline"
  "$tool" "$mesh" "$out"
  echo "Wrote $out"
else
  echo "Built the library:"
  for lib in build/liborbuv.so build/platform/libpolykit.so; do
    if [ -e "$ORBUV_ROOT/$lib" ]; then
      echo "  $ORBUV_ROOT/$lib"
    fi
  done
  echo "Headers: $ORBUV_ROOT/include and $ORBUV_ROOT/platform/include"
fi
