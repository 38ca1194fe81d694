import inspect

import pytest

from zelkor_libs.utils import int_spans
from zelkor_libs.utils.int_spans import uniform_integers


@pytest.mark.parametrize(
    "rmin, rmax, size, expected",
    [
        (0, 10, 5, [0, 2, 4, 6, 8, 10]),
        (1, 100, 10, [1, 11, 21, 31, 41, 51, 61, 71, 81, 91, 100]),
        (0, 1, 10, [0, 1]),
        # ties round to even: 2.5 -> 2, 3.5 -> 4
        (0, 3, 2, [0, 2, 3]),
        (0, 5, 2, [0, 4, 5]),
        (0, 1, 1, [0, 1]),
        (1, 10, 3, [1, 5, 9, 10]),
        (-5, 5, 4, [-5, -2, 1, 4, 5]),
        (7, 7, 10, [7]),
        (10, 0, 5, [10, 8, 6, 4, 2, 0]),
        (0, 10, -100, list(range(11))),
        (0, 10, 2.5, [0, 5, 10]),
    ],
)
def test_grid(rmin, rmax, size, expected):
    result = uniform_integers(rmin, rmax, size)
    assert result == expected
    assert all(type(v) is int for v in result)


@pytest.mark.parametrize(
    "rmin, rmax, size, error",
    [
        (5, 3, 10, IndexError),
        (0, 10, -5, IndexError),
        (0, 10, 0, ZeroDivisionError),
        (0, 10, None, TypeError),
        (0.0, 10, 5, TypeError),
        (0, 10.0, 5, TypeError),
    ],
)
def test_bad_arguments_fail(rmin, rmax, size, error):
    with pytest.raises(error):
        uniform_integers(rmin, rmax, size)


def test_keywords_return_new_list():
    first = uniform_integers(rmax=4, size=2, rmin=0)
    assert first == [0, 3, 4]
    first.append(99)
    assert uniform_integers(0, 4, 2) == [0, 3, 4]


def test_signature_doc_and_module():
    params = inspect.signature(uniform_integers).parameters
    assert list(params) == ["rmin", "rmax", "size"]
    assert all(p.default is inspect.Parameter.empty for p in params.values())
    with pytest.raises(TypeError):
        uniform_integers(0, 10)
    assert uniform_integers.__doc__ == "\n        ".join(
        [
            "This method returns an integer array of roughly evenly spaced integers "
            "including rmin and rmax.",
            "The array size is approximately 'size'.  It may be smaller "
            "(e.g. if 1 + rmax + rmin < size ),",
            "a bit smaller if the step size calculated is slightly too large, "
            "or slightly larger if the step size calculated",
            "is slightly too small",
        ]
    )
    assert [n for n in vars(int_spans) if not n.startswith("__")] == ["uniform_integers"]
