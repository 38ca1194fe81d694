"""The add-on transforms as the registry hands them out by name."""
import pytest

import zelkor_libs.quenrix.transforms.forge_addons as fa
from zelkor_libs.quenrix.transforms.candidate_forge import TAM, TB1, TGen, TransformBase

GROUP_BY = {"groupbymean": "mean", "groupbystd": "std", "groupbymedian": "median",
            "groupbymin": "min", "groupbymax": "max"}


@pytest.mark.parametrize(
    "name, kind, cls",
    [("freq", TB1, fa.Frequency), ("nxor", TGen, fa.NXOR),
     ("clusterdbscan", TAM, fa.ClusterDBSCAN),
     ("isoforestanomaly", TAM, fa.IsolationForestAnomaly),
     *[(name, TGen, getattr(fa, "GroupBy" + stat.capitalize()))
       for name, stat in GROUP_BY.items()]],
)
def test_registry_hands_out_the_classes(name, kind, cls, make_graph):
    graph = make_graph()
    t = TransformBase.GetTransformObj(name, graph, apply_all=False)
    assert type(t) is kind and t.name == name and t.tgraph is graph and t.apply_all is False
    held = t.fun if kind is TGen else t.tans_class
    assert held is cls
