"""Builds the extension module and the kernel library with CMake for pip.

The whole C++ project is configured without tests and benchmarks, only the
target outlinemesh_python is built, and its assembled package folder gives
the two binaries the wheel carries: outlinemesh/_core*.so and
outlinemesh/liboutlinemesh.so.
"""

import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # OUTLINEMESH_CMAKE_BUILD_DIR: an existing, configured build folder to
        # take the binaries from (built up to date, not reconfigured).
        build = os.environ.get("OUTLINEMESH_CMAKE_BUILD_DIR")
        if build:
            build = os.path.abspath(build)
        else:
            build = os.path.join(os.path.abspath(self.build_temp), "cmake")
            configure = [
                "cmake", "-S", SOURCE, "-B", build,
                "-DOUTLINEMESH_BUILD_TESTS=OFF", "-DOUTLINEMESH_BUILD_BENCH=OFF", "-DOUTLINEMESH_BUILD_PYTHON=ON",
                f"-DPython3_EXECUTABLE={sys.executable}",
            ]
            if shutil.which("ninja") and not os.path.exists(os.path.join(build, "CMakeCache.txt")):
                configure += ["-G", "Ninja"]
            subprocess.check_call(configure)
        jobs = os.environ.get("OUTLINEMESH_BUILD_JOBS", str(min(os.cpu_count() or 1, 6)))
        subprocess.check_call(["cmake", "--build", build, "--target", "outlinemesh_python", "--parallel", jobs])

        assembled = os.path.join(build, "python", "outlinemesh")
        modules = glob.glob(os.path.join(assembled, "_core*.so"))
        if len(modules) != 1:
            raise RuntimeError(f"expected one extension module in {assembled}, found {modules}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(modules[0], target)
        shutil.copyfile(os.path.join(assembled, "liboutlinemesh.so"),
                        os.path.join(os.path.dirname(target), "liboutlinemesh.so"))


setup(
    ext_modules=[Extension("outlinemesh._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside CMake's own build folder, not in it.
    options={"build": {"build_base": "build-wheel"}},
)
