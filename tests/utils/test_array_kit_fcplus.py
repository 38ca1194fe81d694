import inspect
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.utils import array_kit, column_predicates
from zelkor_libs.utils.array_kit import DatasetS, FCplus

MARKERS = "missing_values_reference_list"

METHODS = [
    ("is_column_datetime", "column"),
    ("is_num_column_categorical", "dfc, uni_max=100, uni_ratio=0.1"),
    ("is_column_categorical", f"y, {MARKERS}=None"),
    ("find_categorical_columns", f"X, {MARKERS}=None"),
    ("is_numerical", f"y, {MARKERS}=None"),
    ("find_numerical_columns", f"X, {MARKERS}=None"),
    ("is_dataset_for_classification", f"y, X=None, {MARKERS}=None"),
    ("is_dataset_preprocessed", f"X, {MARKERS}=None"),
    ("is_dataset_missing", f"X, {MARKERS}=None"),
    ("get_dataset_missing_columns", f"X, {MARKERS}=None"),
    ("is_dataset_numeric", f"X, {MARKERS}=None"),
    ("get_dataset_non_numeric_columns", f"X, {MARKERS}=None"),
    ("check_statistics",
     "dfc, mean_value, std_value, min_value, max_value, num_stds, unit_factors_list"),
    ("is_column_missing", f"column, {MARKERS}=None"),
    ("is_column_sex", "dfc"),
    ("is_column_height", "dfc"),
    ("is_column_weight", "dfc"),
    ("is_column_age", f"dfc, {MARKERS}=None"),
    ("is_column_timestamp", "series"),
    ("is_column_positive", "dfc"),
    ("is_column_non_negative", "dfc"),
    ("is_column_not_all_non_negative", "dfc"),
    ("is_column_lt80pc_unique_int", "dfc"),
    ("is_column_constant", "dfc"),
    ("is_column_categorical_mult_cats", f"dfc, {MARKERS}=None"),
    ("is_column_not_categorical", f"dfc, {MARKERS}=None"),
    ("is_column_string", f"column, {MARKERS}=None"),
    ("is_column_string_in_datetime_format", "column"),
    ("is_column_epoch", "column"),
    ("is_column_longitude", "column, name=None"),
    ("is_column_latitude", "column, name=None"),
    ("is_column_distance", "column"),
    ("getClasses", f"y, exclude_missing_class_flag=True, {MARKERS}=None"),
]


def frame(*values):
    return pd.DataFrame(list(values))


# --- class frame ---------------------------------------------------------


def test_class_holds_the_static_methods_in_order():
    assert FCplus.__bases__ == (object,)
    assert FCplus.__module__ == "zelkor_libs.utils.array_kit"
    defined = [name for name in vars(FCplus) if not name.startswith("__")]
    assert defined == [name for name, _ in METHODS]
    for name, params in METHODS:
        assert isinstance(vars(FCplus)[name], staticmethod)
        signature = str(inspect.signature(getattr(FCplus, name)))
        assert signature.split(" -> ")[0] == f"({params})"
    assert inspect.signature(FCplus.is_column_positive).return_annotation is bool


def test_methods_reject_unknown_keywords_and_work_on_instances():
    with pytest.raises(TypeError):
        FCplus.is_column_string_in_datetime_format(col=pd.Series(["x"]))
    column = pd.Series(["2020-01-31", "2021-12-01"])
    assert FCplus().is_column_string_in_datetime_format(column=column) is True


# --- date-format check and predicate wrappers ----------------------------


@pytest.mark.parametrize(
    "column, expected",
    [
        (pd.Series(["2020-01-31", "2021-12-01"]), True),
        (np.array(["2020-01-31", "2021-12-01"], dtype=object), True),
        (pd.Series(["2020-01-31", "not a date"]), False),
        (np.array([20200131, 20211201]), False),
        (pd.Series([1.5, 2.5]), False),
    ],
)
def test_is_column_string_in_datetime_format(column, expected):
    assert FCplus.is_column_string_in_datetime_format(column) is expected


def test_is_column_string_in_datetime_format_needs_a_dtype():
    with pytest.raises(AttributeError):
        FCplus.is_column_string_in_datetime_format(["2020-01-31"])


