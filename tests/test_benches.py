"""Every script of bench/ runs to its end under the installed pandas, at its
smallest size (--quick), with the result checks it makes. Speed is not
judged here: the scripts print it."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

import zelkor_libs

BENCH = Path(__file__).resolve().parents[1] / "bench"
NO_QUICK_MODE = {"candidate_forge.py"}  # runs whole in about a second


@pytest.mark.parametrize("script", sorted(path.name for path in BENCH.glob("*.py")))
def test_bench_script_runs_to_its_end(script):
    package_root = str(Path(zelkor_libs.__file__).resolve().parents[1])
    path = os.pathsep.join(filter(None, [package_root, os.environ.get("PYTHONPATH")]))
    env = {**os.environ, "PYTHONPATH": path}
    args = [] if script in NO_QUICK_MODE else ["--quick"]
    done = subprocess.run([sys.executable, str(BENCH / script), *args], cwd=BENCH.parent,
                          env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr[-4000:]
    assert done.stdout.strip()
