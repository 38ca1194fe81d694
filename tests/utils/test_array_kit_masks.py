"""array_kit: membership masks, missing-value indicators and value replacement."""
import numpy as np
import pandas as pd
import pytest

from zelkor_libs.utils import array_kit as ak

MARKERS = ak.global_missing_values_reference_list


@pytest.fixture
def mixed():
    # "?", "a", numpy's nan object itself, None, "-"
    return np.array(["?", "a", np.nan, None, "-"], dtype=object)


@pytest.mark.parametrize(
    "refs, expected",
    [(["?", "", "-", np.nan], [True, False, True, True, True]),
     (MARKERS, [True, False, True, False, True]),
     ([None], [False, False, True, True, False]),
     ([], [False] * 5),
     ("?-", [True, False, False, False, True])],
)
def test_isin_of_a_mixed_column(mixed, refs, expected):
    mask = ak.numpy_isin(mixed, refs)
    assert mask.dtype == bool and mask.tolist() == expected


def test_isin_tuple_matches_nan_only_by_identity():
    fresh = np.array([float("nan"), "?"], dtype=object)
    assert ak.numpy_isin(fresh, MARKERS).tolist() == [False, True]
    assert ak.numpy_isin(np.array([np.nan, 1.0]), MARKERS).tolist() == [False, False]


LONG_LIST = [f"w{i}" for i in range(12)]


@pytest.mark.parametrize(
    "X, refs, expected",
    [(np.array([1.0, np.nan, -1.0]), [np.nan], [False, True, False]),
     (np.array([1.0, np.nan, -1.0]), [-1, np.nan], [False, True, True]),
     (np.array([1, "1", 2], dtype=object), ["?", 1, np.nan], [False, True, False]),
     (np.array([1, 1.0, True, "1"], dtype=object), ["?", 1], [True, True, True, False]),
     (np.array(["2020-01-01", "NaT"], dtype="M8[ns]"), [None], [False, True]),
     (np.array(["a", "b"]), ["b", np.nan], [False, True]),
     (np.array([3, 4], dtype=np.int8), (4.0,), [False, True]),
     (np.array([2 ** 63, 1], dtype=np.uint64), [2 ** 63], [True, False]),
     # A numpy str array (four bytes per character) against more texts than
     # a scan suits.
     (np.array(["a", "b", "é", "日本", "😀", "w3"]), ["a", "é", "日本", "😀"] + LONG_LIST,
      [True, False, True, True, True, True]),
     (np.array(["a", "é", "w3", None], dtype=object), ["é", None] + LONG_LIST,
      [False, True, True, True])],
)
def test_isin_follows_python_equality(X, refs, expected):
    assert ak.numpy_isin(X, refs).tolist() == expected


def test_isin_of_a_misaligned_str_array():
    # A text field of packed records: its characters lie off their alignment.
    X = np.zeros(4, dtype=[("c", "i1"), ("s", "U3")])["s"]
    X[:] = ["a", "w3", "x", "日本"]
    assert ak.numpy_isin(X, ["a", "日本"] + LONG_LIST).tolist() == [True, True, False, True]
    assert ak.numpy_isin(X, ["x", "日本"]).tolist() == [False, False, True, True]


def test_isin_shapes():
    assert ak.numpy_isin(np.array([["?"], ["a"]], dtype=object), ["?"]).shape == (2,)
    assert ak.numpy_isin(np.full((4, 3), "?", dtype=object), ["?"]).shape == (4, 3)


@pytest.mark.parametrize(
    "X, refs, error",
    [(np.array([], dtype=object), ["?"], IndexError),
     (np.array(["a"], dtype=object), [["?"]], TypeError),
     (np.array([["x"], "a"], dtype=object), ["?"], TypeError),
     (np.array(["a"], dtype=object), None, IndexError),
     (np.array(["a"], dtype=object), 5, TypeError)],
)
def test_isin_errors(X, refs, error):
    if X.size == 2:
        X = np.empty(2, dtype=object)
        X[0], X[1] = ["x"], "a"
    with pytest.raises(error):
        ak.numpy_isin(X, refs)


def test_isin_debug_output(capsys):
    ak.numpy_isin(np.arange(80), [1, np.nan], debug=True)
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "Starting numpy_isin(): Starting"
    assert out[1].startswith(" X column: [ 0  1  2") and " 49]" in "".join(out[1:5])
    assert "50" not in "".join(out[1:5])
    assert out[-1].startswith("Ending numpy_isin(): Ending, elapsed time (s)")
    float(out[-1][len("Ending numpy_isin(): Ending, elapsed time (s)"):])


