"""Hostile callers of candidate_forge: Python hooks that change what the
native code reads, indices and sizes taken from the caller's data, orders
that are not orders, texts that are not UTF-8 and shapes that are not
integers end in a Python result or a Python exception, never in a crash.
Each case runs in a forked child process, so that a crash fails that case
alone; a fuzz run drives the public functions and estimators the same way."""
import datetime as dt
import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.quenrix.transforms import candidate_forge as cf

SPACE = """
def space(*lists):
    desc = cf.CandidatesSpaceDescriptor()
    for ids in lists:
        desc.add_dimension_spec(ids)
    return desc
"""

CASES = {
    # A walk owns what Python code can free: the tree's keys and entries.
    "tree entry's __getitem__ empties the caller's tree": """
        class Entry(tuple):
            def __getitem__(self, i):
                tree.clear()
                junk = [tuple([n, n + 1]) for n in range(1000)]
                return tuple.__getitem__(self, i)
        tree = {tuple([0]): Entry((1, 1, [[0]], (1,)))}
        for c in range(2):
            tree[tuple([0, c])] = Entry((1, 5 + c, [[0], [1]], (1, 1)))
        cumul = space([0], [1])._compute_cumul_left_tree_size(tree, (), {}, 0)
        assert cumul == {(0, 0): (0, 5), (0, 1): (5, 6), (0,): (0, 11), (): (0, 11)}
    """,
    "id's __hash__ empties the descriptor's list": """
        class Id:
            def __init__(self, n):
                self.n = n
            def __hash__(self):
                ids.clear()
                return self.n
            def __eq__(self, other):
                return isinstance(other, Id) and other.n == self.n
            def __lt__(self, other):
                return self.n < other.n
        ids = [Id(n) for n in range(40)]
        desc = space(ids, [Id(1), Id(50)])
        assert desc.get_size() == 40 * 2 - 1
        result = outcome(lambda: desc.get_candidate(3))
        assert isinstance(result, KeyError), result  # the list is empty by now
    """,
    # Indices from the caller's data are checked: Python's IndexError.
    "path list shorter than arg_index": """
        desc = space([0, 1, 2], [1, 2, 3], [4, 5])
        for index, on_path, node, sizes, message in [
                (1, [], (0,), (3,), "list index out of range"),
                (2, [[0, 1, 2]], (0, 0), (3, 1), "list index out of range"),
                (1, [[0, 1, 2]], (0,), (), "tuple index out of range"),
                (2, [[0, 1, 2], [3]], (0, 0), (3,), "tuple index out of range")]:
            tree = {node: (3, 3, [[0, 1, 2]], sizes)}
            error = outcome(lambda: desc._build_tree_desc(index, on_path, tree, node))
            assert isinstance(error, IndexError) and str(error) == message, error
    """,
    # Counts past 128 bits go on as Python ints.
    "leaf sizes summing past 128 bits": """
        big = 2 ** 126
        tree = {(0,): (1, 1, [[0]], (1,))}
        tree.update({(0, c): (1, big, [[0], [1]], (1, 1)) for c in range(2)})
        desc = space([0], [1])
        cumul = desc.compute_cumul_left_tree_size(tree)
        assert cumul[()] == (0, 2 * big) and cumul[(0, 1)] == (big, big)
        assert desc._get_node_id(cumul, (), 2 * big - 1) == (0, 1)
        assert desc._get_candidate(cumul, tree, 2 * big - 5) == (0, 1)
        assert desc._get_node_id(cumul, (), 2 ** 300) is None
    """,
    # Python's own sort: in bounds whatever `<` answers.
    "ids whose < is not an order": """
        import random
        class Arbitrary:
            def __init__(self, n):
                self.n = n
            def __lt__(self, other):
                return random.random() < 0.5
        ids = [Arbitrary(n) for n in range(300)]
        desc = space(ids, ids[:60])
        assert desc.get_size() == 300 * 60 - 60
        for i in range(0, 300 * 60 - 60, 211):
            first, second = desc.get_candidate(i)
            assert first is not second and first in ids and second in ids[:60]
    """,
    # No pybind11 cast error: names and dtype texts stay Python str, shapes
    # are read as range() reads them.
    "transform names holding a lone surrogate": """
        name = "sq\\udcffrt"
        made = [cf.TA1(np.sqrt, name), cf.TA2(np.add, name, [], [], [], []),
                cf.TGen(np.add, name, 2, [[], []], [[], []]), cf.TB1(object, name, [], []),
                cf.TB2(object, name, [], [], [], []), cf.TAM(object, name)]
        for transform in made:
            assert name + "_" in transform.uid and transform.long_name == transform.uid
    """,
    "dtype texts holding a lone surrogate": """
        X = np.arange(6.0).reshape(3, 2)
        dtypes = ["\\udcff", "float64"]
        tgen = cf.TGen(np.sqrt, "s", 1, [["float"]], [[]]).fit(X, None, ["a", "b"], dtypes)
        assert tgen.candidates_ == [(1,)]
        tb1 = cf.TB1(cf.OneHotEncoder, "o", ["\\udcff"], []).fit(X, None, ["a", "b"], dtypes)
        assert tb1.colids_ == [0]
        ta1 = cf.TA1(np.sqrt, "s", ["float"]).fit(X, None, ["a", "b"], dtypes)
        assert ta1.colids_ == [1]
    """,
    "computed blocks whose shape holds a float": """
        class FloatWide(np.ndarray):
            @property
            def shape(self):
                return (np.ndarray.shape.__get__(self)[0], 2.0)
        def two_columns(*columns):
            return np.column_stack([columns[0], columns[0]]).view(FloatWide)
        class Whole:
            def fit(self, X):
                return self
            def transform(self, X):
                return two_columns(X[:, 0])
        X = np.arange(6.0).reshape(3, 2)
        names, dtypes = ["a", "b"], [X.dtype] * 2
        for transform in [cf.TA1(two_columns, "t", ["float"]),
                          cf.TA2(two_columns, "t", ["float"], [], ["float"], []),
                          cf.TAM(Whole(), "t")]:
            transform.fit(X, None, names, dtypes)
            error = outcome(lambda: transform.transform(X))
            assert isinstance(error, TypeError) and "integer" in str(error), error
    """,
}


