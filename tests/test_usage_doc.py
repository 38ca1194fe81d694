"""The examples of docs/usage.md run and hold."""
import re
from pathlib import Path

import pytest

USAGE = Path(__file__).resolve().parents[1] / "docs" / "usage.md"
TEXT = USAGE.read_text()
# (line of the block's first code line, the code)
BLOCKS = [(TEXT.count("\n", 0, match.start(1)), match.group(1))
          for match in re.finditer(r"```python\n(.*?)```", TEXT, flags=re.S)]


@pytest.mark.parametrize("offset, code", BLOCKS, ids=[f"line {offset + 1}" for offset, _ in BLOCKS])
def test_usage_example_runs(offset, code):
    # padded with empty lines, so that a failure names its line in the page
    exec(compile("\n" * offset + code, str(USAGE), "exec"), {})
