"""array_kit: unique values, category lists, constant columns, float-to-text
conversion and string compression."""
import hashlib
import logging
import sys
from datetime import datetime, timezone

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.utils import array_kit as ak

MARKERS = ak.global_missing_values_reference_list


def column(*values):
    out = np.empty(len(values), dtype=object)
    out[:] = list(values)
    return out


def test_unique_values_with_exclusions():
    y = column("b", "a", "b", "?")
    assert ak.get_unique_values(y, ["?"]).tolist() == ["a", "b"]
    values, counts = ak.get_unique_values(y, ["?"], return_counts=True)
    assert values.tolist() == ["a", "b"] and counts.tolist() == [1, 2]
    values, index = ak.get_unique_values(column("?", "b", "a"), ["?"], return_index=True)
    assert index.tolist() == [1, 0]
    assert ak.get_unique_values(column("b", np.nan, None, "a"), [np.nan]).tolist() == ["a", "b"]
    with_nan = ak.get_unique_values(np.array([2.0, np.nan, 1.0]), [])
    assert with_nan[:2].tolist() == [1.0, 2.0] and np.isnan(with_nan[2])


def test_unique_values_of_mixed_texts_and_numbers(caplog):
    with caplog.at_level(logging.WARNING):
        values = ak.get_unique_values(column("x", 1.5))
    assert values.tolist() == ["1.5", "x"] and values.dtype.kind == "U"
    assert [r.getMessage() for r in caplog.records] == [
        "'<' not supported between instances of 'float' and 'str', Converting to string column"]
    y = column("x", np.nan, 2.0)
    values = ak.get_unique_values(y, fast_str_conversion_flag=False)
    assert values.tolist() == ["2", "?", "x"] and y.tolist() == ["x", "?", "2"]


def test_unique_values_write_numbers_as_numpy_does(caplog):
    rng = np.random.default_rng(5)
    edges = np.array([1e-4, 0.1, 1.0, 1e15, 2.0 ** 50, 1e16])
    floats = np.concatenate([rng.random(2000) * 10.0 ** rng.integers(-30, 30, 2000),
                             rng.integers(-10 ** 6, 10 ** 6, 500) / 100,
                             rng.integers(-2 ** 53, 2 ** 53, 2000) / 10.0 ** rng.integers(0, 18, 2000),
                             [round(v, d) for v, d in zip(rng.normal(0, 1e4, 2000),
                                                          rng.integers(0, 10, 2000))],
                             edges, np.nextafter(edges, 0), np.nextafter(edges, np.inf),
                             [0.0, -0.0, 1e16, 1e-4, 1e-5, 5e-324, 1.7976931348623157e308]])
    y = column(*floats.tolist(), *range(-50, 50), 2 ** 70, True, None, "text", "1.5")
    expected = np.unique(y.astype(str), return_counts=True)
    values, counts = ak.get_unique_values(y, return_counts=True)
    assert values.dtype == expected[0].dtype and values.tolist() == expected[0].tolist()
    assert counts.tolist() == expected[1].tolist()


def test_unique_values_keeps_numpys_choice_among_equal_numbers():
    for values in ([1, 1.0, True, 2.0, 2] * 7, [0.0, -0.0, 1] * 9, [np.nan, 1.0, np.nan] * 8):
        y = column(*values)
        expected = np.unique(y, return_counts=True)
        values, counts = ak.get_unique_values(y, return_counts=True)
        assert [type(v) for v in values] == [type(v) for v in expected[0]]
        assert str(values.tolist()) == str(expected[0].tolist())
        assert counts.tolist() == expected[1].tolist()


def test_unique_values_that_cannot_be_sorted_raise(caplog):
    with caplog.at_level(logging.ERROR):
        with pytest.raises(Exception) as info:
            ak.get_unique_values(column(None, 3))
    text = info.value.args[0]
    assert type(info.value) is Exception
    assert text.startswith("Exception raised!\nTraceback") and text.endswith("\nExiting ...")
    assert "'<' not supported between instances of 'int' and 'NoneType'" in text
    assert [r.getMessage() for r in caplog.records] == [text]
    with pytest.raises(IndexError):
        ak.get_unique_values(np.array([], dtype=object), ["?"])


class Label(str):
    """A str subclass: equal and hashed as its text."""


