"""Text utilities, text-column detection and the text transformer base of
zelkor_libs.transformers.prose_features."""
import inspect
import statistics

import gensim
import numpy as np
import pandas as pd
import pytest
from sklearn.base import BaseEstimator, TransformerMixin

from zelkor_libs.transformers import prose_features as pf
from zelkor_libs.transformers.prose_features import (
    ProseFeaturesList,
    SmallDataTextDetector,
    SmallDataTextTransformer,
    TextTransformer,
    Word2VecTransformer,
)


def objects(*values):
    out = np.empty(len(values), dtype=object)
    out[:] = list(values)
    return out


def test_module_body():
    names = [k for k in vars(pf) if not k.startswith("__")]
    assert names == [
        "np", "statistics", "gensim", "BaseEstimator", "TransformerMixin", "Word2Vec", "PCA",
        "gensim_major_version", "custom_unique", "replace_nan", "_compute_num_batches",
        "_compute_end_index", "replace_unicode", "ProseFeaturesList", "SmallDataTextDetector",
        "TextTransformer", "SmallDataTextTransformer", "Word2VecTransformer",
    ]
    assert pf.gensim_major_version == int(gensim.__version__.split(".")[0])
    assert (pf.np, pf.statistics, pf.gensim) == (np, statistics, gensim)
    assert pf.__doc__ is None and not hasattr(pf, "__all__")
    assert ProseFeaturesList.word2vec == "word2vec" and ProseFeaturesList.__bases__ == (object,)
    for cls in (SmallDataTextDetector, TextTransformer, SmallDataTextTransformer):
        assert cls.__bases__ == (BaseEstimator, TransformerMixin)
    assert Word2VecTransformer.__bases__ == (SmallDataTextTransformer,)
    assert SmallDataTextDetector.__doc__ is None and Word2VecTransformer.__doc__ is None
    assert "point of entry" in TextTransformer.__doc__
    assert "must extend from this class" in SmallDataTextTransformer.__doc__
    assert pf.replace_nan.__doc__ == "Replaces nan in text columns"
    assert pf.replace_unicode.__doc__ == "Replaces special characters in text columns"


def test_signatures_and_shared_defaults():
    assert str(inspect.signature(pf._compute_end_index)) == "(column, index, num_batches, batch_size)"
    assert str(inspect.signature(SmallDataTextDetector._is_text)) == (
        "(self, column, return_counts=False, max_sentences=70000)")
    assert list(inspect.signature(TextTransformer).parameters) == [
        "text_processing_options", "column_headers_list", "drop_columns", "min_num_words",
        "columns_to_be_deleted", "text_columns", "activate_flag"]
    assert list(inspect.signature(Word2VecTransformer).parameters) == [
        "output_dim", "column_headers_list", "svd_num_iter", "drop_columns", "activate_flag",
        "min_count", "text_columns", "text_processing_options"]
    a, b = TextTransformer({}), TextTransformer({})
    assert a.column_headers_list is b.column_headers_list is TextTransformer.__init__.__defaults__[0]
    with pytest.raises(TypeError):
        pf.replace_unicode("a", "b")
    with pytest.raises(TypeError):
        pf.custom_unique(values=np.arange(3))


# ---------------------------------------------------------------- utilities

@pytest.mark.parametrize("values, counts, after", [
    (np.array([3, 1, 3, 2]), [1, 1, 2], [1, 2, 3, 3]),
    (np.array(["b", "a", "b", "c"]), [1, 2, 1], ["a", "b", "b", "c"]),
    (objects("b", "a", "b", "c"), [1, 2, 1], ["a", "b", "b", "c"]),
    (np.array([], dtype=float), [], []),
    (np.array([7]), [1], [7]),
])
def test_custom_unique_counts_and_sorts_in_place(values, counts, after):
    result = pf.custom_unique(values)
    assert result.dtype == np.intp and result.tolist() == counts
    assert values.tolist() == after


def test_custom_unique_matches_numpy_and_counts_nan_apart():
    values = np.random.default_rng(3).integers(0, 50, 500)
    assert pf.custom_unique(values.copy()).tolist() == np.unique(values, return_counts=True)[1].tolist()
    assert pf.custom_unique(np.array([1.0, np.nan, np.nan])).tolist() == [1, 1, 1]
    with pytest.raises(TypeError):
        pf.custom_unique(objects("a", 1, "b"))


