#!/usr/bin/env bash
# Installs what this project needs from Debian's packages (only what is missing),
# configures and builds it, then runs the example or the tests.
#   ./setup.sh --example     build, then run the main example program
#   ./setup.sh --test        build, then run every test
#   --sanitize               build with AddressSanitizer and UndefinedBehaviorSanitizer
# VEK_BUILD_JOBS=N and VEK_BUILD_LOAD=L limit the build to N jobs, started only while
# the load average is below L (for machines shared by several builds).
set -euo pipefail
cd "$(dirname "$0")"

mode=build
sanitize=OFF
build_dir=build
for arg in "$@"; do
  case "$arg" in
    --example) mode=example ;;
    --test) mode=test ;;
    --sanitize) sanitize=ON; build_dir=build-sanitize ;;
    *) echo "usage: ./setup.sh [--example | --test] [--sanitize]" >&2; exit 3 ;;
  esac
done

packages=(build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
          libeigen3-dev nlohmann-json3-dev libexpat1-dev libpng-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The browser test draws the HTML report in headless Chromium. A machine that
# cannot have it still builds and tests: the test then fails under CI and is
# skipped elsewhere, saying why.
if [ "$mode" = test ] && ! command -v chromium >/dev/null 2>&1; then
  echo "Installing chromium"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq chromium >/dev/null; } ||
    echo "chromium could not be installed; the browser test of the HTML report cannot run" >&2
fi

benchmarks=ON
[ "$sanitize" = ON ] && benchmarks=OFF
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE="$sanitize" \
  -DVEK_BENCHMARKS="$benchmarks" >/dev/null
build_args=(--parallel ${VEK_BUILD_JOBS:-})
[ -n "${VEK_BUILD_LOAD:-}" ] && build_args+=(-- -l "$VEK_BUILD_LOAD")
cmake --build "$build_dir" "${build_args[@]}"

case "$mode" in
  example)
    cd examples
    status=0
    "../$build_dir/bin/vek" --lib EX=data --work "../$build_dir" getting_started.vek || status=$?
    # vek's status 1 says the steps ran to their end with warnings in the log (the
    # LSAT6 pattern table is sparse): the example ran as it should. Errors are 2
    # and above.
    if [ "$status" -eq 1 ]; then
      echo "The example ran; the warnings in its log are about the data. Its data sets are in $build_dir/."
      status=0
    fi
    exit "$status"
    ;;
  test)
    cd "$build_dir"
    exec ctest --output-on-failure --parallel "$(nproc)" --timeout 600
    ;;
esac
