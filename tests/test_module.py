"""The two module entries, their registration and the shared library file."""

import importlib.metadata
import os
import re
import shutil
import subprocess
import sys
import weakref
from pathlib import Path

import pytest

import mivra_core
from mivra_content import _lib

ROOT = Path(__file__).resolve().parent.parent

CORE_NAMES = [
    "Timeframe", "Sym", "SymKind", "Ohlcv", "Ctx", "Trade", "TradeEvent", "TradeDirection",
    "Backtest", "Signal", "OhlcvBar", "LineStyle", "Position", "CtxSkip", "_get_core_version",
    "expectancy", "expectancy_score", "pnl", "profit_factor", "long_net_profit_ratio", "win_rate",
    "avg_trade", "avg_winning_trade", "avg_losing_trade", "avg_win_loss_ratio", "sharpe_ratio",
    "sortino_ratio", "sharpe_ratio_from_returns", "sortino_ratio_from_returns",
    "omega_ratio_from_returns", "omega_ratio", "net_profit_pct", "gross_profit_pct",
    "gross_loss_pct", "long_net_profit_pct", "short_net_profit_pct", "accuracy", "precision",
    "recall", "f1", "annualization_factor", "max_drawdown_from_equity",
]


def test_core_all_is_the_registration_list():
    assert mivra_core.__all__ == CORE_NAMES
    for name in CORE_NAMES:
        assert hasattr(mivra_core, name)


def test_lib_all_starts_with_get_core_version():
    assert _lib.__all__[0] == "get_core_version"
    assert len(set(_lib.__all__)) == len(_lib.__all__)


@pytest.mark.parametrize("module", [mivra_core, _lib])
def test_module_doc_is_empty(module):
    assert module.__doc__ == ""


def project_version():
    """The version in pyproject.toml, the one place that states it."""
    text = (ROOT / "pyproject.toml").read_text()
    return re.search(r'^version = "([^"]+)"', text, re.M).group(1)


def test_versions():
    assert mivra_core._get_core_version() == project_version()
    assert _lib.get_core_version() == project_version()
    assert mivra_core._get_core_version.__text_signature__ == "()"
    assert _lib.get_core_version.__text_signature__ == "()"
    assert _lib.get_core_version.__module__ == _lib.__name__


def test_installed_distribution_has_the_same_version():
    try:
        dist = importlib.metadata.distribution("mivra-content")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("mivra-content is not installed (the modules come from a build tree)")
    if Path(dist.locate_file("mivra_content")).resolve() != Path(_lib.__file__).resolve().parent:
        pytest.skip("the installed mivra-content is not the one imported here")
    assert dist.version == _lib.get_core_version() == project_version()


@pytest.mark.parametrize("fn", [mivra_core._get_core_version, _lib.get_core_version])
def test_version_functions_take_no_arguments(fn):
    with pytest.raises(TypeError):
        fn(1)


def test_reimport_gives_the_same_module_objects():
    core_all = list(mivra_core.__all__)
    lib_all = list(_lib.__all__)
    del sys.modules["mivra_core"]
    del sys.modules["mivra_content._lib"]
    import mivra_core as core_again
    from mivra_content import _lib as lib_again
    assert core_again is mivra_core
    assert lib_again is _lib
    assert core_again.__all__ == core_all
    assert lib_again.__all__ == lib_all


def test_both_modules_come_from_one_library_file():
    assert mivra_core.__file__ == _lib.__file__
    assert os.path.basename(_lib.__file__).startswith("_lib.abi3.")
    assert mivra_core.PanicException is _lib.PanicException
    assert issubclass(mivra_core.PanicException, BaseException)
    assert not issubclass(mivra_core.PanicException, Exception)


def test_library_exports_only_the_two_entries():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not available")
    out = subprocess.run([nm, "-D", "--defined-only", _lib.__file__], capture_output=True, text=True,
                         check=True).stdout
    symbols = sorted(line.split()[-1] for line in out.splitlines() if line.strip())
    assert symbols == ["PyInit__lib", "PyInit_mivra_core"]


CLASSES = [mivra_core.Timeframe, mivra_core.Position, mivra_core.LineStyle]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_class_objects(cls):
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == cls.__name__
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
        cls()


@pytest.mark.parametrize("make", [mivra_core.Timeframe.Unknown, mivra_core.Position.TopCenter,
                                  mivra_core.LineStyle.Solid])
def test_objects_take_no_attributes_or_weak_references(make):
    obj = make()
    with pytest.raises(AttributeError):
        obj.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)


@pytest.mark.parametrize("make,text", [
    (mivra_core.Position.TopCenter, "top_center"),
    (mivra_core.Position.BottomCenter, "bottom_center"),
    (mivra_core.LineStyle.Solid, "solid"),
    (mivra_core.LineStyle.Dashed, "dashed"),
    (mivra_core.LineStyle.Dotted, "dotted"),
])
def test_enum_forms(make, text):
    obj = make()
    assert str(obj) == text
    assert repr(obj).startswith("<") and "object at" in repr(obj)
    assert obj != make()
    assert make.__text_signature__ == "()"


SUBINTERPRETER_CODE = """
import importlib
import sys
import mivra_core
importlib.import_module(sys.argv[1])
try:
    import _interpreters as interp
    sub = interp.create("legacy")
except ImportError:
    import _xxsubinterpreters as interp
    try:
        sub = interp.create(isolated=False)
    except TypeError:
        sub = interp.create()
code = (
    "try:\\n"
    "    import %s\\n"
    "except ImportError as e:\\n"
    "    print('refused:', e)\\n"
    "else:\\n"
    "    print('imported')\\n"
) % sys.argv[1]
sys.stdout.flush()
interp.run_string(sub, code)
interp.destroy(sub)
print("first still works:", mivra_core._get_core_version())
"""


@pytest.mark.parametrize("module", ["mivra_core", "mivra_content._lib"])
def test_second_interpreter_is_refused(module):
    try:
        import _interpreters  # noqa: F401
    except ImportError:
        try:
            import _xxsubinterpreters  # noqa: F401
        except ImportError:
            pytest.skip("this interpreter cannot start a second interpreter")
    proc = subprocess.run([sys.executable, "-c", SUBINTERPRETER_CODE, module], capture_output=True,
                          text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    assert "refused:" in proc.stdout and "sub-interpreters" in proc.stdout
    assert f"first still works: {project_version()}" in proc.stdout
