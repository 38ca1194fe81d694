"""array_kit: column type inference numpy_whatis and its statistics."""
import itertools
import logging
import random
from datetime import datetime, timedelta, timezone

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.utils import array_kit as ak

MARKERS = ak.global_missing_values_reference_list


@pytest.fixture(autouse=True)
def date_test(monkeypatch):
    """FCplus's date check, recording its calls."""
    calls = []
    check = ak.FCplus.is_column_string_in_datetime_format

    class Checks:
        @staticmethod
        def is_column_string_in_datetime_format(column):
            calls.append(column)
            return check(column)

    monkeypatch.setattr(ak, "FCplus", Checks)
    return calls


def column(*values):
    out = np.empty(len(values), dtype=object)
    out[:] = list(values)
    return out


@pytest.mark.parametrize(
    "X, markers, found, code",
    [(np.array([np.nan, 1.0, 2.5]), None, [], "float_num"),
     (np.array([1.0, 2.0]), [], [], "float_int_num"),
     (np.array([1, 2]), None, [], "int_num"),
     (column("?", "-", "?"), ["-", "?"], ["-", "?"], "missing"),
     (np.array([np.nan, np.nan]), None, [], "Unknown"),
     (np.array([np.nan, np.nan]), [np.nan], [np.nan], "missing"),
     (column("1", "2", "?"), [], ["?"], "int_str"),
     (column("*", "1", "2"), None, ["*"], "int_str"),
     (column("1", "2", "abc"), None, ["abc"], "int_str"),
     (column("1", "a", "b"), ["?"], [], "char_str"),
     (column("1", "2.5"), None, [], "float_str"),
     (column(1, 2, 3.0), None, [], "Unknown"),
     (column(True, False), None, [], "boolean"),
     (column(True, False, 5), None, [], "Unknown"),
     (column("x", 1.5, 2), None, ["x"], "float_str"),
     (np.array(["2020-01-01"], dtype="M8[ns]"), None, [np.datetime64("2020-01-01", "ns")], "missing"),
     (np.array([[1.5], [2.0]], dtype=np.float32), None, [], "float_num")],
)
def test_categories(X, markers, found, code):
    assert ak.numpy_whatis(X, markers) == (found, code)


@pytest.mark.parametrize(
    "X, found, code",
    [(column("1", "2", "abc"), ["abc"], "char_str"),
     (np.array(["2020-01-01"], dtype="M8[ns]"), [np.datetime64("2020-01-01", "ns")], "Unknown"),
     (column("1", "2.5"), [], "float_str")],
)
def test_running_category(X, found, code):
    assert ak.numpy_whatis(X, use_dtype_str1_flag=False) == (found, code)


def test_misaligned_str_array_reads_as_its_copy():
    # A text field of packed records: its characters lie off their alignment.
    X = np.zeros(4, dtype=[("c", "i1"), ("s", "U4")])["s"]
    X[:] = ["12", "?", "3.5", "日本"]
    assert ak.numpy_whatis(X, ["?"]) == ak.numpy_whatis(X.copy(), ["?"]) == (["?", "日本"], "float_str")


def test_discovered_marker_joins_the_callers_list():
    markers = ["-"]
    assert ak.numpy_whatis(column("1", "2", "?", "-"), markers) == (["-", "?"], "int_str")
    assert markers == ["-", "?"]


def test_discovered_marker_leaves_a_tuple_alone():
    found, code = ak.numpy_whatis(column("1", "2", "~", "?"), MARKERS)
    assert (found, code) == (["?", "~"], "int_str")
    assert MARKERS == ("?", "", "-", np.nan)


def test_stop_at_first_marker_leaves_the_others_in_the_column():
    found, code, stats = ak.numpy_whatis(column("1", "-", "?"), ["-", "?"],
                                         stop_at_one_missing_value_flag=True, return_stats_flag=True)
    assert found == ["-", "?"] and stats["weird_new_missing_values_list"] == ["?"]


