"""Native functions and classes behave like Python ones."""
import copy
import inspect
import multiprocessing
import os
import pickle
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest
from scipy import sparse
from sklearn.base import clone

import zelkor_libs
from zelkor_libs.quenrix.transforms import formula_bank
from zelkor_libs.transformers import exportable as ex
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer
from zelkor_libs.transformers.prose_features import Word2VecTransformer
from zelkor_libs.quenrix.transforms.estimator_bridge import QuenrixTransformer
from zelkor_libs.utils import column_predicates
from zelkor_libs.utils.frame_helpers import DataUtils


class Scaled(QuenrixTransformer):
    def __init__(self, factor=2, names=None):
        self.factor = factor
        self.names = names

    def fit(self, X, y=None):
        return self

    def transform(self, X):
        return X * self.factor


@pytest.mark.parametrize(
    "func, text",
    [
        (column_predicates.is_latitude, "(column, name=None)"),
        (QuenrixTransformer.get_params, "(self, deep=True)"),
        (QuenrixTransformer.set_params, "(self, **params)"),
        (DataUtils.get_unique_column_name, "(proposed_name, existing_name_list)"),
        (formula_bank.distance, "(lat1, long1, lat2, long2)"),
    ],
)
def test_signatures_show_names_and_defaults(func, text):
    assert str(inspect.signature(func)) == text


def test_function_identity_attributes():
    f = column_predicates.is_latitude
    assert f.__name__ == "is_latitude"
    assert f.__qualname__ == "is_latitude"
    assert f.__module__ == "zelkor_libs.utils.column_predicates"
    assert f.__defaults__ == (None,)
    assert f.__annotations__ == {}
    f.__dict__["marker"] = 1
    assert f.marker == 1
    method = QuenrixTransformer.__dict__["get_params"]
    assert method.__qualname__ == "QuenrixTransformer.get_params"
    assert inspect.signature(Scaled().get_params) == inspect.signature(lambda deep=True: 0)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: formula_bank.cube(), "cube() missing 1 required positional argument: 'x'"),
        (lambda: formula_bank.cube(1, 2), "cube() takes 1 positional argument but 2 were given"),
        (lambda: formula_bank.cube(1, x=2), "cube() got multiple values for argument 'x'"),
        (lambda: formula_bank.cube(y=2), "cube() got an unexpected keyword argument 'y'"),
        (lambda: formula_bank.cube(1, 2, y=3), "cube() got an unexpected keyword argument 'y'"),
        (
            lambda: formula_bank.cube(**{"\udc80": 1}),
            "cube() got an unexpected keyword argument '\udc80'",
        ),
        (
            lambda: formula_bank.distance(1, 2),
            "distance() missing 2 required positional arguments: 'lat2' and 'long2'",
        ),
        (
            lambda: QuenrixTransformer().get_params(1, 2),
            "QuenrixTransformer.get_params() takes from 1 to 2 positional arguments but 3 were given",
        ),
    ],
)
def test_bad_calls_raise_python_type_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_keyword_arguments_bind_like_python():
    assert formula_bank.speed(time2=4, distance=10, time1=2) == 5.0


def test_functions_pickle_by_reference():
    for func in (formula_bank.cube, DataUtils.get_basic_types, QuenrixTransformer.get_params):
        assert pickle.loads(pickle.dumps(func)) is func
        assert copy.deepcopy(func) is func


def test_module_function_crosses_a_process_pool():
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        results = pool.map(formula_bank.cube, [np.array([2]), np.array([3])])
    assert [r.tolist() for r in results] == [[8], [27]]


def test_runaway_recursion_through_native_methods_raises_recursion_error():
    # set_default calls the instance's keep_sorted, here set_default again, so
    # the loop never passes through a Python frame. A crash must not take the
    # test run down, hence the child process.
    code = (
        "import functools\n"
        "from zelkor_libs.utils.hyper_knobs import Parameter\n"
        "p = Parameter()\n"
        "p.keep_sorted = functools.partial(p.set_default, 1)\n"
        "try:\n"
        "    p.set_default(2)\n"
        "except RecursionError:\n"
        "    print('RecursionError')\n"
    )
    package_root = os.path.dirname(os.path.dirname(zelkor_libs.__file__))
    env = dict(os.environ, PYTHONPATH=package_root)
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)
    assert (child.returncode, child.stdout) == (0, "RecursionError\n")


