import pytest


def comparing_text(text, action):
    """A text that runs `action()` each time it is compared for equality."""

    class Text(str):
        __hash__ = str.__hash__

        def __eq__(self, other):
            action()
            return str.__eq__(self, other)

    return Text(text)


@pytest.fixture
def hostile_text():
    """comparing_text(text, action): a str running action() when compared."""
    return comparing_text
