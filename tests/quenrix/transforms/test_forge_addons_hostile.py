"""forge_addons under hostile objects and random input: every call ends in a
result or a Python exception, never in a crash or an internal error. Each
hostile case runs in a forked child, so that a crash fails that case alone."""
import numpy as np
import pandas as pd
import pytest

import zelkor_libs.quenrix.transforms.forge_addons as fa

CASES = {
    "a lookup's __eq__ walks the code list being filled": """
        import gc
        class Probe:
            def __hash__(self):
                return hash("x")
            def __eq__(self, other):
                for o in gc.get_objects():
                    if type(o) is list and len(o) == 5:
                        [type(item) for item in o]
                return False
        column = np.array([Probe(), "x", Probe(), "y", "x"], dtype=object)
        out = fa.StringLabeler.get_labels(column, {"x": 0, "y": 1})
        assert list(out) == [-1, 0, -1, 1, 0]
    """,
    "fit on a width that is a float": """
        class Shaped:
            shape = (2, 2.0)
        est = fa.StringLabeler(col_names=["a", "b"], col_dtypes=["int64", "int64"])
        error = outcome(lambda: est.fit(Shaped(), None))
        assert type(error) is TypeError, error
    """,
    "transform on a width that is a float equal to the fit width": """
        est = fa.StringLabeler(col_names=["a", "b"], col_dtypes=["int64", "int64"])
        est.fit(np.array([[1, 2], [3, 4]]), None)
        class Shaped:
            shape = (2, 2.0)
        error = outcome(lambda: est.transform(Shaped()))
        assert type(error) is TypeError, error
    """,
    "width mismatch whose text is not UTF-8": """
        class Width:
            def __eq__(self, other):
                return False
            def __str__(self):
                return "\\udcff"
        class Shaped:
            shape = (2, Width())
        est = fa.StringLabeler(col_names=["a"], col_dtypes=["int64"])
        est.fit(np.array([[1], [3]]), None)
        error = outcome(lambda: est.transform(Shaped()))
        assert type(error) is ValueError, error
        assert str(error) == "Input dimensions not the same as in fit (1) and predict (\\udcff)"
    """,
    "imputer column labels that are not UTF-8": """
        frame = pd.DataFrame({"a\\udcff": [1.0, np.nan], "b": [2.0, 3.0]})
        est = fa.ImputerWrapper().fit(frame, None)
        error = outcome(lambda: est.transform(frame[["b"]]))
        assert type(error) is ValueError and "seen at fit ['a\\\\udcff', 'b']" in str(error), error
    """,
}


@pytest.mark.parametrize("body", CASES.values(), ids=CASES.keys())
def test_hostile_case_ends_in_python(body, in_child):
    in_child(body, np=np, pd=pd, fa=fa)
