"""The examples of docs/usage.md run and hold."""
import re
from pathlib import Path

import pytest

USAGE = Path(__file__).resolve().parents[1] / "docs" / "usage.md"
BLOCKS = re.findall(r"```python\n(.*?)```", USAGE.read_text(), flags=re.S)


@pytest.mark.parametrize("code", BLOCKS)
def test_usage_example_runs(code):
    exec(compile(code, str(USAGE), "exec"), {})
