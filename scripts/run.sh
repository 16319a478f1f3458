#!/usr/bin/env bash
# Installs what is missing, builds optimised, packs the bundled demo game and runs it headless.
# The demo's project folder is laid out in the build tree (build/release/demo); the engine starts
# in it, and keeps its user files in "Quorvane Games/demo" in the user's documents folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target GameApp demo_data
cd build/release/demo
exec ../Engine/GameApp/GameApp "$@"
