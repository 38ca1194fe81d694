"""The quick start runs on the shipped tables and prints what the README
shows; its raw-table recipe, alone and with date and text features, works
under cross-validation on a DataFrame and on its object array, on tables
with or without dates and text, and encodes no text column of nearly all
distinct values (timestamps, names)."""
import io
import re
import runpy
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from sklearn.ensemble import RandomForestRegressor
from sklearn.metrics import r2_score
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
    start = readme.index("## Quick start")
    section = readme[start:readme.index("\n## ", start)]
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
    # the table recipe encodes size and kind: the date and the text have their own branches
    assert matrix.shape == (60, 2 + len(date_names) + 5)
    assert matrix.dtype == np.float64 and not np.isnan(matrix).any()
    years = matrix[:, 2 + date_names.index("Year(when)")]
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


def hourly_temperatures(days=60):
    """Hourly temperatures that follow a daily cycle and warm through the
    season, two degrees up on clear hours and down on cloudy ones, with a
    little noise; the time is an ISO text, distinct on every row. Returns the
    table, the temperatures and the part of them that each column explains."""
    rng = np.random.default_rng(0)
    when = pd.date_range("2021-03-01", periods=24 * days, freq="h")
    calendar = (5 + 8 * np.arange(len(when)) / len(when)
                + 6 * np.sin(2 * np.pi * (when.hour.to_numpy() - 9) / 24))
    sky = rng.choice(["clear", "cloudy"], len(when))
    explained = {"when": calendar, "sky": np.where(sky == "clear", 2.0, -2.0)}
    temperature = calendar + explained["sky"] + rng.normal(0, 0.5, len(when))
    frame = pd.DataFrame({"when": when.strftime("%Y-%m-%d %H:%M"), "sky": sky})
    return frame, pd.Series(temperature), explained


def forest_r2(prepare, X, y):
    model = Pipeline([("prepare", prepare),
                      ("forest", RandomForestRegressor(n_estimators=30, random_state=0))])
    folds = KFold(5, shuffle=True, random_state=0)
    return cross_val_score(model, X, y, cv=folds, error_score="raise").mean()


@pytest.mark.parametrize("columns", [["when", "sky"], ["when"]], ids=["time and sky", "time alone"])
def test_date_and_text_pipeline_learns_a_timestamp_as_well_as_its_calendar_allows(columns):
    frame, y, explained = hourly_temperatures()
    X = read_csv_of(frame[columns])
    np.random.seed(0)
    # the R² of the temperatures without their noise (and the sky's part, where it is no column)
    best = r2_score(y, sum(explained[name] for name in columns))
    assert forest_r2(RECIPES["date_and_text_pipeline"](X), X, y) > best - 0.05


def test_raw_table_pipeline_leaves_a_timestamp_out():
    raw_table_pipeline = RECIPES["raw_table_pipeline"]
    frame, y, _ = hourly_temperatures()
    X = read_csv_of(frame)
    sky = X[["sky"]]
    assert forest_r2(raw_table_pipeline(X), X, y) >= forest_r2(raw_table_pipeline(sky), sky, y) - 0.01
    with pytest.raises(ValueError, match=r"\['when'\].*date_and_text_pipeline"):
        raw_table_pipeline(X[["when"]])


def passengers(rows=300):
    """Passengers whose survival follows their sex and class, one in ten the
    other way, each with a distinct name that starts with its title."""
    rng = np.random.default_rng(0)
    first = {"female": "Anna Mary Linda Susan Karen Nancy Laura Helen Alice Emma".split(),
             "male": "John James Robert Michael William David Thomas Peter George Henry".split()}
    last = ("Smith Brown Jones Miller Davis Wilson Moore Taylor Clark Lewis "
            "Walker Young King Wright Hill Green Baker Adams Nelson Carter").split()
    title = {"female": "Mrs.", "male": "Mr."}
    names = {s: iter(rng.permutation([f"{title[s]} {given} {family}"
                                      for given in first[s] for family in last]))
             for s in first}
    sex = rng.choice(["female", "male"], rows)
    travel = rng.choice(["first", "second", "third"], rows)
    survived = ((sex == "female") | (travel == "first")) ^ (rng.random(rows) < 0.1)
    frame = pd.DataFrame({"name": [next(names[s]) for s in sex], "class": travel, "sex": sex,
                          "age": rng.integers(1, 80, rows)})
    return frame, pd.Series(survived)


