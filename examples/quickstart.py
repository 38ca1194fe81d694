"""Quick start: what zelkor_libs says about the columns of a real table, the
table turned into a numeric matrix by one scikit-learn pipeline, and new
feature columns from transforms asked from the registry by name.

The table is the Palmer penguins data (examples/data/penguins.csv); the text
features run on the adjective senses (examples/data/adjective_senses.csv); a
table of daily Seattle weather (examples/data/seattle-weather.csv) shows its
date column found and expanded into calendar features; a table of cars
(examples/data/cars.csv), with a date column and a free-text column, is
prepared with date and text features under cross-validation.
"""
import logging
import random
from datetime import date
from pathlib import Path

import numpy as np
import pandas as pd
from sklearn.compose import ColumnTransformer
from sklearn.ensemble import RandomForestClassifier
from sklearn.model_selection import cross_val_score
from sklearn.pipeline import Pipeline
from sklearn.preprocessing import FunctionTransformer

from zelkor_libs.quenrix.transforms.candidate_forge import FS1, TransformBase
from zelkor_libs.detectors.date_time.calendar_sniffer import DateDatasetDetector
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer
from zelkor_libs.transformers.exportable import (
    CatEncoder,
    CatImputer,
    CompressStrings,
    FloatStr2Float,
    NumImputer,
    NumpyReplaceMissingValues,
    NumpyReplaceUnknownValues,
)
from zelkor_libs.transformers.prose_features import TextTransformer
from zelkor_libs.utils import column_predicates as cp
from zelkor_libs.utils.array_kit import global_missing_values_reference_list, numpy_whatis
from zelkor_libs.utils.frame_helpers import DataUtils

LOGGER = logging.getLogger(__name__)

DATA = Path(__file__).parent / "data" / "penguins.csv"
SENSES = Path(__file__).parent / "data" / "adjective_senses.csv"
WEATHER = Path(__file__).parent / "data" / "seattle-weather.csv"
CARS = Path(__file__).parent / "data" / "cars.csv"


def describe_columns(frame):
    print(f"{'column':<18} {'dtype':<8} {'categorical':<12} {'constant':<9} {'non-negative':<13} dates")
    for name in frame.columns:
        column = frame[name]
        values = column.dropna()
        numeric = str(column.dtype) in DataUtils.NumericDataTypes()
        non_negative = bool(cp.is_non_negative(values)) if numeric else "-"
        print(
            f"{name:<18} {str(column.dtype):<8} {str(cp.is_categorical(values.to_numpy())):<12} "
            f"{str(cp.is_constant(values.to_numpy())):<9} {str(non_negative):<13} "
            f"{cp.is_string_in_datetime_format(column)}"
        )
    print("all columns numeric:", DataUtils.all_feats_numeric(frame))
    random.seed(0)  # the suffix of a taken name is a random digit
    print("a free name for 'species':", DataUtils.get_unique_column_name("species", list(frame.columns)))


# The penguins write missing values as NA; the library's default markers too.
# The recipes take these unless given others: a table writing "nil" for a
# missing value gets [*MARKERS, "nil"], and "nil" becomes NaN, silently.
MARKERS = ["NA", *global_missing_values_reference_list]


def column_kinds(table, markers):
    """The value category numpy_whatis infers for each column of an object array."""
    return [numpy_whatis(table[:, j], list(markers))[1] for j in range(table.shape[1])]


def build_pipeline(kinds, markers):
    """Markers to NaN; text labels compressed as the known labels are learnt
    (without whitespace), labels unseen in fit to NaN, then imputed and
    encoded; numeric columns converted to floats and imputed. Output: the text
    columns, then the others."""
    text = [j for j, kind in enumerate(kinds) if kind == "char_str"]
    numbers = [j for j, kind in enumerate(kinds) if kind != "char_str"]
    categorical = Pipeline([
        ("compress", CompressStrings(dtypes_list=["char_str"] * len(text),
                                     misslist_list=[list(markers)] * len(text))),
        ("unknown", NumpyReplaceUnknownValues(missing_values_reference_list=list(markers))),
        ("impute", CatImputer("most_frequent", np.nan)),
        ("encode", CatEncoder("ordinal", "auto", np.float64, "error")),
    ])
    numeric = Pipeline([
        # integer texts read as floats as well
        ("to_float", FloatStr2Float(["float_str"] * len(numbers), list(markers))),
        ("impute", NumImputer("mean", np.nan)),
    ])
    return Pipeline([
        ("markers", NumpyReplaceMissingValues(list(markers))),
        ("by_kind", ColumnTransformer([("categorical", categorical, text),
                                       ("numeric", numeric, numbers)])),
    ])