@pytest.mark.parametrize("case", list(CASES))
def test_hostile_case(case, in_child):
    in_child(SPACE + textwrap.dedent(CASES[case]), cf=cf, np=np)


def test_python_modulo_without_assertions():
    """Under python -O, an offset routed above the index decodes with
    Python's % (never a negative position)."""
    code = SPACE + textwrap.dedent("""
        class LateLeaf(dict):
            def __getitem__(self, key):
                offset, size = dict.__getitem__(self, key)
                return (offset + 3, size)
        desc = space([0, 1, 2], [1, 2, 3])
        tree = desc.get_tree_desc()
        cumul = LateLeaf(desc.compute_cumul_left_tree_size(tree))
        print(desc._get_candidate(cumul, tree, 4))
    """)
    done = subprocess.run([sys.executable, "-O", "-c",
                           "from zelkor_libs.quenrix.transforms import candidate_forge as cf\n"
                           + code], capture_output=True, text=True, timeout=60)
    # index 4: leaf (0, 1) read at offset 3 + 3, so r = -2: -2 % 2 = 0 picks 1
    # of [1, 2], then -1 % 2 = 1 picks 2 of [0, 2].
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "(2, 1)"


FUZZ = """
import random
import time
import warnings

warnings.simplefilter("ignore")
rng = random.Random(seed)
calls, internal = 0, []


class Hostile:
    '''Every hook runs Python code and answers at random.'''
    def __init__(self, n):
        self.n = n
    def __hash__(self):
        return self.n % 3
    def __eq__(self, other):
        return rng.random() < 0.3
    def __lt__(self, other):
        return rng.random() < 0.5
    def __index__(self):
        raise TypeError("not an index")
    def __float__(self):
        return float(self.n)
    def __str__(self):
        return "h\\udcff%d" % self.n


def value():
    return rng.choice([
        lambda: rng.randint(-3, 8), lambda: rng.choice([2 ** 64, 2 ** 130, -2 ** 127]),
        lambda: rng.choice([0.5, float("nan"), float("inf")]), lambda: "c%d" % rng.randint(0, 3),
        lambda: "\\udcff", lambda: None, lambda: True, lambda: np.int64(rng.randint(0, 5)),
        lambda: Hostile(rng.randint(0, 9)), lambda: (0, rng.randint(0, 3))])()


def ids():
    if rng.random() < 0.6:
        return [rng.randint(0, 6) for _ in range(rng.randint(0, 6))]
    return [value() for _ in range(rng.randint(0, 5))]


def matrix():
    rows, cols = rng.randint(0, 6), rng.randint(0, 5)
    kind = rng.choice(["float", "int", "object", "bool"])
    if kind == "object":
        cells = np.empty((rows, cols), dtype=object)
        for position in np.ndindex(rows, cols):
            cells[position] = value()
        return cells
    data = np.random.default_rng(rng.randint(0, 99)).normal(size=(rows, cols)) * 5
    if kind == "float" and data.size:
        data.flat[rng.randrange(data.size)] = rng.choice([np.nan, np.inf, -np.inf])
    return data.astype(kind)


def column_info(X):
    width = X.shape[1] + rng.choice([0, 0, 0, -1, 1])
    names = [rng.choice(["c%d" % i, value()]) for i in range(max(width, 0))]
    dtypes = [rng.choice([X.dtype, str(X.dtype), "float64", "int64", "object", "\\udcff",
                          value()]) for _ in range(max(width, 0))]
    return names, dtypes


def predicate():
    def check(column):
        choice = rng.random()
        if choice < 0.1:
            raise ValueError("predicate failed")
        if choice < 0.2:
            return Hostile(1)
        return choice < 0.7
    check.__name__ = rng.choice(["p1", "p2", "is_epoch"])
    return check


def datatypes():
    return [rng.choice(["numeric", "float", "int", "object", "int64", "\\udcff", value()])
            for _ in range(rng.randint(0, 3))]


def computed(*columns):
    return rng.choice([lambda: columns[0], lambda: np.column_stack(columns),
                       lambda: np.zeros((len(columns[0]), rng.randint(0, 3))),
                       lambda: [1, 2], lambda: None, lambda: Hostile(2),
                       lambda: pd.Series(columns[0]), lambda: pd.DataFrame(np.column_stack(columns))])()


class Estimator:
    def fit(self, *X):
        if rng.random() < 0.2:
            raise ValueError("fit failed")
        return rng.choice([None, self])
    def transform(self, *X):
        return computed(*[np.asarray(x).reshape(len(x), -1)[:, 0] for x in X])


class Graph:
    multiprocessing = False
    def __init__(self):
        self.max_feature_generate_one_node = rng.choice([None, 1, 2, 0.5, Hostile(3)])
        self.cache = {}
    def fcache_contains_key(self, name, column):
        return rng.random() < 0.3 and (name, column) in self.cache
    def does_col_satisfy_fc(self, name, column):
        return self.cache.get((name, column), Hostile(4))
    def add_to_fc_cache(self, name, column, answer):
        self.cache[(name, column)] = answer


def call(operation, *args):
    global calls
    calls += 1
    try:
        return operation(*args)
    except Exception as error:
        if isinstance(error, (SystemError, RuntimeError)) and (
                isinstance(error, SystemError) or "cast" in str(error) or "pybind" in str(error)):
            internal.append(repr(error))


def space_operations():
    desc = cf.CandidatesSpaceDescriptor()
    for _ in range(rng.randint(0, 3)):
        desc.add_dimension_spec(ids())
    call(desc.get_size)
    index = rng.choice([0, 1, 5, -1, 2 ** 130, 0.5, Hostile(0), value()])
    call(desc.get_candidate, index)
    tree = call(desc.get_tree_desc) or {(0,): (1, value(), [ids()], (value(),))}
    cumul = call(desc.compute_cumul_left_tree_size, tree) or {(): (value(), value())}
    call(desc._get_node_id, cumul, rng.choice([(), (0,), value()]), index)
    call(desc._get_candidate, cumul, tree, index)
    call(desc._build_tree_desc, rng.randint(0, 3), [ids() for _ in range(rng.randint(0, 2))],
         dict(tree), rng.choice([(0,), (0, 1), value()]))
    call(desc._compute_cumul_left_tree_size, tree, rng.choice([(), (0,)]), {}, value())
    call(cf.SingletonCandidateSpaceDescriptor(value()).get_candidate, value())


def helper_operations():
    X = matrix()
    call(cf.resolve_basic_datatypes, datatypes())
    call(cf.DataUtils.replace_nan_and_inf, X)
    call(cf.DataUtils.all_feats_numeric, X)
    call(cf.DataUtils.get_json_for_name, value())
    call(cf.DataUtils.build_json_objects, [value(), value()], {})
    call(cf.DataUtils.get_unique_column_name, value(), [value()])
    call(cf.TransformBase.ValidatedTransformNames, [rng.choice(["sqrt", "sum", "x"]), value()])


def transform_operations():
    X = matrix()
    names, dtypes = column_info(X)
    graph = rng.choice([None, Graph()])
    preds = [predicate() for _ in range(rng.randint(0, 2))]
    made = [
        lambda: cf.TA1(computed, value(), datatypes(), preds, graph, rng.random() < 0.8),
        lambda: cf.TA2(computed, value(), datatypes(), preds, datatypes(), [], graph),
        lambda: cf.TGen(rng.choice([computed, Estimator()]), value(), 2, [datatypes()] * 2,
                        [preds, []], graph),
        lambda: cf.TB1(Estimator, value(), datatypes(), preds, graph, rng.random() < 0.8),
        lambda: cf.TAM(Estimator(), value(), graph),
        lambda: cf.TransformBase.GetTransformObj(
            rng.choice(["sqrt", "sum", "log", "product", "minmaxscaler", "binning"]), graph),
    ]
    transform = call(rng.choice(made))
    if transform is None:
        return
    fitted = call(transform.fit, X, None, names, dtypes)
    if fitted is not None:
        call(transform.transform, rng.choice([X, matrix()]))
    frame = pd.DataFrame(X, columns=["c%d" % i for i in range(X.shape[1])])
    tb2 = call(cf.TB2, Estimator, value(), datatypes(), preds, datatypes(), [], graph)
    if tb2 is not None and call(tb2.fit, frame, None) is not None:
        call(tb2.transform, frame)


def preparation_operations():
    X = matrix()
    frame = pd.DataFrame(X)
    y = np.arange(X.shape[0]) % 2
    for selector in [call(cf.FS1, [0], value(), rng.choice(["classification", "regression"])),
                     call(cf.FS3, [value()])]:
        if selector is not None and call(selector.fit, X, y) is not None:
            call(selector.transform, X)
    for preparation in [cf.MakeDFReady(), cf.PreprocessDF(), call(cf.DropTransform, value())]:
        if preparation is not None and call(preparation.fit, frame, y) is not None:
            call(preparation.transform, frame)
    noop = call(cf.TNoOp, None, value(), [], None)
    if noop is not None:
        call(cf.Tproxy(noop).transform, X)


deadline = time.monotonic() + seconds
while time.monotonic() < deadline:
    rng.choice([space_operations, helper_operations, transform_operations,
                preparation_operations])()
assert not internal, internal[:5]
assert calls > minimum, calls
print("fuzzed calls:", calls)
"""


