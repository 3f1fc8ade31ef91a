"""The end-to-end cases, one module per feature. A case is a function of the session, registered with `case`
under its own name or, for a row of a table of cases, under the name the table gives it."""
import importlib
import pkgutil

CASES = {}


def case(plan=None, name=None):
    def register(fn):
        key = name or fn.__name__
        assert key not in CASES, f"two cases named {key}"
        CASES[key] = (fn, plan)
        return fn

    return register


def load_all():
    """Every case of every module here, in the order of the modules' names and then of the cases in each."""
    for module in sorted(m.name for m in pkgutil.iter_modules(__path__)):
        importlib.import_module(f"{__name__}.{module}")
    return CASES
