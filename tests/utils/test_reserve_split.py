import sys
import types

import numpy as np
import pandas as pd
import pytest
from sklearn.model_selection import train_test_split

from zelkor_libs.utils import reserve_split as rs
from zelkor_libs.utils.reserve_split import (
    filter_list,
    make_holdout_split,
    missing_values_indicator,
    numpy_remove_missing_target_rows,
    numpy_split_on_target_values,
    ref_values_indicator,
)

FEW_HOLDOUT_ROWS = (
    "The number of classes is greater than the number of rows reserved as holdout data. To "
    "resolve this, either increase the proportion of the holdout data, or increase the size of "
    "the data set."
)
IMBALANCED = "Label distribution is too imbalanced to generate a holdout set"


@pytest.fixture
def data():
    x = np.arange(80).reshape(40, 2)
    y = np.array([0, 1] * 20)
    return x, y


@pytest.fixture
def recorded_splits(monkeypatch):
    """train_test_split of the module, recording the keywords of each call."""
    calls = []

    def recording(*arrays, **kw):
        calls.append(kw)
        return train_test_split(*arrays, **kw)

    monkeypatch.setattr(rs, "train_test_split", recording)
    return calls


@pytest.fixture
def fairness_package(monkeypatch):
    """A stand-in fairness package whose split records its arguments."""
    calls = []

    def fair_stratified_train_test_split(x, y, rows, **kw):
        calls.append((x, y, rows, kw))
        if "error" in fair_stratified_train_test_split.__dict__:
            raise fair_stratified_train_test_split.error
        return train_test_split(x, y, rows, test_size=kw["test_size"],
                                random_state=kw["random_state"], stratify=y)

    names = ["brindle", "brindle.lib", "brindle.lib.ondex42", "brindle.lib.ondex42.util"]
    for name in names:
        monkeypatch.setitem(sys.modules, name, types.ModuleType(name))
    sys.modules[names[-1]].fair_stratified_train_test_split = fair_stratified_train_test_split
    return fair_stratified_train_test_split, calls


def test_module_surface():
    assert rs.__all__ == ["make_holdout_split", "numpy_remove_missing_target_rows"]
    namespace = {}
    exec("from zelkor_libs.utils.reserve_split import *", namespace)
    assert {"make_holdout_split", "numpy_remove_missing_target_rows"} <= set(namespace)
    assert "filter_list" not in namespace
    assert rs.array is np.array and rs.train_test_split is train_test_split


def test_holdout_parts_line_up_and_repeat(data):
    x, y = data
    parts = make_holdout_split(x=x, y=y, learning_type="binary", test_size=0.25,
                               return_only_holdout=False)
    x_train, x_holdout, y_train, y_holdout, train_indices, holdout_indices = parts
    assert sorted(train_indices + holdout_indices) == list(range(40))
    assert len(holdout_indices) == 10
    np.testing.assert_array_equal(x_holdout, x[holdout_indices])
    np.testing.assert_array_equal(y_train, y[train_indices])
    # stratified: both labels equally represented in the holdout part
    assert sorted(np.bincount(y_holdout)) == [5, 5]
    again = make_holdout_split(x=x, y=y, learning_type="binary", test_size=0.25,
                               return_only_holdout=False)
    assert again[4] == train_indices


def test_frame_rows_are_taken_by_position(data):
    x, y = data
    frame = pd.DataFrame(x, index=np.arange(100, 140)[::-1])
    x_holdout, y_holdout, holdout = make_holdout_split(
        x=frame, y=pd.Series(y, index=frame.index), learning_type="multiclass", test_size=0.2)
    assert isinstance(x_holdout, pd.DataFrame)
    np.testing.assert_array_equal(x_holdout.to_numpy(), x[holdout])


@pytest.mark.parametrize("flag, count", [(True, 3), ("yes", 3), (1, 3),
                                         (False, 6), (0, 6), (None, 6), ("", 6)])
def test_return_only_holdout_is_truth_tested(data, flag, count):
    x, y = data
    parts = make_holdout_split(x=x, y=y, learning_type="regression", test_size=0.2,
                               return_only_holdout=flag)
    assert len(parts) == count