def test_indicator_mask():
    assert ak.indicator_mask(set(), np.array(["a", 1], dtype=object)).tolist() == [False, False]
    assert ak.indicator_mask({"a"}, np.array([], dtype=object)).dtype == bool
    assert ak.indicator_mask({frozenset([1])}, [{1}, {2}]).tolist() == [True, False]
    for refused in [frozenset(["a"]), ["a"], type("S", (set,), {})(["a"])]:
        with pytest.raises(TypeError):
            ak.indicator_mask(refused, np.array([], dtype=object))
    for l in [np.array(["a"], dtype=object), np.array([1.5]), ["a"]]:
        with pytest.raises(TypeError, match="^'NoneType' object is not iterable$"):
            ak.indicator_mask(None, l)
    assert ak.indicator_mask(None, np.array([], dtype=object)).size == 0


def test_putmask():
    X = np.array([1, 2, 3])
    result = ak.numpy_putmask(X, np.array([False, True, False]), np.nan)
    assert result.dtype == object and result[0] == 1 and result[1] is np.nan
    assert X.dtype == np.int64
    assert ak.numpy_putmask(X, np.array([True, True, False]), ["a", "b"]).tolist() == ["a", "b", 3]
    with pytest.raises(ValueError):
        ak.numpy_putmask(X, np.array([True]), 0)


def test_missing_indicator_found_markers():
    X = np.array(["?", "a", np.nan, "b"], dtype=object)
    combined, masks, found = ak.numpy_compute_missing_indicator(X, ["?", np.nan])
    assert found == ["?", np.nan] and found[1] is np.nan
    assert [m.tolist() for m in masks] == [[True, False, False, False], [False, False, True, False]]
    assert combined.tolist() == [True, False, True, False]


@pytest.mark.parametrize("markers", [[], ["x", "y"], ("x",)])
def test_missing_indicator_nothing_found(markers):
    combined, masks, found = ak.numpy_compute_missing_indicator(np.array(["a", "b", "c"]), markers)
    assert combined.tolist() == [False] * 3 and found == []
    assert type(masks) is list and masks == [False] * 3 and isinstance(masks[0], np.bool_)


def test_missing_indicator_stops_at_first_found_and_shares_the_mask():
    X = np.array(["-", "a", np.nan], dtype=object)
    combined, masks, found = ak.numpy_compute_missing_indicator(
        X, list(MARKERS), stop_at_one_missing_value_flag=True)
    assert found == ["-"] and len(masks) == 1 and combined is masks[0]
    _, masks, found = ak.numpy_compute_missing_indicator(np.array(["a", "?"], dtype=object),
                                                         ["?", "?"])
    assert found == ["?", "?"] and len(masks) == 2


def test_missing_indicator_null_markers_and_empty_column():
    X = np.array([None, pd.NaT, 1.0], dtype=object)
    _, masks, found = ak.numpy_compute_missing_indicator(X, [None, np.nan])
    assert found == [None, np.nan] and masks[0].tolist() == masks[1].tolist() == [True, True, False]
    for markers in [[], ["?", np.nan]]:
        for empty in [np.array([], dtype=object), np.zeros((0, 1))]:
            combined, masks, found = ak.numpy_compute_missing_indicator(empty, markers)
            assert combined.dtype == bool and combined.shape == (0,)
            assert masks == [] and found == []


def test_missing_indicator_compares_in_python_where_needed():
    # Unhashable and numpy scalar entries go through Python's own membership.
    X = np.empty(3, dtype=object)
    X[0], X[1], X[2] = np.float64(2.5), "?", ["x"]
    with pytest.raises(TypeError, match="unhashable"):
        ak.numpy_compute_missing_indicator(X, ["?", 2.5])
    combined, _, found = ak.numpy_compute_missing_indicator(X[:2], ["?", 2.5])
    assert found == ["?", 2.5] and combined.tolist() == [True, True]


def test_missing_indicator_debug_output(capsys):
    ak.numpy_compute_missing_indicator(np.array(["?"] * 120, dtype=object), ["?", "-"], debug=True)
    out = capsys.readouterr().out
    assert out.startswith("numpy_compute_missing_indicator(): Column: ['?' '?'")
    assert out.count("\n\n\nnumpy_compute_missing_indicator():Checking for missing_value=") == 2
    assert "numpy_compute_missing_indicator():missing_value=? found: True\nelapsed_time: " in out
    assert "numpy_compute_missing_indicator():missing_value=- found: False\n" in out


