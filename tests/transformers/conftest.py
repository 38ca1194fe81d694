import types

import numpy as np
import pytest
from gensim.models import KeyedVectors

from zelkor_libs.transformers import exportable

SWITCHES = ["debug", "debug_timings", "debug_transform_return"]


@pytest.fixture
def quiet(monkeypatch):
    """The exportable switches off, and off again after the test, whatever it set."""
    for name in SWITCHES:
        monkeypatch.setattr(exportable, name, False)
    return monkeypatch


class RecordingPCA:
    """A PCA stand-in: keeps what it was fitted on; transform keeps the first
    n_components columns."""

    def __init__(self, n_components):
        self.n_components = n_components
        self.fits = []

    def fit(self, X):
        self.fits.append(np.array(X))
        return self

    def transform(self, X):
        return np.asarray(X)[:, :self.n_components]


class Word2VecKit:
    """Stand-ins for the Word2Vec features' tests: fixed word vectors, the
    sentence mean written in Python, a transformer ready for generate_feature."""

    VOCABULARY = "river stone cloud bright quiet green market winter road lamp".split()
    RecordingPCA = RecordingPCA

    def keyed_model(self, seed=0, words=None, dtype=np.float32):
        """A model stand-in holding gensim's own word-vector table with fixed vectors."""
        words = list(self.VOCABULARY if words is None else words)
        kv = KeyedVectors(50, dtype=dtype)
        kv.add_vectors(words, np.random.default_rng(seed).normal(size=(len(words), 50)).astype(dtype))
        return types.SimpleNamespace(wv=kv)

    @staticmethod
    def mean_by_loop(model, words):
        """w2v_for_sentence as its steps written in Python."""
        vec, count = np.zeros(50), 0
        for word in words:
            try:
                if word in model.wv:
                    vec += model.wv[word]
                    count += 1
            except Exception:
                pass
        return vec / (count or 1)

    def prepared(self, n_components=3, model=None):
        """A Word2VecTransformer of one text column as fit leaves it, with a
        RecordingPCA."""
        from zelkor_libs.transformers.prose_features import Word2VecTransformer
        w = Word2VecTransformer(output_dim=n_components, text_columns=[0])
        w.w2v_models = [model or self.keyed_model()]
        w.truncated_svd = [RecordingPCA(n_components)]
        w.is_svd_fit, w.prev_fit_size = [False], [0]
        return w


@pytest.fixture
def w2v():
    """The Word2VecKit."""
    return Word2VecKit()
