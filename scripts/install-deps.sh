#!/usr/bin/env bash
# Installs the Debian packages that the build and tests need and that a fresh
# machine of this kind lacks: the MinGW-w64 cross compiler and Wine for the
# Windows DLL, clang with its sanitizer and fuzzer runtimes for the fuzz
# target, the Zero VM for the JVM matrix, JNA for the benchmark's
# comparison, Maven with its plugins for the test of the Maven repository,
# and Xvfb, xdotool and xwd with the JDK's window toolkit for the rehearsal
# tests. Does nothing when all are present. With the argument "linux",
# only what the Linux build and the demo need.
set -euo pipefail

need=()
if [ "${1:-all}" != "linux" ]; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64)
  command -v wine >/dev/null 2>&1 || need+=(wine wine64)
  [ -f /usr/share/java/jna.jar ] || need+=(libjna-java)
  # The fuzz target: clang, and its runtimes, which a no-recommends install leaves out.
  command -v clang++-14 >/dev/null 2>&1 || need+=(clang-14)
  ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need+=(libclang-rt-14-dev)
  # The Zero VM, a second native call path for the JVM tests.
  [ -n "$(ls /usr/lib/jvm/*/lib/zero/libjvm.so 2>/dev/null)" ] || need+=(openjdk-17-jre-zero)
  # Maven and the plugins of the host project that takes the release's Maven
  # repository, offline: they come from the system's package repository.
  command -v mvn >/dev/null 2>&1 || need+=(maven)
  for plugin in compiler resources dependency; do
    [ -d /usr/share/maven-repo/org/apache/maven/plugins/maven-$plugin-plugin ] ||
      need+=(libmaven-$plugin-plugin-java)
  done
  # The compiler plugin's POMs import JUnit's bill of materials.
  [ -d /usr/share/maven-repo/org/junit/junit-bom ] || need+=(junit5)
  # A mount namespace for the noexec test.
  command -v unshare >/dev/null 2>&1 || need+=(util-linux)
fi
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The rehearsal tests: a virtual X server, a tool that moves its pointer, its
# screen dump tool, and the JDK's window toolkit (not in the headless JDK).
command -v Xvfb >/dev/null 2>&1 || need+=(xvfb)
command -v xdotool >/dev/null 2>&1 || need+=(xdotool)
command -v xwd >/dev/null 2>&1 || need+=(x11-apps)
[ -f /usr/lib/jvm/java-17-openjdk-amd64/lib/libawt_xawt.so ] || need+=(openjdk-17-jre)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v python3 >/dev/null 2>&1 || need+=(python3)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v javac >/dev/null 2>&1 || need+=(openjdk-17-jdk-headless)

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${need[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