@pytest.mark.parametrize(
    "dfc, positive, non_negative, not_all_non_negative",
    [
        (frame(1, 2, 3), True, True, False),
        (frame(0, 2, 3), False, True, False),
        (frame(-1, 2), False, False, True),
        (frame(1.5, np.nan), True, True, False),
    ],
)
def test_sign_checks_answer_python_bools(dfc, positive, non_negative, not_all_non_negative):
    assert FCplus.is_column_positive(dfc) is positive
    assert FCplus.is_column_non_negative(dfc) is non_negative
    assert FCplus.is_column_not_all_non_negative(dfc) is not_all_non_negative


GUARDED = [
    "is_column_timestamp",
    "is_column_positive",
    "is_column_non_negative",
    "is_column_not_all_non_negative",
    "is_column_lt80pc_unique_int",
    "is_column_height",
    "is_column_weight",
]


@pytest.mark.parametrize("name", GUARDED)
def test_text_first_value_answers_false_at_once(name):
    # The later numbers would be accepted by several checks, or make the
    # predicates raise on the text; neither happens.
    assert getattr(FCplus, name)(pd.DataFrame({"a": ["5", 1, 2, 3]})) is False


@pytest.mark.parametrize("name", ["is_column_positive", "is_column_non_negative"])
def test_sign_checks_need_one_column(name):
    with pytest.raises(ValueError):
        getattr(FCplus, name)(pd.DataFrame({"a": [1, 2], "b": [3, 4]}))


def test_number_first_value_leaves_the_verdict_to_the_predicate():
    with pytest.raises(TypeError):
        FCplus.is_column_positive(pd.DataFrame({"a": [1, "x"]}))


@pytest.mark.parametrize(
    "dfc, expected",
    [(frame(1, 2, 1, 2, 1, 2, 1, 2, 1, 2), True), (frame(*range(10)), False)],
)
def test_is_column_lt80pc_unique_int(dfc, expected):
    assert FCplus.is_column_lt80pc_unique_int(dfc) is expected


@pytest.mark.parametrize(
    "dfc, expected", [(frame(7, 7, 7), True), (frame(7, 8), False), (np.array([]), False)]
)
def test_is_column_constant(dfc, expected):
    assert FCplus.is_column_constant(dfc) is expected


def test_checks_count_missing_cells_beside_texts_as_one_value(gapped, capsys):
    """A text column's missing cells are one value more (none is ignored or
    counted apart), and nothing is printed."""
    assert FCplus.is_column_constant(gapped(["a"] * 10, [9])) is False
    sex = gapped(["male", "female"] * 172, range(3, 344, 31))  # three values in 344 rows
    assert FCplus.is_num_column_categorical(sex, uni_max=3) is False
    assert FCplus.is_num_column_categorical(sex, uni_max=4) is True
    # Nineteen texts and the missing cells: twenty values, too many for labels.
    nineteen = gapped([f"t{i % 19}" for i in range(300)], range(0, 300, 20))
    assert DatasetS.GetTargetType(sex) == "classification"
    assert DatasetS.GetTargetType(nineteen) == "regression"
    assert capsys.readouterr().out == ""


DATES = pd.to_datetime(["2020-01-01", "2021-06-30"])


@pytest.mark.parametrize(
    "series, expected",
    [
        (pd.Series(DATES), True),
        (pd.Series(DATES.as_unit("s")), True),
        (pd.Series(DATES.tz_localize("UTC")), True),
        (pd.Series(pd.to_timedelta([1, 2], unit="D")), True),
        (pd.DataFrame({"when": DATES}), True),
        (pd.DataFrame({"when": DATES.as_unit("ms")}), True),
        (pd.DataFrame({"n": [1, 2]}), False),
        (pd.Series([1.5, 2.5]), False),
        (pd.Series(["2020-01-01"]), False),
    ],
)
def test_is_column_timestamp_reads_the_column_dtype(series, expected):
    assert FCplus.is_column_timestamp(series) is expected


def test_is_column_timestamp_of_an_empty_column_raises():
    with pytest.raises(IndexError):
        FCplus.is_column_timestamp(pd.Series([], dtype="datetime64[ns]"))


