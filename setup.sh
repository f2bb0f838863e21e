#!/usr/bin/env bash
# Installs what this project needs from Debian's packages (only what is missing),
# configures and builds it, then runs the example or the tests.
#   ./setup.sh --example     build, then run the main example program
#   ./setup.sh --test        build, then run every test
#   --sanitize               build with AddressSanitizer and UndefinedBehaviorSanitizer
#   --clang                  build with clang (into build-clang/ or build-sanitize-clang/),
#                            whose sanitizers also check the type of each indirect call
#   ./setup.sh --fuzz        build the libFuzzer targets with clang into build-fuzz/ and
#                            run each for VEK_FUZZ_SECONDS (default 60) on its seeds
# VEK_BUILD_JOBS=N and VEK_BUILD_LOAD=L limit the build to N jobs, started only while
# the load average is below L (for machines shared by several builds).
set -euo pipefail
cd "$(dirname "$0")"

mode=build
sanitize=OFF
clang=OFF
for arg in "$@"; do
  case "$arg" in
    --example) mode=example ;;
    --test) mode=test ;;
    --sanitize) sanitize=ON ;;
    --clang) clang=ON ;;
    --fuzz) mode=fuzz; sanitize=ON; clang=ON ;;
    *) echo "usage: ./setup.sh [--example | --test | --fuzz] [--sanitize] [--clang]" >&2; exit 3 ;;
  esac
done
build_dir=build
[ "$sanitize" = ON ] && build_dir=build-sanitize
[ "$clang" = ON ] && build_dir=$build_dir-clang
[ "$mode" = fuzz ] && build_dir=build-fuzz
compilers=()
[ "$clang" = ON ] && compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

packages=(build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
          libeigen3-dev libspectra-dev nlohmann-json3-dev libexpat1-dev libpng-dev)
# clang's sanitizers and libFuzzer come with its runtime libraries.
[ "$clang" = ON ] && packages+=(clang libclang-rt-14-dev)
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

build_args=(--parallel ${VEK_BUILD_JOBS:-})
[ -n "${VEK_BUILD_LOAD:-}" ] && build_args+=(-- -l "$VEK_BUILD_LOAD")

if [ "$mode" = fuzz ]; then
  targets=(statements_fuzz data_set_fuzz model_data_fuzz)
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compilers[@]}" \
    -DVEK_SANITIZE=ON -DVEK_FUZZ=ON -DBUILD_TESTING=OFF -DVEK_BENCHMARKS=OFF >/dev/null
  cmake --build "$build_dir" --target "${targets[@]}" "${build_args[@]}"
  seconds=${VEK_FUZZ_SECONDS:-60}
  for target in "${targets[@]}"; do
    seeds=tests/fuzz/corpus/${target%_fuzz}
    corpus=$build_dir/corpus/${target%_fuzz}
    mkdir -p "$corpus" "$build_dir/findings"
    echo "Fuzzing $target for $seconds s"
    # A finding (crash, sanitizer report, leak, timeout) ends the run with a nonzero
    # status and leaves its input under build-fuzz/findings/.
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build_dir/bin/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$build_dir/findings/$target-" "$corpus" "$seeds" 2>"$build_dir/$target.log" ||
      { tail -60 "$build_dir/$target.log"; echo "$target found a fault" >&2; exit 1; }
    grep -E "^stat::number_of_executed_units" "$build_dir/$target.log" || true
  done
  exit 0
fi

benchmarks=ON
[ "$sanitize" = ON ] && benchmarks=OFF
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compilers[@]}" -DVEK_SANITIZE="$sanitize" \
  -DVEK_BENCHMARKS="$benchmarks" >/dev/null
cmake --build "$build_dir" "${build_args[@]}"

case "$mode" in
  example)
    cd examples
    status=0
    "../$build_dir/bin/vek" --lib EX=data --work "../$build_dir" --html "../$build_dir/getting_started.html" \
      getting_started.vek || status=$?
    # vek's status 1 says the steps ran to their end with warnings in the log (the
    # LSAT6 pattern table is sparse): the example ran as it should. Errors are 2
    # and above.
    if [ "$status" -le 1 ]; then
      [ "$status" -eq 1 ] && echo "The example ran; the warnings in its log are about the data."
      echo "Its data sets are in $build_dir/, its report with the graphs in $build_dir/getting_started.html."
      status=0
    fi
    exit "$status"
    ;;
  test)
    cd "$build_dir"
    exec ctest --output-on-failure --parallel "$(nproc)" --timeout 600
    ;;
esac