# The kinds pandas infers for a column that holds no date object.
KINDS_WITHOUT_DATES = {"string", "floating", "integer", "mixed-integer-float", "boolean", "empty"}


def offset_text(seconds):
    """A UTC offset in seconds as ISO writes it: "+05:30", "-04:00", "+00:09:21"."""
    sign, seconds = "-" if seconds < 0 else "+", abs(int(seconds))
    text = f"{sign}{seconds // 3600:02d}:{seconds // 60 % 60:02d}"
    return f"{text}:{seconds % 60:02d}" if seconds % 60 else text


def iso_texts(dates):
    """A datetime64 Series, zoned or not, as the ISO texts that isoformat
    writes of its dates (a table's frame and its object array give the same
    texts), each with its UTC offset where zoned; NaT as NaN."""
    wall = dates.dt.tz_localize(None)
    values = wall.to_numpy()
    seconds = values.astype("datetime64[s]")
    texts = pd.Series(np.datetime_as_string(seconds), index=dates.index, dtype=object)
    # a fraction of a second as isoformat writes it: none for zero, else
    # microseconds, or nanoseconds where it has some
    nanoseconds = (values - seconds).astype("timedelta64[ns]").astype(np.int64)
    for unit, fraction in (("us", (nanoseconds > 0) & (nanoseconds % 1000 == 0)),
                           ("ns", nanoseconds % 1000 > 0)):
        texts[fraction] = np.datetime_as_string(values[fraction].astype(f"datetime64[{unit}]"))
    if dates.dt.tz is not None:
        offsets = (wall - dates.dt.tz_convert(None)).dt.total_seconds()
        texts += offsets.map({offset: offset_text(offset) for offset in offsets.dropna().unique()})
    return texts.where(dates.notna(), np.nan)


def iso_text(value):
    """A date object (a Timestamp, a datetime, a date) as its ISO text, its
    UTC offset included; NaT as NaN; any other value as it is."""
    if value is pd.NaT:
        return np.nan
    return value.isoformat() if isinstance(value, date) else value


def to_object_array(table):
    """A DataFrame (or an array) as a new object array: the estimators of the
    recipe index their input as an array, and a copy keeps the caller's table
    as it was. Dates that pandas has parsed become their ISO texts, read as
    dates as the recipes read such texts, NaT a missing cell: the package's
    column kinds take a date object for a missing value."""
    if isinstance(table, pd.DataFrame):
        table = table.copy(deep=False)  # new datetime columns replace the copy's only
        for j, dtype in enumerate(table.dtypes):
            if pd.api.types.is_datetime64_any_dtype(dtype):
                table.isetitem(j, iso_texts(table.iloc[:, j]))
    table = np.array(table, dtype=object)
    for j in range(table.shape[1]):
        if pd.api.types.infer_dtype(table[:, j]) not in KINDS_WITHOUT_DATES:
            table[:, j] = [iso_text(value) for value in table[:, j]]
    return table


# The recipes encode no text column of at least MIN_VALUES_JUDGED
# non-missing values of which at least DISTINCT_SHARE are distinct.
DISTINCT_SHARE = 0.9
MIN_VALUES_JUDGED = 20


def column_names(table):
    """The column names of a DataFrame, or the positions of an array's columns."""
    return list(getattr(table, "columns", range(np.shape(table)[1])))


def headers_of(table):
    """The column names of a DataFrame, or the positions of an array's columns, as texts."""
    return [str(name) for name in column_names(table)]


