import numpy as np
import pandas as pd
import pytest
from sklearn.model_selection import train_test_split

from zelkor_libs.utils import row_subsetter as rsub
from zelkor_libs.utils.row_subsetter import numpy_sample_rows, sample


@pytest.fixture
def data():
    X = np.arange(40).reshape(20, 2)
    y = np.array([0, 1] * 10)
    return X, y


@pytest.fixture
def splits(monkeypatch):
    """The module's train_test_split, recording keywords and failing on demand:
    append an exception to `splits.errors` to make the next call raise it."""

    class Recorder(list):
        errors = []

    calls = Recorder()

    def split(*arrays, **kw):
        calls.append(kw)
        if calls.errors:
            raise calls.errors.pop(0)
        return train_test_split(*arrays, **kw)

    monkeypatch.setattr(rsub, "train_test_split", split)
    return calls


def test_module_surface():
    assert rsub.__all__ == ["sample", "numpy_sample_rows"]
    assert rsub.train_test_split is train_test_split


def test_no_size_returns_the_inputs(data):
    X, y = data
    X_s, y_s, positions = sample(X, y)
    assert X_s is X and y_s is y and positions.tolist() == list(range(20))
    X_s, positions = sample(X)
    assert X_s is X and len(positions) == 20


def test_stratified_sample_keeps_rows_with_their_positions(data):
    X, y = data
    X_s, y_s, positions = sample(X, y, 0.4)
    assert len(positions) == 8 and sorted(np.bincount(y_s)) == [4, 4]
    np.testing.assert_array_equal(X_s, X[positions])
    np.testing.assert_array_equal(y_s, y[positions])
    again = sample(X, y, 0.4)
    np.testing.assert_array_equal(again[2], positions)


def test_frame_sample_keeps_the_kind(data):
    X, y = data
    frame = pd.DataFrame(X, index=range(100, 120))
    X_s, y_s, positions = sample(frame, pd.Series(y), 5)
    assert isinstance(X_s, pd.DataFrame)
    np.testing.assert_array_equal(X_s.to_numpy(), X[positions])


@pytest.mark.parametrize(
    "size, message",
    [
        (0, "Parameter 'test_size' is of type: <class 'int'>.It should be between 0 and maximum "
            "number of 'X' rows. Its current value is: 0. Maximum number of rows is: 20"),
        (20, "Parameter 'test_size' is of type: <class 'int'>.It should be between 0 and maximum "
             "number of 'X' rows. Its current value is: 20. Maximum number of rows is: 20"),
        (np.int64(-3), "Parameter 'test_size' is of type: <class 'numpy.int64'>.It should be "
                       "between 0 and maximum number of 'X' rows. Its current value is: -3. "
                       "Maximum number of rows is: 20"),
        (0.0, "Parameter 'test_size' is of type: <class 'float'>.It should be between 0 and 1. "
              "Its current value is: 0.0"),
        (1.0, "Parameter 'test_size' is of type: <class 'float'>.It should be between 0 and 1. "
              "Its current value is: 1.0"),
        (1.5, "Parameter 'test_size' is of type: <class 'float'>.It should be between 0 and 1. "
              "Its current value is: 1.5"),
        (np.float64("nan"), "Parameter 'test_size' is of type: <class 'numpy.float64'>.It should "
                            "be between 0 and 1. Its current value is: nan"),
    ],
)
def test_out_of_range_sizes(splits, data, size, message):
    with pytest.raises(ValueError) as caught:
        sample(*data, size)
    assert str(caught.value) == message
    assert splits == []


@pytest.mark.parametrize("size, rows", [(0.95, 19), (19, 19), (np.int32(3), 3), (0.5, 10)])
def test_accepted_sizes(data, size, rows):
    assert len(sample(data[0], None, size)[1]) == rows


@pytest.mark.parametrize(
    "error",
    [
        ValueError("The least populated class in y has only 1 member"),
        ValueError("Input contains NaN, infinity or a value too large"),
        ValueError("Input y contains NaN."),
    ],
)
def test_stratified_failure_retries_unstratified(splits, data, error):
    splits.errors.append(error)
    X_s, y_s, positions = sample(*data, 0.25)
    assert [c["stratify"] is None for c in splits] == [False, True]
    assert len(positions) == 5
    np.testing.assert_array_equal(X_s, data[0][positions])


