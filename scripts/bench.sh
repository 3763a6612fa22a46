#!/usr/bin/env bash
# The benchmark: ns per call of every native beside its floor, JNA and plain
# Java, the polling budget, and resident memory. Prints figures; asserts none.
# Pass --quick for a shorter run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/env.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target vlW7 vlw7_bench vlw7_bench_floor >/dev/null
lib="$PWD/build/dev/lib"
exec java -Djava.library.path="$lib" -Djna.library.path="$lib" \
  -cp build/dev/vistrel_ref.jar:build/dev/bench/vlw7_bench.jar:/usr/share/java/jna.jar \
  vlw7bench.Bench "$@"
