"""prose_features on random and hostile inputs: no crash, the answers the
same steps written with numpy and Python give, and only Python's own errors
(never an internal error of the binding layer)."""
import random

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.transformers import prose_features as pf

WORDS = "river stone cloud bright quiet green market winter road lamp".split()
TEXTS = ["", " ", "a", "b b", "river stone road", " lamp  green ", "café crème brûlée",
         "\ud800 x", "tab\tsep\nline", "nan", "NaN", "None", "1", "2.5", "-3", " 7 ", "z" * 40]
VALUES = TEXTS + [0, 1, 2.5, -0.0, float("nan"), None, True, np.float32(1.5), np.int64(3),
                  b"raw", float("inf"), 2 ** 70]
CALLS = []  # one entry per call of the module's functions and methods


class Hostile:
    """A value whose hooks write into the array being worked on, raise, or
    answer inconsistently."""
    target = None  # the array the current call works on

    def __init__(self, rng):
        self.rng = rng

    def _poke(self):
        if Hostile.target is not None and Hostile.target.size and Hostile.target.flags.writeable:
            flat = Hostile.target.reshape(-1)
            if flat.dtype == object:
                flat[self.rng.randrange(flat.size)] = self.rng.choice(VALUES)

    def __str__(self):
        self._poke()
        if self.rng.random() < 0.3:
            raise ValueError("no text")
        return self.rng.choice(TEXTS)

    def __eq__(self, other):
        self._poke()
        return self.rng.random() < 0.5

    def __lt__(self, other):
        self._poke()
        return self.rng.random() < 0.5

    def __hash__(self):
        self._poke()
        return self.rng.randrange(3)

    def split(self):
        self._poke()
        if self.rng.random() < 0.3:
            raise TypeError("no words")
        return self.rng.sample(WORDS + ["unknown", Hostile(self.rng)], 3)

    def encode(self, *args):
        raise UnicodeError("no bytes")


def call(function, *args, **kwargs):
    """function's result or its exception; binding-layer errors fail."""
    if getattr(function, "__module__", "") == pf.__name__:
        CALLS.append(function)
    try:
        return function(*args, **kwargs)
    except Exception as error:
        assert type(error) not in (RuntimeError, SystemError) or "gensim" in type(error).__module__ \
            or "build vocabulary" in str(error), repr(error)
        assert "Unable to cast" not in str(error) and "pybind11" not in str(error), repr(error)
        return error


def same(a, b):
    if isinstance(a, Exception) or isinstance(b, Exception):
        return type(a) is type(b)
    if isinstance(a, np.ndarray):
        return a.dtype == b.dtype and a.shape == b.shape and str(a.tolist()) == str(b.tolist())
    return type(a) is type(b) and a == b


def random_column(rng, n, hostile):
    kind = rng.choice(["object", "object", "str", "float", "int", "bool", "bytes"])
    pool = rng.sample(VALUES, rng.randint(1, 8))
    if kind == "object":
        out = np.empty(n, dtype=object)
        out[:] = [Hostile(rng) if hostile and rng.random() < 0.2 else rng.choice(pool)
                  for _ in range(n)]
        return out
    if kind == "str":
        return np.array([rng.choice(TEXTS) for _ in range(n)], dtype=str)
    if kind == "bytes":
        return np.array([rng.choice([b"a", b"b c", b""]) for _ in range(n)])
    return np.array([rng.choice([0, 1, 2.5, float("nan")]) for _ in range(n)]).astype(kind)


def random_table(rng, hostile):
    n, k = rng.choice([0, 1, 2, 3, 5, 17, 40]), rng.choice([1, 2, 4])
    columns = [random_column(rng, n, hostile) for _ in range(k)]
    table = np.empty((n, k), dtype=object)
    for j, column in enumerate(columns):
        table[:, j] = column
    return table if rng.random() < 0.7 else table[::-1, ::-1]


# ---------------------------------------------------------------- the Parts' steps

def custom_unique_steps(aux):
    aux.sort(kind="stable")
    mask = np.empty(aux.shape, dtype=np.bool_)
    mask[:1] = True
    mask[1:] = aux[1:] != aux[:-1]
    return np.diff(np.concatenate((np.nonzero(mask)[0], [mask.size])))


def replace_nan_steps(column):
    def cleaned(values):
        if values.dtype == object:  # a missing cell reads as NaN
            values = np.array([np.nan if pd.isna(v) else v for v in values], dtype=object)
        texts = values.astype("str")
        texts[texts == "nan"] = ""
        return texts
    if len(column) < 10000:
        return cleaned(column)
    for start in range(0, len(column), 10000):
        column[start:start + 10000] = cleaned(column[start:start + 10000])
    return column


def replace_special_chars_steps(X):
    out = np.empty(X.shape, dtype=object)
    for j in range(X.shape[1]):
        out[:, j] = [v.encode("ascii", "ignore").decode("utf-8") for v in replace_nan_steps(X[:, j])]
    return out


def random_model(rng, w2v):
    """Word vectors of a few words, of a random element type and layout."""
    model = w2v.keyed_model(rng.randrange(100), WORDS[:rng.randint(1, len(WORDS))],
                            rng.choice([np.float32, np.float64, np.dtype(">f8")]))
    kv = model.wv
    if rng.random() < 0.2:
        kv.vectors[0, :3] = [np.nan, np.inf, -np.inf]
    if rng.random() < 0.3:
        kv.vectors = np.asfortranarray(kv.vectors)
    if rng.random() < 0.2:
        kv.key_to_index = {k: np.int64(v) for k, v in kv.key_to_index.items()}
    return model


