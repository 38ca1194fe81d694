import abc
import inspect
import typing

import numpy as np
import pytest

from zelkor_libs.transformers import slice_base
from zelkor_libs.transformers.estimator_root import ZelkorTransformer
from zelkor_libs.transformers.slice_base import ColumnTransformer


class Recording(ColumnTransformer):
    """Appends a column "n<ref>" per reference and records the hook calls."""

    def __init__(self, *args, answers=None, **kwargs):
        super().__init__(*args, **kwargs)
        self.calls = []
        self.answers = answers or {}

    def perform_transformation(self, X, column_ref):
        self.calls.append(("transform", column_ref))
        new = np.full((X.shape[0], 1), "n" + "".join(map(str, np.atleast_1d(column_ref))), dtype=object)
        return np.hstack([X, new])

    def is_colref_valid(self, X, column_ref):
        self.calls.append(("valid", column_ref))
        return self.answers.get(column_ref, True)

    def perform_delete(self, X, column_ref):
        self.calls.append(("delete", column_ref))
        return np.delete(X, column_ref, 1)


class CallsRoot(ColumnTransformer):
    def perform_transformation(self, X, column_ref):
        return super().perform_transformation(X, column_ref)

    def is_colref_valid(self, X, column_ref):
        return super().is_colref_valid(X, column_ref)

    def perform_delete(self, X, column_ref):
        return super().perform_delete(X, column_ref)


def frame(width):
    return np.array([[f"c{i}" for i in range(width)]] * 2, dtype=object)


def names(X):
    return list(X[0])


def test_class_layout():
    assert ColumnTransformer.__mro__ == (ColumnTransformer,) + ZelkorTransformer.__mro__
    assert type(ColumnTransformer) is abc.ABCMeta
    assert ColumnTransformer.__abstractmethods__ == frozenset(
        {"perform_transformation", "is_colref_valid", "perform_delete"}
    )
    own = [k for k in vars(ColumnTransformer) if not k.startswith("_") or k == "__init__"]
    assert own == ["__init__", "perform_transformation", "is_colref_valid", "perform_delete",
                   "is_valid", "fit", "transform"]
    with pytest.raises(TypeError, match="is_colref_valid, perform_delete, perform_transformation"):
        ColumnTransformer([0])
    assert (slice_base.abc, slice_base.Union, slice_base.np, slice_base.ZelkorTransformer) == (
        abc, typing.Union, np, ZelkorTransformer
    )


def test_docstring():
    doc = ColumnTransformer.__doc__
    lines = [line.strip() for line in doc.strip().splitlines()]
    assert lines[:2] == ["ColumnTransformer represents a transformer that acts on columns or tuples of columns.", ""]
    assert lines[2:11] == [
        "Args:",
        ":cols_to_be_transformed: list",
        "A list of column indices to be transformed,",
        "or tuples of indices to be transformed.",
        ":pass_x_and_col_ref_only: bool",
        "If True, perform_transformation will pass the x and the col_ref, not the entire column",
        ":delete_source_columns: boolean",
        "If True, delete the source columns of the transformation.",
        "",
    ]
    assert lines[11:] == ["Kwargs:"]


def test_signatures():
    ref = typing.Union[tuple, int]
    init = inspect.signature(ColumnTransformer.__init__)
    assert [(p.name, p.annotation, p.default) for p in list(init.parameters.values())[1:]] == [
        ("cols_to_be_transformed", typing.Union[list, int], inspect.Parameter.empty),
        ("pass_x_and_col_ref_only", bool, False),
        ("delete_source_columns", bool, False),
    ]
    assert init.return_annotation is inspect.Signature.empty
    for name, result in [("perform_transformation", np.ndarray), ("is_colref_valid", bool),
                         ("perform_delete", np.ndarray)]:
        method = getattr(ColumnTransformer, name)
        assert method.__annotations__ == {"X": np.ndarray, "column_ref": ref, "return": result}
    assert ColumnTransformer.is_valid.__annotations__ == {"X": np.ndarray, "return": bool}
    assert ColumnTransformer.fit.__annotations__ == {"X": np.ndarray, "y": np.ndarray,
                                                     "return": "ColumnTransformer"}
    assert inspect.signature(ColumnTransformer.fit).parameters["y"].default is None


@pytest.mark.parametrize("given, stored", [(3, [3]), (True, [True]), ((0, 2), (0, 2)), ([(0, 2)], [(0, 2)])])
def test_constructor_wraps_only_ints(given, stored):
    transformer = Recording(given)
    assert transformer.cols_to_be_transformed == stored
    assert type(transformer.cols_to_be_transformed) is type(stored)
    assert transformer.pass_x_and_col_ref_only is False and transformer.delete_source_columns is False


