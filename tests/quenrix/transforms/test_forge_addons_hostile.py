"""forge_addons under hostile objects and random input: every call ends in a
result or a Python exception, never in a crash or an internal error. Each
hostile case runs in a forked child, so that a crash fails that case alone."""
import datetime as dt

import numpy as np
import pandas as pd
import pytest

import zelkor_libs.quenrix.transforms.forge_addons as fa

CASES = {
    "a lookup's __eq__ walks the code list being filled": """
        import gc
        class Probe:
            def __hash__(self):
                return hash("x")
            def __eq__(self, other):
                for o in gc.get_objects():
                    if type(o) is list and len(o) == 5:
                        [type(item) for item in o]
                return False
        column = np.array([Probe(), "x", Probe(), "y", "x"], dtype=object)
        out = fa.StringLabeler.get_labels(column, {"x": 0, "y": 1})
        assert list(out) == [-1, 0, -1, 1, 0]
    """,
    "fit on a width that is a float": """
        class Shaped:
            shape = (2, 2.0)
        est = fa.StringLabeler(col_names=["a", "b"], col_dtypes=["int64", "int64"])
        error = outcome(lambda: est.fit(Shaped(), None))
        assert type(error) is TypeError, error
    """,
    "transform on a width that is a float equal to the fit width": """
        est = fa.StringLabeler(col_names=["a", "b"], col_dtypes=["int64", "int64"])
        est.fit(np.array([[1, 2], [3, 4]]), None)
        class Shaped:
            shape = (2, 2.0)
        error = outcome(lambda: est.transform(Shaped()))
        assert type(error) is TypeError, error
    """,
    "width mismatch whose text is not UTF-8": """
        class Width:
            def __eq__(self, other):
                return False
            def __str__(self):
                return "\\udcff"
        class Shaped:
            shape = (2, Width())
        est = fa.StringLabeler(col_names=["a"], col_dtypes=["int64"])
        est.fit(np.array([[1], [3]]), None)
        error = outcome(lambda: est.transform(Shaped()))
        assert type(error) is ValueError, error
        assert str(error) == "Input dimensions not the same as in fit (1) and predict (\\udcff)"
    """,
    "a key's __hash__ resizes the array being grouped": """
        class Resizer:
            armed = False
            def __init__(self, value):
                self.value = value
            def __hash__(self):
                if Resizer.armed:
                    X.resize((4096, 2), refcheck=False)  # frees the buffer read so far
                return hash(self.value)
            def __eq__(self, other):
                return isinstance(other, Resizer) and other.value == self.value
            def __lt__(self, other):
                return self.value < other.value
        def fresh():
            X = np.empty((6, 2), dtype=object)
            X[:, 0] = [Resizer(i % 2) for i in range(6)]
            X[:, 1] = np.arange(6.0)
            return X
        X = fresh()
        freq, group_max = fa.Frequency().fit(X), fa.GroupByMax().fit(X)
        Resizer.armed = True
        X = fresh()
        assert list(fa.Frequency().fit(X).hsh_) == [3, 3]
        X = fresh()
        assert list(fa.GroupByMax().fit(X).aggs) == [4.0, 5.0]
        X = fresh()
        assert list(freq.transform(X)) == [3] * 6
        X = fresh()
        assert list(group_max.transform(X)) == [4.0, 5.0] * 3
    """,
    "imputer column labels that are not UTF-8": """
        frame = pd.DataFrame({"a\\udcff": [1.0, np.nan], "b": [2.0, 3.0]})
        est = fa.ImputerWrapper().fit(frame, None)
        error = outcome(lambda: est.transform(frame[["b"]]))
        assert type(error) is ValueError and "seen at fit ['a\\\\udcff', 'b']" in str(error), error
    """,
}


@pytest.mark.parametrize("body", CASES.values(), ids=CASES.keys())
def test_hostile_case_ends_in_python(body, in_child):
    in_child(body, np=np, pd=pd, fa=fa)