class Key:
    """Equal to (and hashed as) any Key of the same number; ordered among Keys."""

    def __init__(self, n):
        self.n = n

    def __eq__(self, other):
        return isinstance(other, Key) and other.n == self.n

    def __hash__(self):
        return hash(self.n)

    def __lt__(self, other):
        return self.n < other.n if isinstance(other, Key) else NotImplemented

    def __str__(self):
        return f"k{self.n}"


def random_unique_case(seed):
    """A seeded column of few or many distinct values (texts only, or mixed
    with numbers, nulls and objects of other types) and an exclusion list."""
    rng = np.random.default_rng(seed)
    distinct = [3, 200][seed % 2]
    texts = [f"t{i}" for i in range(distinct)] + ["?", "", "-", "a b"]
    # Equal texts held by other objects than the first ones.
    pool = texts + ["".join(["t", str(i)]) for i in range(distinct)]
    if seed % 4 >= 2:
        pool += [1, 2, 7, 2 ** 70, 1.0, 2.5, -0.0, 0.0, float(distinct), np.nan, float("nan"),
                 None, True, False]
        if seed % 8 >= 6:
            pool += [Label("t1"), np.str_("t2"), np.float64(2.5), Key(1), Key(1), Key(2)]
    n = int(rng.integers(1, 400))
    y = np.empty(n, dtype=object)
    y[:] = [pool[i] for i in rng.integers(0, len(pool), n)]
    markers = [["?", "", "-", np.nan], ("?", np.nan), ["?", 1, 2.5], [None, "t0"], ["a b"]]
    return y, markers[int(rng.integers(0, len(markers)))]


def reference_unique(y, refs, counts):
    """get_unique_values as documented, in plain Python: the elements
    numpy_isin leaves unmarked (nulls go with a null among the references
    of a list; the others are looked up in a set of the other references),
    then np.unique, on their texts when texts and numbers do not sort."""
    nulls = isinstance(refs, list) and any(pd.isnull(r) for r in refs)
    others = {r for r in refs if not (nulls and pd.isnull(r))}
    kept = column(*[x for x in y if not ((nulls and pd.isnull(x)) or x in others)])
    try:
        return np.unique(kept, return_counts=counts), [], kept
    except TypeError as error:
        if "'str'" not in str(error):
            return error, [], kept
        warning = str(error) + ", Converting to string column"
        return np.unique(kept.astype(str), return_counts=counts), [warning], kept


@pytest.mark.parametrize("seed", range(48))
def test_unique_values_of_random_columns_match_the_reference(seed, caplog, monkeypatch):
    y, refs = random_unique_case(seed)
    before = y.tolist()
    counts = seed % 3 != 0
    expected, warnings, kept = reference_unique(y, refs, counts)

    def run():
        caplog.clear()
        with caplog.at_level(logging.WARNING):
            result = ak.get_unique_values(y, refs, return_counts=counts)
        return result, [r.getMessage() for r in caplog.records]

    if isinstance(expected, TypeError):
        with pytest.raises(Exception, match="^Exception raised!") as raised:
            run()
        assert str(expected) in str(raised.value)
        return
    result, logged = run()
    values, expected_values = (result[0], expected[0]) if counts else (result, expected)
    assert values.dtype == expected_values.dtype and logged == warnings
    assert str(values.tolist()) == str(expected_values.tolist())
    assert [type(v) for v in values] == [type(v) for v in expected_values]
    if counts:
        assert result[1].tolist() == expected[1].tolist()
    if all(type(x) is str for x in kept):
        # Each distinct text is given as its first kept object.
        first = {}
        for x in kept:
            first.setdefault(x, x)
        assert all(v is first[v] for v in values)
    # The same objects as through a rebound numpy_isin (mask, then indexing).
    isin = ak.numpy_isin
    monkeypatch.setattr(ak, "numpy_isin", lambda *a, **k: isin(*a, **k))
    generic, generic_logged = run()
    generic_values = generic[0] if counts else generic
    assert values.dtype == generic_values.dtype and len(values) == len(generic_values)
    assert all(x is z for x, z in zip(values, generic_values)) or values.dtype != object
    assert logged == generic_logged
    assert str(y.tolist()) == str(before)


