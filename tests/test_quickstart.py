"""The quick start runs on the shipped table and ends with a numeric matrix;
its raw-table pipeline works under cross-validation."""
import runpy
from pathlib import Path

import numpy as np
import pandas as pd
from sklearn.model_selection import KFold, cross_val_score
from sklearn.pipeline import Pipeline
from sklearn.tree import DecisionTreeClassifier

QUICKSTART = Path(__file__).resolve().parents[1] / "examples" / "quickstart.py"


def test_quickstart_runs(capsys):
    runpy.run_path(str(QUICKSTART), run_name="__main__")
    out = capsys.readouterr().out
    assert "penguins: 344 rows, 8 columns" in out
    assert "numeric matrix: 344 rows, 8 columns" in out
    assert "text columns: sense\n" in out
    assert "NewTextFeature_4_word2vec(sense)" in out
    assert "with text features: 2918 rows, 11 columns" in out
    assert "sqrt: sqrt(bill_length_mm), sqrt(bill_depth_mm)" in out
    assert "pca: pca_0, pca_1" in out
    assert "with registry features: 344 rows, 26 columns" in out
    assert "seattle weather: 1461 rows, 6 columns, date columns: ['date']" in out
    assert "expanded: 13 columns, new: FloatTimestamp(date), Year(date)" in out
    assert "5-fold cross-validated accuracy: 0.988" in out


def raw_table():
    """Texts as read_csv(dtype=str, keep_default_na=False) gives them: labels
    with spaces, NA markers, labels that only the last rows hold."""
    make = ["General Motors", "Ford", "Ford", "General Motors", "NA", "Ford",
            "Ford", "General Motors", "Ford", "Kia", "Tata Motors", "Ford"]
    size = ["1.5", "2", "NA", "3.5", "1", "2.5", "3", "1", "2", "4", "1.5", "2"]
    label = ["a", "b", "b", "a", "a", "b", "b", "a", "b", "b", "a", "b"]
    return pd.DataFrame({"make": make, "size": size}), pd.Series(label)


def test_raw_table_pipeline_survives_unseen_labels_in_a_fold():
    raw_table_pipeline = runpy.run_path(str(QUICKSTART))["raw_table_pipeline"]
    frame, y = raw_table()
    X = frame.to_numpy(dtype=object)
    model = Pipeline([("prepare", raw_table_pipeline(frame)),
                      ("tree", DecisionTreeClassifier(random_state=0))])
    # Unshuffled folds: "Kia" and "Tata Motors" are seen in no training fold
    # of the last one.
    scores = cross_val_score(model, X, y, cv=KFold(3), error_score="raise")
    assert np.isfinite(scores).all()

    matrix = raw_table_pipeline(frame).fit(X[:9]).transform(X)
    codes = matrix[:, 0]
    assert codes[0] != codes[1]  # a known label with a space keeps its own code
    assert codes[9] == codes[10] == codes[1]  # unseen labels: the most frequent
    assert X[0, 0] == "General Motors"  # the caller's table is left as it was
