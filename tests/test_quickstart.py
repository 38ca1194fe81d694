"""The quick start runs on the shipped table and ends with a numeric matrix."""
import runpy
from pathlib import Path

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
