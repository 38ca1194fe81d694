"""Quick start: what zelkor_libs says about the columns of a real table.

The table is the Palmer penguins data (examples/data/penguins.csv).
"""
from pathlib import Path

import pandas as pd

from zelkor_libs.utils import column_predicates as cp
from zelkor_libs.utils.frame_helpers import DataUtils

DATA = Path(__file__).parent / "data" / "penguins.csv"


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
    print("a free name for 'species':", DataUtils.get_unique_column_name("species", list(frame.columns)))


if __name__ == "__main__":
    penguins = pd.read_csv(DATA)
    print(f"penguins: {penguins.shape[0]} rows, {penguins.shape[1]} columns\n")
    describe_columns(penguins)