def test_replace_values_nothing_to_do():
    X = np.array([1.0, 2.0])
    assert ak.numpy_replace_values(X, 0, None) is X
    assert ak.numpy_replace_values(X, 0, [], invert_flag=True) is X
    assert ak.numpy_replace_values(X, 0, ["x"]) is X
    empty = np.array([], dtype=object)
    assert ak.numpy_replace_values(empty, 0, ["x"]) is empty


def test_replace_values_matrix():
    X = np.array([[1.0, 2.0], [np.nan, 3.0], [4.0, 5.0]])
    Y = ak.numpy_replace_values(X, -1, [np.nan])
    assert Y.dtype == object and Y.tolist() == [[1.0, 2.0], [-1, 3.0], [4.0, 5.0]]
    assert np.isnan(X[1, 0])
    same = ak.numpy_replace_values(X, -1, ["never"])
    assert same is not X and same.dtype == object


def test_replace_values_unknown_per_column():
    X = np.array([["a", "x"], ["b", "y"], ["c", None]], dtype=object)
    Y = ak.numpy_replace_values(X, "U", [["a", "b"], ["x"]], invert_flag=True)
    assert Y.tolist() == [["a", "x"], ["b", "U"], ["U", "U"]]
    Y = ak.numpy_replace_values(X, "U", [["a", "b"], ["x", np.nan]], invert_flag=True)
    assert Y[2, 1] is None
    # Tuples are references themselves, not per-column lists.
    T = np.array([[("a", "b"), 1]], dtype=object)
    T[0, 0] = ("a", "b")
    assert ak.numpy_replace_values(T, 0, [("a", "b"), ("x",)]).tolist() == [[0, 1]]
    with pytest.raises(IndexError):
        ak.numpy_replace_values(np.zeros((2, 3)), 0, [[1], [2]])


def test_replace_values_one_column():
    X = np.array(["?", "a", ""], dtype=object)
    Y = ak.numpy_replace_values(X, np.nan, list(MARKERS))
    assert Y is not X and Y[0] is np.nan and Y[2] is np.nan and X[0] == "?"
    Z = ak.numpy_replace_values(np.array([1, 2]), [7, 8], [1, 2])
    assert Z.tolist() == [7, 8]


def test_functions_call_each_other_through_the_module(monkeypatch):
    X = np.array(["a", "b"], dtype=object)
    monkeypatch.setattr(ak, "numpy_isin", lambda column, refs: np.array([True, False]))
    assert ak.numpy_replace_values(X, "F", ["zzz"]).tolist() == ["F", "b"]
    monkeypatch.setattr(ak, "numpy_putmask", lambda column, mask, fill: "put")
    assert ak.numpy_replace_values(X, "F", ["zzz"]) == "put"


class Text(str):
    """A str subclass: equal and hashed as its text."""


class LikeA:
    """Equal to the text "a" (and hashed like it) by its own __eq__."""

    def __eq__(self, other):
        return other == "a"

    def __hash__(self):
        return hash("a")


POOL = ["?", "", "-", "a", "NA", "N/A", "nan", "null", "na", "été", "日本", "x" * 20, "?" * 9,
        "abcdefgh", "abcdefg", "w", np.str_("?"), np.str_("NA"), Text("?"), Text("b"),
        0, 1, -1, 2 ** 70, 1.0, 2.5, -0.0, np.nan, None, True, False, np.float64(2.5),
        np.int64(1), np.float64("nan"), pd.NaT, LikeA(),
        # Embedded and trailing NUL, four-byte code points, both zeros, ints
        # at the edge of a double's precision, numpy scalars.
        "a\x00", "\x00", "abcdefg\x00", "😀", "é" * 9, 0, 0.0, False, 2 ** 53 + 1,
        float(2 ** 53), 2 ** 63, np.float64(1.0), np.bool_(True)]
MARKER_POOL = ["?", "", "-", "NA", "N/A", "nan", "na", "été", "日本", "x" * 20, "?" * 9,
               "abcdefgh", 1, 2.5, True, None, np.nan, np.str_("NA"), Text("a"),
               "a\x00", "😀", "abcdefg\x00", 0, -0.0, 2 ** 53 + 1, float(2 ** 53), 2 ** 63,
               np.float64(1.0)]


