import abc
import logging
import pickle
import subprocess
import sys

import numpy as np
import pytest
from sklearn.base import BaseEstimator, clone

from zelkor_libs.transformers import lean_slice_base
from zelkor_libs.transformers.estimator_root import ZelkorTransformer
from zelkor_libs.transformers.lean_base import SmallDataTransformer
from zelkor_libs.transformers.lean_slice_base import SmallDataColumnTransformer
from zelkor_libs.transformers.slice_base import ColumnTransformer


def double(column):
    return column * 2


class Doubler(SmallDataColumnTransformer):
    """Appends each referenced column doubled."""

    def __init__(self, cols_to_be_transformed, delete_source_columns=False):
        super().__init__(double, cols_to_be_transformed, delete_source_columns=delete_source_columns)


class Applying(SmallDataColumnTransformer):
    """Applies any column function given."""

    def __init__(self, func, *args, **kwargs):
        super().__init__(func, *args, **kwargs)


class EstimatorDoubler(Doubler, BaseEstimator):
    """A user transformer that also takes scikit-learn's parameter handling."""


@pytest.fixture
def X():
    return np.arange(12).reshape(4, 3)


def error_records(caplog):
    return [r for r in caplog.records if r.levelno == logging.ERROR]


def test_class_layout():
    assert SmallDataColumnTransformer.__bases__ == (ColumnTransformer, SmallDataTransformer)
    assert SmallDataColumnTransformer.__mro__ == (
        SmallDataColumnTransformer, ColumnTransformer, SmallDataTransformer, *ZelkorTransformer.__mro__
    )
    assert type(SmallDataColumnTransformer) is abc.ABCMeta
    assert SmallDataColumnTransformer.__abstractmethods__ == frozenset({"__init__"})
    assert SmallDataColumnTransformer.__doc__ is None
    assert SmallDataColumnTransformer.is_valid is ColumnTransformer.is_valid
    assert (lean_slice_base.abc, lean_slice_base.np, lean_slice_base.logging) == (abc, np, logging)
    assert lean_slice_base.ColumnTransformer is ColumnTransformer
    assert lean_slice_base.SmallDataTransformer is SmallDataTransformer
    with pytest.raises(TypeError, match="__init__"):
        SmallDataColumnTransformer(double, [0])


def test_constructor_through_subclass():
    transformer = Doubler([0])
    assert vars(transformer) == {"func": double, "cols_to_be_transformed": [0],
                                 "pass_x_and_col_ref_only": False, "delete_source_columns": False}


def test_doubler_end_to_end(X, caplog):
    transformer = Doubler([2, 0])
    before = X.copy()
    assert transformer.is_valid(X) is True
    result = transformer.fit_transform(X)
    np.testing.assert_array_equal(result, np.column_stack([X, X[:, 2] * 2, X[:, 0] * 2]))
    np.testing.assert_array_equal(X, before)
    assert error_records(caplog) == []


def test_doubler_deleting_sources(X):
    result = Doubler([0, 2], delete_source_columns=True).transform(X)
    np.testing.assert_array_equal(result, np.column_stack([X[:, 1], X[:, 0] * 2, X[:, 2] * 2]))


@pytest.mark.parametrize("func, column_ref, expected", [
    (double, 1, lambda X: np.column_stack([X, X[:, 1] * 2])),
    (double, -1, lambda X: np.column_stack([X, X[:, 2] * 2])),
    (np.subtract, (2, 0), lambda X: np.column_stack([X, X[:, 2] - X[:, 0]])),
    (lambda a, b: np.column_stack([b, a]), (0, 2), lambda X: np.column_stack([X, X[:, 2], X[:, 0]])),
    (lambda block: block.sum(axis=1), [0, 1], lambda X: np.column_stack([X, X[:, 0] + X[:, 1]])),
])
def test_perform_transformation(X, func, column_ref, expected):
    np.testing.assert_array_equal(Applying(func, [column_ref]).perform_transformation(X, column_ref), expected(X))


def test_pass_x_and_col_ref_only_hands_over_x_and_reference(X):
    seen = []

    def func(whole, column_ref):
        seen.append((whole, column_ref))
        return np.zeros(len(whole))

    transformer = Applying(func, [(0, 7)], pass_x_and_col_ref_only=1)
    assert transformer.transform(X).shape == (4, 4)
    assert seen[0][0] is X and seen[0][1] == (0, 7)