def test_statistics_of_a_column():
    X = column("b", "?", "a", "b", None)
    found, code, stats = ak.numpy_whatis(X, list(MARKERS), return_stats_flag=True)
    assert list(stats) == [
        "dtype_str", "missing_values", "unique_values", "unique_values_counts", "missing_mask",
        "dtypes_cnt", "dtypes_weighted_cnt_dict", "weird_new_missing_values_list",
        "unique_values_column_flag", "constant_column_flag", "datetime_column_flag",
        "monotonic_column_flag", "contiguous_column_flag"]
    assert stats["dtype_str"] is code and stats["missing_values"] is found
    assert found == ["?", np.nan] and code == "char_str"
    assert stats["unique_values"].tolist() == ["a", "b"]
    assert stats["unique_values_counts"].tolist() == [1, 2]
    assert stats["missing_mask"].tolist() == [False, True, False, False, True]
    assert stats["dtypes_cnt"] == {"missing": 2, "char_str": 2, "date_str": 0, "int_str": 0,
                                   "float_str": 0, "float_num": 0, "float_int_num": 0,
                                   "int_num": 0, "boolean": 0, "Unknown": 0}
    assert stats["dtypes_weighted_cnt_dict"]["char_str"] == 3
    assert stats["dtypes_weighted_cnt_dict"]["missing"] == 2
    assert (stats["unique_values_column_flag"], stats["constant_column_flag"]) == (False, False)
    assert stats["datetime_column_flag"] is False
    assert stats["monotonic_column_flag"] is False and stats["contiguous_column_flag"] is False


@pytest.mark.parametrize(
    "X, markers, distinct, constant",
    [(column("?", "?"), ["?"], True, True),
     (np.array([np.nan, 1.0]), None, False, True),
     (column("a", "b", "c"), None, True, False)],
)
def test_column_flags(X, markers, distinct, constant, date_test):
    stats = ak.numpy_whatis(X, markers, return_stats_flag=True)[2]
    assert stats["unique_values_column_flag"] is distinct
    assert stats["constant_column_flag"] is constant
    assert len(date_test) == 1


def test_date_flag(date_test):
    dates = column("2020-01-01", "2021-03-04", "2019-12-31")
    assert ak.numpy_whatis(dates, return_stats_flag=True)[2]["datetime_column_flag"] is True
    with_number = column("2020-01-01", "2021-03-04", "7")
    assert ak.numpy_whatis(with_number, return_stats_flag=True)[2]["datetime_column_flag"] is False
    ak.numpy_whatis(column(*[str(i) for i in range(80)]))
    assert len(date_test[-1]) == 50
    assert len(ak.numpy_whatis(np.arange(3))) == 2


def test_debug_output(capsys):
    ak.numpy_whatis(column("a", "?"), ["?"], debug=True)
    lines = [line for line in capsys.readouterr().out.splitlines() if line.startswith("numpy_whatis")]
    assert lines[0] == "numpy_whatis(): Starting. Column: ['a' '?']"
    assert lines[1:] == [
        "numpy_whatis():Start finding dtype on1 rows",
        "numpy_whatis():Ending finding dtype on1 rows",
        "numpy_whatis():Starting checking datetime property  on1 rows",
        "numpy_whatis():Ending checking datetime property  on1 rows",
        "numpy_whatis():Starting checking monotonic property  on 1 rows",
        "numpy_whatis():Ending checking monotonic property on 1 rows",
        "numpy_whatis():Starting checking contiguous property  on 1 rows",
        "numpy_whatis():Ending checking contiguous property on 1 rows",
        "numpy_whatis():Ending_"]


# Without an offset: one 2020-01-03 10:00, one 2020-01-01 10:00 (a Timestamp);
# with one: 2020-01-02 10:00 UTC, and 2020-01-01 09:00-01:00 (10:00 UTC).
NAIVE_DATES = [datetime(2020, 1, 3, 10), pd.Timestamp("2020-01-01 10:00")]
AWARE_DATES = [pd.Timestamp("2020-01-02 10:00", tz="UTC"),
               datetime(2020, 1, 1, 9, tzinfo=timezone(timedelta(hours=-1)))]