@pytest.mark.parametrize("values", [objects("b", "a", "x", "a"), objects("x", "x"),
                                    objects(2.5, "x", 1.5, 2.5)],
                         ids=["texts", "unset only", "numbers"])
def test_custom_unique_reads_unset_cells_as_none(values, unset_cells, in_child):
    """An unset cell is sorted as the None numpy reads in it: the same counts
    or the same TypeError, and the array left as with None."""
    in_child("""
        def counted(how):
            column = values.copy()
            column[column == "x"] = None
            if how == "unset":
                unset(column, column == None)
            return portable(outcome(lambda: pf.custom_unique(column))), column.tolist()
        assert counted("unset") == counted("none")
    """, pf=pf, values=values, unset=unset_cells[0], portable=unset_cells[1])


# Missing values besides NaN: each reads as NaN does.
MISSING = [None, pd.NA, pd.NaT, np.datetime64("NaT"), np.float32("nan")]


def test_replace_nan_short_column_is_a_new_text_array():
    column = objects(np.nan, "nan", "NaN", " nan ", "café", 2.5, "None", "<NA>", *MISSING)
    result = pf.replace_nan(column)
    assert result.dtype.kind == "U"
    assert result.tolist() == ["", "", "NaN", " nan ", "café", "2.5", "None", "<NA>"] + [""] * len(MISSING)
    assert column[0] is not None and np.isnan(column[0]) and column[1] == "nan" and column[8] is None


@pytest.mark.parametrize("length", [10000, 25000])
def test_replace_nan_long_column_is_rewritten_in_place(length):
    column = np.empty(length, dtype=object)
    column[:] = "word"
    nan_rows, missing_rows = [0, 9999, length - 1], list(range(30, 30 + len(MISSING)))
    column[nan_rows] = np.nan
    column[missing_rows] = objects(*MISSING)
    column[5] = 12
    column[20] = "nan"
    result = pf.replace_nan(column)
    assert result is column
    assert all(column[i] == "" for i in nan_rows + missing_rows + [20])
    assert column[5] == "12" and column[6] == "word"
    assert all(type(v) is str for v in column)


def test_replace_nan_long_column_that_cannot_take_text():
    readonly = np.full(10000, "w", dtype=object)
    readonly.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        pf.replace_nan(readonly)
    with pytest.raises(ValueError):
        pf.replace_nan(np.full(10000, np.nan))
    texts = np.array(["a", "nan"] * 5000)
    assert pf.replace_nan(texts) is texts and texts[1] == ""


@pytest.mark.parametrize("shape", [(5,), ()])
def test_replace_nan_survives_a_value_that_resizes_its_column(shape):
    column = np.full(12000, "w", dtype=object)

    class Resizing:
        def __str__(self):
            column.resize(shape, refcheck=False)
            return "r"

    column[100] = Resizing()
    assert pf.replace_nan(column) is column
    assert column.shape == shape


@pytest.mark.parametrize("rows, batch, expected", [
    (0, 10000, 0), (10000, 10000, 1), (10001, 10000, 2), (20000, 8000, 3), (49999, 50000, 1)])
def test_compute_num_batches(rows, batch, expected):
    result = pf._compute_num_batches(range(rows), batch)
    assert result == expected and type(result) is int


def test_compute_end_index():
    rows = range(25000)
    assert [pf._compute_end_index(rows, i, 3, 10000) for i in range(3)] == [10000, 20000, 25000]
    with pytest.raises(ZeroDivisionError):
        pf._compute_num_batches(rows, 0)


@pytest.mark.parametrize("text, expected", [
    ("café au lait", "caf au lait"), ("plain ascii", "plain ascii"), ("", ""),
    ("日本 text ✓", " text "), (np.str_("naïve"), "nave")])
def test_replace_unicode(text, expected):
    assert pf.replace_unicode(text) == expected


@pytest.mark.parametrize("value", [None, 3.5, b"bytes"])
def test_replace_unicode_needs_text(value):
    with pytest.raises(AttributeError):
        pf.replace_unicode(value)


# ---------------------------------------------------------------- detection

@pytest.fixture
def detector():
    return SmallDataTextDetector()


def sentences(n, distinct, words_per_value=3):
    vocabulary = [f"w{k}" for k in range(distinct)]
    return objects(*[" ".join([vocabulary[i % distinct]] + ["common"] * (words_per_value - 1))
                     for i in range(n)])