@pytest.mark.parametrize("learning_type", ["regression", "", "Classification", None])
def test_other_learning_types_take_one_plain_split(recorded_splits, learning_type):
    x, y = np.arange(20).reshape(10, 2), np.zeros(10)
    _, _, holdout = make_holdout_split(x=x, y=y, learning_type=learning_type, test_size=0.3,
                                       fairness_info={})
    assert len(holdout) == 3
    assert recorded_splits == [{"test_size": 0.3, "random_state": 33, "shuffle": True}]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda x, y: make_holdout_split(), "missing 4 required keyword-only arguments"),
        (lambda x, y: make_holdout_split(x, y=y, learning_type="binary", test_size=0.2),
         "takes 0 positional arguments"),
        (lambda x, y: make_holdout_split(x=x, y=y, learning_type="binary", test_size=0.2,
                                         shuffle=False), "unexpected keyword argument 'shuffle'"),
        (lambda x, y: make_holdout_split(x=x, y=y, learning_type="binary", test_size="0.2"),
         "must be real number, not str"),
        (lambda x, y: make_holdout_split(x=x, y=y, learning_type=np.str_("binary"), test_size=0.2),
         "Argument 'learning_type' has incorrect type (expected str, got numpy.str_)"),
        # the size is converted before the learning type is tested
        (lambda x, y: make_holdout_split(x=x, y=y, learning_type=1, test_size=None),
         "must be real number, not NoneType"),
    ],
)
def test_bad_arguments_raise_type_error(data, call, message):
    with pytest.raises(TypeError, match=message.replace("(", r"\(").replace(")", r"\)")):
        call(*data)


@pytest.mark.parametrize("start, attempts", [(0.1, [0.1, 0.2, 0.4, 0.8]), (0.25, [0.25, 0.5]),
                                             (0.5, [0.5]), (0.7, [0.7])])
def test_one_label_doubles_the_share_then_fails(recorded_splits, start, attempts):
    x, y = np.arange(40).reshape(20, 2), np.zeros(20)
    with pytest.raises(ValueError) as caught:
        make_holdout_split(x=x, y=y, learning_type="classification", test_size=start)
    assert str(caught.value) == IMBALANCED and caught.value.__cause__ is None
    assert [c["test_size"] for c in recorded_splits] == attempts
    assert all(type(c["test_size"]) is float and c["stratify"] is y for c in recorded_splits)


def test_integer_size_reaches_the_split_as_float(recorded_splits, data):
    x, y = data
    with pytest.raises(ValueError, match="test_size") as caught:
        make_holdout_split(x=x, y=y, learning_type="binary", test_size=1)
    assert "number of classes" not in str(caught.value)
    assert type(recorded_splits[0]["test_size"]) is float


def test_class_of_one_member_retries_without_stratifying(recorded_splits):
    x = np.arange(40).reshape(20, 2)
    y = np.array([0] * 10 + [1] * 9 + [2])
    x_train, x_holdout, y_train, y_holdout, train, holdout = make_holdout_split(
        x=x, y=y, learning_type="multiclass", test_size=0.2, return_only_holdout=False)
    assert [(c["test_size"], c["stratify"] is None) for c in recorded_splits] == [
        (0.2, False), (0.2, True)]
    assert len(holdout) == 4 and sorted(train + holdout) == list(range(20))


def test_fewer_holdout_rows_than_classes_is_explained():
    x, y = np.arange(40).reshape(20, 2), np.arange(20) % 10
    with pytest.raises(ValueError) as caught:
        make_holdout_split(x=x, y=y, learning_type="classification", test_size=0.1)
    assert str(caught.value) == FEW_HOLDOUT_ROWS
    assert "should be greater or equal to the number of classes" in str(caught.value.__cause__)


