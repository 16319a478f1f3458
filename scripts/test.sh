#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test. The time of each phase is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/install-deps.sh
installed=$SECONDS
# Line tables are all the sanitizers' reports need; full debug information makes compiling and
# linking the test programs much slower.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
configured=$SECONDS
cmake --build build/asan
built=$SECONDS
cd build/asan
status=0
ctest --output-on-failure -j "$(nproc)" || status=$?
tested=$SECONDS
printf 'phases (s): install %d, configure %d, build %d, test %d, total %d\n' \
  $((installed - start)) $((configured - installed)) $((built - configured)) $((tested - built)) \
  $((tested - start))
exit $status