def test_object_input_stays_object():
    X = np.array([["a", 1], ["b", 2]], dtype=object)
    result = Applying(lambda column: np.array([len(str(v)) for v in column]), [0]).transform(X)
    assert result.dtype == object
    assert list(result[:, 2]) == [1, 1]


@pytest.mark.parametrize("column_ref, message", [
    ((0, 3), "Column out of range: 3, X has 3 columns."),
    ((-1,), "Column out of range: -1, X has 3 columns."),
])
def test_slice_into_tuple_bounds(X, column_ref, message):
    calls = []
    transformer = Applying(lambda *columns: calls.append(columns), [column_ref])
    with pytest.raises(AssertionError) as info:
        transformer.perform_transformation(X, column_ref)
    assert info.value.args == (message,)
    assert calls == []


def test_slice_into_tuple_checks_also_without_assertions():
    code = (
        "import numpy as np\n"
        "from zelkor_libs.transformers.lean_slice_base import SmallDataColumnTransformer as S\n"
        "class A(S):\n"
        "    def __init__(self): super().__init__(print, [])\n"
        "try:\n"
        "    A().slice_into_tuple(np.zeros((2, 3)), (5,))\n"
        "except AssertionError as e:\n"
        "    print(e)\n"
    )
    out = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout == "Column out of range: 5, X has 3 columns.\n"


def test_slice_into_tuple_columns(X):
    columns = Doubler([]).slice_into_tuple(X, (2, 0))
    assert isinstance(columns, tuple) and len(columns) == 2
    np.testing.assert_array_equal(columns[0], X[:, 2])
    assert Doubler([]).slice_into_tuple(X, ()) == ()


@pytest.mark.parametrize("column_ref, kept", [(1, [0, 2, 3]), ((0, 2), [1, 3])])
def test_perform_delete(column_ref, kept):
    X = np.arange(8).reshape(2, 4)
    result = Doubler([]).perform_delete(X, column_ref)
    np.testing.assert_array_equal(result, X[:, kept])
    assert X.shape == (2, 4)


@pytest.mark.parametrize("func, column_ref, error", [
    (lambda column: 1, 0, ValueError),                  # scalar against four rows
    (lambda column: column[:2], 0, ValueError),          # too few rows
    (lambda column: 1 / 0, 0, ZeroDivisionError),
    (double, 5, IndexError),
    (double, (0, 5), AssertionError),
    (double, ("a",), TypeError),
])
def test_colref_probe_reports_failures(X, func, column_ref, error, caplog):
    transformer = Applying(func, [column_ref])
    with pytest.raises(error):
        transformer.perform_transformation(X, column_ref)
    assert transformer.is_colref_valid(X, column_ref) is False
    [record] = error_records(caplog)
    assert record.exc_info[0] is error
    assert record.getMessage().startswith(
        f"Error accessing column reference {column_ref}, X has type: ndarray, error='"
    )


def test_colref_probe_message(X, caplog):
    assert Applying(lambda column: [][1], [0]).is_colref_valid(X, 0) is False
    assert error_records(caplog)[0].getMessage() == (
        "Error accessing column reference 0, X has type: ndarray, error='list index out of range'"
    )


def test_is_valid_probes_each_reference(X, caplog):
    calls = []

    def func(column):
        calls.append(column)
        return column

    assert Applying(func, [0, 5]).is_valid(X) is False
    assert len(calls) == 1
    [record] = error_records(caplog)
    assert "reference 5" in record.getMessage()


def test_colref_probe_lets_interrupts_through(X, caplog):
    def interrupted(column):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        Applying(interrupted, [0]).is_colref_valid(X, 0)
    assert error_records(caplog) == []


def test_pickle_and_clone(X):
    restored = pickle.loads(pickle.dumps(Doubler([1], delete_source_columns=True)))
    assert restored.func is double
    np.testing.assert_array_equal(restored.transform(X), np.column_stack([X[:, [0, 2]], X[:, 1] * 2]))

    original = EstimatorDoubler([1], delete_source_columns=True)
    copy = clone(original)
    assert copy is not original and type(copy) is EstimatorDoubler
    assert copy.get_params() == {"cols_to_be_transformed": [1], "delete_source_columns": True}
    np.testing.assert_array_equal(copy.fit_transform(X), restored.transform(X))
    assert repr(copy) == "EstimatorDoubler(cols_to_be_transformed=[1], delete_source_columns=True)"