def blank_markers(table, markers=MARKERS):
    """A new object array of the table with its markers as NaN."""
    return NumpyReplaceMissingValues(list(markers)).fit_transform(to_object_array(table))


def nearly_distinct_text_columns(table, kinds=None, markers=MARKERS):
    """The positions of the text columns ("char_str") of a raw table whose
    values are nearly all distinct: at least 90% of at least 20 non-missing
    values (a timestamp, a person's name, an identifier). A new row shares no
    label with them: encoded, every held-out row would get the one imputed
    code and the training rows a row index that the model learns. Fewer
    values say too little (five rows may well name five cities), so such a
    column is kept. `kinds`: the table's column kinds, where known."""
    table = to_object_array(table)
    blanked = blank_markers(table, markers)
    found = []
    for j, kind in enumerate(column_kinds(table, markers) if kinds is None else kinds):
        values = pd.Series(blanked[:, j]).dropna()
        if (kind == "char_str" and len(values) >= MIN_VALUES_JUDGED
                and values.nunique() >= DISTINCT_SHARE * len(values)):
            found.append(j)
    return found


def columns_without_values(table, markers=MARKERS):
    """The positions of the columns of a raw table that hold no value: every
    cell missing (None, NaN, NaT, pd.NA), a marker, or a text of white space
    alone (the table recipe reads labels without their white space, so such
    a text is an empty label, a marker). A recipe leaves them out: imputed
    from nothing, such a column would make scikit-learn's imputer warn that
    it skips it at every transform, so at every prediction of a fitted
    model."""
    blanked = blank_markers(table, markers)
    return [j for j in range(blanked.shape[1])
            if all(isinstance(value, str) and not value.strip()
                   for value in blanked[:, j][pd.notna(blanked[:, j])])]


def no_column_error(recipe, names, left_out, empty, reason="", advice=""):
    """The ValueError of a recipe left with no column, naming the text
    columns of nearly all distinct values and the columns without a value
    that it left out."""
    return ValueError(f"{recipe}: no column to prepare{reason}; left out are the text columns "
                      f"{[names[j] for j in left_out]}, their values being nearly all distinct, "
                      f"and the columns {[names[j] for j in empty]}, which hold no value{advice}")


def log_routes(recipe, names, kinds, branches, left_out, empty):
    """Logs at INFO, by name, the columns that each branch of a recipe takes
    (those of the table branch as "categorical" and "numeric", by their
    kinds), the text columns it leaves out and the columns without a value."""
    def named(columns):
        return [names[j] for j in columns]

    routes = [f"{branch} {named(columns)}" if branch != "table" else
              f"table (categorical {named(j for j in columns if kinds[j] == 'char_str')}, "
              f"numeric {named(j for j in columns if kinds[j] != 'char_str')})"
              for branch, columns in branches.items()]
    LOGGER.info("%s: %s; left out, their values being nearly all distinct: %s; "
                "left out, holding no value: %s", recipe, "; ".join(routes), named(left_out),
                named(empty))


def raw_table_pipeline(table, markers=MARKERS):
    """An unfitted pipeline turning a raw table, a DataFrame (read_csv with
    dtype=str, keep_default_na=False, or a plain read_csv) or its object array,
    into a numeric matrix; labels a fold has not seen become NaN and are
    imputed, so it works under cross-validation. The column kinds are read
    from the table given here.

    `markers`: the values that mean "missing" (MARKERS by default; a list
    given replaces it). A text of a number column that is neither a number
    nor a marker also becomes NaN, but with two printed lines per cell: name
    the table's own markers here ([*MARKERS, "nil"]) to have them read
    silently.

    A text column of nearly all distinct values on that table (see
    nearly_distinct_text_columns) is left out: give a date column to
    date_and_text_pipeline, which expands it into calendar features, and free
    text to its text branch. A column without a value on that table (see
    columns_without_values) is left out too. A table of such columns alone
    raises ValueError naming them.

    Dates that pandas has parsed are read as their ISO texts (see
    to_object_array). The columns that the table branch takes, as categorical
    or numeric, and those left out are logged at INFO on LOGGER, by header
    (by position for an array), once here."""
    names, table = column_names(table), to_object_array(table)
    kinds = column_kinds(table, markers)
    left_out = nearly_distinct_text_columns(table, kinds, markers)
    empty = columns_without_values(table, markers)
    columns = [j for j in range(len(kinds)) if j not in left_out + empty]
    if not columns:
        raise no_column_error("raw_table_pipeline", names, left_out, empty,
                              advice=". Give date columns to date_and_text_pipeline and free "
                                     "text to its text branch.")
    log_routes("raw_table_pipeline", names, kinds, {"table": columns}, left_out, empty)
    recipe = ColumnTransformer([("table", table_recipe(kinds, columns, markers), columns)])
    return Pipeline([("as_array", FunctionTransformer(to_object_array)), ("recipe", recipe)])


