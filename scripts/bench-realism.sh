#!/usr/bin/env bash
# The realism benchmark: human gaze recordings beside matched recordings of
# the simulated core, through the same detector; prints the measures side by
# side, Kolmogorov-Smirnov distances and a classifier's AUC. Asserts nothing.
#
#   bash scripts/bench-realism.sh HUMAN_FOLDER [--core LIBRARY] [--save FOLDER]
#                                 [--seed N] [--set 'KEY = VALUE'] [--no-pursuit]
#                                 [--no-classifier] [--quiet]
#
# Without --core it builds the simulated core of this checkout (dev preset)
# and measures that. Needs Debian's python3-numpy, python3-scipy and
# python3-sklearn (installed here when missing), and Xvfb for the
# moving-target recordings.
set -euo pipefail
if [ $# -lt 1 ] || [ "${1#-}" != "$1" ]; then
  sed -n '5,8s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
human="$(cd "$1" && pwd)"
shift
args=()
core=""
while [ $# -gt 0 ]; do
  case "$1" in
    --core) core="$(readlink -f "$2")"; shift 2 ;;
    --save) mkdir -p "$2"; args+=(--save "$(cd "$2" && pwd)"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
cd "$(dirname "$0")/.."

# Debian's Python, with the packages the benchmark needs.
py=/usr/bin/python3
[ -x "$py" ] || py="$(command -v python3)"
need=()
"$py" -c 'import numpy' 2>/dev/null || need+=(python3-numpy)
"$py" -c 'import scipy.signal' 2>/dev/null || need+=(python3-scipy)
"$py" -c 'import sklearn' 2>/dev/null || need+=(python3-sklearn)
if [ ${#need[@]} -gt 0 ]; then
  echo "bench-realism: installing ${need[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q >&2
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}" >&2
fi

if [ -z "$core" ]; then
  source scripts/env.sh
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target vistrel_core64 >/dev/null
  core="$PWD/build/dev/lib/libvistrel_core64.so"
fi
# The scenario variable would change what the core does.
unset VISTREL_SIM_SCENARIO
export PYTHONDONTWRITEBYTECODE=1
exec "$py" bench/realism/realism.py "$human" --core "$core" ${args[@]+"${args[@]}"}