@pytest.mark.parametrize("result", [ValueError("something else"), (1, 2, 3, 4, 5)])
def test_other_split_errors_pass_unchanged(monkeypatch, data, result):
    def split(*arrays, **kw):
        if isinstance(result, Exception):
            raise result
        return result

    monkeypatch.setattr(rs, "train_test_split", split)
    with pytest.raises(ValueError) as caught:
        make_holdout_split(x=data[0], y=data[1], learning_type="binary", test_size=0.2)
    if isinstance(result, Exception):
        assert caught.value is result
    else:
        assert str(caught.value) == "not enough values to unpack (expected 6, got 5)"


def test_fairness_split_gets_the_documented_arguments(fairness_package, data):
    split, calls = fairness_package
    x, y = data
    info = {"protected_attributes": [{"feature": "Age", "reference_group": [[20, 40]]}],
            "favorable_labels": ["No Risk"], "other": 1}
    _, y_holdout, holdout = make_holdout_split(x=x, y=y, learning_type="binary", test_size=0.2,
                                               random_state=5, fairness_info=info)
    (cx, cy, rows, kw), = calls
    assert cx is x and cy is y and rows == range(40)
    assert kw == {"favorable_labels": ["No Risk"],
                  "protected_attributes": info["protected_attributes"],
                  "test_size": 0.2, "random_state": 5}
    np.testing.assert_array_equal(y_holdout, y[holdout])


def test_fairness_split_retry_is_plain(fairness_package, recorded_splits, data):
    split, calls = fairness_package
    split.error = ValueError("The least populated class in y has only 1 member")
    make_holdout_split(x=data[0], y=data[1], learning_type="binary", test_size=0.2,
                       fairness_info={"favorable_labels": [1], "protected_attributes": []})
    assert len(calls) == 1
    assert recorded_splits == [{"test_size": 0.2, "random_state": 33, "stratify": None,
                                "shuffle": True}]


def test_fairness_info_errors(fairness_package, monkeypatch, data):
    x, y = data
    with pytest.raises(KeyError, match="favorable_labels"):
        make_holdout_split(x=x, y=y, learning_type="binary", test_size=0.2, fairness_info={})
    with pytest.raises(KeyError, match="protected_attributes"):
        make_holdout_split(x=x, y=y, learning_type="binary", test_size=0.2,
                           fairness_info={"favorable_labels": []})
    monkeypatch.setitem(sys.modules, "brindle.lib.ondex42.util", types.ModuleType("util"))
    with pytest.raises(ImportError, match="fair_stratified_train_test_split"):
        make_holdout_split(x=x, y=y, learning_type="binary", test_size=0.2, fairness_info={})
    monkeypatch.setitem(sys.modules, "brindle", None)
    monkeypatch.delitem(sys.modules, "brindle.lib.ondex42.util")
    with pytest.raises(ImportError):
        make_holdout_split(x=x, y=y, learning_type="binary", test_size=0.2, fairness_info={})


WORDS = np.array(["one", "two", "three", "four"])


@pytest.mark.parametrize(
    "flag, output_type, expected",
    [
        (False, "list", [0, 1]),
        (False, "int", [1, 1, 0, 0]),
        (False, "bool", [True, True, False, False]),
        (True, "bool", [False, False, True, True]),
        (True, "int", [0, 0, 1, 1]),
        (True, "list", [2, 3]),
        (False, "List", [0, 1]),
        (False, None, [0, 1]),
    ],
)
def test_ref_values_indicator_forms(flag, output_type, expected):
    result = ref_values_indicator(WORDS, ["two", "one"], flag, output_type)
    assert type(result) is list and result == expected
    assert all(type(v) is type(expected[0]) for v in result)


@pytest.mark.parametrize("refs", [None, [], ()])
@pytest.mark.parametrize("output_type", ["list", "int", "bool"])
def test_ref_values_indicator_without_references(refs, output_type):
    assert ref_values_indicator(WORDS, refs, True, output_type) == []


def test_ref_values_indicator_inputs():
    # numpy does not look inside a set
    assert ref_values_indicator(WORDS, {"one"}) == []
    assert ref_values_indicator(WORDS, {"one"}, True) == [0, 1, 2, 3]
    assert ref_values_indicator(pd.Series(WORDS, index=[9, 8, 7, 6]), ["four"]) == [3]
    with pytest.raises(ValueError) as caught:
        ref_values_indicator(list(WORDS), ["one"])
    assert str(caught.value) == ("y is not of type: pd.DataFrame or np.array. "
                                 "y type: <class 'list'>")
    with pytest.raises(TypeError) as caught:
        ref_values_indicator(WORDS, ["one"], output_type=1)
    assert str(caught.value) == ("Argument 'output_type' has incorrect type "
                                 "(expected str, got int)")


