#!/usr/bin/env bash
# Prints every Java VM of the machine that the tests run on, a line each:
# the java command, the flavour (server or zero) and the options that select
# that VM with checked JNI, tab-separated. The default java comes first, then
# each further one in Debian's JVM folder, each also as the Zero VM where the
# JDK holds one.
set -euo pipefail
vms=("$(command -v java)")
for java in /usr/lib/jvm/*/bin/java; do
  [ "$(readlink -f "$java")" = "$(readlink -f "${vms[0]}")" ] || vms+=("$java")
done
declare -A seen
for java in "${vms[@]}"; do
  for flavour in server zero; do
    real="$(readlink -f "$java")"
    [ -n "${seen[$real-$flavour]:-}" ] && continue
    seen[$real-$flavour]=1
    opts=(-Xcheck:jni)
    if [ "$flavour" = zero ]; then
      [ -f "$(dirname "$(dirname "$real")")/lib/zero/libjvm.so" ] || continue
      opts+=(-zero)
    fi
    # Newer VMs warn unless the class path is allowed to load native code.
    if "$java" -XX:-UsePerfData --enable-native-access=ALL-UNNAMED -version >/dev/null 2>&1; then
      opts+=(--enable-native-access=ALL-UNNAMED)
    fi
    printf '%s\t%s\t%s\n' "$java" "$flavour" "${opts[*]}"
  done
done
