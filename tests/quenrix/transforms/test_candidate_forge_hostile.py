"""Hostile callers of candidate_forge: Python hooks that change what the
native code reads, indices and sizes taken from the caller's data, orders
that are not orders, texts that are not UTF-8 and shapes that are not
integers end in a Python result or a Python exception, never in a crash.
Each case runs in a forked child process, so that a crash fails that case
alone; a fuzz run drives the public functions and estimators the same way."""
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