def test_real_single_member_class_and_nan_labels_are_sampled():
    X = np.arange(20).reshape(10, 2)
    for y in (np.array([0] * 9 + [1]), np.array([0, 1, np.nan, 1, 0, 1, 0, 1, 0, 1])):
        X_s, y_s, positions = sample(X, y, 0.3)
        assert len(positions) == 3
        np.testing.assert_array_equal(X_s, X[positions])


def test_other_stratified_failure_gives_back_all_rows(splits, data):
    X, y = data
    splits.errors.append(TypeError("'<' not supported"))
    X_s, y_s, positions = sample(X, y, 0.25)
    assert X_s is X and y_s is y and positions.tolist() == list(range(20))


def test_unstratified_failure_propagates(splits, data):
    error = ValueError("has 1 member")
    splits.errors.append(error)
    with pytest.raises(ValueError) as caught:
        sample(*data, 0.25, stratify_flag=False)
    assert caught.value is error and len(splits) == 1


def test_shuffle_is_used_only_without_labels(splits, data):
    X, y = data
    sample(X, y, 0.25, shuffle=False, stratify_flag=False)
    assert splits[-1] == {"test_size": 0.25, "random_state": 33, "shuffle": True,
                          "stratify": None}
    X_s, positions = sample(X, None, 0.25, random_state=4, shuffle=False)
    assert splits[-1] == {"test_size": 0.25, "random_state": 4, "shuffle": False}
    assert positions.tolist() == list(range(15, 20))


@pytest.mark.parametrize("learning_type, stratified", [
    ("classification", True), ("binary", False), ("multiclass", False), ("regression", False),
    (None, False)])
def test_only_classification_stratifies(monkeypatch, data, learning_type, stratified):
    calls = []

    def recording(**kw):
        calls.append(kw)
        return sample(**kw)

    monkeypatch.setattr(rsub, "sample", recording)
    X_s, y_s, positions = numpy_sample_rows(*data, 0.5, learning_type, 7)
    assert calls == [{"X": data[0], "y": data[1], "test_size": 0.5, "random_state": 7,
                      "stratify_flag": stratified}]
    assert len(positions) == 10


@pytest.mark.parametrize("size", [None, 0, -1, 0.0])
def test_sample_rows_without_sampling(data, size):
    X, y = data
    X_s, y_s, positions = numpy_sample_rows(X, y, size, "classification")
    assert X_s is X and y_s is y and positions == range(20)
    assert numpy_sample_rows(X, y, size, "regression", return_sampled_indices=False) == (X, y)


def test_sample_rows_checks(data):
    with pytest.raises(TypeError, match=r"Argument 'learning_type' has incorrect type "
                                        r"\(expected str, got int\)"):
        numpy_sample_rows(*data, 0.5, 1)
    with pytest.raises(ValueError, match="It should be between 0 and 1"):
        numpy_sample_rows(*data, 1.0, "regression")
    assert len(numpy_sample_rows(*data, 0.5, "binary", return_sampled_indices=False)) == 2


def test_sample_rows_without_labels(data):
    X = data[0]
    X_s, y_s, positions = numpy_sample_rows(X, None, 0.25, "classification")
    assert y_s is None and len(positions) == 5
    np.testing.assert_array_equal(X_s, X[positions])
    assert numpy_sample_rows(X, None, None, "classification")[2] == range(20)


@pytest.mark.parametrize("stratify_flag", [True, False])
@pytest.mark.parametrize("labels", [np.array([0, 1] * 9 + [0]), [0, 1] * 11,
                                    pd.Series([0, 1] * 8)])
def test_labels_of_another_length_raise_the_split_error(data, labels, stratify_flag):
    X = data[0]
    with pytest.raises(ValueError, match="inconsistent numbers of samples"):
        sample(X, labels, 0.25, stratify_flag=stratify_flag)
    with pytest.raises(ValueError, match="inconsistent numbers of samples"):
        numpy_sample_rows(X, labels, 0.25, "classification" if stratify_flag else "binary")


