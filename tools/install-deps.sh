#!/usr/bin/env bash
# Installs, on Debian or Ubuntu, the packages that are missing to build the library, qordico, the
# example and the tests, then builds and runs the example. apt-get runs as root: directly when the
# script runs as root, through sudo otherwise. The build runs as the owner of the source tree, also
# when the script runs as root (sudo tools/install-deps.sh, su -c tools/install-deps.sh), so that
# the owner's later builds can write into build/.
#
#   tools/install-deps.sh [--all] [--no-example]
#     --all         also what the library's own workflows need: clang and its runtimes, the static
#                   checks, Google Benchmark, the Windows cross compilers and Wine, Doxygen
#     --no-example  install the packages only
set -euo pipefail
cd "$(dirname "$0")/.."

all=0
example=1
for arg in "$@"; do
  case "$arg" in
    --all) all=1 ;;
    --no-example) example=0 ;;
    -h|--help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "install-deps.sh: unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done

# The build (Ninja for the presets; make for CMake's default generator, which cmake only
# recommends), the tests (GoogleTest; pkg-config for the test of the pkg-config file) and qordico
# (its JSON output with nlohmann-json, header only; ELF export tables with libelf).
packages=(cmake g++ ninja-build make pkgconf libxxhash-dev nlohmann-json3-dev libelf-dev libgtest-dev)
if [ "$all" = 1 ]; then
  # clang with its sanitizer and libFuzzer runtimes (only recommended by clang, which may be
  # installed without its recommendations), the static checks and the benchmarks.
  packages+=(clang libclang-rt-dev clang-tidy cppcheck libbenchmark-dev)
  # The Windows build: the MinGW-w64 cross compilers and Wine to run its tests.
  packages+=(g++-mingw-w64-x86-64 wine64)
  # The API reference.
  packages+=(doxygen)
  # Graphviz's dot, which reads qordico graph's document back in its test (and which
  # qordico graph --format=svg runs).
  packages+=(graphviz)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null; then
    as_root=(sudo)
  else
    echo "install-deps.sh: installing ${missing[*]} needs root: run this script as root (su -c tools/install-deps.sh), or install sudo" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "$example" = 1 ]; then
  if [ "$(id -u)" = 0 ] && [ "$(stat -c %u .)" != 0 ]; then
    # su -c keeps the user's PATH, which lacks the sbin directories where runuser lives.
    PATH="$PATH:/usr/sbin:/sbin" runuser -u "$(stat -c %U .)" -- cmake --workflow --preset demo
  else
    cmake --workflow --preset demo
  fi
fi