@pytest.mark.parametrize("recipe", ["raw_table_pipeline", "date_and_text_pipeline"])
def test_recipes_learn_no_row_index_from_distinct_names(recipe):
    frame, y = passengers()
    X = read_csv_of(frame)
    others = X.drop(columns="name")

    def accuracy(table):
        np.random.seed(0)
        model = Pipeline([("prepare", RECIPES[recipe](table)),
                          ("tree", DecisionTreeClassifier(random_state=0))])
        return cross_val_score(model, table, y, cv=KFold(5, shuffle=True, random_state=0),
                               error_score="raise").mean()

    # the names' codes are a row index that no held-out row shares
    assert accuracy(X) >= accuracy(others) - 0.03


@pytest.mark.parametrize("labels, encoded", [
    ([f"id-{i}" for i in range(20)], False),  # all distinct
    ([f"id-{i}" for i in range(18)] + ["id-0", "id-1"], False),  # 90% distinct
    ([f"id-{i}" for i in range(17)] + ["id-0", "id-1", "id-2"], True),  # 85% distinct
    ([f"id-{i}" for i in range(19)] + ["NA"], True),  # 19 values: too few to judge
    ([f"id-{i}" for i in range(20)] + ["?"] * 20, False),  # markers are not values
], ids=["distinct", "90%", "85%", "19 values", "with markers"])
def test_raw_table_pipeline_encodes_a_text_column_unless_nearly_distinct(labels, encoded):
    X = read_csv_of(pd.DataFrame({"label": labels, "n": range(len(labels))}))
    assert RECIPES["raw_table_pipeline"](X).fit_transform(X).shape[1] == 1 + encoded


def test_date_and_text_pipeline_with_no_column_to_prepare_names_those_left_out():
    frame, _ = passengers()
    two_words = read_csv_of(frame[["name"]].assign(name=frame["name"].str.split(n=1).str[1]))
    np.random.seed(0)
    with pytest.raises(ValueError, match=r"\['name'\]"):
        RECIPES["date_and_text_pipeline"](two_words)


def nil_table(rows=40):
    """A number column and a date column that write a missing value as "nil",
    beside a label; the label follows the reading."""
    rng = np.random.default_rng(0)
    reading = rng.normal(10, 3, rows)
    days = pd.date_range("2020-01-01", periods=rows, freq="9D")
    frame = pd.DataFrame({"reading": [f"{v:.2f}" for v in reading],
                          "when": days.strftime("%Y-%m-%d"),
                          "kind": rng.choice(["a", "b"], rows)})
    frame.loc[[2, 17, 31], "reading"] = "nil"
    frame.loc[[5, 23], "when"] = "nil"
    return read_csv_of(frame), pd.Series(reading > 10)