# Keys whose column pandas infers a dtype for (timedelta, period): its
# inference dereferences an unset cell.
UNSET_KEYS = {"timedelta": [dt.timedelta(days=1), dt.timedelta(days=2)],
              "period": [pd.Period("2020-01"), pd.Period("2021-03")]}


@pytest.mark.parametrize("keys", UNSET_KEYS.values(), ids=UNSET_KEYS.keys())
@pytest.mark.parametrize("name", ["Frequency", "GroupByMean", "GroupByMax"])
def test_unset_key_cells_read_as_none(name, keys, unset_cells, in_child):
    """An unset key cell reaches pandas as None: no group at fit, the NaN of
    a missing key at transform and in the label lookup."""
    in_child("""
        def table(how):
            X = np.empty((6, 2), dtype=object)
            X[:, 0], X[:, 1] = [keys[i % 2] for i in range(6)], np.arange(6.0)
            X[2, 0] = None
            return unset(X, (2, 0)) if how == "unset" else X
        def results(how):
            est = getattr(fa, name)()
            learnt = outcome(lambda: getattr(est.fit(table(how)), table_name).to_dict())
            est.fit(table("none")[[0, 1, 3]])
            return [portable(learnt), portable(outcome(lambda: est.transform(table(how)))),
                    portable(outcome(lambda: lookup(est)(table(how)[:, 0])))]
        table_name = "hsh_" if name == "Frequency" else "aggs"
        lookup = lambda est: est.get_hsh if name == "Frequency" else est.get_val
        with_none = results("none")
        assert "NaN" in with_none[1] and "Error" not in with_none[1], with_none
        assert results("unset") == with_none
    """, np=np, fa=fa, name=name, keys=keys, unset=unset_cells[0], portable=unset_cells[1])


class Hostile:
    """Values whose hooks fail or disturb the caller's data."""

    class BadHash:
        def __hash__(self):
            raise ValueError("no hash")

    class BadEq:
        def __hash__(self):
            return hash("a")

        def __eq__(self, other):
            raise ValueError("no equality")

    class Rewriter:
        """Rewrites the array being read and clears the label maps met so far."""
        targets = []

        def __hash__(self):
            for target in self.targets:
                if isinstance(target, np.ndarray) and target.size and target.dtype == object:
                    target.flat[0] = None
                elif isinstance(target, dict):
                    target.clear()
            return hash("a")

        def __eq__(self, other):
            return False

    class Surrogate:
        def __str__(self):
            return "\udcff"

        __repr__ = __str__

    class BadNumber:
        def __float__(self):
            raise ValueError("no float")

        def __index__(self):
            raise ValueError("no index")

        def __lt__(self, other):
            raise TypeError("no order")


