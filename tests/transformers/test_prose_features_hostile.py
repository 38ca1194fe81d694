"""Objects whose Python hooks change what the text features' native code is
reading (the column, the model's word tables, the caller's position list)
end in the result or the Python exception the same steps written in Python
give, never in a crash. Each case runs in a forked child process, so that a
crash fails that case alone."""
import statistics

import numpy as np
import pytest

from zelkor_libs.transformers import prose_features as pf

CASES = {
    # A column whose slices yield other numbers of rows than its len().
    "slices longer than the column's length": """
        class Longer:
            def __len__(self):
                return 2
            def __getitem__(self, rows):
                return ["river stone"] * 5000
        result = outcome(lambda: prepared(keyed_model()).generate_feature(0, Longer()))
        assert isinstance(result, ValueError), result
        assert "could not broadcast input array from shape (5000,50) into shape (2,50)" in str(result)
    """,
    "slices of one row or of none": """
        class Yields:
            def __init__(self, n, items):
                self.n, self.items = n, items
            def __len__(self):
                return self.n
            def __getitem__(self, rows):
                return self.items
        model = keyed_model()
        one = prepared(model).generate_feature(0, Yields(3, ["river"]))
        assert one.tolist() == [mean_by_loop(model, ["river"]).tolist()] * 3  # numpy broadcasts one row
        none = outcome(lambda: prepared(model).generate_feature(0, Yields(3, [])))
        assert isinstance(none, ValueError) and "shape (0,) into shape (3,50)" in str(none), none
    """,
    # key_to_index's lookup compares the word with a key of the same hash,
    # whose __eq__ reshapes the vectors in place: the word's numbers are read
    # with the vectors' shape after the lookup.
    "key_to_index lookup reshapes the vectors": """
        model = keyed_model()
        kv = model.wv
        class Key(str):
            def __hash__(self):
                return hash("far")
            def __eq__(self, other):
                if kv.vectors.shape != (500, 1):
                    kv.vectors.shape = (500, 1)
                return False
        kv.key_to_index = {Key("key"): 0, "far": 499, **kv.key_to_index}
        kv.vectors.shape = (10, 50)  # building the dict compared "far" with the key
        words = ["river", "far", "stone"]
        result = pf.Word2VecTransformer().w2v_for_sentence(model, words)
        kv.vectors.shape = (10, 50)
        assert result.tolist() == mean_by_loop(model, words).tolist()
        column = np.array(["far river", "stone far"], dtype=object)
        out = prepared(model).generate_feature(0, column)
        kv.vectors.shape = (10, 50)
        assert out.tolist() == [mean_by_loop(model, text.split()).tolist() for text in column]
    """,
    # Python code run between two rows or two words rebinds the model's
    # tables: the next word is read from the new ones.
    "a cell's split rebinds the vectors": """
        model = keyed_model()
        kv = model.wv
        doubled = kv.vectors * 2
        class Rebinding(str):
            def split(self):
                kv.vectors = doubled
                return ["river"]
        column = np.array(["river stone", Rebinding("x"), "river stone"], dtype=object)
        out = prepared(model).generate_feature(0, column)
        assert out[2].tolist() == mean_by_loop(model, ["river", "stone"]).tolist()
        assert out[2].tolist() == (2 * out[0]).tolist()
    """,
    "words of a generator rebind the word index": """
        model = keyed_model()
        kv = model.wv
        def words():
            yield "river"
            kv.key_to_index = {"stone": 0}
            yield "stone"
        result = pf.Word2VecTransformer().w2v_for_sentence(model, words())
        assert result.tolist() == kv.vectors[0].astype(float).tolist()  # both words at row 0
    """,
    "a value's __str__ makes the long column read-only": """
        column = np.full(12000, "w", dtype=object)
        class Freezing:
            def __str__(self):
                column.flags.writeable = False
                return "f"
        column[10] = Freezing()
        result = outcome(lambda: pf.replace_nan(column))
        assert isinstance(result, ValueError) and "read-only" in str(result), result
    """,
    "a column whose astype gives objects": """
        class Objects(np.ndarray):
            def astype(self, dtype, *args, **kwargs):
                return np.asarray(self).astype(object)
        values = np.array(["one two", "three", "a b c d", "x y"] * 3, dtype=object)
        np.random.seed(0)
        drawn = values[np.random.choice(12, 3, replace=False)]
        np.random.seed(0)
        result = pf.SmallDataTextDetector().compute_num_words(values.view(Objects))
        assert result == statistics.mean(len(str(v).strip().split(" ")) for v in drawn)
    """,
    # Indices from the caller's data: rows of key_to_index, positions to delete.
    "key_to_index rows the vectors lack": """
        model = keyed_model()
        model.wv.key_to_index.update({"far": 10 ** 6, "negative": -1, "huge": 2 ** 80})
        words = ["far", "negative", "huge", "river"]
        result = pf.Word2VecTransformer().w2v_for_sentence(model, words)
        assert result.tolist() == mean_by_loop(model, words).tolist()
    """,
    "positions to delete past the output or not integers": """
        X = np.array([["a b c", 1.0]] * 3, dtype=object)
        for deleted, error in [([10 ** 30], IndexError), ([-(10 ** 30)], IndexError), ([1.0], TypeError)]:
            t = pf.TextTransformer({}, column_headers_list=["t", "n"], text_columns=[0],
                                   columns_to_be_deleted=deleted)
            result = outcome(lambda: t.fit(X).transform(X))
            assert isinstance(result, error), (deleted, result)
    """,
    # Positions are integers before they are ordered; their __index__ may
    # change the list they come from.
    "a position's __index__ empties the position list": """
        class Position:
            def __index__(self):
                deleted.clear()
                return 1
        deleted = [Position(), 0]
        X = np.array([["a b c", 1.0, "x"]] * 3, dtype=object)
        t = pf.TextTransformer({}, column_headers_list=["t", "n", "x"], text_columns=[0],
                               columns_to_be_deleted=deleted)
        result = outcome(lambda: t.fit(X).transform(X))
        assert isinstance(result, (np.ndarray, Exception)), result
    """,
    # Values Python takes where a C++ type would not: widths that are not
    # integers, texts that are not valid UTF-8 (lone surrogates).
    "a table whose width is a float": """
        class Table(np.ndarray):
            @property
            def shape(self):
                return (3, 2.5)
        X = np.array([["river stone", "lamp road"]] * 3, dtype=object).view(Table)
        for call in (lambda: pf.SmallDataTextDetector().detect_sentence_type(X, 3),
                     lambda: prepared(keyed_model(), 3).transform(X)):
            result = outcome(call)
            assert isinstance(result, TypeError) and "float" in str(result), result
    """,
    "texts with lone surrogates": """
        odd = "caf\\udce9 river stone \\ud800"
        assert pf.replace_unicode(odd) == odd.encode("ascii", "ignore").decode("utf-8")
        assert pf.replace_nan(np.array([odd, np.nan], dtype=object)).tolist() == [odd, ""]
        model = keyed_model(words=VOCABULARY + ["\\ud800"])
        assert pf.Word2VecTransformer().w2v_for_sentence(model, odd.split()).tolist() == (
            mean_by_loop(model, odd.split()).tolist())
        X = np.array([[odd, "river stone road"]] * 4, dtype=object)
        w = prepared(model, 2)
        w.column_headers_list = ["h\\udcff", "g"]
        w.transformer_name = "w\\ud800"
        assert w.transform(X).shape == (4, 4)
        assert w.new_column_headers_list[2:] == ["NewTextFeature_0_w\\ud800(h\\udcff)",
                                                 "NewTextFeature_1_w\\ud800(h\\udcff)"]
        cleaned = pf.TextTransformer({}).replace_special_chars(X)
        assert cleaned[0].tolist() == ["caf river stone ", "river stone road"]
    """,
}

@pytest.mark.parametrize("body", CASES.values(), ids=list(CASES))
def test_hostile_objects_end_in_python(body, in_child, w2v):
    in_child(body, np=np, pf=pf, statistics=statistics, keyed_model=w2v.keyed_model,
             mean_by_loop=w2v.mean_by_loop, prepared=lambda model, n=50: w2v.prepared(n, model),
             VOCABULARY=w2v.VOCABULARY)
