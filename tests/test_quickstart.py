"""The quick start runs on the shipped tables and prints what the README
shows; its raw-table recipe, alone and with date and text features, works
under cross-validation on a DataFrame and on its object array, on tables
with or without dates and text."""
import io
import re
import runpy
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from sklearn.model_selection import KFold, cross_val_score
from sklearn.pipeline import Pipeline
from sklearn.tree import DecisionTreeClassifier

ROOT = Path(__file__).resolve().parents[1]
QUICKSTART = ROOT / "examples" / "quickstart.py"
RECIPES = runpy.run_path(str(QUICKSTART))


def readme_quick_start_blocks():
    """The output blocks that the README's quick start shows, with the dtype
    that pandas 3 prints for text columns where pandas 2 prints object."""
    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("## Quick start"):readme.index("## Development")]
    blocks = re.findall(r"```\n(.*?)```", section, flags=re.S)
    if int(pd.__version__.split(".")[0]) >= 3:
        blocks = [block.replace(" object   ", " str      ") for block in blocks]
    return blocks


def test_quickstart_prints_what_the_readme_shows(capsys):
    runpy.run_path(str(QUICKSTART), run_name="__main__")
    out = capsys.readouterr().out
    blocks = readme_quick_start_blocks()
    assert len(blocks) == 8
    for block in blocks:
        assert block in out


def raw_table():
    """Texts as read_csv(dtype=str, keep_default_na=False) gives them: labels
    with spaces, NA markers, labels that only the last rows hold."""
    make = ["General Motors", "Ford", "Ford", "General Motors", "NA", "Ford",
            "Ford", "General Motors", "Ford", "Kia", "Tata Motors", "Ford"]
    size = ["1.5", "2", "NA", "3.5", "1", "2.5", "3", "1", "2", "4", "1.5", "2"]
    label = ["a", "b", "b", "a", "a", "b", "b", "a", "b", "b", "a", "b"]
    return pd.DataFrame({"make": make, "size": size}), pd.Series(label)


@pytest.mark.parametrize("as_frame", [True, False], ids=["frame", "object array"])
def test_raw_table_pipeline_survives_unseen_labels_in_a_fold(as_frame):
    raw_table_pipeline = RECIPES["raw_table_pipeline"]
    frame, y = raw_table()
    X = frame if as_frame else frame.to_numpy(dtype=object)
    model = Pipeline([("prepare", raw_table_pipeline(X)),
                      ("tree", DecisionTreeClassifier(random_state=0))])
    # Unshuffled folds: "Kia" and "Tata Motors" are seen in no training fold
    # of the last one.
    scores = cross_val_score(model, X, y, cv=KFold(3), error_score="raise")
    assert np.isfinite(scores).all()

    X = frame.to_numpy(dtype=object)
    matrix = raw_table_pipeline(frame).fit(frame.iloc[:9]).transform(X)
    codes = matrix[:, 0]
    assert codes[0] != codes[1]  # a known label with a space keeps its own code
    assert codes[9] == codes[10] == codes[1]  # unseen labels: the most frequent
    assert X[0, 0] == "General Motors"  # the caller's table is left as it was


def test_raw_table_pipeline_takes_a_plain_read_csv_frame():
    """read_csv's own parsing: numbers as floats, "NA" cells as NaN, text
    columns of object (pandas 2) or str (pandas 3) dtype."""
    raw_table_pipeline = RECIPES["raw_table_pipeline"]
    text, y = raw_table()
    frame = pd.read_csv(io.StringIO(text.to_csv(index=False)))
    assert frame["size"].dtype == np.float64
    model = Pipeline([("prepare", raw_table_pipeline(frame)),
                      ("tree", DecisionTreeClassifier(random_state=0))])
    assert np.isfinite(cross_val_score(model, frame, y, cv=KFold(3), error_score="raise")).all()
    matrix = raw_table_pipeline(frame).fit_transform(frame)
    assert matrix.dtype == np.float64 and not np.isnan(matrix).any()
    assert matrix[2, 1] == pytest.approx(frame["size"].mean())  # the NA size, imputed


def dated_text_table(rows=60, date_format="%Y-%m-%d"):
    """A date column with a "?" marker, a free-text column, a number column
    with NA markers and a category; the label follows the year."""
    rng = np.random.default_rng(0)
    words = "river stone cloud bright quiet green".split()
    years = rng.integers(2001, 2021, rows)
    frame = pd.DataFrame({
        "when": [pd.Timestamp(year, month, day).strftime(date_format) for year, month, day
                 in zip(years, rng.integers(1, 13, rows), rng.integers(1, 29, rows))],
        "note": [" ".join(rng.choice(words, 5)) for _ in range(rows)],
        "size": [str(v) for v in rng.integers(1, 50, rows)],
        "kind": rng.choice(["a", "b c"], rows),
    })
    frame.loc[3, "when"] = "?"
    frame.loc[[5, 8], "size"] = "NA"
    return frame, pd.Series(years > 2010)


