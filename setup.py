"""The Python package respred (python/respred): its module respred._respred
is built by the project's CMake (-DPYTHON=ON, the module target alone), so
the library keeps its own flags. Run from the repository's top folder:

    pip install --no-build-isolation .                # or --target DIR, or into a venv

Nothing is downloaded: CMake, a C++20 compiler, pybind11 (Debian:
pybind11-dev) and Python's headers (python3-dev) come from the system.
CMAKE_ARGS adds CMake options; CMAKE_BUILD_PARALLEL_LEVEL sets the build's
jobs (2 by default).
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def version():
    # The version is set once, in CMakeLists.txt's project() line.
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(respred VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    """Configures the project with -DPYTHON=ON and builds the module target."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        args = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DPYTHON=ON", "-DBUILD_TESTING=OFF", "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja"):
            args += ["-G", "Ninja"]
        if shutil.which("ccache"):
            args += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"]
        args += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        if (build / "CMakeCache.txt").exists():
            args = args[:5] + [a for a in args[5:] if a not in ("-G", "Ninja")]
        subprocess.run(args, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", str(build), "--target", ext.target, "-j", jobs], check=True)
        built = next((build / "python" / "respred").glob("_respred*.so"))
        dest = Path(self.get_ext_fullpath(ext.name))
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, dest)


setup(
    name="respred",
    version=version(),
    description="Per-residue predictions of respred network ensembles from Python",
    license="MIT",
    python_requires=">=3.9",
    # numpy (and pandas for to_frame) are not listed: they come from the
    # system (Debian's python3-numpy), and pip --target would otherwise fetch
    # its own copies.
    packages=["respred"],
    package_dir={"": "python"},
    ext_modules=[CMakeExtension("respred._respred", target="respred_ext")],
    cmdclass={"build_ext": CMakeBuild},
    # Apart from the CMake build folder of the README (build/).
    options={"build": {"build_base": "build-pip"}},
    zip_safe=False,
)