def _fuzz(seed, calls):
    """Random and hostile inputs to every public estimator of the module;
    numeric fits are compared with pandas' own group-by."""
    rng = np.random.default_rng(seed)
    group_by = {fa.GroupByMean: "mean", fa.GroupByStd: "std", fa.GroupByMedian: "median",
                fa.GroupByMin: "min", fa.GroupByMax: "max"}
    pool = [0, 1, -1, 2 ** 70, 2.5, -0.0, np.nan, np.inf, None, "a", "b", "\udcff", True,
            np.int8(3), np.float32(2.5), pd.NA, Hostile.BadHash(), Hostile.BadEq(),
            Hostile.Rewriter(), Hostile.Surrogate(), Hostile.BadNumber()]

    def call(function):
        calls[0] += 1
        try:
            return function()
        except Exception as error:
            assert "Unable to cast" not in str(error) and not isinstance(error, SystemError), error
            return error

    def numeric(rows, width):
        kind = rng.integers(4)
        keys = rng.integers(-3, 4, (rows, width)).astype(float)
        if kind == 0:
            keys[rng.random((rows, width)) < 0.2] = np.nan
            keys[rng.random((rows, width)) < 0.1] = rng.choice([np.inf, -0.0, 0.5, 1e18])
            return keys
        if kind == 1:
            return keys.astype(np.int64)
        if kind == 2:
            return np.sort(keys, axis=0)
        return keys.astype(rng.choice([np.int32, np.float32, np.int8, bool]))

    def objects(rows, width):
        X = np.empty((rows, width), dtype=object)
        for index in np.ndindex(X.shape):
            X[index] = pool[rng.integers(len(pool))]
        Hostile.Rewriter.targets[:] = [X]
        return X

    def looked_up(aggs, keys):
        """aggs.loc[keys], but NaN for a missing key, as pandas' map gives it."""
        missing = keys.isna().to_numpy()
        if not missing.any():
            return aggs.loc[keys]
        aggs.loc[keys[~missing]]  # the KeyError of an unseen key
        return pd.Series(keys.map(aggs).to_numpy(), index=pd.Index(keys), name=aggs.name)

    def same(ours, theirs):
        if not isinstance(ours, Exception):
            pd.testing.assert_series_equal(ours, theirs, check_exact=True)
        return True

    for _ in range(100):
        rows, width = int(rng.integers(0, 12)), int(rng.integers(0, 4))
        is_numeric = rng.random() < 0.6
        X = numeric(rows, width) if is_numeric else objects(rows, width)
        Y = numeric(int(rng.integers(0, 6)), width) if is_numeric else objects(3, width)
        for cls, aggregate in group_by.items():
            est = cls()
            fitted = call(lambda: est.fit(X))
            if is_numeric and width >= 2:
                expected = call(lambda: pd.DataFrame(X).groupby(0)[1].agg(aggregate))
                assert isinstance(fitted, Exception) == isinstance(expected, Exception)
                assert same(est.aggs if fitted is est else fitted, expected)
                if isinstance(fitted, Exception):
                    continue
                out = call(lambda: est.transform(Y))
                loc = call(lambda: looked_up(expected, pd.DataFrame(Y).iloc[:, 0]))
                assert type(out) is type(loc) and same(out, loc)
            call(lambda: est.transform(Y))
            call(lambda: est.get_val(pool[rng.integers(len(pool))]))
        freq = fa.Frequency()
        fitted = call(lambda: freq.fit(X))
        if is_numeric and width >= 1:
            expected = call(lambda: pd.DataFrame(X).groupby([0])[0].count())
            if not isinstance(expected, Exception):
                pd.testing.assert_series_equal(freq.hsh_, expected)
        call(lambda: freq.transform(Y))
        nxor = fa.NXOR()
        call(lambda: nxor.fit(X))
        call(lambda: nxor.transform(Y))
        names = [pool[rng.integers(len(pool))] for _ in range(width)]
        dtypes = [rng.choice(["object", "int64", "float64", "O"]) for _ in range(width)]
        labeler = fa.StringLabeler(col_names=names, col_dtypes=dtypes)
        call(lambda: labeler.fit(X, None))
        call(lambda: labeler.transform(Y))
        label_map = call(lambda: fa.StringLabeler.get_label_map(X.ravel()))
        Hostile.Rewriter.targets.append(label_map)
        call(lambda: fa.StringLabeler.get_labels(Y, label_map if isinstance(label_map, dict)
                                                 else {}))
        call(lambda: fa.ToValues().transform(pd.DataFrame(X)))
    frame = pd.DataFrame(rng.normal(size=(12, 3)))
    frame.iloc[rng.random(12) < 0.3, 1] = np.nan
    imputer = fa.ImputerWrapper()
    call(lambda: imputer.fit(frame, None))
    call(lambda: imputer.transform(frame.iloc[:, ::-1]))
    call(lambda: imputer.transform(objects(4, 3)))
    for cls in (fa.ClusterDBSCAN, fa.IsolationForestAnomaly):
        est = cls()
        call(lambda: est.fit(frame.fillna(0).to_numpy()))
        call(lambda: est.transform(objects(3, 3)))


def test_fuzz_public_estimators(in_child):
    in_child("""
        calls = [0]
        fuzz(0, calls)
        assert calls[0] > 0
    """, fuzz=_fuzz)