@pytest.mark.parametrize(
    "full, exclude, expected",
    [([3, 1, 3, 2], [3], [1, 2]), ([1, 2, 1], [], [1, 2, 1]), ([1, 1.0, True, 2], [True], [2]),
     ([{1}, "a"], [frozenset({1})], ["a"])],
)
def test_filter_list(full, exclude, expected):
    result = filter_list(full, exclude)
    assert result == expected and result is not full


@pytest.mark.parametrize(
    "full, exclude, message",
    [
        ((1, 2), [1], "Argument 'full_list' has incorrect type (expected list, got tuple)"),
        ([1], {1}, "Argument 'exclude_list' has incorrect type (expected list, got set)"),
        ([1], None, "'NoneType' object is not iterable"),
        (None, [1], "'NoneType' object is not iterable"),
        ([[1]], [2], "unhashable type: 'list'"),
    ],
)
def test_filter_list_type_errors(full, exclude, message):
    with pytest.raises(TypeError) as caught:
        filter_list(full, exclude)
    assert str(caught.value) == message


MISSING = np.array(["a", "?", np.nan, "b", "-", ""], dtype=object)


def test_missing_values_indicator_forms():
    assert missing_values_indicator(MISSING) == [1, 2, 4, 5]
    ints = missing_values_indicator(MISSING, output_type="int")
    assert ints.dtype == np.int64 and ints.tolist() == [0, 1, 1, 0, 1, 1]
    flags = missing_values_indicator(MISSING, output_type="bool")
    assert flags.dtype == bool and flags.tolist() == [False, True, True, False, True, True]
    assert missing_values_indicator(MISSING, None, True) == [0, 3]
    assert missing_values_indicator(MISSING, []) == []
    assert missing_values_indicator(MISSING, ["b"], output_type=3) == [3]
    frame = pd.DataFrame({"t": MISSING}, index=range(10, 16))
    assert missing_values_indicator(frame) == [1, 2, 4, 5]
    assert missing_values_indicator(frame["t"]) == [1, 2, 4, 5]


def test_remove_missing_target_rows():
    y = np.array(["a", "?", "b", np.nan], dtype=object)
    X = np.arange(8).reshape(4, 2)
    X_kept, y_kept, kept, X_missing, y_missing, missing = numpy_remove_missing_target_rows(y, X)
    np.testing.assert_array_equal(X_kept, X[[0, 2]])
    np.testing.assert_array_equal(X_missing, X[[1, 3]])
    assert y_kept.tolist() == ["a", "b"] and kept == [0, 2] and missing == [1, 3]
    assert y_missing[0] == "?" and y_missing[1] != y_missing[1]
    y_kept, kept, y_missing, missing = numpy_remove_missing_target_rows(y)
    assert kept == [0, 2] and missing == [1, 3]
    clean = np.array(["a", "b", "c", "d"], dtype=object)
    result = numpy_remove_missing_target_rows(clean, X)
    assert result[0] is X and result[1] is clean and result[2:] == ([0, 1, 2, 3], None, None, [])


def test_split_on_target_values():
    y = np.array([0, 1, 0])
    X = np.arange(6).reshape(3, 2)
    X_ref, y_ref, X_other, y_other, ref, other = numpy_split_on_target_values(y, X, [1], True)
    np.testing.assert_array_equal(X_ref, X[[1]])
    np.testing.assert_array_equal(X_other, X[[0, 2]])
    assert y_ref.tolist() == [1] and y_other.tolist() == [0, 0]
    assert (ref, other) == ([1], [0, 2])
    assert len(numpy_split_on_target_values(y, X, [1])) == 4
    assert numpy_split_on_target_values(y, None, [1])[0].tolist() == [1]
    none = numpy_split_on_target_values(y, X, [2], True)
    assert none[:2] == (None, None) and none[2] is X and none[3] is y
    assert none[4:] == ([], [0, 1, 2])
    assert numpy_split_on_target_values(y, None, [2]) == (None, y)
    assert numpy_split_on_target_values(y, None, [2], True)[2:] == ([], [0, 1, 2])