@pytest.mark.parametrize("recipe", ["raw_table_pipeline", "date_and_text_pipeline"])
def test_recipes_read_a_named_marker_as_missing_without_printing(recipe, capsys):
    X, y = nil_table()
    markers = [*RECIPES["MARKERS"], "nil"]
    np.random.seed(0)
    model = Pipeline([("prepare", RECIPES[recipe](X, markers=markers)),
                      ("tree", DecisionTreeClassifier(random_state=0))])
    assert np.isfinite(cross_val_score(model, X, y, cv=KFold(5), error_score="raise")).all()

    prepare = RECIPES[recipe](X, markers=markers).fit(X)
    matrix = prepare.transform(X)
    assert capsys.readouterr().out == ""
    assert matrix.dtype == np.float64 and not np.isnan(matrix).any()
    readings = matrix[:, 1]  # the label column comes first, then the reading
    known = pd.to_numeric(X["reading"], errors="coerce")
    assert readings[[2, 17, 31]] == pytest.approx([known.mean()] * 3)  # "nil", imputed
    assert readings[0] == pytest.approx(known[0])
    if recipe == "date_and_text_pipeline":
        # "nil" is blanked before the date detection, so "when" is a date column
        fitted = prepare.named_steps["features"].transformers_
        assert [list(X.columns[c]) for name, _, c in fitted if name == "dates"] == [["when"]]


def test_date_and_text_pipeline_names_a_column_mixing_offsets_by_its_header(caplog):
    when = [f"2021-03-{day:02d} 10:00" for day in range(1, 21)]
    when[::2] = [text + "+01:00" for text in when[::2]]
    X = pd.DataFrame({"n": [str(i) for i in range(20)], "stamp": when})
    y = np.arange(20) % 2
    np.random.seed(0)
    with caplog.at_level("WARNING"):
        model = Pipeline([("prepare", RECIPES["date_and_text_pipeline"](X)),
                          ("tree", DecisionTreeClassifier(random_state=0))])
        cross_val_score(model, X, y, cv=KFold(4), error_score="raise")
    mixes = [r.getMessage() for r in caplog.records if "lack a UTC offset" in r.getMessage()]
    assert mixes and all("column 'stamp' is no date column" in m for m in mixes)



def as_written(moment):
    """A parsed date as an export writes it, its nanoseconds and UTC offset
    included; NaT as an empty cell."""
    if moment is pd.NaT:
        return np.nan
    offset = "" if moment.tzinfo is None else f"{moment:%z}"
    return f"{moment:%Y-%m-%d %H:%M:%S}.{moment.microsecond * 1000 + moment.nanosecond:09d}{offset}"


def in_two_zones(moments):
    """Every other pair of moments in another zone, as an object column of Timestamps."""
    zones = ["Asia/Kolkata", "Asia/Kolkata", "UTC", "UTC"] * len(moments)
    return pd.Series([t.tz_convert(zone) if t is not pd.NaT else t for t, zone in zip(moments, zones)],
                     dtype=object)


def as_datetime_objects(moments):
    return pd.Series([t.floor("us").to_pydatetime() if t is not pd.NaT else None for t in moments],
                     dtype=object)


@pytest.mark.parametrize("zone, parse", [
    (None, lambda moments: moments),
    ("America/New_York", lambda moments: moments),
    ("UTC", in_two_zones),
    (None, as_datetime_objects),
], ids=["datetime64", "datetime64 with zone", "Timestamps of two zones", "datetime objects"])
@pytest.mark.parametrize("recipe", ["raw_table_pipeline", "date_and_text_pipeline"])
def test_recipes_give_parsed_dates_the_features_of_their_texts(recipe, zone, parse):
    # 24 rows of 12 moments, on the second, with microseconds or with
    # nanoseconds, across a change of clocks where zoned; one is missing
    moments = (pd.date_range("2020-02-27 10:30", periods=12, freq="9D5h", tz=zone)
               + pd.to_timedelta([0, 500_000, 7] * 4, unit="ns"))
    rng = np.random.default_rng(0)
    parsed = pd.DataFrame({"n": rng.integers(0, 9, 24).astype(float),
                           "when": parse(pd.Series(moments.repeat(2)).where(lambda s: s.index != 5))})
    texts = parsed.assign(when=[as_written(pd.Timestamp(t)) for t in parsed["when"]])
    assert parsed["when"].isna().sum() == texts["when"].isna().sum() == 1

    np.random.seed(0)
    expected = RECIPES[recipe](texts).fit_transform(texts)
    np.random.seed(0)
    pipeline = RECIPES[recipe](parsed).fit(parsed)
    matrix = pipeline.transform(parsed)
    np.testing.assert_array_equal(matrix, expected)
    # the dates are encoded as labels by the one, read as dates by the other
    taken = {name: list(parsed.columns[columns])
             for name, _, columns in pipeline.steps[-1][1].transformers_ if name != "remainder"}
    assert taken == ({"table": ["n", "when"]} if recipe == "raw_table_pipeline"
                     else {"table": ["n"], "dates": ["when"]})
    np.testing.assert_array_equal(pipeline.transform(parsed.iloc[3:7]), matrix[3:7])
    np.testing.assert_array_equal(pipeline.transform(parsed.to_numpy(dtype=object)), matrix)


