"""Speed of the text features against the Python / pandas code a user would
otherwise write, on the same data in the same run.

    PYTHONPATH=src python bench/prose_features.py [--quick]

Sentence vectors and Word2Vec features of 10^5 sentences, special characters
cleaned from 10^6 values (--quick: 10^3 sentences and 10^4 values). Each line prints best-of
times and the ratio baseline / ours (above 1 means zelkor_libs is faster);
both sides are checked to give the same result.
"""
import sys
import time

import numpy as np
import pandas as pd
from gensim.models import Word2Vec
from sklearn.decomposition import PCA

from zelkor_libs.transformers.prose_features import TextTransformer, Word2VecTransformer

VOCABULARY = np.array([f"word{i}" for i in range(2000)], dtype=object)


def best_of(function, repeat=3, prepare=None):
    times = []
    for _ in range(repeat):
        argument = prepare() if prepare else None
        start = time.perf_counter()
        result = function(argument) if prepare else function()
        times.append(time.perf_counter() - start)
    return min(times), result


def report(name, ours, baseline):
    print(f"{name:<58} ours {ours:8.3f}s  baseline {baseline:8.3f}s  ratio {baseline / ours:6.1f}")


def model_and_sentences(count):
    """A Word2Vec model over VOCABULARY and count sentences of 3 to 15 words,
    about one in ten unknown to the model."""
    rng = np.random.default_rng(0)
    corpus = [list(VOCABULARY[rng.integers(0, len(VOCABULARY), 10)]) for _ in range(20000)]
    model = Word2Vec(corpus, vector_size=50, min_count=5, workers=4, epochs=1)
    words = np.concatenate([VOCABULARY, [f"unseen{i}" for i in range(200)]])
    sentences = [list(words[rng.integers(0, len(words), rng.integers(3, 16))])
                 for _ in range(count)]
    return model, sentences


def loop(train_w2v, sentence):
    """The sentence vector as a user would write it."""
    vec = np.zeros(50)
    count = 0
    for word in sentence:
        if word in train_w2v.wv:
            vec += train_w2v.wv[word]
            count += 1
    return vec / (count or 1)


def sentence_vectors(count):
    """w2v_for_sentence per sentence against the plain loop over wv[word]."""
    model, sentences = model_and_sentences(count)
    transformer = Word2VecTransformer()

    def ours():
        return [transformer.w2v_for_sentence(model, s) for s in sentences]

    def baseline():
        return [loop(model, s) for s in sentences]

    ours_time, ours_result = best_of(ours)
    base_time, base_result = best_of(baseline, repeat=1)
    assert np.array_equal(np.array(ours_result), np.array(base_result))
    report(f"w2v_for_sentence, {count:.0e} sentences", ours_time, base_time)


def word2vec_features(count):
    """generate_feature of a column whose PCA is fitted against the plain loop
    and the PCA's transform of the whole matrix (the same numbers, rounded
    apart: each row is projected on its own)."""
    model, sentences = model_and_sentences(count)
    column = np.array([" ".join(s) for s in sentences], dtype=object)
    transformer = Word2VecTransformer(output_dim=30, text_columns=[0])
    transformer.w2v_models, transformer.truncated_svd = [model], [PCA(n_components=30)]
    transformer.is_svd_fit, transformer.prev_fit_size = [False], [0]
    transformer.generate_feature(0, column)  # fits the PCA
    pca = transformer.truncated_svd[0]

    def ours():
        return transformer.generate_feature(0, column)

    def baseline():
        return pca.transform(np.nan_to_num(np.array([loop(model, t.split()) for t in column])))

    ours_time, ours_result = best_of(ours)
    base_time, base_result = best_of(baseline, repeat=1)
    assert np.allclose(ours_result, base_result, rtol=0, atol=1e-12)
    report(f"generate_feature (30 columns), {count:.0e} sentences", ours_time, base_time)


def special_chars(count):
    """replace_special_chars against Series.str.replace of the non-ASCII set."""
    rng = np.random.default_rng(1)
    texts = np.array([f"plain text number {i}" for i in range(500)] +
                     [f"café crème {i} naïve" for i in range(100)], dtype=object)
    column = texts[rng.integers(0, len(texts), count)]
    column[rng.random(count) < 0.05] = np.nan
    cleaner = TextTransformer({})

    def ours(X):
        return cleaner.replace_special_chars(X)

    def baseline(series):
        return series.fillna("").str.replace(r"[^\x00-\x7f]", "", regex=True)

    ours_time, ours_result = best_of(ours, prepare=lambda: column.reshape(-1, 1).copy())
    base_time, base_result = best_of(baseline, prepare=lambda: pd.Series(column.copy()))
    assert ours_result[:, 0].tolist() == base_result.tolist()
    report(f"replace_special_chars, {count:.0e} values", ours_time, base_time)


if __name__ == "__main__":
    scale = 100 if "--quick" in sys.argv else 1
    sentence_vectors(10 ** 5 // scale)
    word2vec_features(10 ** 5 // scale)
    special_chars(10 ** 6 // scale)