def test_date_and_text_pipeline_adds_both_features():
    frame, _ = dated_text_table()
    before = frame.copy()
    np.random.seed(0)  # the text detection samples rows with numpy's generator
    pipeline = RECIPES["date_and_text_pipeline"](frame).fit(frame)
    branches = pipeline.named_steps["features"].named_transformers_
    dates = branches["dates"].named_steps["calendar"].named_steps["expand"]
    # the "?" cell is blanked before detection, so the column is found
    assert dates.date_column_indices == [0]
    date_names = list(dates.new_column_headers_list[1:])
    assert "Year(when)" in date_names and "Hour(when)" not in date_names

    matrix = pipeline.transform(frame.to_numpy(dtype=object))
    assert matrix.shape == (60, 4 + len(date_names) + 5)
    assert matrix.dtype == np.float64 and not np.isnan(matrix).any()
    years = matrix[:, 4 + date_names.index("Year(when)")]
    assert years[0] == int(frame.loc[0, "when"][:4])
    assert years[3] == pytest.approx(np.delete(years, 3).mean())  # the "?" row, imputed
    pd.testing.assert_frame_equal(frame, before)


@pytest.mark.parametrize("as_frame", [True, False], ids=["frame", "object array"])
def test_date_and_text_pipeline_under_cross_validation(as_frame):
    frame, y = dated_text_table()
    X = frame if as_frame else frame.to_numpy(dtype=object)
    np.random.seed(0)
    model = Pipeline([("prepare", RECIPES["date_and_text_pipeline"](X)),
                      ("tree", DecisionTreeClassifier(random_state=0))])
    scores = cross_val_score(model, X, y, cv=KFold(3), error_score="raise")
    # the year decides the label: the date features make it learnable
    assert scores.mean() > 0.8


def read_csv_of(frame):
    """The frame as a plain read_csv reads its CSV: numbers as floats, "NA"
    as NaN, "?" kept as text."""
    return pd.read_csv(io.StringIO(frame.to_csv(index=False)))


@pytest.mark.parametrize("date_format, dropped, branches", [
    ("%Y-%m-%d", [], {"dates": ["when"], "text": ["note"]}),
    ("%b %d %Y", [], {"dates": ["when"], "text": ["note"]}),  # "Mar 07 2013": three words
    ("%Y-%m-%d", ["note"], {"dates": ["when"]}),
    ("%Y-%m-%d", ["when"], {"text": ["note"]}),
    ("%Y-%m-%d", ["when", "note"], {}),
], ids=["dates and text", "dates as words and text", "dates", "text", "neither"])
def test_date_and_text_pipeline_on_any_table(date_format, dropped, branches):
    frame, y = dated_text_table(date_format=date_format)
    X = read_csv_of(frame.drop(columns=dropped))
    np.random.seed(0)
    prepare = RECIPES["date_and_text_pipeline"](X)
    model = Pipeline([("prepare", prepare), ("tree", DecisionTreeClassifier(random_state=0))])
    scores = cross_val_score(model, X, y, cv=KFold(3), error_score="raise")
    assert np.isfinite(scores).all()
    if "dates" in branches:
        assert scores.mean() > 0.8  # the year decides the label

    # each branch takes its own columns: a date column is not read as text
    fitted = prepare.fit(X).named_steps["features"].transformers_
    taken = {name: list(X.columns[columns]) for name, _, columns in fitted
             if name in ("dates", "text")}
    assert taken == branches


@pytest.mark.parametrize("when", [
    ["2020-01-01"] * 20,  # an export date: no feature to keep
    ["2020-01-01"] * 16 + ["2021-06-01"] * 4,  # constant on the rows of the first folds
], ids=["constant", "constant in a fold"])
def test_date_and_text_pipeline_with_a_date_that_gives_no_feature(when):
    X = read_csv_of(pd.DataFrame({"when": when, "num": range(20)}))
    y = np.arange(20) % 2
    model = Pipeline([("prepare", RECIPES["date_and_text_pipeline"](X)),
                      ("tree", DecisionTreeClassifier(random_state=0))])
    scores = cross_val_score(model, X, y, cv=KFold(5), error_score="raise")
    assert np.isfinite(scores).all()
