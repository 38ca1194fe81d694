"""The examples of docs/usage.md run and hold."""
import re
import warnings
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from sklearn.model_selection import KFold, cross_val_score
from sklearn.pipeline import Pipeline
from sklearn.tree import DecisionTreeRegressor

USAGE = Path(__file__).resolve().parents[1] / "docs" / "usage.md"
TEXT = USAGE.read_text()
# (line of the block's first code line, the code)
BLOCKS = [(TEXT.count("\n", 0, match.start(1)), match.group(1))
          for match in re.finditer(r"```python\n(.*?)```", TEXT, flags=re.S)]


@pytest.mark.parametrize("offset, code", BLOCKS, ids=[f"line {offset + 1}" for offset, _ in BLOCKS])
def test_usage_example_runs(offset, code):
    # padded with empty lines, so that a failure names its line in the page
    exec(compile("\n" * offset + code, str(USAGE), "exec"), {})


def composing_block():
    """The names that the guide's block composing the branches defines."""
    offset, code = next((offset, code) for offset, code in BLOCKS if "def prepare(" in code)
    names = {}
    exec(compile("\n" * offset + code, str(USAGE), "exec"), names)
    return names


def test_composing_block_encodes_a_label_column(capsys):
    """The block's prepare on another table, whose label column adds 5 to the
    target on a third of the rows: the labels become codes that the model
    learns, with no warning and nothing printed (not failed numbers)."""
    prepare = composing_block()["prepare"]
    capsys.readouterr()
    rng = np.random.default_rng(0)
    days = pd.date_range("2021-01-01", periods=60, freq="11D")
    frame = pd.DataFrame({"when": days.strftime("%Y-%m-%d"),
                          "size": rng.integers(1, 9, 60).astype(str),
                          "grade": rng.choice(["low", "mid", "high"], 60)})
    y = frame["size"].astype(float) + 5 * (frame["grade"] == "high")
    model = Pipeline([("prepare", prepare(frame)), ("fit", DecisionTreeRegressor(random_state=0))])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert cross_val_score(model, frame, y, cv=KFold(4, shuffle=True, random_state=0),
                               error_score="raise").mean() > 0.9
    assert capsys.readouterr().out == ""
