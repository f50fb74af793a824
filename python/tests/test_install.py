"""pip builds a wheel that carries the library binary, offline, and the
installed package works from a virtual environment that sees Debian's
packages."""

import os
import subprocess
import sys
import zipfile

from conftest import BUILD, REPO


def test_wheel_installs_offline_and_meshes(tmp_path):
    # The wheel takes its binaries from this build instead of building the
    # project again.
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "OUTLINEMESH_LIBRARY")}
    environment["OUTLINEMESH_CMAKE_BUILD_DIR"] = BUILD
    offline = ["--no-build-isolation", "--no-index", "--no-deps", "--disable-pip-version-check", "-q"]
    subprocess.run([sys.executable, "-m", "pip", "wheel", *offline, "-w", str(tmp_path / "wheels"), REPO],
                   check=True, env=environment, capture_output=True, timeout=600)
    (wheel,) = (tmp_path / "wheels").iterdir()
    names = zipfile.ZipFile(wheel).namelist()
    assert "outlinemesh/liboutlinemesh.so" in names and "outlinemesh/dask.py" in names
    assert any(name.startswith("outlinemesh/_core") and name.endswith(".so") for name in names)

    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)], check=True,
                   timeout=120)
    site = subprocess.run([str(venv / "bin" / "python"), "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                          check=True, capture_output=True, text=True).stdout.strip()
    # The venv's own pip is not needed: Debian's installs into the venv's site folder.
    subprocess.run([sys.executable, "-m", "pip", "install", *offline, "--target", site, str(wheel)], check=True,
                   env=environment, capture_output=True, timeout=300)
    check = (
        "import outlinemesh, shapely.geometry as g\n"
        "mesh = outlinemesh.mesh(g.box(0, 0, 2, 1))\n"
        "maps = [line.split()[-1] for line in open('/proc/self/maps') if line.rstrip().endswith('liboutlinemesh.so')]\n"
        "print(outlinemesh.__file__, len(mesh.fill_triangles), sorted(set(maps)))\n"
    )
    run = subprocess.run([str(venv / "bin" / "python"), "-c", check], check=True, capture_output=True, text=True,
                         env=environment, cwd=tmp_path, timeout=120)
    package, fill_triangles, loaded = run.stdout.split(" ", 2)
    assert package.startswith(site) and fill_triangles == "2"
    assert loaded.strip() == str([os.path.join(site, "outlinemesh", "liboutlinemesh.so")])
