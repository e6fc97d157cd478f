import tarvek


def test_module_docstring():
    assert tarvek.__doc__ == "Tarvek Optimisation Solver"
