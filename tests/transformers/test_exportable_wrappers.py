"""The scikit-learn wrappers of exportable: OptStandardScaler, CatImputer,
CatEncoder, NumImputer and is_all_missing."""
import inspect

import numpy as np
import pytest
from scipy import sparse
from sklearn.base import clone
from sklearn.exceptions import NotFittedError
from sklearn.preprocessing import OneHotEncoder, OrdinalEncoder, StandardScaler

from zelkor_libs.transformers import exportable
from zelkor_libs.transformers.exportable import (
    CatEncoder,
    CatImputer,
    NumImputer,
    OptStandardScaler,
    is_all_missing,
)
from zelkor_libs.utils.array_kit import global_missing_values_reference_list

FAMILY = exportable.global_sklearn_version_family


@pytest.fixture
def numeric():
    return np.array([[1.0, 10.0], [2.0, 30.0], [6.0, 20.0], [3.0, 0.0]])


@pytest.fixture
def categorical():
    return np.array([["a", "x"], ["b", np.nan], ["a", "y"], [np.nan, "y"]], dtype=object)


@pytest.mark.parametrize(
    "definition, signature, doc",
    [
        (OptStandardScaler, "(use_scaler_flag=True, **kwargs)",
         "\n    This transformer implements an optional StandardScaler.\n    It acts as a "
         "StandardScaler() if use_scaler_flag is True.\n    Otherwise it returns the input "
         "numpy array unchanged\n    "),
        (CatImputer, f"(strategy, missing_values, sklearn_version_family='{FAMILY}', "
         "activate_flag=True)", "\n    This is a wrapper for categorical imputer\n    "),
        (CatEncoder, "(encoding, categories, dtype, handle_unknown, "
         f"sklearn_version_family='{FAMILY}', activate_flag=True)",
         "\n    This is a template for classes\n    "),
        (is_all_missing, "(x, bad_vals)", None),
        (NumImputer, "(strategy, missing_values, activate_flag=True)",
         "\n    This is a wrapper for numerical imputer\n    "),
    ],
)
def test_signatures_and_docstrings(definition, signature, doc):
    assert str(inspect.signature(definition)) == signature
    assert definition.__doc__ == doc
    if isinstance(definition, type):
        assert definition.__bases__ == (exportable.BaseEstimator, exportable.TransformerMixin)
        assert definition.__module__ == "zelkor_libs.transformers.exportable"


def test_scaler_constructor_docstring_points_to_standard_scaler():
    lines = OptStandardScaler.__init__.__doc__.split("\n")
    assert lines[2] == "        :param use_scaler_flag: Act as StandardScaler() if true, do " \
                       "nothing if false. Deault is True"
    assert "StandardScaler.html" in lines[4]
    assert lines[5:] == ["        :param num_scaler_copy:", "        :param num_scaler_with_mean:",
                         "        :param num_scaler_with_std:", "        "]


@pytest.mark.parametrize("cls, args", [(CatImputer, ("most_frequent", np.nan)),
                                       (CatEncoder, ("ordinal", "auto", float, "error"))])
def test_version_family_default_is_fixed_at_import(monkeypatch, cls, args):
    assert cls.__init__.__defaults__ == (FAMILY, True)
    monkeypatch.setattr(exportable, "global_sklearn_version_family", "99")
    assert cls(*args).sklearn_version_family == FAMILY


# OptStandardScaler


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        ({}, dict(copy=True, with_mean=True, with_std=True)),
        ({"num_scaler_with_mean": False}, dict(copy=True, with_mean=False, with_std=True)),
        ({"num_scaler_with_std": False, "num_scaler_copy": False, "misspelt": 1},
         dict(copy=False, with_mean=True, with_std=False)),
    ],
)
def test_scaler_standardises_with_given_settings(numeric, kwargs, expected):
    est = OptStandardScaler(**kwargs)
    assert {k: getattr(est.scaler, k) for k in expected} == expected
    assert est.fit(numeric) is est
    np.testing.assert_allclose(est.transform(numeric),
                               StandardScaler(**expected).fit_transform(numeric))


def test_scaler_switched_off_passes_data_through(numeric):
    est = OptStandardScaler(False, num_scaler_with_mean=False)
    assert not hasattr(est, "scaler") and not hasattr(est, "num_scaler_with_mean")
    assert est.fit(numeric).n_features_in_ == 2
    assert est.transform(numeric) is numeric
    with pytest.raises(ValueError):
        est.transform(numeric[:, :1])


