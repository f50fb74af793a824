"""Shared helpers: the build tree's package and tool, and reading the tool's GLB files."""

import json
import os
import struct
import subprocess
import sys

import numpy as np
import pytest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("OUTLINEMESH_BUILD_DIR", os.path.join(REPO, "build"))
# The package as assembled in the build tree, unless one is importable already.
if os.path.isdir(os.path.join(BUILD, "python", "outlinemesh")) and "OUTLINEMESH_TEST_INSTALLED" not in os.environ:
    sys.path.insert(0, os.path.join(BUILD, "python"))

TOOL = os.path.join(BUILD, "tools", "outlinemesh")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def run_tool(*arguments):
    """Runs the command-line tool; returns its completed process."""
    return subprocess.run([TOOL, *map(str, arguments)], capture_output=True, text=True, check=True)


def read_glb(path):
    """The vertex records (float32 (M, 7)), edge mesh indices and fill indices
    (uint32) of a GLB file the tool wrote."""
    data = open(path, "rb").read()
    json_length = struct.unpack_from("<I", data, 12)[0]
    document = json.loads(data[20:20 + json_length])
    binary = data[20 + json_length + 8:]
    views = document["bufferViews"]
    vertices = np.frombuffer(binary, np.float32, views[0]["byteLength"] // 4, views[0]["byteOffset"]).reshape(-1, 7)
    indices = {}
    for accessor in document["accessors"][3:]:
        view = views[accessor["bufferView"]]
        indices[accessor["name"]] = np.frombuffer(binary, np.uint32, accessor["count"], view["byteOffset"])
    return vertices, indices.get("edge mesh", np.zeros(0, np.uint32)), indices.get("interior fill", np.zeros(0, np.uint32))


def triangle_area(positions, triangles):
    """The summed absolute area of the triangles."""
    a, b, c = (positions[triangles[:, k], :2].astype(np.float64) for k in range(3))
    return float(np.abs(np.cross(b - a, c - a)).sum() / 2)