@pytest.mark.parametrize("as_frame", [True, False], ids=["frame", "object array"])
@pytest.mark.parametrize("recipe", ["raw_table_pipeline", "date_and_text_pipeline"])
def test_recipes_log_once_where_each_column_goes(recipe, as_frame, caplog):
    frame, y = dated_text_table()
    frame["id"] = [f"id-{i}" for i in range(len(frame))]
    frame["memo"] = ["", "NA"] * (len(frame) // 2)  # no value
    X = frame if as_frame else frame.to_numpy(dtype=object)

    def named(*columns):
        """Headers of a frame, positions in an array."""
        return [c if as_frame else list(frame.columns).index(c) for c in columns]

    table = f"table (categorical {named('kind')}, numeric {named('size')})"
    empty = f"left out, holding no value: {named('memo')}"
    routes = {"raw_table_pipeline": f"{table}; left out, their values being nearly all distinct: "
                                    f"{named('when', 'note', 'id')}; {empty}",
              "date_and_text_pipeline": f"dates {named('when')}; text {named('note')}; {table}; left out, "
                                        f"their values being nearly all distinct: {named('id')}; {empty}"}
    np.random.seed(0)
    with caplog.at_level("INFO"):
        RECIPES[recipe](X).fit(X, y)
    # Word2Vec's training logs at INFO too
    assert [r.getMessage() for r in caplog.records if r.name == RECIPES["LOGGER"].name] == [
        f"{recipe}: {routes[recipe]}"]


def with_empty_columns(frame):
    """The frame with columns that hold no value: every cell a marker, white
    space alone, or missing as a plain read_csv or an object array holds it."""
    rows = len(frame)
    return frame.assign(comment=[""] * rows, score=["NA", "?"] * (rows // 2),
                        gone=[None, np.nan, pd.NaT, pd.NA] * (rows // 4),
                        blank=[" ", "  "] * (rows // 2))


@pytest.mark.filterwarnings("error")
@pytest.mark.parametrize("read", [lambda X: X, read_csv_of], ids=["texts", "read_csv"])
@pytest.mark.parametrize("recipe", ["raw_table_pipeline", "date_and_text_pipeline"])
def test_recipes_leave_out_a_column_without_value_and_score_silently(recipe, read, capsys):
    frame, y = dated_text_table()
    X = read(with_empty_columns(frame))
    np.random.seed(0)
    model = Pipeline([("prepare", RECIPES[recipe](X)),
                      ("tree", DecisionTreeClassifier(random_state=0))]).fit(X, y)
    # a model asked about one row at a time warns of nothing and prints nothing
    for i in range(3):
        model.predict(X.iloc[[i]])
    assert capsys.readouterr().out == ""
    taken = [c for name, _, columns in model[0].steps[-1][1].transformers_
             if name != "remainder" for c in X.columns[columns]]
    assert not {"comment", "score", "gone", "blank"} & set(taken)
    with pytest.raises(ValueError,
                       match=r"\['comment', 'score', 'gone', 'blank'\], which hold no value"):
        RECIPES[recipe](X[["comment", "score", "gone", "blank"]])