def test_constructor_keeps_the_callers_list():
    refs = [1]
    transformer = Recording(refs)
    assert transformer.cols_to_be_transformed is refs
    refs.append(0)
    assert names(transformer.transform(frame(2))) == ["c0", "c1", "n1", "n0"]


@pytest.mark.parametrize("refs, delete, calls, columns", [
    ([1, 3], False, ["transform 1", "transform 3"], "c0 c1 c2 c3 c4 n1 n3"),
    ([1, 3], True, ["transform 1", "transform 3", "delete 3", "delete 1"], "c0 c2 c4 n1 n3"),
    ([3, 1], True, ["transform 3", "transform 1", "delete 3", "delete 1"], "c0 c2 c4 n3 n1"),
    (3, False, ["transform 3"], "c0 c1 c2 c3 c4 n3"),
    ((0, 2), False, ["transform 0", "transform 2"], "c0 c1 c2 c3 c4 n0 n2"),
    ([(0, 2)], False, ["transform (0, 2)"], "c0 c1 c2 c3 c4 n02"),
    ([np.int64(4), 0], True, ["transform 4", "transform 0", "delete 4", "delete 0"], "c1 c2 c3 n4 n0"),
    # tuple, negative and repeated references with deletion: every column named, once
    ([(0, 2), 1], True, ["transform (0, 2)", "transform 1", "delete 2", "delete 1", "delete 0"], "c3 c4 n02 n1"),
    ([1, -1], True, ["transform 1", "transform -1", "delete 5", "delete 1"], "c0 c2 c3 c4 n-1"),
    ([-1, 1], True, ["transform -1", "transform 1", "delete 4", "delete 1"], "c0 c2 c3 n-1 n1"),
    ([2, 2], True, ["transform 2", "transform 2", "delete 2"], "c0 c1 c3 c4 n2 n2"),
])
def test_transform(refs, delete, calls, columns):
    transformer = Recording(refs, delete_source_columns=delete)
    X = frame(5)
    result = transformer.transform(X)
    assert [f"{kind} {ref}" for kind, ref in transformer.calls] == calls
    assert names(result) == columns.split()
    assert names(X) == ["c0", "c1", "c2", "c3", "c4"]


@pytest.mark.parametrize("delete", [False, True])
def test_no_references_returns_input(delete):
    transformer = Recording([], delete_source_columns=delete)
    X = frame(2)
    assert transformer.transform(X) is X
    assert transformer.is_valid(X) is True
    assert transformer.calls == []


def test_attributes_are_read_at_each_call():
    transformer = Recording([1])
    transformer.delete_source_columns = 1
    assert names(transformer.transform(frame(3))) == ["c0", "c2", "n1"]


@pytest.mark.parametrize("answers, result, probed", [
    ({}, True, [0, 9, 1]),
    ({9: False}, False, [0, 9]),
    ({9: 0}, False, [0, 9]),
    ({9: None}, False, [0, 9]),
    ({0: "yes", 9: [1]}, True, [0, 9, 1]),
])
def test_is_valid_stops_at_first_false(answers, result, probed):
    transformer = Recording([0, 9, 1], answers=answers)
    assert transformer.is_valid(frame(3)) is result
    assert transformer.calls == [("valid", ref) for ref in probed]


def test_uniterable_references_fail_at_use():
    transformer = Recording(np.int64(1))
    assert transformer.cols_to_be_transformed == np.int64(1)
    for call in (transformer.transform, transformer.is_valid):
        with pytest.raises(TypeError):
            call(frame(2))


def test_fit_returns_self_and_fit_transform_transforms():
    transformer = Recording([0])
    assert transformer.fit(frame(1), np.zeros(2)) is transformer
    assert vars(transformer).keys() == {"cols_to_be_transformed", "pass_x_and_col_ref_only",
                                        "delete_source_columns", "calls", "answers"}
    assert names(transformer.fit_transform(frame(1))) == ["c0", "n0"]


def test_hook_errors_propagate_before_any_deletion():
    class Failing(Recording):
        def perform_transformation(self, X, column_ref):
            if column_ref == 2:
                raise KeyError(column_ref)
            return super().perform_transformation(X, column_ref)

    transformer = Failing([0, 2], delete_source_columns=True)
    with pytest.raises(KeyError):
        transformer.transform(frame(3))
    assert transformer.calls == [("transform", 0)]


@pytest.mark.parametrize("hook", ["perform_transformation", "is_colref_valid", "perform_delete"])
def test_root_hooks_raise_not_implemented(hook):
    with pytest.raises(NotImplementedError) as info:
        getattr(CallsRoot([0]), hook)(frame(1), 0)
    assert info.value.args == ()
