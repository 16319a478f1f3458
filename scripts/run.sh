#!/usr/bin/env bash
# Installs what is missing, builds optimised and runs the engine on the bundled demo data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target GameApp
./build/release/Engine/GameApp/GameApp -data demo "$@"
