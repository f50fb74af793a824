#!/usr/bin/env bash
# Meshes real files with the built tool and prints how closely the meshes
# cover them: a few hundred theme icons against librsvg, every country of a
# world map and New York's boroughs against GEOS areas, every printable ASCII
# and Latin-1 glyph of the DejaVu faces against FreeType, and a
# 100,000-point ring. Needs scripts/setup.sh and scripts/build.sh first.
# Extra arguments go to tests/real_files/check_real_files.py (--help lists
# them; --check makes a missed goal exit 1, --work DIR keeps the files).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/tools/outlinemesh
if [ ! -x "$tool" ]; then
  echo "check-real-files: $tool is missing: run scripts/build.sh first" >&2
  exit 1
fi
exec /usr/bin/python3 tests/real_files/check_real_files.py --tool "$tool" "$@"