@pytest.mark.parametrize("flag", [True, False])
def test_scaler_settings_survive_clone_and_set_params(numeric, flag):
    est = OptStandardScaler(flag, num_scaler_with_mean=False)
    assert est.get_params() == {"use_scaler_flag": flag, "num_scaler_with_mean": False}
    assert "num_scaler_with_mean=False" in repr(est)
    copy = clone(est).set_params(use_scaler_flag=True)
    assert copy.get_params() == {"use_scaler_flag": True, "num_scaler_with_mean": False}
    # A scaler switched on later is built at fit from the given settings.
    np.testing.assert_allclose(copy.fit(numeric).transform(numeric),
                               StandardScaler(with_mean=False).fit_transform(numeric))
    assert copy.scaler.with_mean is False and copy.num_scaler_copy is True


def test_scaler_set_params_rebuilds_the_scaler(numeric):
    est = OptStandardScaler(num_scaler_with_std=True).set_params(num_scaler_with_std=False)
    assert est.get_params()["num_scaler_with_std"] is False
    assert est.scaler.with_std is False
    # A setting not given at construction is taken, reported and kept by clone.
    est = clone(OptStandardScaler().set_params(num_scaler_with_mean=False))
    assert est.get_params() == {"use_scaler_flag": True, "num_scaler_with_mean": False}
    assert est.scaler.with_mean is False
    with pytest.raises(ValueError, match="Invalid parameter"):
        OptStandardScaler().set_params(with_mean=False)


def test_scaler_transform_before_fit(numeric):
    with pytest.raises(NotFittedError):
        OptStandardScaler().transform(numeric)
    with pytest.raises(NotFittedError):
        OptStandardScaler(False).set_params(use_scaler_flag=True).transform(numeric)
    assert OptStandardScaler(False).transform(numeric) is numeric


@pytest.mark.parametrize("X", [np.array([["a", "b"]], dtype=object), np.zeros((2, 2, 2))])
def test_scaler_rejects_text_and_three_dimensions_in_transform(numeric, X):
    est = OptStandardScaler().fit(numeric)
    with pytest.raises(ValueError):
        est.transform(X)


# CatImputer


def test_cat_imputer_fills_most_frequent(categorical):
    est = CatImputer("most_frequent", np.nan)
    assert est.imputer.get_params()["strategy"] == "most_frequent"
    Y = est.fit_transform(categorical)
    assert Y.tolist() == [["a", "x"], ["b", "y"], ["a", "y"], ["a", "y"]]
    assert est.n_features_in_ == 2


def test_cat_imputer_constant_keeps_all_missing_columns():
    X = np.array([["a", np.nan], [np.nan, np.nan]], dtype=object)
    Y = CatImputer("constant", np.nan).fit_transform(X)
    assert Y.tolist() == [["a", "missing_value"], ["missing_value", "missing_value"]]


def test_cat_imputer_switched_off(categorical):
    est = CatImputer("most_frequent", np.nan, activate_flag=False).fit(categorical)
    assert est.transform(categorical) is categorical
    assert not hasattr(est.imputer, "statistics_")


def test_cat_imputer_set_params_rebuilds_imputer(categorical):
    est = CatImputer("most_frequent", np.nan).set_params(strategy="constant")
    assert est.imputer.strategy == "constant"
    assert est.fit_transform(categorical)[1, 1] == "missing_value"


@pytest.mark.parametrize(
    "est, X",
    [
        (CatImputer("bogus", np.nan), [["a"]]),
        (CatImputer("median", np.nan), [["a"]]),  # needs numbers
        (NumImputer("bogus", np.nan), [[1.0]]),
    ],
)
def test_unusable_strategy_fails_at_fit(est, X):
    with pytest.raises(ValueError):
        est.fit(np.array(X, dtype=object))


# CatEncoder


@pytest.mark.parametrize(
    "encoding, cls, sparse_output",
    [
        ("ordinal", OrdinalEncoder, None),
        ("onehot", OneHotEncoder, True),
        ("onehot-dense", OneHotEncoder, False),
        ("OneHot", OrdinalEncoder, None),
        (None, OrdinalEncoder, None),
        ("", OrdinalEncoder, None),
    ],
)
def test_encoder_chosen_by_encoding(encoding, cls, sparse_output):
    est = CatEncoder(encoding, "auto", np.float64, "ignore", activate_flag=False)
    assert type(est.encoder) is cls
    if sparse_output is not None:
        assert est.encoder.sparse_output is sparse_output
        assert est.encoder.handle_unknown == "ignore"