@pytest.mark.parametrize(
    "column, expected",
    [
        (pd.Series([1, 2], name="created__dt"), True),
        (pd.Series([1, 2], name="count"), False),
        (pd.Series([1, 2], dtype="int32", name="date"), False),
    ],
)
def test_is_column_epoch(column, expected):
    assert FCplus.is_column_epoch(column) is expected


def test_is_column_distance():
    assert FCplus.is_column_distance(pd.Series([1.0], name="trip_distance")) is True
    assert FCplus.is_column_distance(pd.Series([1.0], name="log(trip_distance)")) is False


def test_coordinate_checks_take_the_name_argument_over_the_column_name():
    column = pd.Series([-170.0, 12.5, 179.0], name="pickup_longitude")
    assert FCplus.is_column_longitude(column) is True
    assert FCplus.is_column_longitude(column, "speed") is False
    assert FCplus.is_column_longitude(column.rename(None), name="long") is True
    latitude = pd.Series([-89.0, 45.0], name="lat")
    assert FCplus.is_column_latitude(latitude) is True
    assert FCplus.is_column_latitude(latitude, name="x") is False


# --- plausibility checks -------------------------------------------------


@pytest.mark.parametrize(
    "holder, factors, expected",
    [
        (frame(40, 50), [1], True),
        (frame(40, 50), [], False),
        (pd.DataFrame({"a": []}, dtype=float), [1], True),
        (pd.Series([np.nan, np.nan]), [1], True),
        (frame(0, 80), [1], True),  # both bounds inclusive
        (frame(81), [1], False),  # outside the deviation bound
        (frame(-1), [1], False),
        (frame(150, 110), [1, 2], True),  # 75 and 55 at factor 2
        (frame(150, 170), [1, 2], False),  # 85 fails at factor 2
        (pd.DataFrame({"a": [40.0, 41.0], "b": [42, 43]}), [1], True),
        (pd.DataFrame({"a": [40, 41], "b": [42, 90]}), [1], False),
        (pd.DataFrame({"a": [40, 50]}, dtype=object), [1], True),
        (pd.DataFrame({"a": [40, 50]}, dtype="float32"), [1], True),
        (pd.DataFrame({"a": np.array([40.1, 50.1], dtype=">f8")}), [1], True),  # big-endian
        (pd.DataFrame({"a": np.array([40, 50], dtype=">i8")}), [1], True),
    ],
)
def test_check_statistics(holder, factors, expected):
    assert FCplus.check_statistics(holder, 40, 20, 0, 100, 2, factors) is expected


def test_check_statistics_divides_by_the_factor():
    # 127 / 2.54 = 50: inside [45, 55]; 127 * 2.54 would not be.
    assert FCplus.check_statistics(frame(127.0), 50, 1, 45, 55, 5, [1, 2.54]) is True
    assert FCplus.check_statistics(frame(20.0), 50, 1, 45, 55, 5, [1, 2.54]) is False


def test_check_statistics_raises_for_values_without_arithmetic():
    with pytest.raises(TypeError):
        FCplus.check_statistics(pd.DataFrame({"a": [40, "x"]}), 40, 20, 0, 100, 2, [1])


@pytest.mark.parametrize(
    "values, expected",
    [
        ([60] * 3, True),
        ([75.0] * 3, True),
        ([50] * 3, False),
        ([80] * 3, False),
        ([170.0, 182.0, 158.5], True),  # centimetres
        ([25] * 3, False),
        ([25, 70], False),
        ([431.8] * 3, False),
        ([np.nan] * 2, True),
    ],
)
def test_is_column_height(values, expected):
    assert FCplus.is_column_height(frame(*values)) is expected


@pytest.mark.parametrize(
    "values, expected",
    [
        ([102] * 2, True),
        ([300] * 2, True),
        ([180.5, 150.0], True),
        ([70.0, 82.5], True),  # kilograms: 154 and 182 pounds
        ([40.0] * 2, False),  # 88 pounds
        ([320] * 2, False),  # 705 pounds
        ([np.nan] * 2, True),
    ],
)
def test_is_column_weight(values, expected):
    assert FCplus.is_column_weight(frame(*values)) is expected