def test_surrogate_texts(in_child, data):
    in_child("""
        class Size(float):
            def __str__(self):
                return "\\udc80"
        caught = outcome(lambda: sample(X, y, Size(1.5)))
        assert isinstance(caught, ValueError) and str(caught).endswith(
            "Its current value is: \\udc80"), repr(caught)
        class Count(int):
            def __str__(self):
                return "\\udc81"
        caught = outcome(lambda: sample(X, y, Count(40)))
        assert isinstance(caught, ValueError) and "value is: \\udc81. Maximum" in str(caught)
        def split(*arrays, **kw):
            if kw["stratify"] is not None:
                raise ValueError("class '\\udc80' has 1 member")
            return train_test_split(*arrays, **kw)
        rsub.train_test_split = split
        X_s, y_s, positions = sample(X, y, 0.25)
        assert len(positions) == 5
    """, X=data[0], y=data[1], sample=sample, rsub=rsub, train_test_split=train_test_split)


@pytest.mark.parametrize("call", [lambda y: sample(np.arange(20), y, 0.5),
                                  lambda y: numpy_sample_rows(np.arange(20)[:, None], y, 0.5,
                                                              "classification")],
                         ids=["sample", "numpy_sample_rows"])
def test_unset_labels_stratify_as_none(call, unset_cells, in_child):
    """The stratification sorts the labels with None in their unset cells:
    the rows that None gives."""
    in_child("""
        def sampled(how):
            y = np.array(["a", "b"] * 10, dtype=object)
            y[::4] = None
            if how == "unset":
                unset(y, np.s_[::4])
            return portable(outcome(lambda: call(y)))
        assert sampled("unset") == sampled("none")
    """, np=np, call=call, unset=unset_cells[0], portable=unset_cells[1])


@pytest.mark.parametrize("gapped", ["None", "NaN", "None and NaN", "read_csv"], indirect=True)
@pytest.mark.parametrize("call", [lambda X, y: sample(X, y, 0.3),
                                  lambda X, y: numpy_sample_rows(X, y, 0.3, "classification")],
                         ids=["sample", "numpy_sample_rows"])
def test_missing_text_labels_stratify_as_one_class(call, gapped):
    X = np.arange(200).reshape(100, 2)
    # 20 a, 45 b, 25 c and 10 missing labels.
    y = gapped(["a", "b", "b", "c"] * 25, range(0, 100, 10))
    X_s, y_s, positions = call(X, y)
    assert len(positions) == 30
    np.testing.assert_array_equal(X_s, X[positions])
    taken = pd.Series(np.asarray(y, dtype=object)[positions])
    pd.testing.assert_series_equal(pd.Series(np.asarray(y_s, dtype=object)), taken)
    assert taken.isna().sum() == 3 and (taken == "a").sum() == 6


def labels_45_45_10(first, second, small):
    return [first] * 45 + [second] * 45 + [small] * 10


@pytest.mark.parametrize("labels, missing", [
    pytest.param(np.array(labels_45_45_10(0.0, 1.0, np.nan)), 10, id="float"),
    pytest.param(np.array(labels_45_45_10(0.0, 1.0, np.nan), dtype=np.float32), 10, id="float32"),
    pytest.param(pd.Series(labels_45_45_10(0, 1, pd.NA), dtype="Int64"), 10, id="Int64"),
    pytest.param(pd.Series(pd.to_datetime(labels_45_45_10("2020-01-01", "2021-01-01", None))), 10,
                 id="datetime"),
    pytest.param(np.array(labels_45_45_10(0.0, 1.0, None), dtype=object), 10, id="object"),
    pytest.param(np.array(labels_45_45_10(1, "b", None), dtype=object), 10, id="mixed"),
    pytest.param(np.array(labels_45_45_10(1, "b", "c"), dtype=object), 0, id="mixed, no gap"),
])
@pytest.mark.parametrize("call", [lambda X, y: sample(X, y, 0.3),
                                  lambda X, y: numpy_sample_rows(X, y, 0.3, "classification")],
                         ids=["sample", "numpy_sample_rows"])
def test_labels_with_gaps_or_of_mixed_types_stratify(call, labels, missing):
    """Missing labels of any dtype are one class; labels numpy cannot sort
    are classes all the same."""
    X = np.arange(200).reshape(100, 2)
    X_s, y_s, positions = call(X, labels)
    np.testing.assert_array_equal(X_s, X[positions])
    taken = pd.Series(np.asarray(labels, dtype=object)[positions])
    pd.testing.assert_series_equal(pd.Series(np.asarray(y_s, dtype=object)), taken)
    assert sorted(taken.value_counts(dropna=False)) == [3, 13, 14]
    assert taken.isna().sum() == missing * 3 // 10
