"""Where the tests find gbrtool (to compare with) and the shared test data."""

import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SHARED = ROOT.parent / "shared"
CORPUS = SHARED / "corpus"
DEMO = ROOT / "examples" / "demo.gbr"


def gbrtool_path():
    chosen = os.environ.get("GBRTOOL")
    if chosen:
        return chosen
    built = ROOT / "build" / "gbrtool"
    return str(built) if built.exists() else shutil.which("gbrtool")


@pytest.fixture(scope="session")
def gbrtool():
    path = gbrtool_path()
    if not path:
        pytest.skip("gbrtool is not built (set GBRTOOL)")

    def run(*args, check=True):
        result = subprocess.run([path, *map(str, args)], capture_output=True, text=True)
        if check and result.returncode not in (0, 1):
            raise AssertionError(f"gbrtool {args}: {result.returncode} {result.stderr}")
        return result

    return run


@pytest.fixture(scope="session")
def corpus():
    if not CORPUS.is_dir():
        pytest.skip(f"the shared corpus is not at {CORPUS}")
    return CORPUS