@pytest.mark.parametrize(
    "values, expected",
    [
        (["Male", "FEMALE", "male"], False),  # three distinct values
        (["Male", "FEMALE", "Male"], True),
        (["female", "male"], True),
        (["m", "F", "m"], True),
        (["f", "M"], True),
        (["male", "f"], False),
        (["m"] * 3, False),
        (["m", "f", np.nan], False),
        (["male", np.nan], False),  # NaN is no text and cannot match
        ([" m", "f"], False),
        ([0, 1], False),
    ],
)
def test_is_column_sex(values, expected):
    assert FCplus.is_column_sex(frame(*values)) is expected


def test_is_column_sex_reads_the_column_labelled_zero():
    with pytest.raises(KeyError):
        FCplus.is_column_sex(pd.DataFrame({"sex": ["m", "f"]}))


@pytest.mark.parametrize("name", ["is_column_height", "is_column_weight", "is_column_sex"])
def test_plausibility_checks_of_an_empty_frame_raise(name):
    with pytest.raises(IndexError):
        getattr(FCplus, name)(pd.DataFrame({0: []}))


# --- categorical and numerical columns -----------------------------------


def ints(n, distinct):
    return np.arange(n) % distinct


@pytest.mark.parametrize(
    "column, expected",
    [
        (ints(29, 3), True),  # at most four values in under 30 rows
        (ints(30, 3), False),  # ratio 0.1 is not below 0.1
        (ints(1000, 99), True),
        (ints(1000, 100), False),
        (ints(10, 5), False),
        (ints(10000, 2), True),
        (np.array([7]), True),
        (np.array([f"w{i}" for i in range(3000)], dtype=object), True),  # char_str
        (np.array([str(i) for i in range(3000)], dtype=object), True),  # int_str
        (np.array([0.5, 1.5] * 50), False),  # float_num
        (np.array([True, False] * 50), False),  # boolean
        (np.array(["?"] * 40, dtype=object), False),  # missing
        (np.array(["?"] * 10 + [1, 2, 3] * 10, dtype=object), False),  # 3 values, 30 rows
        (np.array(["?"] * 11 + [1, 2, 3] * 9 + [1, 2], dtype=object), True),  # 29 rows
        (np.array([np.nan] + [1.0, 2.0, 3.0] * 9 + [1.0, 2.0]), True),  # NaN row dropped
        (ints(30, 3).reshape(-1, 1), False),
        (np.array(["?"] * 11 + [1, 2, 3] * 9 + [1, 2], dtype=object).reshape(-1, 1), True),
    ],
)
def test_categorical_rule(column, expected):
    assert FCplus.is_column_categorical(column) is expected
    assert FCplus.is_numerical(column) is (not expected)
    assert FCplus.is_column_not_categorical(column) is (not expected)
    assert FCplus.is_dataset_for_classification(column, X=object()) is expected


def test_categorical_rule_keeps_nan_rows_without_a_null_marker():
    column = np.array([np.nan] + [1.0, 2.0, 3.0] * 9 + [1.0, 2.0])
    assert FCplus.is_column_categorical(column, ["?"]) is False


@pytest.mark.parametrize(
    "column, uni_max, uni_ratio, expected",
    [
        (ints(100, 5), 100, 0.1, True),
        (ints(100, 5), 5, 0.1, False),
        (ints(100, 5), 6, 0.06, True),
        (ints(100, 5), 6, 0.05, False),
        (np.array([3.5, 1.0]), 100, 0.1, True),  # exactly two values
    ],
)
def test_distinct_value_rule(column, uni_max, uni_ratio, expected):
    assert FCplus.is_num_column_categorical(column, uni_max, uni_ratio) is expected


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("dtype", [np.int64, np.float64])
def test_distinct_value_rule_counts_as_numpy(seed, dtype):
    rng = np.random.default_rng(seed)
    pool = rng.integers(-3000, 3000, [3, 50, 5000][seed]).astype(dtype)
    if dtype is np.float64:
        pool = np.concatenate([pool / 7, [np.nan, -np.nan, 0.0, -0.0, np.inf]])
    column = rng.choice(pool, 12000)[::2]
    u = len(np.unique(column))
    # u distinct values pass uni_max = u + 1 and not uni_max = u (unless u is 2).
    assert FCplus.is_num_column_categorical(column, u + 1, 10) is True
    assert FCplus.is_num_column_categorical(column, u, 10) is (u == 2)