@pytest.mark.parametrize("kind", ["texts", "ints"])
@pytest.mark.parametrize("refs", [None, ["?", np.nan]])
def test_unique_values_of_more_distinct_objects_than_remembered(kind, refs):
    # Tens of thousands of distinct objects, each held twice or more, then
    # objects of the beginning again: the lookup by identity fills up and
    # gives way to the lookup by value.
    rng = np.random.default_rng(3)
    pool = [f"v{i}" for i in range(30000)] if kind == "texts" else [10 ** 6 + i for i in range(30000)]
    picks = np.concatenate([np.arange(30000), rng.integers(0, 30000, 20000), rng.integers(0, 50, 20000)])
    y = column(*[pool[i] for i in picks], "?", np.nan)
    values, counts = ak.get_unique_values(y, refs, return_counts=True)
    expected, _, kept = reference_unique(y, refs or [], True)
    assert values.tolist() == expected[0].tolist() and counts.tolist() == expected[1].tolist()
    if kind == "texts" and refs:
        assert all(v is pool[int(v[1:])] for v in values)


@pytest.mark.parametrize("other", [[], [Key(1)]])
def test_unique_values_leave_reference_counts_as_they_were(other, caplog):
    # Mixed columns are held while the warning is logged: each distinct
    # object once, or each element once when another type is among them.
    own = [f"t{i}" * 2 for i in range(5)] + [10 ** 6 + i for i in range(5)]
    own += [0.5 + i for i in range(5)] + other
    pool = own + [None, np.nan]
    y = column(*[pool[i % len(pool)] for i in range(300)])
    before = [sys.getrefcount(v) for v in own]
    for refs, fast in [(None, True), (["?", np.nan], True), (["?", np.nan], False), (("t0t0", 1), False)]:
        try:
            ak.get_unique_values(y, refs, return_counts=True, fast_str_conversion_flag=fast)
        except Exception as error:
            assert str(error).startswith("Exception raised!")
    assert [sys.getrefcount(v) for v in own] == before


def test_unique_values_of_mixed_columns_without_fast_conversion():
    y = column("x", 2.0, "?", np.nan, 3, None, "x")
    values = ak.get_unique_values(y, ["?", np.nan], fast_str_conversion_flag=False)
    assert values.tolist() == ["2", "3", "x"]
    assert str(y.tolist()) == str(["x", 2.0, "?", np.nan, 3, None, "x"])


def test_column_float2str():
    X = column(1.0, "b", np.nan, 2.5)
    texts = ak.numpy_column_float2str(X)
    assert texts.tolist() == ["1.0", "b", "nan", "2.5"] and X[0] == 1.0
    assert ak.numpy_column_float2str(X, fast_conversion_flag=False) is X
    assert X.tolist() == ["1", "b", "?", "2.5"]
    Y = column("3.0", 3.0, -0.0, 1e20, float("inf"), 7, None)
    ak.numpy_column_float2str(Y, False)
    assert Y.tolist() == ["3.0", "3", "0", "1" + "0" * 20, "inf", "7", "?"]
    with pytest.raises(ValueError):
        ak.numpy_column_float2str(np.array([np.nan]), False)


@pytest.fixture
def three_columns():
    X = np.empty((3, 3), dtype=object)
    X[:, 0], X[:, 1], X[:, 2] = [5, 5, 5], [1, 2, 1], ["?", "a", "a"]
    return X


@pytest.mark.parametrize(
    "markers, reverse, expected",
    [(MARKERS, False, [0, 2]), (MARKERS, True, [1]), (None, False, [0]), (None, True, [1, 2])],
)
def test_constant_columns(three_columns, markers, reverse, expected):
    assert ak.get_constant_column_indices_missingvalues(
        X=three_columns, missing_values_reference_list=markers, reverse_flag=reverse) == expected


def test_constant_columns_edges():
    only_markers = np.array([["?", 1], ["?", 1]], dtype=object)
    assert ak.get_constant_column_indices_missingvalues(only_markers, ["?"], True) == [0]
    assert ak.get_constant_column_indices_missingvalues(np.array([4, 4])) == [0]
    assert ak.get_constant_column_indices_missingvalues(np.array([4, 5])) == []
    assert ak.get_constant_column_indices_missingvalues(np.zeros((2, 0)), reverse_flag=True) == []


NAIVE, AWARE = pd.Timestamp("2020-01-01 10:00"), pd.Timestamp("2020-01-01 10:00", tz="UTC")


