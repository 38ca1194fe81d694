"""A stand-in for the caller's transform graph, shared by the transform tests."""
import pytest


class RecordingGraph:
    """The graph as the transforms use it: a candidate cap, the parallel
    switch, and a predicate cache keyed by (predicate name, column name).
    Every cache call is recorded in `calls`. Picklable, so it can travel to
    process-pool workers with the transform that holds it."""

    def __init__(self, max_feature_generate_one_node=None, multiprocessing=False, cache=None):
        self.max_feature_generate_one_node = max_feature_generate_one_node
        self.multiprocessing = multiprocessing
        self.cache = dict(cache or {})
        self.calls = []

    def fcache_contains_key(self, fc_name, col_name):
        self.calls.append(("contains", fc_name, col_name))
        return (fc_name, col_name) in self.cache

    def does_col_satisfy_fc(self, fc_name, col_name):
        self.calls.append(("satisfy", fc_name, col_name))
        return self.cache[(fc_name, col_name)]

    def add_to_fc_cache(self, fc_name, col_name, result):
        self.calls.append(("add", fc_name, col_name, result))
        self.cache[(fc_name, col_name)] = result


@pytest.fixture
def make_graph():
    """Builds a RecordingGraph; keyword arguments as its constructor's."""
    return RecordingGraph