def test_distinct_value_rule_of_an_empty_column_divides_by_zero():
    with pytest.raises(ZeroDivisionError, match="float division"):
        FCplus.is_num_column_categorical(np.array([]))


def test_distinct_value_rule_reports_the_column_before_reraising(capsys):
    column = np.array(["a", 1.5, None], dtype=object)
    with pytest.raises(TypeError):
        FCplus.is_num_column_categorical(column)
    lines = capsys.readouterr().out.splitlines()
    assert lines[0].startswith("exception ")
    assert lines[1] == "<class 'numpy.ndarray'>"


@pytest.mark.parametrize(
    "column, expected",
    [
        (ints(1000, 2), False),
        (ints(1000, 3), True),
        (np.array([0.5, 1.5, 2.5] * 10), False),  # not categorical
        (np.array(["1", "2"] * 10 + ["?"], dtype=object), True),  # the marker counts
    ],
)
def test_is_column_categorical_mult_cats(column, expected):
    assert FCplus.is_column_categorical_mult_cats(column) is expected


def test_mult_cats_counts_unset_cells_as_none(unset_cells, in_child):
    """numpy's unique gets None in an unset cell: the TypeError None gives."""
    in_child("""
        def answer(how):
            column = np.array(["1", "2", "3"] * 10, dtype=object)
            column[::7] = None
            if how == "unset":
                unset(column, np.s_[::7])
            return portable(outcome(lambda: FCplus.is_column_categorical_mult_cats(column)))
        assert answer("unset") == answer("none")
    """, np=np, FCplus=FCplus, unset=unset_cells[0], portable=unset_cells[1])


def test_column_scans():
    X = np.empty((40, 3), dtype=object)
    X[:, 0] = [str(i % 4) for i in range(40)]
    X[:, 1] = np.linspace(0.5, 9.5, 40)
    X[:, 2] = [7, 9] * 20
    assert FCplus.find_categorical_columns(X) == [0, 2]
    assert FCplus.find_numerical_columns(X) == [1]
    assert FCplus.find_categorical_columns(X[:, 2]) == [0]
    assert FCplus.find_numerical_columns(X[:, 2]) == []


# --- class labels ---------------------------------------------------------


TARGET = np.array(["b", "a", "b", "?", "b"], dtype=object)


@pytest.mark.parametrize(
    "y, exclude, expected",
    [
        (TARGET, True, [("b", 3.0), ("a", 1.0)]),
        (TARGET, False, [("b", 3.0), ("a", 1.0), ("?", 1.0)]),
        (np.array(["x", "y", "x"]), True, [("x", 2.0), ("y", 1.0)]),
        (np.array(["x", "y", "x"]), False, [("x", 2.0), ("y", 1.0)]),
        (np.array(["?", "?"], dtype=object), True, []),
        (np.array([1, 0, 1]), True, [(1, 2.0), (0, 1.0)]),
        (np.array([1, 1.0, 2], dtype=object), True, [(1, 2.0), (2, 1.0)]),
        (np.array([1.0, np.nan, 2.0, np.nan]), True, [(1.0, 1.0), (2.0, 1.0)]),
        (np.array([1.0, np.nan, 1.0], dtype=np.float32), True, [(1.0, 2.0)]),
        (np.array([None, "a", None, "a"], dtype=object), True, [("a", 2.0)]),
        # pandas calls Decimal and complex NaN null too
        (np.array([Decimal("nan"), 1, complex("nan"), 1], dtype=object), True, [(1, 2.0)]),
    ],
)
def test_get_classes(y, exclude, expected):
    classes = FCplus.getClasses(y, exclude)
    assert classes == expected
    assert all(type(count) is float for _, count in classes)
    if y.dtype == object:
        assert [type(label) for label, _ in classes] == [type(label) for label, _ in expected]