@pytest.mark.parametrize("values, markers, constant", [
    # None beside dates or numbers: a marker tuple matches no None (a list does)
    ([NAIVE, None, NAIVE], MARKERS, False),
    ([7, None, 7], None, False),
    # a NaN other than the tuple's own is a value
    ([AWARE, float("nan"), AWARE], MARKERS, False),
    # dates with and without an offset
    ([datetime(2020, 1, 1, 10), datetime(2020, 1, 1, 10, tzinfo=timezone.utc)], None, False),
    ([NAIVE, AWARE, NAIVE], MARKERS, False),
    ([AWARE, None, AWARE.to_pydatetime(), NAIVE], ["-", np.nan], False),
    # values that have no order at all
    ([1 + 2j, "?", 1 + 2j], MARKERS, True),
    ([1 + 2j, None, 1 + 2j, np.nan], [np.nan], True),
    ([1 + 2j, 1 + 2j, 3j], None, False),
])
def test_constant_columns_of_values_numpy_cannot_order(values, markers, constant, caplog):
    """One distinct value apart from the markers, told by != where numpy's
    sort fails; in a one-column view, an (n, 1) array and beside other
    columns; nothing logged."""
    col = column(*values)
    wide = np.empty((len(values), 3), dtype=object)
    wide[:, 0], wide[:, 1], wide[:, 2] = "k", col, range(len(values))
    with caplog.at_level(logging.WARNING):
        assert ak.get_constant_column_indices_missingvalues(col, markers) == ([0] if constant else [])
        assert ak.get_constant_column_indices_missingvalues(
            col[:, None], markers, True) == ([] if constant else [0])
        assert ak.get_constant_column_indices_missingvalues(wide, markers) == (
            [0, 1] if constant else [0])
        assert ak.get_constant_column_indices_missingvalues(wide, markers, True) == (
            [2] if constant else [1, 2])
    assert caplog.records == []


CONSTANT_POOL = [0, 1, 1.0, True, False, -0.0, 0.0, 2 ** 70, 7, 7.5, np.nan, None, "?", "", "-",
                 "a", "a" * 40, "é", "1", object()]


def constant_table(rng):
    """Columns of one or two values drawn from the pool, with markers and
    now and then a cell of another kind."""
    rows, width = int(rng.integers(0, 30)), int(rng.integers(1, 4))
    X = np.empty((rows, width), dtype=object)
    for j in range(width):
        values = [CONSTANT_POOL[i] for i in rng.integers(0, len(CONSTANT_POOL), 2)]
        values += ["?", "", np.nan][: int(rng.integers(0, 4))]
        for i in range(rows):
            X[i, j] = values[int(rng.integers(0, 2))] if rng.random() < 0.9 else \
                values[int(rng.integers(0, len(values)))]
    return X