@pytest.mark.parametrize("stop", [False, True])
@pytest.mark.parametrize("markers", [None, list(MARKERS), MARKERS])
def test_datetimes_with_and_without_an_offset(markers, stop, caplog):
    """numpy cannot sort them together: each kind is sorted apart, those
    without an offset first, and the column gets the category a column of
    either kind gets; nothing logged."""
    X = column(AWARE_DATES[0], NAIVE_DATES[0], np.nan, AWARE_DATES[1], NAIVE_DATES[1],
               NAIVE_DATES[0])
    with caplog.at_level(logging.WARNING):
        found, code, stats = ak.numpy_whatis(X, markers, stop, return_stats_flag=True)
    distinct = [NAIVE_DATES[1], NAIVE_DATES[0], AWARE_DATES[1], AWARE_DATES[0]]
    assert stats["unique_values"].tolist() == distinct
    assert stats["unique_values_counts"].tolist() == [1, 2, 1, 1]
    assert found == ([] if markers is None else [np.nan]) + distinct
    assert code == ak.numpy_whatis(column(*NAIVE_DATES), markers)[1]
    assert code == ak.numpy_whatis(column(*AWARE_DATES), markers)[1]
    assert not stats["constant_column_flag"] and caplog.records == []


def test_errors_reach_the_caller():
    with pytest.raises(Exception, match="^Exception raised!"):
        ak.numpy_whatis(column(None, 3), ["?"])
    with pytest.raises(IndexError):
        ak.numpy_whatis(np.array([], dtype=object))


FCPLUS = ak.FCplus


class Text(str):
    """A str subclass: numpy_whatis takes it the generic way."""


class Loose:
    """Equal to every Loose: only Python's own comparisons tell."""

    def __eq__(self, other):
        return isinstance(other, Loose)

    def __hash__(self):
        return 0

    def __lt__(self, other):
        return False


SCALARS = ["?", "", "-", "~", "*", "a", "b b", "x", "1", "12", "-3", "2.5", "1e5", "nan", "True",
           "0.0", " 7", 0, 1, 7, -3, 12, 1.0, 2.5, -0.0, 0.0, 1e20, float("inf"), float("nan"),
           np.nan, None, True, False, 2 ** 70]
ODD = [np.float64(2.5), np.int64(3), np.str_("a"), Text("a"), Loose(), np.datetime64("2020-01-01")]
MARKER_CHOICES = [None, [], ["?", np.nan], ["?", "", "-"], [1, 2.5, "a"], [True], MARKERS, [None],
                  ["~"], ["-", 2 ** 70]]


FLOATS = [0.0, -0.0, 1.0, 3.0, 2.5, -7.25, 1e20, float("inf"), float("-inf"), float("nan")]


def random_column(rng):
    """Few or many distinct values, texts, numbers or both, now and then an
    odd value that only the generic path takes; or a float column."""
    if rng.random() < 0.2:
        pool = rng.sample(FLOATS, rng.randint(1, 5))
        X = np.array([rng.choice(pool) for _ in range(rng.choice([1, 3, 40, 600]))])
        return X[::2] if len(X) > 1 and rng.random() < 0.3 else X
    many = rng.random() < 0.4
    pool = rng.sample(SCALARS, rng.randint(1, 8))
    if many:
        pool += [f"w{i}" for i in range(400)] + list(range(100, 500)) + [i / 8 for i in range(400)]
        pool = rng.sample(pool, rng.randint(1, len(pool)))
    if rng.random() < 0.1:
        pool.append(rng.choice(ODD))
    X = np.empty(rng.choice([1, 2, 17, 300, 2000]), dtype=object)
    X[:] = [pool[rng.randrange(len(pool))] for _ in range(len(X))]
    return X


