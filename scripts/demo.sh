#!/usr/bin/env bash
# Builds what the demo needs and runs a whole tracker session through vlW7
# against the simulated tracker. Arguments go to the demo (try --help); its
# outputs go to demo-out/ in the folder the demo is started from.
set -euo pipefail
start="$PWD"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh linux
source scripts/env.sh
if [ ! -f build/dev/build.ninja ]; then
  echo "demo: configuring the build; the first build takes about a minute"
  cmake --preset dev >/dev/null
fi
echo "demo: building vlW7 and the demo host"
cmake --build --preset dev --target vlW7 vlw7_demo
cd "$start"
set +e
java -Xcheck:jni -Djava.library.path="$root/build/dev/lib" \
  -cp "$root/build/dev/vistrel_ref.jar:$root/build/dev/java/vlw7_demo.jar" vlw7demo.Demo "$@"
rc=$?
set -e
# The library's CLEARING text has no line end and reaches the terminal last.
echo
exit $rc