def table_recipe(kinds, columns, markers):
    """The recipe for these columns of a table of the given column kinds, on
    their object array."""
    return build_pipeline([kinds[j] for j in columns], markers)


def float_columns_from(table, start):
    """The columns that a step appended after the first `start` ones, as
    floats; one column of zeros where it appended none (DateTransformer keeps
    no feature of a date constant on its fit rows), since the imputer after
    it takes no array without columns."""
    new = table[:, start:].astype(np.float64)
    return new if new.shape[1] else np.zeros((len(table), 1))


def appended_features(expander, width):
    """The new columns of an estimator that appends features to its input."""
    return Pipeline([("expand", expander),
                     ("new", FunctionTransformer(float_columns_from, kw_args={"start": width}))])


def date_columns(table, markers=MARKERS, headers=None):
    """The positions of the date columns of a raw table. Markers are blanked
    to NaN first: the detection skips a column holding any text that is not
    a date. The detection is given the headers (those of the table where
    none are given), so that its warning of a column mixing dates with and
    without a UTC offset names it."""
    headers = headers_of(table) if headers is None else headers
    detector = DateDatasetDetector(blank_markers(table, markers), None, headers,
                                   missing_values_reference_list=list(markers))
    detector.detect()
    return [int(j) for j in detector.get_date_columns_indices()]


def free_text_columns(table, taken):
    """The positions of the free-text columns of a raw table, as TextTransformer
    finds them (on rows sampled with numpy's global generator), less those in
    `taken`: dates written as words ("Jan 1 2000") read as text too."""
    text = TextTransformer({})
    found = text.text_detector.detect_sentence_type(to_object_array(table), text.min_num_words)
    return [int(j) for j in found if j not in taken]


def date_and_text_pipeline(table, markers=MARKERS):
    """raw_table_pipeline with the calendar features of the date columns and
    Word2Vec features of the free-text columns beside it. The date and text
    columns are found on the table given here, as the column kinds are; each
    branch takes its own columns of the raw table, a branch without columns
    is left out, and a date column is not taken as text. The table recipe
    takes the columns that neither took, less the text columns of nearly all
    distinct values (see nearly_distinct_text_columns): a name or an
    identifier that is neither date nor free text goes to no branch. A
    column without a value (see columns_without_values) goes to none either.
    A table with no column for any branch raises ValueError naming those
    left out.
    The date and text estimators append their features, of which only the
    new columns are kept. `markers`: as for raw_table_pipeline, for every
    branch. Parsed dates and the log of the columns each branch takes: as
    for raw_table_pipeline."""
    names, table = column_names(table), to_object_array(table)
    headers = [str(name) for name in names]
    empty = columns_without_values(table, markers)
    dates = date_columns(table, markers, headers)
    texts = free_text_columns(table, dates)
    kinds = column_kinds(table, markers)
    left_out = [j for j in nearly_distinct_text_columns(table, kinds, markers) if j not in dates + texts]
    columns = [j for j in range(len(kinds)) if j not in dates + texts + left_out + empty]
    branches = [("table", table_recipe(kinds, columns, markers), columns)] if columns else []
    if dates:
        date_headers = [headers[j] for j in dates]
        branches.append(("dates", Pipeline([
            ("blank", NumpyReplaceMissingValues(list(markers))),
            # markers as a list: a list matches every NaN, so a calendar field
            # constant but for the blanked rows is left out
            ("calendar", appended_features(
                DateTransformer(column_headers_list=date_headers,
                                missing_values_reference_list=list(markers)),
                len(date_headers))),
            ("impute", NumImputer("mean", np.nan)),  # rows without a date
        ]), dates))
    if texts:
        text_headers = [headers[j] for j in texts]
        text = TextTransformer({"word2vec": {"output_dim": 5}}, column_headers_list=text_headers,
                               text_columns=list(range(len(text_headers))))
        branches.append(("text", appended_features(text, len(text_headers)), texts))
    if not branches:
        raise no_column_error("date_and_text_pipeline", names, left_out, empty,
                              reason=", none holding dates or free text")
    log_routes("date_and_text_pipeline", names, kinds,
               {"dates": dates, "text": texts, "table": columns}, left_out, empty)
    return Pipeline([("as_array", FunctionTransformer(to_object_array)),
                     ("features", ColumnTransformer(branches))])