def random_words(rng, hostile):
    pool = WORDS + ["unknown", "", 3, None, b"river"] + ([Hostile(rng)] if hostile else [])
    words = [rng.choice(pool) for _ in range(rng.randint(0, 8))]
    return rng.choice([words, tuple(words), iter(words), np.array(words, dtype=object)])


# ---------------------------------------------------------------- the fuzz

@pytest.fixture(scope="module", autouse=True)
def report_calls():
    yield
    print(f"\nprose_features fuzz: {len(CALLS)} calls")


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("seed", range(12))
def test_utilities_and_detection(seed):
    rng = random.Random(seed)
    np.random.seed(seed)
    detector = pf.SmallDataTextDetector()
    for _ in range(25):
        hostile = rng.random() < 0.3
        column = random_column(rng, rng.choice([0, 1, 2, 3, 4, 9, 40, 10001]) if not hostile
                               else rng.choice([0, 1, 5, 40]), hostile)
        Hostile.target = column
        ours = call(pf.custom_unique, column.copy())
        if not hostile:
            assert same(ours, call(custom_unique_steps, column.copy()))
        ours = call(pf.replace_nan, column.copy())
        if not hostile:
            assert same(ours, call(replace_nan_steps, column.copy()))
        n, size = len(column), rng.choice([0, 1, 3, 10000, -2, 2.5, True])
        batches = call(pf._compute_num_batches, column, size)
        assert same(batches, call(lambda: n // size + (1 if n % size else 0)))
        index = rng.choice([0, 1, 2, -1, 1.0])
        assert same(call(pf._compute_end_index, column, index, batches, size),
                    call(lambda: n if index == batches - 1 else (index + 1) * size))
        for value in column[:5]:
            assert same(call(pf.replace_unicode, value),
                        call(lambda: value.encode("ascii", "ignore").decode("utf-8")))
        for method, args in [(detector._is_text, (column, True, rng.choice([2, 70000]))),
                             (detector.compute_num_words, (column,)),
                             (detector._is_sentence, (column, rng.choice([1, 3])))]:
            result = call(method, *args)
            assert isinstance(result, (bool, tuple, int, float, Exception)), result
        Hostile.target = None
        table = random_table(rng, hostile)
        for result in (call(detector.detect_string_type, table),
                       call(detector.detect_sentence_type, table, 3), call(detector.fit, table)):
            assert isinstance(result, (np.ndarray, pf.SmallDataTextDetector, Exception))


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("seed", range(12))
def test_word2vec_features(seed, w2v):
    rng = random.Random(seed)
    np.random.seed(seed)
    for _ in range(15):
        hostile = rng.random() < 0.3
        model = random_model(rng, w2v)
        w = pf.Word2VecTransformer()
        for _ in range(5):
            words = random_words(rng, hostile)
            expected = None if hostile or type(words).__name__.endswith("iterator") else w2v.mean_by_loop(model, words)
            ours = call(w.w2v_for_sentence, model, words)
            if expected is not None:
                assert same(ours, expected)

        n_components = rng.randint(1, 6)
        w = w2v.prepared(n_components, model)
        column = np.empty(rng.choice([0, 1, 4, 30]), dtype=object)
        column[:] = [Hostile(rng) if hostile and rng.random() < 0.3 else
                     " ".join(rng.choice(WORDS + ["unknown"]) for _ in range(rng.randint(0, 5)))
                     for _ in range(len(column))]
        ours = call(w.generate_feature, 0, column)
        if not hostile:
            expected = np.nan_to_num(np.array([w2v.mean_by_loop(model, t.split()) for t in column]).reshape(-1, 50))
            assert same(ours, expected[:, :n_components])
        headers = rng.choice([[], ["t"], ["t\udcff", "x", "y"]])
        w.column_headers_list, w.drop_columns = headers, rng.random() < 0.5
        X = np.empty((len(column), 2), dtype=object)
        X[:, 0], X[:, 1] = column, 1.5
        out = call(w.transform, X)
        assert isinstance(out, (np.ndarray, Exception))


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("seed", range(6))
def test_text_transformer(seed):
    rng = random.Random(seed)
    np.random.seed(seed)
    for _ in range(6):
        hostile = rng.random() < 0.3
        table = random_table(rng, hostile)
        if table.shape[0] and not hostile:
            assert same(call(pf.TextTransformer({}).replace_special_chars, table.copy()),
                        call(replace_special_chars_steps, table.copy()))
        n = rng.choice([15, 30])
        X = np.empty((n, 4), dtype=object)
        X[:, 0] = [" ".join(rng.choice(WORDS[:4]) for _ in range(rng.randint(2, 6))) for _ in range(n)]
        X[:, 1] = [rng.choice(VALUES[:12]) for _ in range(n)]
        X[:, 2] = np.arange(n) * 0.5
        X[:, 3] = [Hostile(rng) if hostile and rng.random() < 0.2 else rng.choice(WORDS)
                   for _ in range(n)]
        width = X.shape[1]
        headers = rng.choice([[], [f"h{j}" for j in range(width)], ["h0", "h\ud800"]])
        deleted = rng.choice([[], [1], [0, 3], [-1], [width + 1], None])
        t = pf.TextTransformer({"word2vec": {"output_dim": rng.randint(1, 3)}},
                               column_headers_list=headers, drop_columns=rng.choice([True, False, 1]),
                               columns_to_be_deleted=deleted,
                               text_columns=rng.choice([None, [0], [0, 0]]),
                               activate_flag=rng.random() < 0.8)
        Hostile.target = X
        if isinstance(call(t.fit, X), pf.TextTransformer):
            for _ in range(2):
                out = call(t.transform, X)
                assert isinstance(out, (np.ndarray, Exception))
        Hostile.target = None
