"""Candidate-space descriptors: counting and indexing without enumeration."""
import itertools
import random

import pytest

from zelkor_libs.quenrix.transforms.candidate_forge import (
    AbstractCandidatesSpaceDescriptor, CandidatesSpaceDescriptor,
    SingletonCandidateSpaceDescriptor)


def space(*lists):
    desc = CandidatesSpaceDescriptor()
    for ids in lists:
        desc.add_dimension_spec(ids)
    return desc


def all_candidates(desc):
    return [desc.get_candidate(i) for i in range(desc.get_size())]


@pytest.mark.parametrize("lists, expected", [
    (([0, 1, 2], [1, 2, 3]), [(0, 3), (1, 3), (2, 3), (0, 1), (0, 2), (2, 1), (1, 2)]),
    (([0, 1], [1, 2], [0, 2]), [(1, 2, 0), (0, 1, 2)]),
    (([0, 1, 2],) * 3, [(2, 1, 0), (2, 0, 1), (1, 0, 2), (1, 2, 0), (0, 2, 1), (0, 1, 2)]),
    (([4, 2, 7],), [2, 4, 7]),
    (([1, 1, 2], [3]), [(1, 3), (2, 3), (1, 3)]),
    (([1, 2], [3, 3]), [(1, 3), (2, 3)]),
    (([], [1, 2]), []),
    (([1, 2], []), []),
    (([5], [5]), []),
    ((["b", "a", "c"], ["a", "z"]), [("a", "z"), ("b", "z"), ("c", "z"), ("b", "a"), ("c", "a")]),
])
def test_candidates_in_index_order(lists, expected):
    desc = space(*lists)
    assert desc.get_size() == len(expected)
    assert all_candidates(desc) == expected


def test_trees_of_the_worked_examples():
    desc = space([0, 1, 2], [1, 2, 3])
    tree = desc.get_tree_desc()
    assert tree == {(0,): (3, 3, [[0, 1, 2]], (3,)),
                    (0, 0): (1, 3, [[0, 1, 2], [3]], (3, 1)),
                    (0, 1): (2, 4, [[0, 1, 2], [1, 2]], (2, 2))}
    cumul = desc.compute_cumul_left_tree_size(tree)
    assert cumul == {(): (0, 7), (0,): (0, 7), (0, 0): (0, 3), (0, 1): (3, 4)}
    assert [desc._get_candidate(cumul, tree, i) for i in range(7)] == all_candidates(desc)
    assert desc._get_node_id(cumul, (), 5) == (0, 1)
    assert desc._get_node_id(cumul, (), 7) is None

    three = space([0, 1], [1, 2], [0, 2])
    assert three.get_tree_desc() == {
        (0,): (2, 2, [[0, 1]], (2,)),
        (0, 0): (1, 2, [[0, 1], [2]], (2, 1)),
        (0, 0, 2): (1, 1, [[0, 1], [2], [0]], (1, 1, 1)),
        (0, 1): (1, 1, [[0, 1], [1]], (1, 1)),
        (0, 1, 0): (1, 1, [[0, 1], [1], [2]], (1, 1, 1)),
    }
    three_cumul = three.compute_cumul_left_tree_size(three.get_tree_desc())
    assert three_cumul == {
        (): (0, 2), (0,): (0, 2), (0, 0): (0, 1), (0, 0, 2): (0, 1), (0, 1): (1, 1),
        (0, 1, 0): (1, 1)}
    # Entries are stored as the recursion finishes them: subtrees before their node.
    assert list(three_cumul) == [(0, 0, 2), (0, 0), (0, 1, 0), (0, 1), (0,), ()]
    assert list(three.get_tree_desc()) == [(0,), (0, 0), (0, 0, 2), (0, 1), (0, 1, 0)]


@pytest.mark.parametrize("lists, tree, cumul", [
    (([], [1, 2]), {(0,): (0, 0, [[]], (0,))}, {(0,): (0, 0), (): (0, 0)}),
    (([1, 2], []), {(0,): (2, 2, [[1, 2]], (2,))}, {(0,): (0, 0), (): (0, 0)}),
    ((), {}, {}),
])
def test_trees_of_empty_spaces(lists, tree, cumul):
    desc = space(*lists)
    assert desc.get_size() == 0
    assert desc.get_tree_desc() == tree
    assert desc.compute_cumul_left_tree_size(tree) == cumul


@pytest.mark.parametrize("lists, index, key", [
    (([1, 2],), 2, None),
    (([1, 2],), -1, None),
    (([0, 1, 2], [1, 2, 3]), 7, None),
    (([], [1, 2]), 0, None),
    ((), 0, ()),
])
def test_index_outside_the_space_is_a_key_error(lists, index, key):
    with pytest.raises(KeyError) as raised:
        space(*lists).get_candidate(index)
    assert raised.value.args == (key,)


@pytest.mark.parametrize("seed", range(6))
def test_every_tuple_of_distinct_ids_once(seed):
    rng = random.Random(seed)
    positions = rng.randint(1, 4)
    lists = [rng.sample(range(7), rng.randint(0, 5)) for _ in range(positions)]
    copies = [list(ids) for ids in lists]
    desc = space(*lists)
    expected = [t for t in itertools.product(*lists) if len(set(t)) == len(t)]
    found = all_candidates(desc)
    if positions == 1:
        found = [(c,) for c in found]
    assert sorted(found) == sorted(expected)
    assert lists == copies  # the caller's lists are neither sorted nor changed


