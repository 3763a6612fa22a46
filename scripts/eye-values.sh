#!/usr/bin/env bash
# Compares the eye model's samples of the work tree with those of a revision
# (default HEAD): bench/eye_cost.cpp built on each one's simcore/eyes with the
# same flags, the revision's writing several minutes of samples of several
# settings and seeds (generated and pointer viewers), the work tree's checking
# them. Exits non-zero when gaze differs by more than 1e-9 degrees or a pupil
# or flag differs at all. Everything stays under build/eye-values.
set -euo pipefail
cd "$(dirname "$0")/.."
rev="${1:-HEAD}"
out=build/eye-values
rm -rf "$out"
mkdir -p "$out/rev"
git archive "$rev" simcore/eyes | tar -x -C "$out/rev"
flags=(-std=c++17 -O2 -g -DNDEBUG -pthread)
c++ "${flags[@]}" -I"$out/rev/simcore/eyes" bench/eye_cost.cpp "$out"/rev/simcore/eyes/*.cpp \
  -o "$out/before"
c++ "${flags[@]}" -Isimcore/eyes bench/eye_cost.cpp simcore/eyes/*.cpp -o "$out/now"
"$out/before" write "$out/samples.bin"
"$out/now" check "$out/samples.bin"
