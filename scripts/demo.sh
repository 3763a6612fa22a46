#!/usr/bin/env bash
# Builds what the demo needs and runs a whole tracker session through vlW7
# against the simulated tracker. Arguments go to the demo (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh linux
source scripts/env.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target vlW7 vlw7_demo >/dev/null
exec java -Xcheck:jni -Djava.library.path=build/dev/lib \
  -cp build/dev/vistrel_ref.jar:build/dev/java/vlw7_demo.jar vlw7demo.Demo "$@"