@pytest.mark.parametrize("family", ["019", "020dev"])
def test_old_version_families_need_the_removed_encoder(family):
    with pytest.raises(ImportError, match="CategoricalEncoder"):
        CatEncoder("onehot-dense", "auto", float, "error", sklearn_version_family=family)


def test_encoder_fit_and_transform():
    X = np.array([["b", "x"], ["a", "y"], ["b", "y"]], dtype=object)
    est = CatEncoder("ordinal", "auto", np.float64, "error")
    assert est.fit(X) is est
    assert est.categories_found is est.encoder.categories_
    assert est.transform(X).tolist() == [[1.0, 0.0], [0.0, 1.0], [1.0, 1.0]]
    onehot = CatEncoder("onehot", "auto", np.float64, "error").fit(X).transform(X)
    dense = CatEncoder("onehot-dense", "auto", np.float64, "error").fit(X).transform(X)
    assert sparse.issparse(onehot) and isinstance(dense, np.ndarray)
    np.testing.assert_array_equal(onehot.toarray(), dense)
    with pytest.raises(ValueError, match="unknown"):
        est.transform(np.array([["c", "x"]], dtype=object))


def test_encoder_switched_off():
    X = np.array([["a"], ["b"]], dtype=object)
    est = CatEncoder("ordinal", "auto", float, "error", activate_flag=False).fit(X)
    assert not hasattr(est, "categories_found")
    assert est.transform(X) is X
    with pytest.raises(NotFittedError):
        CatEncoder("ordinal", "auto", float, "error").transform(X)


# is_all_missing

NAN = float("nan")


@pytest.mark.parametrize(
    "x, bad_vals, expected",
    [
        ([NAN, NAN], NAN, True),
        ([NAN, 1.0], NAN, False),
        (["nan", NAN], NAN, True),  # a text that reads as NaN
        ([-1, -1], -1, True),
        ([-1, NAN], -1, False),
        ([NAN, -1, -1.0], [NAN, -1], True),
        ([NAN, -1, 2], [NAN, -1], False),
        ([True, NAN], (NAN, 1), True),
        ([], [NAN, -1], True),
        ([], -1, True),
        ([1, 2], [], False),
        ([1, 2], "", False),
        ([NAN, NAN], np.float64(NAN), True),  # a scalar that iter() refuses
        ([NAN, 2.0], np.array(NAN), False),  # iter() accepts, the walk fails
    ],
)
@pytest.mark.parametrize(
    "container",
    [list, lambda v: np.array(v, dtype=object), lambda v: np.array(v, dtype=float),
     lambda v: np.array(v, dtype=np.float32), lambda v: np.array([v, v], dtype=float).T[:, 1],
     lambda v: np.array(v, dtype=">f8")],
    ids=["list", "object", "float64", "float32", "strided", "big-endian"],
)
def test_is_all_missing(x, bad_vals, expected, container):
    try:
        column = container(x)
    except ValueError:
        pytest.skip("values not representable in this container")
    result = is_all_missing(column, bad_vals)
    assert isinstance(result, np.bool_) and result == expected


