#!/usr/bin/env bash
# Builds the engine's platform library and the raster tests for 64-bit ARM Linux with Debian's
# cross compiler and runs the tests under qemu. Run by hand (CI does not run it); prints only
# what failed and one result line, and takes a few seconds when nothing changed.
#
# - Installs the cross compiler and qemu when missing, after checking with a dry run that the
#   install changes no package already on the machine.
# - Unpacks the arm64 libraries the build needs into build/arm64-root (Debian's multiarch layout,
#   read through cmake/toolchain-aarch64-linux-gnu.cmake). They are not installed as :arm64
#   packages: a library installed for two architectures must have the same version in both, so
#   installing libpng16-16:arm64 (or libc6:arm64) upgrades the machine's own copy whenever the
#   archive is ahead of it. Unpacking changes nothing installed.
# - Configures build/arm64 (Release) and builds `platform` and platform_raster_tests. While
#   sources still use x86 intrinsics, that build fails: the script then builds every other
#   source and the portable check program (cmake/PortableCheck.cmake), runs it under qemu, and
#   fails if anything but the intrinsic sources failed.
#
# Ends with 0 when the raster tests passed under qemu, 2 when they could not be built but
# everything else passed (PARTIAL), 1 on any failure.
#
# Options: -v prints every step's output; -j N sets the build's jobs (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

verbose=0
jobs=4
while [ $# -gt 0 ]; do
  case "$1" in
    -v) verbose=1 ;;
    -j) jobs="$2"; shift ;;
    *) echo "usage: $0 [-v] [-j N]" >&2; exit 2 ;;
  esac
  shift
done

build=build/arm64
root=$PWD/build/arm64-root
logs=build/arm64-logs
mkdir -p "$logs"

# step NAME COMMAND...: runs the command with its output in $logs/NAME.log, shown only when it
# fails (or with -v).
step() {
  local name=$1; shift
  if [ $verbose -eq 1 ]; then
    "$@" 2>&1 | tee "$logs/$name.log"
    return "${PIPESTATUS[0]}"
  fi
  if ! "$@" > "$logs/$name.log" 2>&1; then
    echo "cross-arm64: $name failed ($logs/$name.log):" >&2
    tail -40 "$logs/$name.log" >&2
    return 1
  fi
}

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# --- The build machine's tools ---------------------------------------------------------------
tools=(g++-aarch64-linux-gnu qemu-user-static cmake ninja-build pkgconf python3)
missing=()
for p in "${tools[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  step apt-update $SUDO apt-get update
  # A dry run first: the install may add packages, never upgrade or remove one already there.
  plan=$(apt-get -s install --no-install-recommends "${missing[@]}")
  changes=$(printf '%s\n' "$plan" | grep -E '^(Remv |Inst [^ ]+ \[)' || true)
  if [ -n "$changes" ]; then
    echo "cross-arm64: installing ${missing[*]} would change installed packages:" >&2
    printf '%s\n' "$changes" >&2
    echo "cross-arm64: install them by hand (or upgrade the machine first) and run again" >&2
    exit 1
  fi
  step apt-install $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# --- The arm64 libraries, unpacked into $root ------------------------------------------------
# The -dev packages of what the top CMakeLists.txt looks for (SDL2: its headers only), the
# libraries they link, and GoogleTest's libraries built for arm64.
libs=(zlib1g zlib1g-dev libpng16-16 libpng-dev libjpeg62-turbo libjpeg62-turbo-dev
      libsquish0 libsquish-dev libhwy1 libhwy-dev libminizip1 libminizip-dev
      liblua5.1-0 liblua5.1-0-dev libspeex1 libspeex-dev libogg0 libogg-dev
      libvorbis0a libvorbisenc2 libvorbisfile3 libvorbis-dev libsdl2-dev libgtest-dev)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
  step apt-update $SUDO apt-get update
fi
if [ -z "$(apt-cache policy libhwy-dev:arm64 | sed -n 's/^ *Candidate: //p' | grep -v '(none)')" ]; then
  step apt-update $SUDO apt-get update
fi
# The versions to unpack: the archive's current ones. A root made from other versions (or
# another list) is made again.
wanted=$(apt-cache policy "${libs[@]/%/:arm64}" |
           awk '/^[^ ]/ { name = $1 } /^ *Candidate:/ { print name " " $2 }')
if [ "$(cat "$root/.packages" 2>/dev/null)" != "$wanted" ]; then
  debs=build/arm64-debs
  rm -rf "$root" "$debs"
  mkdir -p "$root" "$debs"
  # apt-get download as root warns that its sandbox user cannot write here; that is harmless.
  step apt-download sh -c "cd '$debs' && apt-get download $(printf '%s:arm64 ' "${libs[@]}")"
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$root"; done
  # Symbolic links that name an absolute path point into the machine, not the root.
  find "$root" -type l -lname '/*' | while read -r link; do
    ln -sfn "$root$(readlink "$link")" "$link"
  done
  printf '%s\n' "$wanted" > "$root/.packages"
  rm -rf "$debs"