def test_fuzz_public_functions_and_estimators(in_child):
    in_child(FUZZ, cf=cf, np=np, pd=pd, seed=20261213, seconds=3.0, minimum=500)


class Texts:
    """A TB2 estimator: the first column's values as texts."""

    def fit(self, first, second):
        return self

    def transform(self, first, second):
        return first.iloc[:, 0].astype(str).to_numpy()


class UnsetOutput:
    """A TB2 estimator whose output, as C code may leave it, has an unset cell."""

    unset = None

    def fit(self, first, second):
        return self

    def transform(self, first, second):
        out = np.array([None] + [dt.timedelta(days=1)] * (len(first) - 1), dtype=object)
        return UnsetOutput.unset(out, 0) if UnsetOutput.unset else out


def epoch_named(column):
    return column.name == "when"


epoch_named.__name__ = "is_epoch"  # handed a named Series, as is_epoch is

UNSET_CALLS = {
    "MakeDFReady.fit": lambda X: cf.MakeDFReady().fit(X, None).numeric_colids_,
    "PreprocessDF.transform": lambda X: [str(d) for d in cf.PreprocessDF().transform(X).dtypes],
    "DropTransform.transform": lambda X: cf.DropTransform(1).transform(X).to_numpy(),
    "TB2 fit and transform": lambda X: cf.TB2(Texts, "t", ["object"], None, ["object"], None)
    .fit(X, None).transform(X).to_numpy(),
    "TB2 output": lambda X: (lambda texts: cf.TB2(UnsetOutput, "u", ["object"], None, ["object"],
                                                 None).fit(texts, None).transform(texts))(
        X[:, [1, 1]]).to_numpy(),  # the texts alone: only the output has an unset cell
    "a predicate of a named column": lambda X: cf.TGen(lambda a: a, "f", 1, [["object"]],
                                                       [[epoch_named]])
    .fit(X, None, ["when", "b"], [X.dtype] * 2).transform(X, return_new_cols_only=True),
}


@pytest.mark.parametrize("call", UNSET_CALLS.values(), ids=UNSET_CALLS.keys())
def test_arrays_reach_pandas_with_none_in_unset_cells(call, unset_cells, in_child):
    """pandas' dtype inference dereferences an unset cell: the frames and
    Series made of the caller's array hold None there, as with None."""
    in_child("""
        import datetime as dt
        def result(how):
            X = np.empty((4, 2), dtype=object)
            X[:, 0] = [dt.timedelta(days=1), None, dt.timedelta(days=2), dt.timedelta(days=1)]
            X[:, 1] = ["a", "b", "a", "b"]
            UnsetOutput.unset = unset if how == "unset" else None
            if how == "unset":
                unset(X, (1, 0))
            return portable(outcome(lambda: call(X)))
        assert result("unset") == result("none")
    """, np=np, call=call, UnsetOutput=UnsetOutput, unset=unset_cells[0],
             portable=unset_cells[1])