class NumberLike:
    """Reads as the float it holds and equals what that float equals."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value

    def __eq__(self, other):
        return self.value == other

    __hash__ = None


@pytest.mark.parametrize("bad_vals", [NAN, [NAN, -1], (NAN, 1), [np.float64(-1.0), NAN]],
                         ids=["nan", "nan and -1", "nan and 1", "numpy -1 and nan"])
def test_is_all_missing_object_column_as_the_list(bad_vals):
    """An object column is all-missing exactly when the same values as a list are."""
    rng = np.random.default_rng(11)
    pool = [NAN, NAN, -1.0, -1, 1, 1.0, True, 2.5, np.float64(NAN), np.float64(-1.0), "nan",
            np.float32(1.0), NumberLike(NAN), NumberLike(1.0)]
    outcomes = set()
    for _ in range(200):
        kinds = rng.choice(len(pool), size=rng.integers(1, 4), replace=False)
        values = [pool[k] for k in rng.choice(kinds, size=rng.integers(0, 30))]
        expected = is_all_missing(values, bad_vals)
        assert is_all_missing(np.array(values + [None], dtype=object)[:-1], bad_vals) == expected
        outcomes.add(bool(expected))
    assert outcomes == {True, False}


@pytest.mark.parametrize(
    "x, bad_vals, error",
    [
        ([1.0], [NAN, NAN], AssertionError),
        ([1.0], "abc", TypeError),
        ([1.0], ["x"], TypeError),
        ([1.0], None, TypeError),
        ([1.0], global_missing_values_reference_list, TypeError),
        ([1.0], 2**64, TypeError),  # no 64-bit integer: numpy's isnan refuses it
        # the walk never stops early: a later unreadable value still raises
        ([1.0, "abc"], NAN, ValueError),
        (np.array([NAN, 2.0, None], dtype=object), [NAN], TypeError),
    ],
)
def test_is_all_missing_errors(x, bad_vals, error):
    with pytest.raises(error):
        is_all_missing(x, bad_vals)


# NumImputer


@pytest.mark.filterwarnings("ignore:Skipping features without any observed values")
@pytest.mark.parametrize(
    "X, bad_columns",
    [
        ([[1.0, NAN, 4.0], [3.0, NAN, NAN]], [1]),
        ([[1.0, NAN, NAN, 2.0], [3.0, NAN, NAN, NAN]], [1, 2]),
        ([[NAN, NAN], [NAN, NAN]], [0, 1]),
        ([[1.0, NAN], [NAN, 2.0]], []),
    ],
)
@pytest.mark.parametrize("dtype", [float, object])
def test_num_imputer_puts_all_missing_columns_back_as_zeros(X, bad_columns, dtype):
    X = np.array(X, dtype=dtype)
    est = NumImputer("mean", np.nan).fit(X)
    assert est.bad_columns == bad_columns
    Y = est.transform(X)
    assert Y.shape == X.shape and Y.dtype == np.float64 and not np.shares_memory(X, Y)
    assert (Y[:, bad_columns] == 0.0).all()
    kept = [c for c in range(X.shape[1]) if c not in bad_columns]
    values = X[:, kept].astype(float)
    np.testing.assert_allclose(Y[:, kept],
                               np.where(np.isnan(values), np.nanmean(values, axis=0), values))
    # whatever X holds there later, the column stays zero
    assert (est.transform(np.full(X.shape, 5.0))[:, bad_columns] == 0.0).all()


def test_num_imputer_constant_keeps_width_without_bad_columns():
    X = np.array([[1, NAN], [NAN, NAN]])
    est = NumImputer("constant", np.nan).fit(X)
    assert not hasattr(est, "bad_columns")
    assert est.transform(X).tolist() == [[1.0, 0.0], [0.0, 0.0]]


def test_num_imputer_integer_input_comes_out_float():
    X = np.array([[1, -1], [3, 4]])
    Y = NumImputer("median", -1).fit_transform(X)
    assert Y.dtype == np.float64 and Y.tolist() == [[1.0, 4.0], [3.0, 4.0]]


def test_num_imputer_switched_off(numeric):
    est = NumImputer("mean", np.nan, activate_flag=False).fit(numeric)
    assert not hasattr(est, "bad_columns")
    assert est.transform(numeric) is numeric


def test_num_imputer_text_markers_fail_before_imputer_is_fitted(numeric):
    est = NumImputer("mean", global_missing_values_reference_list)
    with pytest.raises(TypeError):
        est.fit(numeric)
    assert not hasattr(est.imputer, "statistics_")


@pytest.mark.filterwarnings("ignore:Skipping features without any observed values")
def test_num_imputer_width_assertion_after_strategy_change():
    X = np.array([[1.0, NAN], [2.0, NAN]])
    est = NumImputer("constant", np.nan).fit(X)
    est.strategy = "mean"  # assigned: the fitted imputer stays
    np.testing.assert_array_equal(est.transform(X), [[1.0, 0.0], [2.0, 0.0]])
    est = NumImputer("mean", np.nan, activate_flag=False).fit(X).set_params(activate_flag=True)
    est.imputer.fit(X)  # fitted without bad_columns: the imputer drops column 1
    with pytest.raises(AssertionError):
        est.transform(X)


@pytest.mark.parametrize("X", [np.array([["a", "1"]], dtype=object), np.array([["x"]])])
def test_num_imputer_text_where_numbers_are_needed(X):
    est = NumImputer("mean", np.nan)
    with pytest.raises(ValueError):
        est.fit(X)
    est.imputer.fit(np.ones(X.shape))
    with pytest.raises(ValueError):
        est.transform(X)