@pytest.mark.parametrize("refs", [None, [], set()])
def test_split_on_target_values_without_references(refs):
    y, X = np.array([0, 1]), np.zeros((2, 2))
    assert numpy_split_on_target_values(y, X, refs, True) is X
    assert numpy_split_on_target_values(y, None, refs, True) is y


def test_pandas_rows_are_taken_by_position():
    values = np.array([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]])
    X = pd.DataFrame(values, index=[10, 0, 1])
    y = pd.Series(["x", "?", "z"], index=[2, 1, 0])
    X_kept, y_kept, kept, X_missing, y_missing, missing = numpy_remove_missing_target_rows(y, X)
    np.testing.assert_array_equal(X_kept, values[[0, 2]])
    assert y_kept.tolist() == ["x", "z"] and missing == [1]
    X_ref, y_ref, X_other, y_other = numpy_split_on_target_values(y, X, ["z"])
    np.testing.assert_array_equal(X_ref, values[[2]])
    assert y_ref.tolist() == ["z"]
    for part in (X_kept, X_missing, X_ref, X_other):
        assert isinstance(part, np.ndarray)
        part[0, 0] = -1.0  # writable, and not the caller's frame
    np.testing.assert_array_equal(X.to_numpy(), values)
    # a frame comes back as itself when no row is set apart
    assert numpy_split_on_target_values(y, X, ["w"])[2] is X


def holdout_of_full_split(x, y, test_size, random_state):
    parts = train_test_split(x, y, np.arange(len(x)), test_size=test_size,
                             random_state=random_state)
    return parts[1], parts[3], parts[5].tolist()


def same_part(ours, theirs):
    if isinstance(theirs, (pd.DataFrame, pd.Series)):
        return type(ours) is type(theirs) and ours.equals(theirs) and (
            ours.index.equals(theirs.index))
    if isinstance(theirs, np.ndarray):
        return (type(ours) is np.ndarray and ours.dtype == theirs.dtype
                and ours.flags.c_contiguous == theirs.flags.c_contiguous
                and ours.tolist() == theirs.tolist())
    return type(ours) is type(theirs) and ours == theirs


ROWS = 23
HOLDOUT_INPUTS = {
    "2-D floats": (np.arange(ROWS * 3.0).reshape(ROWS, 3), np.arange(ROWS) % 4),
    "Fortran order": (np.asfortranarray(np.arange(ROWS * 3.0).reshape(ROWS, 3)),
                      np.arange(ROWS) * 0.5),
    "1-D and 3-D": (np.arange(ROWS), np.arange(ROWS * 4).reshape(ROWS, 2, 2)),
    "objects": (np.array([[f"r{i}", None] for i in range(ROWS)], dtype=object),
                np.array(["a", np.nan] * 11 + ["b"], dtype=object)),
    "frame and series": (pd.DataFrame({"a": range(ROWS), "b": list("xy" * 11 + "z")},
                                      index=np.arange(ROWS)[::-1] * 3),
                         pd.Series(np.arange(ROWS) % 3, index=np.arange(ROWS) + 100)),
    "frame target": (np.arange(ROWS * 2).reshape(ROWS, 2),
                     pd.DataFrame({"t": np.arange(ROWS), "u": np.zeros(ROWS)})),
}


