"""Cluster runs on a LocalCluster of worker processes over TCP on 127.0.0.1."""

import json
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")

from outlinemesh import _core
from outlinemesh import dask as omdask
from conftest import BUILD, REPO

FORMATS = ["glb", "svg", "obj"]
# Bounds every cluster run of these tests.
RUN_TIMEOUT = 180


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       protocol="tcp", dashboard_address=None)
    with distributed.Client(cluster) as client:
        yield client
    cluster.close()


def star_svg(points, seed):
    rng = np.random.default_rng(seed)
    angles = np.arange(2 * points) * np.pi / points
    radii = np.where(np.arange(2 * points) % 2 == 0, 100.0, rng.uniform(30, 90, 2 * points))
    coordinates = " ".join(f"{100 + r * np.cos(a):.3f},{100 + r * np.sin(a):.3f}" for r, a in zip(radii, angles))
    return f'<svg xmlns="http://www.w3.org/2000/svg"><polygon points="{coordinates}"/></svg>'


def write_inputs(folder, count, points):
    folder.mkdir()
    paths = []
    for k in range(count):
        path = folder / f"star{k:03d}.svg"
        path.write_text(star_svg(points, k))
        paths.append(str(path))
    return paths


def single_process_run(paths, out_dir):
    for path, stem in zip(paths, _core.output_stems(paths)):
        assert _core.run_file(path, str(out_dir), stem, FORMATS)["ok"]


def folder_bytes(folder):
    return {name: (folder / name).read_bytes() for name in sorted(os.listdir(folder))}


def test_the_cluster_talks_tcp_on_localhost(client):
    workers = client.scheduler_info()["workers"]
    assert len(workers) == 2 and all(address.startswith("tcp://127.0.0.1:") for address in workers)


def test_a_file_that_cannot_be_read_fails_only_its_row(client, tmp_path):
    paths = write_inputs(tmp_path / "in", 4, 30)
    broken = tmp_path / "in" / "broken.svg"
    broken.write_text("<svg><polygon points='0,0 1")
    paths.insert(2, str(broken))
    paths.append(str(tmp_path / "in" / "missing.geojson"))
    table = omdask.mesh_files(paths, tmp_path / "out", client=client, formats=FORMATS, timeout=RUN_TIMEOUT)

    assert list(table["source"]) == paths
    assert list(table["ok"]) == [True, True, False, True, True, False]
    assert "broken.svg" in table["error"][2] and "missing.geojson" in table["error"][5]
    assert (table["fill_triangles"][table["ok"]] > 0).all()
    single_process_run([p for p in paths if "star" in p], tmp_path / "reference")
    assert folder_bytes(tmp_path / "out") == folder_bytes(tmp_path / "reference")


def test_features_of_a_geojson_file_in_partitions(client, tmp_path):
    features = []
    for k in range(25):
        x = 3.0 * k
        square = [[x, 0], [x + 2, 0], [x + 2, 2], [x, 2], [x, 0]]
        hole = [[x + 0.5, 0.5], [x + 0.5, 1.5], [x + 1.5, 1.5], [x + 0.5, 0.5]]
        features.append({"type": "Feature", "properties": {"id": k},
                         "geometry": {"type": "Polygon", "coordinates": [square, hole]}})
    source = tmp_path / "blocks.geojson"
    source.write_text(json.dumps({"type": "FeatureCollection", "features": features}))
    broken = tmp_path / "broken.geojson"
    broken.write_text('{"type": "FeatureCollection", "features": [')

    table = omdask.mesh_features([source, broken], tmp_path / "out", client=client, features_per_partition=10,
                                 formats=["glb"], timeout=RUN_TIMEOUT)
    parts = table[table["ok"]]
    assert list(parts["partition"]) == [0, 1, 2]
    assert list(zip(parts["first_feature"], parts["end_feature"])) == [(0, 10), (10, 20), (20, 25)]
    assert sorted(os.listdir(tmp_path / "out")) == [f"blocks.part{k:04d}.glb" for k in range(3)]
    failed = table[~table["ok"]]
    assert len(failed) == 1 and "broken.geojson" in failed["error"].iloc[0]
    # The partitions together are the whole file.
    whole = _core.run_file(str(source), str(tmp_path / "whole"), "blocks", ["glb"])
    assert parts["fill_triangles"].sum() == whole["fill_triangles"]
    assert parts["edge_triangles"].sum() == whole["edge_triangles"]


def test_a_lost_worker_changes_no_output(client, tmp_path):
    paths = write_inputs(tmp_path / "in", 40, 800)
    out_dir = tmp_path / "out"
    pids = client.run(os.getpid)
    victim = sorted(pids)[0]
    killed_after = []

    def kill_mid_run():
        deadline = time.monotonic() + RUN_TIMEOUT
        while time.monotonic() < deadline:
            done = len([n for n in os.listdir(out_dir) if not n.startswith(".")]) if out_dir.exists() else 0
            if done >= 6 * len(FORMATS):
                os.kill(pids[victim], signal.SIGKILL)
                killed_after.append(done // len(FORMATS))
                return
            time.sleep(0.005)

    killer = threading.Thread(target=kill_mid_run)
    killer.start()
    table = omdask.mesh_files(paths, out_dir, client=client, formats=FORMATS, timeout=RUN_TIMEOUT)
    killer.join()

    assert killed_after and killed_after[0] < len(paths), "the worker was not killed in the middle of the run"
    assert table["ok"].all(), list(table["error"][~table["ok"]])
    single_process_run(paths, tmp_path / "reference")
    assert folder_bytes(out_dir) == folder_bytes(tmp_path / "reference")  # no temporary file left either
    client.wait_for_workers(2, timeout=60)


def test_command_line(tmp_path):
    inputs = tmp_path / "in"
    write_inputs(inputs, 3, 20)
    (inputs / "broken.svg").write_text("not svg")
    environment = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"))
    command = [sys.executable, "-m", "outlinemesh.dask", "--workers", "2", "--formats", "glb,obj"]
    run = subprocess.run(command + [str(inputs), "--out-dir", str(tmp_path / "out"), "--table",
                                    str(tmp_path / "table.csv"), "--timeout", str(RUN_TIMEOUT)],
                         capture_output=True, text=True, env=environment, cwd=REPO, timeout=RUN_TIMEOUT)
    assert run.returncode == 1, run.stderr
    assert "3 of 4 files meshed, 1 failed" in run.stderr and "broken.svg" in run.stderr
    assert sorted(os.listdir(tmp_path / "out")) == sorted(f"star{k:03d}.{f}" for k in range(3) for f in ("glb", "obj"))
    assert (tmp_path / "table.csv").read_text().count("\n") == 5

    usage = subprocess.run(command[:-2] + ["--formats", "stl", str(inputs), "--out-dir", str(tmp_path / "x")],
                           capture_output=True, text=True, env=environment, timeout=RUN_TIMEOUT)
    assert usage.returncode == 2 and "formats must be some of" in usage.stderr