@pytest.mark.parametrize("column, expected", [
    (objects(), (False, 0)),
    (objects(*[str(i) for i in range(50)]), (False, 0)),
    (np.arange(50.0), (False, 0)),
    (sentences(1000, 199), (False, 3)),            # categorical: 199 < 1000 / 5
    (sentences(1000, 200), (True, 3)),             # 200 is not below the threshold
    (objects(*[f"id{i}" for i in range(1000)]), (False, 1)),      # identifier
    (objects(*[f"t{i % 500}" for i in range(1000)]), (True, 1)),  # each twice
    (objects(*[f"t{i % 501}" for i in range(1000)]), (False, 1)),
])
def test_is_text_rules(detector, column, expected):
    np.random.seed(0)
    flag, words = detector._is_text(column, return_counts=True)
    assert (flag, words) == expected and type(flag) is bool
    assert detector._is_text(column) is expected[0]


def test_is_text_numbers_with_a_missing_value_go_on(detector):
    column = objects(*[str(i) for i in range(50)], np.nan)
    assert detector._is_text(column, True) == (False, 1)


def test_is_text_samples_at_most_max_sentences(detector):
    np.random.seed(1)
    column = sentences(1000, 150)  # categorical on the whole column, not on 20 draws
    assert detector._is_text(column, max_sentences=20) is True
    with pytest.raises(TypeError):
        detector._is_text(column, max_sentences=20.0)


@pytest.mark.parametrize("values, mean", [
    (["  two words  "], 2), (["two  words"], 3), ([""], 1), (["\ta\tb\n"], 1),
    (["a b", "a"], 1.5), ([np.nan, "a b c"], 3), ([None, pd.NA, "a b c"], 3),
    ([pd.NaT, np.datetime64("NaT"), "a b c"], 3), (["None", "a b c"], 2)])
def test_compute_num_words_counts_words_of_tiny_columns(detector, values, mean):
    result = detector.compute_num_words(objects(*values))
    assert result == mean and type(result) is type(mean)


def test_compute_num_words_subsample_is_seeded_by_numpy(detector):
    column = objects(*[" ".join(["x"] * (i % 7 + 1)) for i in range(400)])
    np.random.seed(5)
    first = detector.compute_num_words(column)
    np.random.seed(5)
    assert detector.compute_num_words(column) == first
    with pytest.raises(statistics.StatisticsError):
        detector.compute_num_words(objects(np.nan, "nan"))


class FixedWords(SmallDataTextDetector):
    words = 0

    def compute_num_words(self, column, max_sentences=100000):
        return self.words


@pytest.mark.parametrize("words, expected", [(2.5, False), (2.6, True), (3.5, True), (3, True)])
def test_is_sentence_rounds_the_mean_word_count(words, expected):
    detector = FixedWords()
    detector.words = words
    assert detector._is_sentence(sentences(100, 50), 3) is expected
    assert detector._is_sentence(np.arange(100.0), 0) is False


def test_column_scans_and_fit(detector):
    table = np.empty((300, 4), dtype=object)
    table[:, 0] = [f"id{i}" for i in range(300)]
    table[:, 1] = sentences(300, 100, words_per_value=4)
    table[:, 2] = sentences(300, 100, words_per_value=2)
    table[:, 3] = np.arange(300.0)
    assert detector.detect_string_type(table).tolist() == [1, 2]
    sentence_columns = detector.detect_sentence_type(table, 3)
    assert sentence_columns.tolist() == [1] and sentence_columns.dtype == np.arange(1).dtype
    assert detector.fit(table) is detector and detector.text_columns.tolist() == [1, 2]
    empty = detector.fit(table[:, [0, 3]]).text_columns
    assert empty.tolist() == [] and empty.dtype == np.arange(1).dtype


@pytest.mark.parametrize("rows", [1, 2, 3, 4])
def test_tiny_tables_are_judged_on_all_their_values(detector, rows):
    table = np.empty((rows, 2), dtype=object)
    table[:, 0] = "a long free text value"
    table[:, 1] = [str(i) for i in range(rows)]
    assert detector.detect_sentence_type(table, 3).tolist() == [0]
    assert detector._is_text(table[:, 0], True)[1] == 5


def test_detection_of_awkward_values(detector):
    column = objects(None, np.nan, "", "naïve café text here", 3, 4.5, b"raw", True)
    flag, words = detector._is_text(np.concatenate([column] * 30), True)
    assert isinstance(flag, bool) and words > 1
    with pytest.raises(ValueError):  # numpy cannot write a tuple as one text
        detector._is_text(objects("a b", ("t", "u")))


