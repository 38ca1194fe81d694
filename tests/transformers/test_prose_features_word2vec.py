"""Word2Vec features and the TextTransformer driver of
zelkor_libs.transformers.prose_features."""
import os
import pickle
import subprocess
import sys
import types

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.decomposition import PCA
from sklearn.pipeline import Pipeline
from sklearn.preprocessing import StandardScaler

from zelkor_libs.transformers import prose_features as pf
from zelkor_libs.transformers.prose_features import TextTransformer, Word2VecTransformer

VOCABULARY = "river stone cloud bright quiet green market winter road lamp".split()


def generated_texts(n, seed=0, words=(3, 7)):
    """Texts over a ten-word vocabulary: every word occurs far above min_count."""
    rng = np.random.default_rng(seed)
    out = np.empty(n, dtype=object)
    out[:] = [" ".join(rng.choice(VOCABULARY, rng.integers(*words))) for _ in range(n)]
    return out


@pytest.fixture
def table():
    """id (identifier), review (sentences), colour (categorical), score (numbers)."""
    n = 120
    X = np.empty((n, 4), dtype=object)
    X[:, 0] = [f"id{i}" for i in range(n)]
    X[:, 1] = generated_texts(n)
    X[:, 2] = ["red", "blue"] * (n // 2)
    X[:, 3] = np.linspace(0, 1, n)
    X[3, 1] = "café river stone"
    X[7, 1] = np.nan
    return X


HEADERS = ["id", "review", "colour", "score"]


# ---------------------------------------------------------------- construction and fit

def test_word2vec_defaults():
    w = Word2VecTransformer()
    assert (w.output_dim, w.svd_num_iter, w.drop_columns, w.activate_flag, w.min_count) == (30, 5, False, True, 5)
    assert (w.text_columns, w.pca_max_size, w.transformer_name) == (None, 50000, "word2vec")
    assert w.w2v_models == w.truncated_svd == w.is_svd_fit == w.prev_fit_size == []
    assert w.column_headers_list == [] and w.column_headers_list is not Word2VecTransformer.__init__.__defaults__[1]
    assert (w.first_time, w.columns_added_flag, w.additional_columns) == (True, False, {})


def test_word2vec_options_override_arguments():
    options = {"output_dim": 20, "svm_num_iter": 9, "svd_num_iter": 1, "min_count": 1,
               "activate_flag": False, "text_columns": [2], "column_headers_list": ["h"],
               "drop_columns": True}
    w = Word2VecTransformer(output_dim=10, text_columns=[5], text_processing_options=options)
    assert (w.output_dim, w.svd_num_iter, w.min_count, w.activate_flag) == (20, 9, 5, True)
    assert (w.text_columns, w.column_headers_list, w.drop_columns) == ([2], ["h"], True)
    assert w.columns_added_flag is False  # the base constructor runs last
    assert Word2VecTransformer(output_dim=10, text_processing_options={}).output_dim == 10
    with pytest.raises(AttributeError):
        Word2VecTransformer(text_processing_options=None)


def test_word2vec_default_options_are_each_instance_own():
    edited = Word2VecTransformer()
    edited.text_processing_options["output_dim"] = 7
    fresh = Word2VecTransformer()
    assert fresh.output_dim == 30 and fresh.text_processing_options == {}
    assert fresh.text_processing_options is not edited.text_processing_options
    assert Word2VecTransformer.__init__.__defaults__[-1] == {}
    assert clone(edited).output_dim == 7 and clone(fresh).get_params() == fresh.get_params()
    given = {"output_dim": 4}
    assert Word2VecTransformer(text_processing_options=given).text_processing_options is given


@pytest.mark.parametrize("major, keyword", [(3, "size"), (4, "vector_size"), (5, "vector_size")])
def test_fit_passes_words_and_the_vector_size_keyword(monkeypatch, major, keyword):
    calls = []
    monkeypatch.setattr(pf, "gensim_major_version", major)
    monkeypatch.setattr(pf, "Word2Vec", lambda words, **kw: calls.append((words, kw)) or "model")
    X = np.array([["a  b c", 1], ["   ", 2], ["d\te", 3]], dtype=object)
    w = Word2VecTransformer(output_dim=2, min_count=1, text_columns=[0])
    assert w.fit(X) is w
    assert calls == [([["a", "b", "c"], [], ["d", "e"]], {"min_count": 1, keyword: 50, "workers": 4})]
    assert w.w2v_models == ["model"] and w.is_svd_fit == [False] and w.prev_fit_size == [0]
    assert isinstance(w.truncated_svd[0], PCA) and w.truncated_svd[0].n_components == 2
    assert not hasattr(w.truncated_svd[0], "components_")


def test_fit_detects_text_columns_unless_given(table):
    w = Word2VecTransformer(output_dim=3).fit(table)  # a missing cell has no words
    assert w.text_columns.tolist() == w.text_columns_.tolist() == [1] and len(w.w2v_models) == 1
    assert w.columns_added_flag is True and w.get_params()["text_columns"] is None
    assert "river" in w.w2v_models[0].wv and w.w2v_models[0].wv.vector_size == 50
    none = Word2VecTransformer(text_columns=[]).fit(table)
    assert none.w2v_models == none.truncated_svd == none.is_svd_fit == none.prev_fit_size == []
    with pytest.raises(AttributeError):  # a cell without split
        Word2VecTransformer(text_columns=[3]).fit(table)
    with pytest.raises(RuntimeError):  # no word reaches min_count
        Word2VecTransformer(text_columns=[0]).fit(table)


# ---------------------------------------------------------------- sentence vectors

@pytest.mark.parametrize("words", [
    ["river", "stone"], ["river", "river", "unknown"], [], ["unknown"],
    ["lamp", 3, None, b"road", "road"], ("road", "lamp")])
def test_w2v_for_sentence_gives_the_numbers_of_wv(words, w2v):
    model = w2v.keyed_model()
    result = Word2VecTransformer().w2v_for_sentence(model, words)
    assert result.dtype == np.float64 and result.shape == (50,)
    assert np.array_equal(result, w2v.mean_by_loop(model, words))


def test_w2v_for_sentence_on_a_trained_model(table, w2v):
    table[7, 1] = "quiet road"
    w = Word2VecTransformer(text_columns=[1]).fit(table)
    for text in table[:10, 1]:
        words = str(text).split()
        assert np.array_equal(w.w2v_for_sentence(w.w2v_models[0], words),
                              w2v.mean_by_loop(w.w2v_models[0], words))


class Table:
    """A word table of another kind, with a word that fails."""

    def __init__(self, fail_with=None):
        self.fail_with = fail_with

    def __contains__(self, word):
        if word == "bad":
            raise self.fail_with("no")
        return word in ("a", "b")

    def __getitem__(self, word):
        return np.full(50, 2.0 if word == "a" else 4.0)


def test_w2v_for_sentence_skips_failing_words_but_not_interrupts():
    w = Word2VecTransformer()
    model = types.SimpleNamespace(wv=Table(ValueError))
    assert w.w2v_for_sentence(model, ["a", "bad", "b", "c"]).tolist() == [3.0] * 50
    assert w.w2v_for_sentence(object(), ["a"]).tolist() == [0.0] * 50  # no wv at all
    for interrupt in (KeyboardInterrupt, SystemExit):
        with pytest.raises(interrupt):
            w.w2v_for_sentence(types.SimpleNamespace(wv=Table(interrupt)), ["a", "bad"])


# ---------------------------------------------------------------- generate_feature

def test_generate_feature_embeds_in_batches_and_fits_once(w2v):
    texts = generated_texts(8001)
    w = w2v.prepared()
    out = w.generate_feature(0, texts)
    expected = np.array([w2v.mean_by_loop(w.w2v_models[0], t.split()) for t in texts])
    assert out.shape == (8001, 3) and out.dtype == np.float64
    assert np.array_equal(out, expected[:, :3])
    assert np.array_equal(w.truncated_svd[0].fits[0], expected)
    assert (w.is_svd_fit, w.prev_fit_size) == ([True], [8001])


def test_generate_feature_pca_lifecycle(w2v):
    w = w2v.prepared()
    pca = w.truncated_svd[0]
    empty = w.generate_feature(0, np.array([], dtype=object))
    assert empty.shape == (0, 3) and pca.fits == [] and w.is_svd_fit == [False]
    w.generate_feature(0, generated_texts(100))
    w.generate_feature(0, generated_texts(30))
    assert len(pca.fits) == 1 and w.prev_fit_size == [100]
    w.generate_feature(0, generated_texts(500))  # larger than the fit: the PCA is kept
    assert len(pca.fits) == 1 and (w.is_svd_fit, w.prev_fit_size) == ([True], [100])


@pytest.mark.parametrize("whiten", [False, True])
def test_a_row_gets_the_same_bits_in_any_batch(table, whiten):
    X = table.copy()
    X[:, 1] = pf.TextTransformer({}).replace_special_chars(X[:, [1]])[:, 0]
    w = Word2VecTransformer(output_dim=6, text_columns=[1]).fit(X)
    w.truncated_svd[0].set_params(whiten=whiten)

    def in_chunks(size):
        return np.vstack([w.transform(X[i:i + size])[:, 4:] for i in range(0, 120, size)]).astype(float)

    chunks = in_chunks(40)  # the first chunk fits the PCA on its 40 rows
    assert (w.is_svd_fit, w.prev_fit_size) == ([True], [40])
    for features in (w.transform(X)[:, 4:].astype(float), in_chunks(1), in_chunks(7)):
        assert np.array_equal(features, chunks)
    vectors = np.array([w.w2v_for_sentence(w.w2v_models[0], t.split()) for t in X[:, 1]])
    assert np.allclose(chunks, w.truncated_svd[0].transform(vectors), rtol=0, atol=1e-12)
    w.fit(X)  # a new fit starts a new PCA, fitted at its first use
    assert (w.is_svd_fit, w.prev_fit_size) == ([False], [0])
    w.transform(X)
    assert (w.is_svd_fit, w.prev_fit_size) == ([True], [120])


def test_generate_feature_samples_large_columns_with_numpy_seed(w2v):
    texts = generated_texts(200)
    runs = []
    for _ in range(2):
        w = w2v.prepared()
        w.pca_max_size = 50
        np.random.seed(11)
        w.generate_feature(0, texts)
        runs.append(w.truncated_svd[0].fits[0])
        assert w.prev_fit_size == [50]
        w.generate_feature(0, generated_texts(400))  # fitted on the full size: never again
        assert len(w.truncated_svd[0].fits) == 1
    assert runs[0].shape == (50, 50) and np.array_equal(runs[0], runs[1])


def test_generate_feature_with_a_real_pca(w2v):
    w = w2v.prepared()
    w.truncated_svd = [PCA(n_components=3)]
    out = w.generate_feature(0, generated_texts(300))
    assert out.shape == (300, 3) and np.isfinite(out).all()
    too_few = w2v.prepared(n_components=30)
    too_few.truncated_svd = [PCA(n_components=30)]
    with pytest.raises(ValueError):
        too_few.generate_feature(0, generated_texts(10))
    assert too_few.prev_fit_size == [0] and too_few.is_svd_fit == [False]


def test_generate_feature_keeps_vectors_finite(w2v):
    model = w2v.keyed_model()
    model.wv.vectors[0, :2] = [np.inf, -np.inf]
    model.wv.vectors[1, 2] = np.nan
    w = w2v.prepared(n_components=50, model=model)
    out = w.generate_feature(0, np.array(["river", "stone"], dtype=object))
    assert out[0, :2].tolist() == [np.finfo(float).max, -np.finfo(float).max]
    assert out[1, 2] == 0.0
    assert np.isfinite(w.truncated_svd[0].fits[0]).all()


def test_generate_feature_follows_vectors_changed_between_rows(w2v):
    model = w2v.keyed_model()
    w = w2v.prepared(n_components=50, model=model)

    class Reinterpreting(str):
        def split(self):
            model.wv.vectors.dtype = np.float64  # (10, 50) float32 read as (10, 25) float64
            return []

    column = np.array(["river stone", Reinterpreting(""), "river stone", "lamp"], dtype=object)
    out = w.generate_feature(0, column)
    assert model.wv.vectors.shape == (10, 25)
    assert out[2:].tolist() == [w2v.mean_by_loop(model, t.split()).tolist() for t in column[2:]]


def test_generate_feature_uses_an_overriding_w2v_for_sentence(w2v):
    class Ones(Word2VecTransformer):
        def w2v_for_sentence(self, train_w2v, words):
            return np.full(50, float(len(words)))

    w = Ones(output_dim=2, text_columns=[0])
    w.w2v_models, w.truncated_svd, w.is_svd_fit, w.prev_fit_size = [None], [w2v.RecordingPCA(2)], [False], [0]
    assert w.generate_feature(0, np.array(["a b", "c"], dtype=object)).tolist() == [[2, 2], [1, 1]]


def test_generate_feature_errors(w2v):
    with pytest.raises(IndexError):
        Word2VecTransformer().generate_feature(0, generated_texts(5))
    with pytest.raises(AttributeError):
        w2v.prepared().generate_feature(0, np.array(["a", 5], dtype=object))


def test_word2vec_transform_clone_and_pickle(table):
    w = Word2VecTransformer(output_dim=3, text_columns=[1], column_headers_list=HEADERS)
    X = table.copy()
    X[:, 1] = pf.TextTransformer({}).replace_special_chars(X[:, [1]])[:, 0]
    out = w.fit(X).transform(X)
    assert out.shape == (120, 7) and w.new_column_headers_list[4:] == [
        f"NewTextFeature_{i}_word2vec(review)" for i in range(3)]
    assert w.column_headers_list == w.new_column_headers_list
    again = pickle.loads(pickle.dumps(w))
    assert np.array_equal(again.transform(X)[:, 4:].astype(float), out[:, 4:].astype(float))
    fresh = clone(w)
    assert fresh.get_params()["output_dim"] == 3 and fresh.w2v_models == []
    assert repr(clone(Word2VecTransformer())) == "Word2VecTransformer()"
    built = Word2VecTransformer(text_processing_options={"text_columns": [1], "output_dim": 4})
    assert clone(built).get_params() == built.get_params()


# ---------------------------------------------------------------- TextTransformer

def text_transformer(**kw):
    return TextTransformer({"word2vec": {"output_dim": 3}}, column_headers_list=list(HEADERS), **kw)


def test_text_transformer_construction():
    t = TextTransformer({"word2vec": {}})
    assert (t.is_first, t.columns_added_flag, t.transformer_objs) == (True, False, [])
    assert t.transformer_map == {"word2vec": Word2VecTransformer}
    assert isinstance(t.text_detector, pf.SmallDataTextDetector)
    assert t.get_params() == {
        "text_processing_options": {"word2vec": {}}, "column_headers_list": [], "drop_columns": False,
        "min_num_words": 3, "columns_to_be_deleted": [], "text_columns": None, "activate_flag": True}


def test_fit_transform_adds_features_and_cleans_in_place(table):
    t = text_transformer()
    headers = t.column_headers_list
    out = t.fit_transform(table)
    assert t.text_columns.tolist() == t.text_columns_.tolist() == [1]
    assert table[3, 1] == "caf river stone" and table[7, 1] == ""  # the caller's X
    assert out.shape == (120, 7) and out[:, :4].tolist() == table.tolist()
    assert t.column_headers_list == t.new_column_headers_list == HEADERS + [
        f"NewTextFeature_{i}_word2vec(review)" for i in range(3)]
    assert t.get_params()["column_headers_list"] is headers and headers == HEADERS
    assert (t.is_first, t.columns_added_flag) == (False, True)
    w = t.transformer_objs[0]
    assert isinstance(w, Word2VecTransformer) and w.output_dim == 3 and w.drop_columns is False
    assert np.array_equal(t.transform(table)[:, 4:].astype(float), out[:, 4:].astype(float))
    assert len(t.new_column_headers_list) == 7



def test_read_only_array_is_cleaned_in_a_copy(table):
    # what frame.to_numpy(dtype=object) gives under pandas 3's copy-on-write
    cleaned = table.copy()
    table.flags.writeable = False
    t = text_transformer()
    out = t.fit(table).transform(table)
    text_transformer().fit(cleaned)
    assert out.shape == (120, 7) and out[:, :4].tolist() == cleaned.tolist()
    assert table[3, 1] != cleaned[3, 1] == "caf river stone"

# A child process with another string hash seed fits the pickled table it reads.
FIT_IN_CHILD = """
import pickle, sys
from zelkor_libs.transformers.prose_features import TextTransformer
X = pickle.load(sys.stdin.buffer)
out = TextTransformer({"word2vec": {"output_dim": 3}}, text_columns=[1]).fit_transform(X)
sys.stdout.buffer.write(pickle.dumps(out[:, 4:].astype(float)))
"""


def test_features_of_a_short_column_repeat_in_every_fit_and_process(table):
    """A column of at most 10,000 words is one training job per pass, run by
    one thread: neither numpy's global state nor Python's hash seed reaches
    the features."""
    features = []
    for seed in (0, 1):
        np.random.seed(seed)
        fitted = text_transformer(text_columns=[1]).fit_transform(table.copy())
        features.append(fitted[:, 4:].astype(float))
    child = subprocess.run([sys.executable, "-c", FIT_IN_CHILD], input=pickle.dumps(table),
                           capture_output=True, check=True,
                           env={**os.environ, "PYTHONHASHSEED": "7"})
    features.append(pickle.loads(child.stdout))
    assert all(np.array_equal(features[0], other) for other in features[1:])


def test_activate_flag_false_passes_x_through(table):
    t = text_transformer(activate_flag=False).fit(table)
    assert len(t.transformer_objs) == 1 and table[3, 1] == "caf river stone"
    assert t.transform(table) is table and t.is_first is True


def test_table_without_sentence_columns(table):
    X = table[:, [0, 2, 3]]
    t = text_transformer(columns_to_be_deleted=[1])
    assert t.fit(X) is t and t.text_columns_.tolist() == [] and t.transformer_objs == []
    assert t.columns_to_be_deleted_ == [1] and t.transform(X) is X
    assert t.new_column_headers_list == HEADERS
    assert t.fit(X) is t  # a refit, and a clone of the fitted estimator, work as well
    assert clone(t).fit(X).transform(X) is X
    assert TextTransformer({}, text_columns=[]).fit(X).transform(X) is X


@pytest.mark.parametrize("drop, deleted, kept_columns", [
    (True, [3], [0, 2]),
    (1, [3], [0, 1, 2]),
    (True, None, [0, 2, 3]),
    (False, [0], [1, 2, 3]),
])
def test_deleted_columns_and_headers(table, drop, deleted, kept_columns):
    t = text_transformer(drop_columns=drop, columns_to_be_deleted=deleted)
    out = t.fit_transform(table)
    expected_deleted = sorted(set(range(4)) - set(kept_columns))
    assert sorted(int(p) for p in t.columns_to_be_deleted_) == expected_deleted
    assert out.shape == (120, len(kept_columns) + 3)
    assert out[:, :len(kept_columns)].tolist() == table[:, kept_columns].tolist()
    assert t.new_column_headers_list[:len(kept_columns)] == [HEADERS[j] for j in kept_columns]
    assert t.get_params()["columns_to_be_deleted"] is deleted


def wide_table(table):
    """table with three more columns (a number and two codes) after it."""
    extra = np.empty((len(table), 3), dtype=object)
    extra[:, 0] = np.arange(len(table)) * 1.5
    extra[:, 1] = ["u", "v", "w"] * (len(table) // 3)
    extra[:, 2] = 7
    return np.hstack([table, extra])


@pytest.mark.parametrize("headers, deleted, expected_headers", [
    # No header for X's columns (nor for the new ones, whose headers are taken
    # from X's width on): no position has a header to delete.
    ([], [1, 5], []),
    # Headers for the first two columns only: position 1 has one, 5 has none.
    (["id", "review"], [1, 5], ["id"]),
    # One header per column: the positions are list positions, as before.
    (HEADERS + ["n", "code", "seven"], [1, 5, -1],
     ["id", "colour", "score", "n", "seven"] + [f"NewTextFeature_{i}_word2vec(review)" for i in range(2)]),
])
def test_deleted_positions_without_headers_delete_none(table, headers, deleted, expected_headers):
    X = wide_table(table)
    t = TextTransformer({"word2vec": {"output_dim": 3}}, column_headers_list=headers, drop_columns=True,
                        columns_to_be_deleted=deleted)
    out = t.fit_transform(X)
    assert out.shape == (120, 10 - len(set(deleted) | {1}))
    assert out[:, :5].tolist() == X[:, [0, 2, 3, 4, 6]].tolist()
    assert t.new_column_headers_list == expected_headers


def test_duplicate_headers_are_removed_by_position(table):
    t = TextTransformer({"word2vec": {"output_dim": 2}}, column_headers_list=["x", "review", "x", "x"],
                        columns_to_be_deleted=[2])
    out = t.fit_transform(table)
    assert out.shape[1] == len(t.new_column_headers_list) == 5
    assert t.new_column_headers_list[:3] == ["x", "review", "x"]


def test_empty_options_only_clean_and_delete(table):
    t = TextTransformer({}, column_headers_list=list(HEADERS), columns_to_be_deleted=[0])
    out = t.fit(table).transform(table)
    assert t.transformer_objs == [] and out.tolist() == table[:, 1:].tolist()
    assert t.new_column_headers_list == HEADERS[1:] and table[3, 1] == "caf river stone"


def test_second_fit_adds_a_second_block(table):
    t = text_transformer()
    t.fit(table)
    t.fit(table)
    out = t.transform(table)
    assert len(t.transformer_objs) == 2 and out.shape == (120, 10)
    assert t.new_column_headers_list[4:7] == t.new_column_headers_list[7:]


def test_replace_special_chars_keeps_whole_values():
    X = np.array([["a", "a much longer text, café", np.nan],
                  ["bb", "x", "ünïcode only"]], dtype=object)
    cleaned = TextTransformer({}).replace_special_chars(X)
    assert cleaned.dtype == object and cleaned.tolist() == [
        ["a", "a much longer text, caf", ""], ["bb", "x", "ncode only"]]
    assert X[0, 1] == "a much longer text, café"  # a short table is not touched
    with pytest.raises(ValueError):
        TextTransformer({}).replace_special_chars(np.empty((3, 0), dtype=object))


def test_replace_special_chars_on_long_columns():
    X = np.empty((12000, 2), dtype=object)
    X[:, 0] = "naïve"
    X[:, 1] = np.nan
    X[11999, 0] = 7
    cleaned = TextTransformer({}).replace_special_chars(X)
    assert cleaned[0].tolist() == ["nave", ""] and cleaned[11999].tolist() == ["7", ""]
    assert X[0, 1] == "" and X[0, 0] == "naïve"  # "nan" replacement happens in X's columns


@pytest.mark.parametrize("options, error", [
    ({"word2vec": {}, "tfidf": {}}, KeyError),
    (None, AttributeError),
    ({"word2vec": None}, TypeError),
])
def test_fit_errors(table, options, error):
    t = TextTransformer(options, column_headers_list=list(HEADERS))
    with pytest.raises(error):
        t.fit(table)
    if error is KeyError:
        assert len(t.transformer_objs) == 1


def test_transform_errors(table):
    with pytest.raises(TypeError):
        text_transformer().transform(table)
    t = text_transformer(columns_to_be_deleted=None)
    with pytest.raises(TypeError):
        t.fit_transform(table)
    assert (t.is_first, t.columns_added_flag, t.new_column_headers_list) == (False, True, HEADERS)
    t = text_transformer(columns_to_be_deleted=[2.0])  # not a position: headers stay as given
    with pytest.raises(TypeError):
        t.fit_transform(table)
    assert t.new_column_headers_list == HEADERS
    with pytest.raises(AttributeError):  # a list, not an array
        TextTransformer({}).fit(table.tolist())


@pytest.mark.parametrize("call", ["fit", "transform", "fit_transform"])
def test_a_data_frame_is_refused_with_the_array_to_pass(table, call):
    t = text_transformer().fit(table.copy()) if call == "transform" else text_transformer()
    frame = pd.DataFrame(table.copy(), columns=HEADERS)
    with pytest.raises(TypeError) as refused:
        getattr(t, call)(frame)
    assert str(refused.value) == ("TextTransformer takes a numpy array, not a pandas DataFrame: "
                                  "pass frame.to_numpy(dtype=object)")
    assert frame.equals(pd.DataFrame(table, columns=HEADERS))  # nothing cleaned in place
    getattr(t, call)(frame.to_numpy(dtype=object))  # the advice works


def test_in_a_pipeline_cloned_and_pickled(table):
    text = text_transformer(drop_columns=True, columns_to_be_deleted=[0, 2])
    pipe = Pipeline([("text", text), ("scale", StandardScaler())])
    out = pipe.fit_transform(table.copy())
    assert out.shape == (120, 4) and np.allclose(out.mean(axis=0), 0)
    fitted = pipe.named_steps["text"]
    assert fitted.new_column_headers_list == ["score"] + [
        f"NewTextFeature_{i}_word2vec(review)" for i in range(3)]
    restored = pickle.loads(pickle.dumps(pipe))
    assert np.allclose(restored.transform(table.copy()), pipe.transform(table.copy()))
    again = clone(fitted)
    assert again.transformer_objs == [] and again.get_params() == text_transformer(
        drop_columns=True, columns_to_be_deleted=[0, 2]).get_params()
    assert again.fit_transform(table.copy()).shape == (120, 4)


# ---------------------------------------------------------------- missing texts and fitted state

GAPS = [7, 11, 20, 33, 50, 81]  # rows of the review column left without a text
MIXED = [None, pd.NA, pd.NaT, np.datetime64("NaT"), np.float32("nan"), np.nan]

ESTIMATORS = {
    "TextTransformer": lambda: TextTransformer({"word2vec": {"output_dim": 3}},
                                               column_headers_list=list(HEADERS)),
    "Word2VecTransformer": lambda: Word2VecTransformer(output_dim=3, column_headers_list=list(HEADERS)),
}


def model_of(estimator):
    fitted = estimator.transformer_objs[0] if isinstance(estimator, TextTransformer) else estimator
    return fitted.w2v_models[0]


@pytest.mark.parametrize("missing", [None, pd.NA, pd.NaT, np.datetime64("NaT"), "mixed"],
                         ids=["None", "NA", "NaT", "datetime64 NaT", "mixed"])
@pytest.mark.parametrize("name", ESTIMATORS)
def test_every_missing_text_reads_as_nan(table, name, missing):
    """Six missing texts, enough to train a word of them: held as any missing
    value, they give the features NaN gives, and no word."""
    def fitted_on(markers):
        X = table.copy()
        X[GAPS, 1] = markers
        np.random.seed(0)  # the detection's samples
        estimator = ESTIMATORS[name]()
        estimator.fit(X)
        return estimator, X, estimator.transform(X)

    _, nan_X, nan_out = fitted_on(np.nan)
    estimator, X, out = fitted_on(MIXED if isinstance(missing, str) else missing)
    assert estimator.text_columns_.tolist() == [1]
    assert np.array_equal(out[:, 4:].astype(float), nan_out[:, 4:].astype(float))
    if name == "TextTransformer":  # cleaned alike, in place too
        assert out.tolist() == nan_out.tolist() and X.tolist() == nan_X.tolist()
    assert not {"None", "<NA>", "NaT", "nan"} & set(model_of(estimator).wv.key_to_index)


NEW_NAMES = [f"NewTextFeature_{i}_word2vec(review)" for i in range(3)]


@pytest.mark.parametrize("name", ESTIMATORS)
def test_attributes_hold_the_fit_and_get_params_the_settings_given(table, name):
    """fit and transform rebind text_columns and column_headers_list (and
    the driver's columns_to_be_deleted), with the same values under the
    fitted names; get_params reports what the constructor was given, so a
    clone of a fitted estimator fits as a new one does."""
    estimator = ESTIMATORS[name]()
    given = estimator.get_params()
    np.random.seed(0)
    out = estimator.fit_transform(table.copy())
    assert all(value is given[key] for key, value in estimator.get_params().items())
    assert estimator.text_columns.tolist() == estimator.text_columns_.tolist() == [1]
    assert estimator.column_headers_list == estimator.new_column_headers_list == HEADERS + NEW_NAMES
    twin, fresh = clone(estimator), ESTIMATORS[name]()
    for again in (twin, fresh):
        np.random.seed(0)
        assert np.array_equal(again.fit_transform(table.copy())[:, 4:].astype(float),
                              out[:, 4:].astype(float))
        assert again.column_headers_list == estimator.column_headers_list


@pytest.mark.parametrize("name", ESTIMATORS)
def test_set_params_sets_the_attribute_and_the_setting_given(table, name):
    estimator = ESTIMATORS[name]()
    np.random.seed(0)
    estimator.fit(table.copy())
    headers = ["a", "b", "c", "d"]
    assert estimator.set_params(text_columns=[1], column_headers_list=headers) is estimator
    assert estimator.text_columns == [1] and estimator.column_headers_list is headers
    assert estimator.get_params()["text_columns"] == [1]
    assert estimator.get_params()["column_headers_list"] is headers
    again = clone(estimator)
    assert again.text_columns == [1] and again.column_headers_list == headers


def test_text_transformer_deletion_union_is_set_and_reported_as_given(table):
    t = text_transformer(drop_columns=True, columns_to_be_deleted=[3])
    t.fit(table)
    assert sorted(t.columns_to_be_deleted) == sorted(t.columns_to_be_deleted_) == [1, 3]
    assert t.get_params()["columns_to_be_deleted"] == [3]


# The settings an earlier release kept as given, whatever set them last.
KEPT_AS_GIVEN = {TextTransformer: ("column_headers_list", "columns_to_be_deleted", "text_columns"),
                 Word2VecTransformer: ("output_dim", "column_headers_list", "svd_num_iter",
                                       "drop_columns", "text_columns")}


def as_an_earlier_release(estimator, layout):
    """A copy of the estimator as earlier releases kept it: "attributes",
    without the settings kept as given; "fitted names", also with the fit's
    results under the fitted names alone and the settings as given in the
    attributes; "all kept", with every setting that fit, transform or the
    options may rebind kept as given."""
    state = dict(vars(estimator))
    state.pop("_given_settings", None)
    if layout == "fitted names":
        state["_text_columns" if "_text_columns" in state else "text_columns"] = None
        headers = "_column_headers_list" if "_column_headers_list" in state else "column_headers_list"
        state[headers] = list(HEADERS)
    elif layout == "attributes":
        for fitted in ("text_columns_", "columns_to_be_deleted_", "new_column_headers_list"):
            state.pop(fitted, None)
    else:
        given = estimator.get_params()
        state["_given_settings"] = {name: given[name] for name in KEPT_AS_GIVEN[type(estimator)]}
    old = object.__new__(type(estimator))
    old.__dict__.update(state)
    if isinstance(old, TextTransformer):
        old.transformer_objs = [as_an_earlier_release(transformer, layout)
                                for transformer in old.transformer_objs]
    return old


@pytest.mark.parametrize("layout", ["attributes", "fitted names", "all kept"])
@pytest.mark.parametrize("transformed", [False, True], ids=["fitted", "transformed"])
@pytest.mark.parametrize("name", ESTIMATORS)
def test_models_pickled_by_earlier_releases_transform_as_they_did(table, name, transformed, layout):
    estimator = ESTIMATORS[name]()
    np.random.seed(0)
    estimator.fit(table.copy())
    if transformed:
        estimator.transform(table.copy())
    blob = pickle.dumps(as_an_earlier_release(estimator, layout))
    expected = estimator.transform(table.copy())
    loaded = pickle.loads(blob)
    assert np.array_equal(loaded.transform(table.copy())[:, 4:].astype(float),
                          expected[:, 4:].astype(float))
    assert clone(loaded).fit_transform(table.copy()).shape == expected.shape
    if layout == "all kept":  # reported as given, until the caller sets a setting
        assert clone(loaded).get_params() == ESTIMATORS[name]().get_params()
        loaded.text_columns = chosen = [1]
        assert loaded.get_params()["text_columns"] is chosen