def constant_columns_told_apart(X, refs, reverse, caplog):
    """The constant-column answer and warnings column by column: one distinct
    value as get_unique_values finds it, or, where that raises because numpy
    cannot order the values, all unmarked values not != the first."""
    columns = [X] if X.ndim == 1 or X.shape[1] == 1 else list(X.T)
    constant, messages = [], []
    for j, col in enumerate(columns):
        caplog.clear()
        try:
            single = len(ak.get_unique_values(col, exclusion_list=refs)) == 1
        except Exception:
            kept = col.ravel()[~ak.numpy_isin(col, refs)] if refs else col.ravel()
            single = len(kept) > 0 and not any(v != kept[0] for v in kept[1:])
        messages += [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
        constant += [j] if single else []
    return [j for j in range(len(columns)) if (j in constant) != reverse], messages


@pytest.mark.filterwarnings("ignore")
def test_constant_columns_match_the_generic_path(monkeypatch, caplog):
    """Native answers against the same function run through get_unique_values
    (replacing it in the module sends every column the generic way)."""
    rng = np.random.default_rng(11)
    cases = []
    for _ in range(400):
        X = constant_table(rng)
        refs = [MARKERS, None, [], ["?"], ("a", 7), [np.nan, "a" * 40]][int(rng.integers(0, 6))]
        X = X[:, 0] if X.shape[1] == 1 and rng.random() < 0.5 else X
        cases.append((X, refs))

    def run():
        out = []
        for X, refs in cases:
            caplog.clear()
            try:
                result = ak.get_constant_column_indices_missingvalues(X, refs, bool(len(out) % 2))
            except Exception as e:
                result = type(e)
            out.append((result, [r.getMessage() for r in caplog.records]))
        return out

    with caplog.at_level(logging.WARNING):
        native = run()
        original = ak.get_unique_values
        monkeypatch.setattr(ak, "get_unique_values", lambda *a, **k: original(*a, **k))
        generic = run()
    for i, ((X, refs), mine, theirs) in enumerate(zip(cases, native, generic)):
        if theirs[0] is Exception:  # numpy could not order the values of a column
            theirs = constant_columns_told_apart(X, refs, bool(i % 2), caplog)
        assert mine == theirs
    assert sum(bool(result) for result, _ in native if isinstance(result, list)) > 50


def test_categories():
    X = np.array([["new york", 1, "?"], ["Boston", 2, "x"], ["?", 1, "y"]], dtype=object)
    assert ak.numpy_get_categories(X, [0, 2, 5], ["?"]) == [["Boston", "newyork"], ["x", "y"]]
    assert ak.numpy_get_categories(X, range(3), ["?"])[1] == [1, 2]
    known = [["old"]]
    assert ak.numpy_get_categories(column("a b", "ab"), {0}, [], known) is known
    assert known == [["old"], ["ab", "ab"]]
    assert ak.numpy_get_categories(column("a"), [1], []) == []


@pytest.mark.parametrize("seed", range(12))
def test_categories_of_random_text_columns_match_the_reference(seed, monkeypatch):
    rng = np.random.default_rng(seed)
    pool = ["new york", "a\tb", " x ", "ab", "é è", "a-b", "", "?", "-", "x1", "\u3000y",
            Label("l m"), np.str_("s t"), None, np.nan]
    pool += [f"w {i}" for i in range([2, 300][seed % 2])]
    if seed % 4 == 3:
        pool += [1, 2.5]
    X = np.empty((int(rng.integers(1, 300)), 2), dtype=object)
    X[:] = np.array(pool, dtype=object)[rng.integers(0, len(pool), X.shape)]
    markers = [["?", "-", np.nan], ["?", np.nan], [np.nan]][seed % 3]

    def reference(j):
        found, code, stats = ak.numpy_whatis(X[:, j], markers, return_stats_flag=True)
        values = stats["unique_values"].copy()
        for i, v in enumerate(values):
            if code == "char_str" and not (pd.isnull(v) or v in found or v.isalnum()):
                values[i] = "".join(v.split())
        return values.tolist()

    expected = [reference(0), reference(1)]
    assert str(ak.numpy_get_categories(X, [0, 1], markers)) == str(expected)
    calls = []
    compress = ak.compress_string
    monkeypatch.setattr(ak, "compress_string", lambda t: calls.append(t) or compress(t))
    assert str(ak.numpy_get_categories(X, [0, 1], markers)) == str(expected)


def test_compress_string():
    assert ak.compress_string(" new\tyork \n") == "newyork"
    assert ak.compress_string("   ") == ""
    digest = int(hashlib.md5("a b".encode()).hexdigest(), 16)
    for mode in ["hash", "md5", "String", None]:
        assert ak.compress_string("a b", mode) == digest
    assert ak.compress_string("", "hash") == int(hashlib.md5(b"").hexdigest(), 16)
    assert ak.compress_string("ab", "hash") != digest
    for value, mode, error in [(5, "string", AttributeError), (b"a b", "string", TypeError),
                               (b"a", "hash", AttributeError)]:
        with pytest.raises(error):
            ak.compress_string(value, mode)


@pytest.mark.parametrize("X", [np.arange(3), np.ones(2), np.array([True]),
                               np.array(["2020-01-01"], dtype="M8[D]")])
def test_compress_column_leaves_other_kinds(X):
    assert ak.compress_str_column(X, ["?"]) is X and ak.compress_str_column(X, ["?"], "hash") is X


def test_compress_column_string_mode_writes_in_place():
    X = column("a b", "ab", "?", np.nan, 1.5, 5, -5, True, "", "x\u00a0y")
    assert ak.compress_str_column(X, ["?"]) is X
    assert X.tolist()[:3] == ["ab", "ab", "?"] and X[3] is not X[3] or np.isnan(X[3])
    assert X.tolist()[4:] == ["1.5", 5, "-5", True, "", "xy"]
    U = np.array(["a b", "?", "c\td"])
    assert ak.compress_str_column(U, ["?"]) is U and U.tolist() == ["ab", "?", "cd"]


def test_compress_column_hash_mode_returns_a_new_array():
    X = column("a b", "ab", "?", np.nan)
    result = ak.compress_str_column(X, ["?"], "hash")
    md5 = [int(hashlib.md5(s.encode()).hexdigest(), 16) for s in ["a b", "ab"]]
    assert result.dtype == object and result[:2].tolist() == md5 and np.isnan(result[2:].astype(float)).all()
    assert X.tolist()[:3] == ["a b", "ab", "?"]
    empty = ak.compress_str_column(np.array([], dtype="U1"), [], "hash")
    assert empty.dtype == np.float64 and empty.size == 0
    missing = ak.compress_str_column(column("?", None, np.nan), ["?"], "hash")
    assert missing.dtype == np.float64 and np.isnan(missing).all()


def test_compress_column_lists_and_errors():
    words = ["a b", "c"]
    result = ak.compress_str_column(words, [])
    assert result.tolist() == ["ab", "c"] and words == ["a b", "c"]
    numbers = ak.compress_str_column([1, 2], [])
    assert isinstance(numbers, np.ndarray) and numbers.tolist() == [1, 2]
    with pytest.raises(TypeError):
        ak.compress_str_column(column("a b"), None)


# Seeded random columns: the per-distinct-value paths against a plain-Python
# reference of compress_str_column.

class Opaque(Key):
    """A Key with a text form of its own."""

    def __init__(self, text):
        super().__init__(text)
        self.text = text

    def __str__(self):
        return self.text


def random_text_column(rng, size, distinct, extras=()):
    """Texts (some with whitespace, some non-ASCII, some markers) drawn from
    `distinct` values, mixed with `extras`; equal texts are often distinct
    objects."""
    pool = ["?", "", "-", " ", "a b", "ab", "x\ty", "é è", "日 本", "1.5", "a-b", "A1"]
    pool += [f"w{i}" + " x" * (i % 3) for i in range(distinct)]
    values = [pool[k] for k in rng.integers(0, len(pool), size)]
    values = ["".join(v) if flip else v for v, flip in zip(values, rng.random(size) < 0.5)]
    for k in np.flatnonzero(rng.random(size) < 0.15) if extras else []:
        values[k] = extras[rng.integers(0, len(extras))]
    return column(*values)


def compress_reference(X, misslist, compress_type):
    T = X.astype(str)
    if compress_type == "string":
        Y = X.copy()
        for i, t in enumerate(T):
            if not (pd.isnull(X[i]) or t in misslist or t.isalnum()):
                Y[i] = "".join(t.split())
        return Y
    return np.array([np.nan if pd.isnull(x) or t in misslist
                     else int(hashlib.md5(t.encode()).hexdigest(), 16) for x, t in zip(X, T)])


BUILTIN_EXTRAS = (None, np.nan, 5, -5, 1.5, True, 0.0)
OTHER_EXTRAS = BUILTIN_EXTRAS + (Label("c d"), np.str_("e f"), Opaque("g h"), Opaque("?"))


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("distinct", [3, 400])
@pytest.mark.parametrize("extras", [(), BUILTIN_EXTRAS, OTHER_EXTRAS], ids=["texts", "builtins", "others"])
def test_compress_column_matches_reference(seed, distinct, extras):
    rng = np.random.default_rng(seed)
    X = random_text_column(rng, 300, distinct, extras)
    misslist = [["?", "", "-"], ("?", np.nan), {"?", Opaque("x")}, []][seed % 4]
    before = X.copy()
    expected = compress_reference(X, misslist, "string")
    assert ak.compress_str_column(X, misslist) is X
    assert [type(v) for v in X] == [type(v) for v in expected]
    assert str(X.tolist()) == str(expected.tolist())
    # Cells the reference leaves alone keep their object.
    assert all(v is w for v, w, e in zip(X, before, expected) if e is w)

    hashed = ak.compress_str_column(before, misslist, "hash")
    expected = compress_reference(before, misslist, "hash")
    assert hashed.dtype == expected.dtype and str(hashed.tolist()) == str(expected.tolist())


def test_compress_column_of_mostly_distinct_texts():
    # Enough distinct values for the memo to give up part-way.
    X = column(*[f"v {i}" if i % 3 else "?" for i in range(40_000)])
    expected = compress_reference(X, ["?"], "string")
    assert ak.compress_str_column(X, ["?"]).tolist() == expected.tolist()


def test_compress_column_of_a_misaligned_str_array():
    # A text field of packed records: its characters lie off their alignment.
    X = np.zeros(4, dtype=[("c", "i1"), ("s", "U5")])["s"]
    X[:] = ["a b", "?", "日 本", "ab"]
    hashed = ak.compress_str_column(X, ["?"], "hash")
    assert str(hashed.tolist()) == str(compress_reference(X.copy(), ["?"], "hash").tolist())
    assert ak.compress_str_column(X, ["?"]) is X and X.tolist() == ["ab", "?", "日本", "ab"]