def test_subclass_round_trips_through_clone_pickle_and_deepcopy():
    est = Scaled(factor=3, names=["a"])
    for other in (clone(est), pickle.loads(pickle.dumps(est)), copy.deepcopy(est)):
        assert type(other) is Scaled and other is not est
        assert other.get_params() == {"factor": 3, "names": ["a"]}
        assert repr(other) == repr(est)


def test_subclass_override_is_used_by_base_methods():
    class Renamed(Scaled):
        def get_params(self, deep=True):
            return {"custom": "yes"}

    assert repr(Renamed()).endswith("Renamed(custom = 'yes')")


def test_classes_are_real_python_classes():
    assert isinstance(QuenrixTransformer, type)
    assert QuenrixTransformer.__module__ == "zelkor_libs.quenrix.transforms.estimator_bridge"
    assert pickle.loads(pickle.dumps(QuenrixTransformer)) is QuenrixTransformer
    assert DataUtils().get_basic_types("x") == ["x"]


NUMBERS = np.array([[1.0, 5.0], [2.0, np.nan], [10.0, 3.0], [np.nan, 4.0]])
FULL = np.array([[1.0, 5.0], [2.0, 7.0], [10.0, 3.0], [3.0, 4.0]])
LABELS = np.array([["a", "x"], ["b", np.nan], ["b", "y"], [np.nan, "y"]], dtype=object)
TEXTS = np.array([["1.5", "a b"], ["?", "c  d"], ["2", "e"]], dtype=object)
DATES = np.array([[d, n] for n, d in enumerate(["2020-01-31 10:00", "2020-06-30 11:00",
                                                "2021-12-01 12:00"])], dtype=object)
WORDS = np.array([[" ".join(np.random.default_rng(i).choice(list("abcdefgh"), 5))]
                  for i in range(60)], dtype=object)
ORDINAL = dict(encoding="ordinal", categories="auto", dtype=np.float64, handle_unknown="error")


@pytest.mark.parametrize(
    "cls, given, changed, X",
    [
        (ex.NumImputer, dict(strategy="mean", missing_values=np.nan), dict(strategy="median"),
         NUMBERS),
        (ex.CatImputer, dict(strategy="most_frequent", missing_values=np.nan),
         dict(strategy="constant"), LABELS),
        (ex.CatEncoder, ORDINAL, dict(encoding="onehot-dense"), LABELS[:3, :1]),
        (ex.OptStandardScaler, {}, dict(num_scaler_with_mean=False), FULL),
        (ex.OptStandardScaler, dict(num_scaler_with_std=True), dict(num_scaler_with_std=False),
         FULL),
        (ex.NumpyReplaceMissingValues, dict(missing_values=[3.0], filling_values=-1.0),
         dict(filling_values=None), FULL),
        (ex.NumpyReplaceUnknownValues, dict(known_values_list=[[1.0, 2.0], [5.0]]),
         dict(known_values_list=None), FULL),
        (ex.NumpyPermuteArray, dict(permutation_indices=[1, 0], axis=1), dict(axis=None), FULL),
        (ex.FloatStr2Float, dict(dtypes_list=["float_str", "char_str"],
                                 missing_values_reference_list=["1.5"]),
         dict(missing_values_reference_list=None), TEXTS),
        (DateTransformer, dict(options=["Hour"]), dict(options=None), DATES),
        (Word2VecTransformer, dict(min_count=1, text_processing_options={"output_dim": 2}),
         dict(text_processing_options={"output_dim": 3}), WORDS),
        (Word2VecTransformer, dict(min_count=1, text_processing_options={"output_dim": 2}),
         dict(output_dim=3), WORDS),
    ],
    ids=lambda v: getattr(v, "__name__", ""),
)
def test_set_params_after_clone_acts_as_the_constructor(cls, given, changed, X):
    # As grid search makes each candidate: a clone, then its settings.
    tuned = clone(cls(**given)).set_params(**changed)
    built = cls(**{**given, **changed})
    assert tuned.get_params() == built.get_params()

    def output(est):
        Y = est.fit(X.copy()).transform(X.copy())
        return pd.DataFrame(Y.toarray() if sparse.issparse(Y) else Y)

    pd.testing.assert_frame_equal(output(tuned), output(built))