def test_get_classes_without_a_null_marker_keeps_each_nan_row():
    classes = FCplus.getClasses(np.array([1.0, np.nan, np.nan]), True, ["?"])
    assert classes[0] == (1.0, 1.0)
    assert [count for _, count in classes[1:]] == [1.0, 1.0]
    assert all(np.isnan(label) for label, _ in classes[1:])


def test_get_classes_reads_labels_as_the_array_holds_them():
    classes = FCplus.getClasses(np.array([3, 4, 3]))
    assert [type(label) for label, _ in classes] == [np.int64, np.int64]


def test_is_dataset_for_classification_by_category():
    assert FCplus.is_dataset_for_classification(np.array(["a", "b", "c"] * 20, dtype=object))
    assert not FCplus.is_dataset_for_classification(np.array([0.25, 0.5, 0.75] * 20))


# --- dataset-level checks -------------------------------------------------


def table(*columns):
    X = np.empty((len(columns[0]), len(columns)), dtype=object)
    for j, column in enumerate(columns):
        X[:, j] = column
    return X


TEXT = ["a", "b", "c", "d"]
NUMBERS = [1, 2, 3, 4]
WITH_MARKER = [1, "?", 3, 4]
NUMBER_TEXTS = ["1", "2", "3", "4"]


@pytest.mark.parametrize(
    "X, preprocessed, no_missing, missing_columns, numeric, non_numeric",
    [
        (np.empty((3, 0)), True, True, [], True, []),
        (table(NUMBERS, [0.5, 1.5, 2.5, 3.5]), True, True, [], True, []),
        (table(WITH_MARKER, NUMBERS, WITH_MARKER), False, False, [0, 2], True, []),
        (table(NUMBERS, NUMBER_TEXTS), False, True, [], False, [1]),
        (table(TEXT, NUMBERS, ["1.5", "2.5", "?", "3"]), False, False, [2], False, [0, 2]),
        (np.array(WITH_MARKER, dtype=object), False, False, [0], True, []),
    ],
)
def test_dataset_checks(X, preprocessed, no_missing, missing_columns, numeric, non_numeric):
    assert FCplus.is_dataset_preprocessed(X) is preprocessed
    assert FCplus.is_dataset_missing(X) is no_missing
    assert FCplus.get_dataset_missing_columns(X) == missing_columns
    assert FCplus.is_dataset_numeric(X) is numeric
    assert FCplus.get_dataset_non_numeric_columns(X) == non_numeric


@pytest.mark.parametrize(
    "column, expected",
    [(np.array(WITH_MARKER, dtype=object), True), (np.array(NUMBERS), False),
     (np.array([1.0, np.nan]), True)],
)
def test_is_column_missing(column, expected):
    assert FCplus.is_column_missing(column) is expected


def test_is_column_missing_with_an_empty_marker_list():
    assert FCplus.is_column_missing(np.array([1.0, np.nan]), []) is False


@pytest.fixture
def spy_whatis(monkeypatch):
    """Records the arguments numpy_whatis gets; raises for a column holding "boom"."""
    calls = []
    real = array_kit.numpy_whatis

    def whatis(*args, **kwargs):
        calls.append((args, kwargs))
        if "boom" in list(args[0]):
            raise RuntimeError("boom")
        return real(*args, **kwargs)

    monkeypatch.setattr(array_kit, "numpy_whatis", whatis)
    return calls


def test_table_checks_stop_at_the_first_hit(spy_whatis):
    X = table(TEXT, ["boom"] * 4)
    assert FCplus.is_dataset_numeric(X) is False
    assert FCplus.is_dataset_preprocessed(X) is False
    with pytest.raises(RuntimeError):
        FCplus.get_dataset_non_numeric_columns(X)


def test_checks_hand_the_marker_list_to_numpy_whatis(spy_whatis):
    markers = []
    FCplus.is_dataset_missing(table(NUMBERS, NUMBERS), markers)
    FCplus.is_column_string(np.array(TEXT, dtype=object))
    assert [len(args) for args, _ in spy_whatis] == [2, 2, 2]
    assert all(kwargs == {} for _, kwargs in spy_whatis)
    assert spy_whatis[0][0][1] is markers and spy_whatis[1][0][1] is markers
    assert spy_whatis[2][0][1] is array_kit.global_missing_values_reference_list
    FCplus.is_dataset_missing(np.empty((5, 0)))
    assert len(spy_whatis) == 3