# ---------------------------------------------------------------- transformer base

class Blocks(SmallDataTextTransformer):
    """Block of `width` columns per text column, filled with the column position."""

    def __init__(self, text_columns, headers, drop_columns=False, width=2):
        super().__init__("word2vec")
        self.text_columns = text_columns
        self.column_headers_list = headers
        self.drop_columns = drop_columns
        self.width = width
        self.calls = []

    def generate_feature(self, index, column):
        self.calls.append((index, list(column)))
        width = self.width(index) if callable(self.width) else self.width
        return np.full((len(column), width), 100.0 + index)


@pytest.fixture
def five_columns():
    return np.arange(15, dtype=float).reshape(3, 5)


def test_base_transform_appends_blocks_and_names_them(five_columns):
    t = Blocks([1, 3], list("abcde"))
    out = t.transform(five_columns)
    assert out.shape == (3, 9) and (out[:, :5] == five_columns).all()
    assert out[0, 5:].tolist() == [100, 100, 101, 101]
    assert t.calls == [(0, [1.0, 6.0, 11.0]), (1, [3.0, 8.0, 13.0])]
    assert t.additional_columns == {"NewTextFeature_1_word2vec(b)": [0, 1],
                                    "NewTextFeature_3_word2vec(d)": [2, 3]}
    assert t.column_headers_list == t.new_column_headers_list == list("abcde") + [
        "NewTextFeature_0_word2vec(b)", "NewTextFeature_1_word2vec(b)",
        "NewTextFeature_2_word2vec(d)", "NewTextFeature_3_word2vec(d)"]
    assert t.first_time is False
    t.transform(five_columns)  # headers are built once
    assert len(t.column_headers_list) == len(t.new_column_headers_list) == 9


def test_base_transform_drop_columns(five_columns):
    t = Blocks([1, 3], list("abcde"), drop_columns=True)
    out = t.transform(five_columns)
    assert out.shape == (3, 7) and out[:, :3].tolist() == five_columns[:, [0, 2, 4]].tolist()
    assert t.additional_columns == {"NewTextFeature_1_word2vec(b)": [3, 4],
                                    "NewTextFeature_3_word2vec(d)": [5, 6]}
    assert t.column_headers_list == t.new_column_headers_list == list("abcde") + [
        "NewTextFeature_3_word2vec(b)", "NewTextFeature_4_word2vec(b)",
        "NewTextFeature_5_word2vec(d)", "NewTextFeature_6_word2vec(d)"]


def test_base_transform_header_fallbacks(five_columns):
    t = Blocks([1, 3], [])
    t.transform(five_columns)
    assert t.new_column_headers_list == ["", "", "NewTextFeature_0_word2vec()",
                                         "NewTextFeature_1_word2vec()", "NewTextFeature_2_word2vec()",
                                         "NewTextFeature_3_word2vec()"]
    short = Blocks([1, 3], ["a", "b"], width=lambda i: i + 1)
    short.transform(five_columns)  # column 3 is past the list: header of position 1
    assert list(short.additional_columns) == ["NewTextFeature_1_word2vec(b)",
                                              "NewTextFeature_3_word2vec(b)"]
    assert short.additional_columns["NewTextFeature_3_word2vec(b)"] == [1, 2]
    with pytest.raises(IndexError):
        Blocks([0, 4], ["a"]).transform(five_columns)


def test_base_transform_edge_cases(five_columns):
    t = Blocks([], list("ab"))
    assert t.transform(five_columns) is five_columns and t.first_time is False
    with pytest.raises(NotImplementedError, match="Please Implement this method"):
        SmallDataTextTransformer("x").generate_feature(0, np.arange(3))
    bare = SmallDataTextTransformer("x")
    assert (bare.additional_columns, bare.first_time, bare.columns_added_flag) == ({}, True, False)
    with pytest.raises(AttributeError):
        bare.text_columns
    bare.text_columns = None
    bare.text_columns = []
    assert bare.columns_added_flag is False
    bare.text_columns = [2]
    bare.text_columns = []
    assert bare.columns_added_flag is True
    headers = []
    bare.column_headers_list = headers
    assert bare.column_headers_list == [] and bare.column_headers_list is not headers
    bare.column_headers_list = None
    assert bare.column_headers_list == []
    assert bare.fit(five_columns) is bare
    bare.drop_columns = False
    bare.text_columns = None
    with pytest.raises(TypeError):
        bare.transform(five_columns)