def prepare_matrix(raw):
    table = raw.to_numpy(dtype=object)
    kinds = column_kinds(table, MARKERS)
    print(f"{'column':<18} kind")
    for name, kind in zip(raw.columns, kinds):
        print(f"{name:<18} {kind}")
    matrix = build_pipeline(kinds, MARKERS).fit_transform(table)
    order = [n for n, k in zip(raw.columns, kinds) if k == "char_str"]
    order += [n for n, k in zip(raw.columns, kinds) if k != "char_str"]
    print(f"numeric matrix: {matrix.shape[0]} rows, {matrix.shape[1]} columns: {', '.join(order)}")
    with np.printoptions(precision=1, suppress=True, linewidth=100):
        print(matrix[:4])
    return matrix, order


def text_features():
    """TextTransformer finds the free-text column of a real table (WordNet
    senses of English adjectives) and appends Word2Vec features of it."""
    frame = pd.read_csv(SENSES)
    table = frame.to_numpy(dtype=object, copy=True)  # cleaned in place: not a view of the frame
    np.random.seed(0)  # detection and the PCA sample draw from numpy's generator
    text = TextTransformer({"word2vec": {"output_dim": 5}}, column_headers_list=list(frame.columns))
    features = text.fit_transform(table)
    print(f"adjective senses: {frame.shape[0]} rows, {frame.shape[1]} columns")
    print("text columns:", ", ".join(frame.columns[int(j)] for j in text.text_columns_))
    print("new columns:", ", ".join(text.new_column_headers_list[frame.shape[1]:]))
    print(f"with text features: {features.shape[0]} rows, {features.shape[1]} columns")


def registry_features(matrix, names):
    """Transforms asked from the registry by name: each finds the columns it
    applies to (numeric, not categorical) and computes, names and describes
    its new columns, appended to the matrix."""
    dtypes = [matrix.dtype] * matrix.shape[1]
    blocks = [matrix]
    for name in ("sqrt", "sum", "pca"):
        transform = TransformBase.GetTransformObj(name)
        transform.fit(matrix, None, list(names), dtypes)
        blocks.append(transform.transform(matrix, return_new_cols_only=True))
        print(f"{name}: {', '.join(transform.new_column_names_)}")
    wide = np.hstack(blocks)
    print(f"with registry features: {wide.shape[0]} rows, {wide.shape[1]} columns")


def generated_features():
    """Registry transforms add group means and a frequency encoding to the
    penguins' measurements; FS1 keeps the measurements and the two new
    columns that best explain body mass."""
    frame = pd.read_csv(DATA).dropna()
    measured = frame[["bill_length_mm", "bill_depth_mm", "flipper_length_mm", "year"]]
    X, y = measured.to_numpy(dtype=float), frame["body_mass_g"].to_numpy(dtype=float)
    names, dtypes = list(measured.columns), list(measured.dtypes)
    for transform_name in ("groupbymean", "freq"):
        transform = TransformBase.GetTransformObj(transform_name)
        X = transform.fit(X, y, names, dtypes).transform(X)
        names += transform.new_column_names_
        dtypes += transform.new_column_dtypes_
    print("generated:", ", ".join(names[measured.shape[1]:]))
    selector = FS1(list(range(measured.shape[1])), 2, "regression").fit(X, y)
    print("kept for body_mass_g:", ", ".join(names[j] for j in selector.cols_to_keep_final_))


