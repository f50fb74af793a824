#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
# With no input the tool meshes examples/letters.svg into out/ (glTF, GLB,
# OBJ, and SVG and PNG pictures).
build/tools/outlinemesh --stats