def test_large_space_is_indexed_without_enumeration():
    ids = list(range(20000))
    desc = space(ids, ids)
    assert desc.get_size() == 20000 * 19999
    assert desc.get_candidate(0) == (1, 0)
    assert desc.get_candidate(desc.get_size() - 1) == (19998, 19999)


def test_lists_are_read_at_every_call():
    ids = [3, 1]
    desc = space(ids)
    assert desc.matching_colids_by_arg[0] is ids
    ids.append(2)
    assert desc.get_size() == 3 and desc.get_candidate(1) == 2


def test_ids_that_cannot_be_ordered():
    with pytest.raises(TypeError):
        space([1, "a"]).get_size()


def test_singleton():
    cand = (0, 1, 2)
    desc = SingletonCandidateSpaceDescriptor(cand)
    assert desc.get_size() == 1
    assert desc.get_candidate(0) is cand and desc.get_candidate(0.0) is cand
    for bad in (1, -1):
        with pytest.raises(IndexError):
            desc.get_candidate(bad)


def test_abstract_protocol():
    with pytest.raises(TypeError):
        AbstractCandidatesSpaceDescriptor()

    class OnlySize(AbstractCandidatesSpaceDescriptor):
        def get_size(self):
            return 0

    with pytest.raises(TypeError):
        OnlySize()


def test_tree_docstrings():
    doc = CandidatesSpaceDescriptor._build_tree_desc.__doc__
    assert doc.startswith("\n        Tree is represented as a dictionary:\n            - key is")
    assert "\n                - sequence of associated subset size on the path after handling duplicates\n" in doc
    assert doc.endswith("        :param current_node_id:\n        :return:\n        ")
    cumul = CandidatesSpaceDescriptor._compute_cumul_left_tree_size.__doc__
    assert cumul.startswith("\n        Cumul_tree is represented as a dictionary:\n")
    assert "\n                - cumulative size for current node\n        :param current_tree:\n" in cumul


class ReversedCandidates(CandidatesSpaceDescriptor):
    def _get_candidate(self, cumul_tree, desc_tree, index):
        return tuple(reversed(super()._get_candidate(cumul_tree, desc_tree, index)))


class FirstLeafOnly(CandidatesSpaceDescriptor):
    def get_tree_desc(self):
        tree = super().get_tree_desc()
        return {path: entry for path, entry in tree.items() if path[-1] == 0}


class CountedTwice(CandidatesSpaceDescriptor):
    def compute_cumul_left_tree_size(self, tree):
        cumul = super().compute_cumul_left_tree_size(tree)
        return {path: (2 * offset, 2 * size) for path, (offset, size) in cumul.items()}


class NothingOverridden(CandidatesSpaceDescriptor):
    pass


@pytest.mark.parametrize("cls, size, first, last", [
    (CandidatesSpaceDescriptor, 7, (0, 3), (1, 2)),
    (NothingOverridden, 7, (0, 3), (1, 2)),
    (ReversedCandidates, 7, (3, 0), (2, 1)),
    (FirstLeafOnly, 3, (0, 3), (2, 3)),
    (CountedTwice, 14, (0, 3), (1, 2)),
])
def test_overridden_tree_methods_are_used(cls, size, first, last):
    desc = cls()
    desc.add_dimension_spec([0, 1, 2])
    desc.add_dimension_spec([1, 2, 3])
    assert desc.get_size() == size
    assert desc.get_candidate(0) == first
    assert desc.get_candidate(size - 1 if cls is not CountedTwice else 13) == last


def test_tree_method_patched_on_the_class_is_used(monkeypatch):
    monkeypatch.setattr(CandidatesSpaceDescriptor, "_get_candidate",
                        lambda self, cumul, tree, index: ("patched", index))
    assert space([4, 2, 7]).get_candidate(1) == ("patched", 1)


def test_counts_past_128_bits_are_python_ints():
    big = 2 ** 126
    desc = space([0], [1, 2, 3], [4])
    tree = {(0,): (1, 1, [[0]], (1,))}
    for c in range(2):
        for d in range(4):
            tree[(0, c, d)] = (1, big, [[0], [1], [4]], (1, 1, 1))
        tree[(0, c)] = (1, 1, [[0], [1]], (1, 1))
    cumul = desc.compute_cumul_left_tree_size(tree)
    assert cumul[()] == (0, 8 * big)
    assert cumul[(0, 1, 3)] == (7 * big, big)
    assert desc._get_node_id(cumul, (), 8 * big - 1) == (0, 1, 3)
    assert desc._get_node_id(cumul, (), 8 * big) is None
    assert desc._get_candidate(cumul, tree, 5 * big + 1) == (0, 1, 4)
    wide = 2 ** 200
    assert desc.compute_cumul_left_tree_size({(0,): (1, wide, [[0]], (1,))})[(0,)] == (0, 0)
    assert space([0])._compute_cumul_left_tree_size(
        {(0,): (1, wide, [[0]], (1,))}, (), {}, wide) == {(0,): (wide, wide), (): (wide, wide)}