def expand_dates(path):
    """Finds the date column of a raw table and appends its calendar features;
    features constant on the table (the hour of a date without time) are left out."""
    raw = pd.read_csv(path, dtype=str, keep_default_na=False)
    table, headers = raw.to_numpy(dtype=object), list(raw.columns)
    detector = DateDatasetDetector(table, None, headers)
    detector.detect()
    found = [headers[j] for j in detector.get_date_columns_indices()]
    print(f"seattle weather: {table.shape[0]} rows, {table.shape[1]} columns, date columns: {found}")
    dates = DateTransformer(column_headers_list=headers)
    expanded = dates.fit_transform(table)
    print(f"expanded: {expanded.shape[1]} columns, new: "
          f"{', '.join(dates.new_column_headers_list[len(headers):])}")
    print(pd.DataFrame(expanded[:4], columns=dates.new_column_headers_list).to_string(index=False))


def cross_validated_score():
    """raw_table_pipeline before a random forest, scored by 5-fold
    cross-validation: the species of each penguin from its other raw columns,
    given as the DataFrame itself."""
    raw = pd.read_csv(DATA, dtype=str, keep_default_na=False)
    features = raw.drop(columns="species")
    model = Pipeline([("prepare", raw_table_pipeline(features)),
                      ("forest", RandomForestClassifier(n_estimators=50, random_state=0))])
    scores = cross_val_score(model, features, raw["species"], cv=5)
    print(f"species from the other raw columns, 5-fold cross-validated accuracy: {scores.mean():.3f}")


def dates_and_text_score():
    """The origin of each car from its other raw columns, with and without the
    features of its date column (the model year) and of its free-text column
    (the car's name). Word2Vec gives the same features of this short column
    in every fit; the second score changes only with the text detector's
    samples of it, drawn from numpy's generator, seeded here. The line
    printed is a bound it clears."""
    np.random.seed(0)
    raw = pd.read_csv(CARS, dtype=str, keep_default_na=False)
    features = raw.drop(columns="Origin")
    branches = date_and_text_pipeline(features).fit(features).named_steps["features"].named_transformers_
    dates = branches["dates"].named_steps["calendar"].named_steps["expand"]
    text = branches["text"].named_steps["expand"]
    print(f"cars: {raw.shape[0]} rows, {raw.shape[1]} columns")
    print("date features:", ", ".join(dates.new_column_headers_list[len(dates.column_headers_list):]))
    given = text.get_params()["column_headers_list"]  # the headers given, before the new names
    print("text features:", ", ".join(text.new_column_headers_list[len(given):]))
    scores = {}
    for name, prepare in (("raw recipe", raw_table_pipeline),
                          ("with date and text features", date_and_text_pipeline)):
        model = Pipeline([("prepare", prepare(features)),
                          ("forest", RandomForestClassifier(n_estimators=50, random_state=0))])
        scores[name] = cross_val_score(model, features, raw["Origin"], cv=5).mean()
    print(f"origin from the other raw columns, 5-fold cross-validated accuracy: {scores['raw recipe']:.3f}")
    combined = scores["with date and text features"]
    print("with date and text features:", "above 0.85" if combined > 0.85 else f"{combined:.3f}")


def main():
    penguins = pd.read_csv(DATA)
    print(f"penguins: {penguins.shape[0]} rows, {penguins.shape[1]} columns\n")
    describe_columns(penguins)
    print()
    # The raw texts, with their NA markers, as a caller receives them.
    matrix, names = prepare_matrix(pd.read_csv(DATA, dtype=str, keep_default_na=False))
    print()
    text_features()
    print()
    registry_features(matrix, names)
    print()
    generated_features()
    print()
    expand_dates(WEATHER)
    print()
    cross_validated_score()
    print()
    dates_and_text_score()


if __name__ == "__main__":
    main()