def random_case(seed):
    """A mixed object column (few or many distinct values, fresh NaN and
    float objects among them) and a marker list."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(1, 400))
    if seed % 3 == 0:
        pool = POOL + [f"w{i}" for i in range(n)] + [float(i) for i in range(n)]
    else:
        pool = [POOL[i] for i in rng.choice(len(POOL), int(rng.integers(1, 12)), replace=False)]
    X = np.empty(n, dtype=object)
    for i in range(n):
        v = pool[rng.integers(len(pool))]
        X[i] = float(v) if isinstance(v, float) and rng.random() < 0.3 else v
    markers = [MARKER_POOL[i] for i in rng.choice(len(MARKER_POOL), int(rng.integers(0, 9)),
                                                  replace=False)]
    return X, markers


def reference_isin(X, refs):
    """numpy_isin's documented result, in plain Python."""
    if isinstance(refs, list):
        nulls = pd.isnull(refs) if refs else np.zeros(0, bool)
        if nulls.any():
            kept = list(np.asarray(refs)[~nulls])
            nulls = pd.isnull(np.asarray(X, dtype=object)).tolist()
            if not kept:
                return nulls
            kept = set(kept)
            return [null or x in kept for x, null in zip(X, nulls)]
    refs = set(refs)
    return [x in refs for x in X]


@pytest.mark.parametrize("seed", range(30))
def test_random_columns_match_the_plain_python_result(seed):
    X, markers = random_case(seed)
    for refs in [markers, tuple(markers), set(markers)]:
        assert ak.numpy_isin(X, refs).tolist() == reference_isin(X, refs)
    assert ak.indicator_mask(set(markers), X).tolist() == [x in set(markers) for x in X]

    combined, masks, found = ak.numpy_compute_missing_indicator(X, markers)
    one_by_one = [reference_isin(X, [m]) for m in markers]
    assert found == [m for m, mask in zip(markers, one_by_one) if any(mask)]
    assert all(f is m for f, m in zip(found, [m for m, k in zip(markers, one_by_one) if any(k)]))
    assert [m.tolist() for m in masks] == ([k for k in one_by_one if any(k)] or [False] * len(X))
    assert combined.tolist() == [any(k[i] for k in one_by_one) for i in range(len(X))]

    # Known values: more references than a scan suits (texts and None only,
    # or mixed with numbers).
    known = [v for v in markers if isinstance(v, str) or v is None] + [f"w{i}" for i in range(12)]
    for refs in [known, tuple(known), set(known), known + [2.5, 1]]:
        assert ak.numpy_isin(X, refs).tolist() == reference_isin(X, refs)

    fill = object()
    for invert, refs in [(False, markers), (True, markers), (True, known)]:
        chosen = [s != invert for s in reference_isin(X, refs)]
        Y = ak.numpy_replace_values(X, fill, refs, invert_flag=invert)
        if not refs or not any(chosen):
            assert Y is X
            continue
        assert Y.dtype == object and Y is not X
        assert all((y is fill) if c else (y is x) for x, y, c in zip(X, Y, chosen))
        matrix = ak.numpy_replace_values(np.stack([X, X[::-1]], axis=1), fill,
                                         [refs, refs[::-1]], invert_flag=invert)
        assert all((y is fill) if c else (y is x) for x, y, c in zip(X, matrix[:, 0], chosen))


def test_long_columns_repeat_then_vary():
    # Long enough for the codes of repeated objects to be remembered: a part
    # of few distinct objects (with elements Python must compare), then one
    # of new objects.
    rng = np.random.default_rng(7)
    few = np.array(POOL, dtype=object)[rng.integers(0, len(POOL), 20000)]
    fresh = np.array([f"w{i}" if i % 3 else float(i) for i in range(20000)], dtype=object)
    X = np.concatenate([few, fresh, few[:5000]])
    markers = ["?", "", "NA", "日本", "x" * 20, None, np.str_("nan"), 1]
    for refs in [markers, tuple(markers), markers[:4] + [f"w{i}" for i in range(0, 900, 3)]]:
        assert ak.numpy_isin(X, refs).tolist() == reference_isin(X, refs)
    _, masks, found = ak.numpy_compute_missing_indicator(X, markers)
    expected = [(m, k) for m in markers if any(k := reference_isin(X, [m]))]
    assert found == [m for m, _ in expected]
    assert [m.tolist() for m in masks] == [k for _, k in expected]
    Y = ak.numpy_replace_values(X, "F", markers)
    assert [y is x for x, y in zip(X, Y)] == [not s for s in reference_isin(X, markers)]