fi
prepared=$SECONDS

# --- Configure and build -----------------------------------------------------------------------
step configure cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-aarch64-linux-gnu.cmake" -DQV_ARM64_ROOT="$root" \
  -DQV_BENCH=OFF
configured=$SECONDS

# run_tests PROGRAM: runs the program's tests under qemu through ctest (the tests discovered in
# it, each in a process of its own, as the native build runs them).
run_tests() {
  local program=$1 suites
  suites=$(sed -n 's/^add_test( *\[=*\[\([^].]*\)\..*/\1/p' "$build"/tests/"$program"*_tests.cmake \
             "$build"/"$program"*_tests.cmake 2>/dev/null | sort -u | paste -sd'|')
  [ -n "$suites" ] || { echo "cross-arm64: no tests found in $program" >&2; return 1; }
  step "test-$program" ctest --test-dir "$build" -j "$(nproc)" --output-on-failure -R "^($suites)\\."
}

qemu=(qemu-aarch64-static -L /usr/aarch64-linux-gnu
      -E "LD_LIBRARY_PATH=$root/usr/lib/aarch64-linux-gnu:$root/lib/aarch64-linux-gnu")
status=0
if cmake --build "$build" -j "$jobs" --target platform platform_raster_tests > "$logs/build.log" 2>&1; then
  built=$SECONDS
  run_tests platform_raster_tests || status=1
  summary=$(grep -E 'tests passed|tests failed' "$logs/test-platform_raster_tests.log" | tail -1)
  tested=$SECONDS
  if [ $status -eq 0 ]; then
    echo "cross-arm64: PASS: platform_raster_tests under qemu-aarch64: $summary"
  else
    echo "cross-arm64: FAIL: platform_raster_tests under qemu-aarch64: $summary"
  fi
else
  # The sources that still use x86 intrinsics cannot compile for arm64. Every other source of
  # the platform, the engine and the raster tests must, and the portable check program must
  # build and pass.
  cmake --build "$build" -j "$jobs" --target platform_raster_tests -- -k 0 > "$logs/build-rest.log" 2>&1 || true
  built=$SECONDS
  failed=$(sed -n 's/^FAILED: \(tests\/\)\{0,1\}CMakeFiles\/[^/]*\.dir\/\(.*\)\.o *$/\1\2/p' \
             "$logs/build-rest.log" | sort -u)
  objects=$(find "$build/CMakeFiles/platform.dir" "$build/CMakeFiles/engine_code.dir" \
              "$build/tests/CMakeFiles/test_support.dir" "$build/tests/CMakeFiles/platform_raster_tests.dir" \
              -name '*.o' | wc -l)
  if [ -z "$failed" ]; then
    echo "cross-arm64: FAIL: every source compiled, yet the build failed ($logs/build-rest.log):"
    tail -20 "$logs/build-rest.log"
    status=1
  fi
  expected=0
  unexpected=""
  for source in $failed; do
    if grep -qxF "$PWD/$source" "$build/x86_sources.txt"; then
      expected=$((expected + 1))
    else
      unexpected="$unexpected $source"
    fi
  done
  echo "cross-arm64: $objects objects of platform, engine_code, test_support and platform_raster_tests compiled for arm64;" \
       "$(echo "$failed" | grep -c . || true) sources failed, $expected of them using x86 intrinsics:"
  for source in $failed; do echo "  $source"; done
  if [ -n "$unexpected" ]; then
    echo "cross-arm64: FAIL: sources without x86 intrinsics failed to compile:$unexpected"
    status=1
  fi
  if step build-check cmake --build "$build" -j "$jobs" --target portable_check_tests; then
    if run_tests portable_check_tests; then
      summary=$(grep -E 'tests passed|tests failed' "$logs/test-portable_check_tests.log" | tail -1)
      targets=$("${qemu[@]}" "$build/portable_check_tests" --gtest_filter='PortableVectorDispatch.*' 2>/dev/null |
                  sed -n 's/^\[ target   \] //p' | paste -sd',' | sed 's/,/, /g') || true
      echo "cross-arm64: portable check under qemu-aarch64: $summary (vector targets: $targets)"
    else
      status=1
    fi
  else
    status=1
  fi
  tested=$SECONDS
  if [ $status -eq 0 ]; then
    echo "cross-arm64: PARTIAL: the raster tests wait for the sources above; everything else builds and the portable check passes"
    status=2
  else
    echo "cross-arm64: FAIL"
  fi
fi
printf 'cross-arm64: phases (s): prepare %d, configure %d, build %d, test %d, total %d\n' \
  $((prepared - start)) $((configured - prepared)) $((built - configured)) $((tested - built)) \
  $((tested - start))
exit $status