# --- column kind checks on the inferred category -------------------------


@pytest.mark.parametrize(
    "column, expected",
    [
        (np.array(["red", "green", "blue"], dtype=object), True),
        (np.array(["1", "2", "3"], dtype=object), False),
        (np.array(["1.5", "2.5"], dtype=object), False),
        (np.array([1.5, 2.5]), False),
    ],
)
def test_is_column_string(column, expected):
    assert FCplus.is_column_string(column) is expected


@pytest.mark.parametrize(
    "column, expected",
    [
        (pd.Series(["2020-01-31", "2021-12-01"]), True),
        (pd.Series(["2020-01-31", "not a date"]), False),
        (pd.Series(["not a date"]), False),
    ],
)
def test_is_column_datetime(column, expected):
    assert FCplus.is_column_datetime(column) is expected


@pytest.mark.parametrize(
    "dfc, expected",
    [
        (frame(0, 80, 35), True),
        (frame(81, 30), False),
        (frame(100), False),
        (frame(-1), False),
        (frame(30.0, 40.0), False),  # the first row is not "int_num"
        (pd.DataFrame({0: ["?", 30, 40]}), False),  # a missing first value
        (pd.DataFrame({0: ["30", 40]}), False),  # a text first value
    ],
)
def test_is_column_age(dfc, expected):
    assert FCplus.is_column_age(dfc) is expected


# --- DatasetS -------------------------------------------------------------


def test_dataset_holds_the_frame_itself():
    df = pd.DataFrame({"a": [1]})
    assert DatasetS(df).df is df
    assert DatasetS(dataframe=df).df is df
    assert DatasetS.__bases__ == (object,)


def test_add_new_columns_derives_one_column_per_starting_column(recording_frame):
    calls = []
    holder = DatasetS(recording_frame({"a": 1.0, "b": 2.0}, calls))
    assert holder.AddNewColumns(lambda column: column * 10, None) is None
    assert calls == ["loga", "logb"]
    assert holder.df.data == {"a": 1.0, "b": 2.0, "loga": 10.0, "logb": 20.0}
    holder.AddNewColumns(lambda column: column, colnames=["ignored"])
    assert calls[2:] == ["loga", "logb", "logloga", "loglogb"]


def test_add_new_columns_on_a_frame_without_columns_changes_nothing(recording_frame):
    empty = recording_frame({}, [])
    holder = DatasetS(empty)
    holder.AddNewColumns(np.log, [])
    assert holder.df is empty and empty.calls == []


def test_add_new_columns_keeps_the_columns_added_before_an_error(recording_frame):
    calls = []
    holder = DatasetS(recording_frame({"a": 1.0, 2: 2.0}, calls))
    with pytest.raises(TypeError):
        holder.AddNewColumns(lambda column: column, None)
    assert calls == ["loga"] and "loga" in holder.df.data
    with pytest.raises(AttributeError):
        DatasetS(pd.DataFrame({"a": [1.0]})).AddNewColumns(np.log, None)


@pytest.mark.parametrize(
    "y, expected",
    [
        (np.arange(100) % 2, "classification"),
        (np.arange(100) % 5, "classification"),
        (np.arange(100) % 15, "regression"),
        (np.arange(1000) % 30, "regression"),
    ],
)
def test_get_target_type(y, expected):
    assert DatasetS.GetTargetType(y) == expected
    assert DatasetS(None).GetTargetType(y) == expected


def test_get_target_type_of_an_empty_target_raises():
    with pytest.raises(ZeroDivisionError):
        DatasetS.GetTargetType(np.array([]))


def test_checks_look_module_names_up_at_call_time(monkeypatch):
    calls = []
    monkeypatch.setattr(column_predicates, "is_string_in_datetime_format",
                        lambda column: calls.append(column) or "verdict")
    column = pd.Series(["x"])
    assert FCplus.is_column_string_in_datetime_format(column) == "verdict"
    assert calls == [column]