@pytest.mark.parametrize("inputs", list(HOLDOUT_INPUTS))
@pytest.mark.parametrize("random_state", [0, 33, 2 ** 32 - 1, "RandomState", None])
@pytest.mark.parametrize("test_size", [0.2, 0.5, 0.95])
def test_holdout_parts_are_those_of_the_full_split(inputs, random_state, test_size):
    x, y = HOLDOUT_INPUTS[inputs]

    def state():  # the same draws for both calls
        if random_state == "RandomState":
            return np.random.RandomState(5)
        if random_state is None:
            np.random.seed(11)
        return random_state

    ours = make_holdout_split(x=x, y=y, learning_type="regression", test_size=test_size,
                              random_state=state())
    theirs = holdout_of_full_split(x, y, test_size, state())
    assert all(same_part(a, b) for a, b in zip(ours, theirs)) and len(ours) == 3
    generator = state()
    make_holdout_split(x=x, y=y, learning_type="regression", test_size=test_size,
                       random_state=generator)
    if random_state == "RandomState":  # one permutation drawn, as the full split draws
        reference = np.random.RandomState(5)
        reference.permutation(ROWS)
        assert generator.randint(10 ** 9) == reference.randint(10 ** 9)


@pytest.mark.parametrize(
    "x, y, test_size, random_state",
    [
        (np.zeros((1, 2)), np.zeros(1), 0.5, 33),  # empty training part
        (np.zeros((4, 2)), np.zeros(4), 0.8, 33),
        (np.zeros((5, 2)), np.zeros(4), 0.2, 33),  # rows that do not line up
        (np.zeros((5, 2)), np.zeros(5), 0.2, -1),  # seeds numpy refuses
        (np.zeros((5, 2)), np.zeros(5), 0.2, 2 ** 32),
        (np.zeros((5, 2)), np.zeros(5), 0.2, np.random.default_rng(0)),
        (np.zeros((5, 2)), np.zeros(5), float("nan"), 33),
    ],
)
def test_plain_split_errors_are_the_full_splits(x, y, test_size, random_state):
    with pytest.raises(ValueError) as theirs:
        train_test_split(x, y, np.arange(len(x)), test_size=test_size, random_state=random_state)
    with pytest.raises(ValueError) as ours:
        make_holdout_split(x=x, y=y, learning_type="regression", test_size=test_size,
                           random_state=random_state)
    assert type(ours.value) is type(theirs.value) and str(ours.value) == str(theirs.value)


def test_surrogate_texts_in_errors(in_child):
    in_child("""
        def failing(error):
            def split(*arrays, **kw):
                if kw.get("stratify") is not None:
                    raise error
                return train_test_split(*arrays, **kw)
            return split
        x, y = np.arange(40).reshape(20, 2), np.array([0, 1] * 10)
        # a text holding neither phrase: the splitter's own error
        error = ValueError("label '\\udc80' is odd")
        rs.train_test_split = failing(error)
        caught = outcome(lambda: make_holdout_split(x=x, y=y, learning_type="binary",
                                                    test_size=0.2))
        assert caught is error, repr(caught)
        # a text with the too-few-members phrase: the unstratified retry
        rs.train_test_split = failing(ValueError(
            "The least populated class in y has only 1 member ('\\udc80')"))
        assert len(make_holdout_split(x=x, y=y, learning_type="binary", test_size=0.2)[2]) == 4
        Odd = type("Odd", (), {})
        Odd.__module__ = "\\udc80"
        caught = outcome(lambda: rs.ref_values_indicator(Odd(), [1]))
        assert isinstance(caught, ValueError) and str(caught).endswith(
            "y type: <class '\\udc80.Odd'>"), repr(caught)
    """, rs=rs, np=np, train_test_split=train_test_split, make_holdout_split=make_holdout_split)


@pytest.mark.parametrize("where", [np.s_[::4], np.s_[:]], ids=["some", "all"])
def test_unset_labels_stratify_as_none(where, unset_cells, in_child):
    """The labels are sorted with None in their unset cells: the TypeError
    that None gives, or the split that it gives."""
    in_child("""
        def holdout(how):
            y = np.array(["a", "b"] * 10, dtype=object)
            y[where] = None
            if how == "unset":
                unset(y, where)
            return portable(outcome(lambda: make_holdout_split(
                x=np.arange(20), y=y, learning_type="classification", test_size=0.3)))
        assert holdout("unset") == holdout("none")
    """, np=np, make_holdout_split=rs.make_holdout_split, where=where, unset=unset_cells[0],
             portable=unset_cells[1])
