#!/usr/bin/python3
"""Benchmarks of the Python package (not a test: it prints figures).

1. Python's overhead on one small fill: BuildInteriorMesh of a 100-point
   outline through outlinemesh.kernels against the same call made from C++
   through the host's typed wrapper, and the whole outlinemesh.mesh() call.
2. Throughput in files per second over a folder of generated SVG inputs:
   the tool's batch mode with -j 1 and -j 4, and outlinemesh.dask.mesh_files
   on local clusters of 1, 2 and 4 worker processes (one thread each).

Run with the package on the path, e.g.
    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--files 500]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

import numpy as np

import outlinemesh
from outlinemesh import _core, kernels

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def star(points, rng):
    angles = np.arange(points) * 2 * np.pi / points
    radii = np.where(np.arange(points) % 2 == 0, 1.0, rng.uniform(0.35, 0.8, points))
    return np.stack([radii * np.cos(angles), radii * np.sin(angles)], axis=1)


def best_of(rounds, function):
    times = []
    for _ in range(rounds):
        times.append(function())
    return min(times), statistics.median(times)


def fill_overhead(repeats, rounds):
    ring = star(100, np.random.default_rng(1))
    vertices = np.zeros((100, 7), np.float32)
    vertices[:, :2] = ring
    edges = np.stack([np.arange(100), (np.arange(100) + 1) % 100], axis=1).astype(np.int32)
    no_indices = np.zeros(0, np.int32)
    kernels.build_interior_mesh(vertices, no_indices, edges)  # warm up the library and its blocks

    def python_calls():
        start = time.perf_counter()
        for _ in range(repeats):
            kernels.build_interior_mesh(vertices, no_indices, edges)
        return (time.perf_counter() - start) / repeats

    def mesh_calls():
        rings = [ring]
        start = time.perf_counter()
        for _ in range(repeats):
            outlinemesh.mesh(rings, edges=False)
        return (time.perf_counter() - start) / repeats

    # The cases take turns round by round, so that a change in the machine's
    # load during the run affects them alike.
    cases = [("C++: host::BuildInteriorMesh", lambda: _core._time_interior_mesh(vertices, edges, repeats)),
             ("Python: kernels.build_interior_mesh", python_calls),
             ("Python: outlinemesh.mesh(rings, edges=False)", mesh_calls)]
    times = {name: [] for name, _ in cases}
    for _ in range(rounds):
        for name, function in cases:
            times[name].append(function())
    host = min(times[cases[0][0]])
    print(f"## One fill of a 100-point outline (microseconds per call, best and median of {rounds} rounds "
          f"of {repeats} calls)")
    print()
    print("| call | best | median | best vs the host |")
    print("|---|---:|---:|---:|")
    for name, _ in cases:
        best, median = min(times[name]), statistics.median(times[name])
        print(f"| {name} | {best * 1e6:.1f} | {median * 1e6:.1f} | {100 * (best / host - 1):+.1f}% |")
    print()


def svg_file(path, rng):
    ring = star(int(rng.integers(60, 400)), rng) * 100 + 110
    points = " ".join(f"{x:.3f},{y:.3f}" for x, y in ring)
    with open(path, "w") as stream:
        stream.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="220" height="220">'
                     f'<polygon points="{points}"/></svg>\n')


def throughput(count, formats, rounds):
    from distributed import Client

    work = tempfile.mkdtemp(prefix="outlinemesh-bench-")
    try:
        inputs = os.path.join(work, "in")
        os.makedirs(inputs)
        rng = np.random.default_rng(7)
        for k in range(count):
            svg_file(os.path.join(inputs, f"shape{k:04d}.svg"), rng)
        paths = sorted(os.path.join(inputs, name) for name in os.listdir(inputs))
        tool = os.path.join(REPO, "build", "tools", "outlinemesh")
        results = []

        def fresh(name):
            folder = os.path.join(work, name)
            shutil.rmtree(folder, ignore_errors=True)
            return folder

        for jobs in (1, 4):
            def run_tool():
                out = fresh("tool")
                start = time.perf_counter()
                subprocess.run([tool, inputs, "--out-dir", out, "--formats", ",".join(formats), "-j", str(jobs)],
                               check=True, capture_output=True)
                return time.perf_counter() - start
            results.append((f"tool -j {jobs}", best_of(rounds, run_tool), None))

        for workers in (1, 2, 4):
            started = time.perf_counter()
            cluster = outlinemesh.dask.local_cluster(workers)
            client = Client(cluster)
            client.run(lambda: __import__("outlinemesh"))
            startup = time.perf_counter() - started

            def run_dask():
                out = fresh("dask")
                start = time.perf_counter()
                table = outlinemesh.dask.mesh_files(paths, out, client=client, formats=formats)
                assert table["ok"].all()
                return time.perf_counter() - start
            results.append((f"Dask, {workers} worker{'s' if workers > 1 else ''}", best_of(rounds, run_dask),
                            startup))
            client.close()
            cluster.close()

        print(f"## Throughput: {count} SVG files (60 to 400 points each), formats {','.join(formats)}")
        print()
        print("| run | files/s (best) | files/s (median) | cluster start-up |")
        print("|---|---:|---:|---:|")
        for name, (best, median), startup in results:
            start_text = "" if startup is None else f"{startup:.1f} s"
            print(f"| {name} | {count / best:.0f} | {count / median:.0f} | {start_text} |")
        print()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--files", type=int, default=500, help="inputs of the throughput runs")
    parser.add_argument("--formats", default="gltf,glb,obj,svg", help="output formats of the throughput runs")
    parser.add_argument("--repeats", type=int, default=2000, help="fill calls per timing round")
    parser.add_argument("--rounds", type=int, default=15, help="timing rounds of the fill (best is reported)")
    parser.add_argument("--runs", type=int, default=2, help="runs of each throughput case (best is reported)")
    arguments = parser.parse_args()
    import outlinemesh.dask  # noqa: F401

    print(f"{os.cpu_count()} cores")
    print()
    fill_overhead(arguments.repeats, arguments.rounds)
    throughput(arguments.files, arguments.formats.split(","), arguments.runs)


if __name__ == "__main__":
    main()
