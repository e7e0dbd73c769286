"""Builds the gerberfilter package with the project's CMake: the native
module, the filter and the host libraries land in the package folder."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as cmake:
        return re.search(r"project\(GerberFilter VERSION ([0-9.]+)", cmake.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                               "-DGBR_PYTHON=ON", "-DPython3_EXECUTABLE=" + sys.executable,
                               "-DGBR_TESTS=OFF", "-DGBR_BENCH=OFF", "-DGBR_WERROR=OFF"])
        subprocess.check_call(["cmake", "--build", build, "--target", "gerberfilter_native"])
        package = os.path.join(build, "python", "gerberfilter")
        target = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        os.makedirs(target, exist_ok=True)
        for name in os.listdir(package):
            if name.startswith("_native") or ".so" in name:
                shutil.copy2(os.path.join(package, name), os.path.join(target, name))


os.makedirs(os.path.join(ROOT, "build-python"), exist_ok=True)
# Built beside the project's own build folders, never inside one of them.
setup(version=project_version(), ext_modules=[Extension("gerberfilter._native", sources=[])],
      cmdclass={"build_ext": CMakeBuild}, options={"build": {"build_base": os.path.join(ROOT, "build-python")},
                                                   "egg_info": {"egg_base": os.path.join(ROOT, "build-python")}})