def run_whatis(X, markers, generic, monkeypatch, caplog, **options):
    """numpy_whatis (the generic path when `generic`: a rebound get_unique_values
    is called through the module), the marker list afterwards, the warnings."""
    markers = list(markers) if isinstance(markers, list) else markers
    unique_values = ak.get_unique_values
    caplog.clear()
    with monkeypatch.context() as patch:
        if generic:
            patch.setattr(ak, "get_unique_values", lambda *a, **k: unique_values(*a, **k))
        try:
            result = ak.numpy_whatis(X, markers, **options)
        except Exception as e:
            result = e
    return result, markers, [r.getMessage() for r in caplog.records]


@pytest.mark.parametrize("seed", range(30))
@pytest.mark.parametrize("own_date_test", [True, False])
def test_one_pass_matches_the_generic_path(seed, own_date_test, date_test, monkeypatch, caplog):
    if own_date_test:
        monkeypatch.setattr(ak, "FCplus", FCPLUS)
    rng = random.Random(seed)
    for _ in range(6):
        X = random_column(rng)
        markers = rng.choice(MARKER_CHOICES)
        for use_short, stats in itertools.product([True, False], repeat=2):
            options = {"use_dtype_str1_flag": use_short, "return_stats_flag": stats}
            date_test.clear()
            fast = run_whatis(X, markers, False, monkeypatch, caplog, **options)
            fast_dates = str(date_test)
            date_test.clear()
            slow = run_whatis(X, markers, True, monkeypatch, caplog, **options)
            assert str(fast) == str(slow), (X.tolist(), markers, options)
            assert fast_dates == str(date_test)
            if isinstance(slow[0], Exception):
                assert type(fast[0]) is type(slow[0])
                continue
            # The same objects: the column's own, the markers' own, or texts
            # numpy made alike.
            for a, b in zip(fast[0][0], slow[0][0]):
                assert type(a) is type(b) and (a is b or type(b) is np.str_)


@pytest.mark.parametrize("texts", [True, False])
def test_one_pass_past_the_small_table(texts, monkeypatch, caplog):
    """Over ten thousand distinct values: the cells past the first few
    thousand values are looked up through the queue."""
    rng = random.Random(5)
    pool = [(i + 0.5) / 8 for i in range(6000)] + list(range(100, 6100)) + [np.nan, None, 2.5]
    if texts:
        pool += [f"w{i}" for i in range(3000)] + ["?", "", "-", "12", "1.5"]
    X = np.empty(15000, dtype=object)
    X[:] = [pool[rng.randrange(len(pool))] for _ in range(len(X))]
    for markers, stats in [(MARKERS, True), (["?", np.nan], False), ([1, 2.5, "a"], True)]:
        options = {"use_dtype_str1_flag": False, "return_stats_flag": stats}
        fast = run_whatis(X, markers, False, monkeypatch, caplog, **options)
        slow = run_whatis(X, markers, True, monkeypatch, caplog, **options)
        with np.printoptions(threshold=len(X) + 1):  # the arrays in full
            assert str(fast) == str(slow), (markers, options)


@pytest.mark.parametrize("at", [0, 1, 4500, 9999])
def test_one_pass_sort_of_texts_with_a_number(at, monkeypatch, caplog):
    """numpy's sort of texts fails at the one number: within its first
    comparisons, or after thousands of them (a number left of the middle)."""
    rng = random.Random(at)
    X = np.array([f"t{i}" for i in range(10000)] + ["?"] * 50, dtype=object)
    rng.shuffle(X)
    X[at] = 7
    for stats in [True, False]:
        options = {"use_dtype_str1_flag": False, "return_stats_flag": stats}
        fast = run_whatis(X, MARKERS, False, monkeypatch, caplog, **options)
        slow = run_whatis(X, MARKERS, True, monkeypatch, caplog, **options)
        with np.printoptions(threshold=len(X) + 1):
            assert str(fast) == str(slow), options
