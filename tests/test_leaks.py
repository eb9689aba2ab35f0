"""Every public method and property of every class and every function of both
modules, called many times on a success path and on an error path, must leave
the interpreter's allocated block count flat, and the C heap too once the
objects are gone (glibc's mallinfo2, where the C library has it).

Nothing here names the classes one by one: they come from `__all__`, their
instances from their constructors (arguments filled from the text signature),
from static methods and class attributes that give instances, and from the
properties and methods of instances already found. A new class joins by
itself; `ARGS` holds a sample value for each parameter name that needs a
particular kind of value (anything else gets 1.0, series lists as long as the
cursor)."""

import ctypes
import datetime as dt
import gc
import sys
import types

import pytest

import mivra_core as mc
from mivra_content import _lib

from conftest import at, bar, bar_list

CALLS = 10_000
ROUNDS = 2
WARMUP = 200
# Blocks that may come and go in the interpreter's own caches while a loop
# runs; a leak of one block per call shows as thousands.
SLACK = 64
# Bytes of the C heap likewise; the smallest native allocation kept per call
# takes a 32-byte chunk, 160 KB a round.
HEAP_SLACK = 32 << 10
BARS = 30


def ctx():
    return mc.Ctx(bar_list(BARS, mc.Timeframe.Hours(1)), mc.Sym.BTC_USD())


# Sample values by parameter name (a callable makes a fresh value per call site).
ARGS = {
    "ctx": ctx,
    "ohlcv": lambda: bar_list(5, mc.Timeframe.Hours(1)),
    "sym": mc.Sym.BTC_USD,
    "timeframe": lambda: mc.Timeframe.Hours(1),
    "bars": lambda: [bar(i) for i in range(3)],
    "bar": lambda: bar(1),
    "skip": lambda: mc.CtxSkip.bars(2),
    "count": lambda: 2,
    "value": lambda: 3,
    "bar_index": lambda: 1,
    "ascending": lambda: True,
    "align_utc": lambda: True,
    "slice": lambda: slice(1, 3),
    "dict": lambda: mc.Sym.BTC_USD().to_dict(),
    "obj": lambda: bar(1).to_dict(),
    "kind": lambda: "crypto",
    "duration": lambda: dt.timedelta(hours=1),
    "open_time": lambda: at(2),
    # The columns of a frame, as pandas Series: a DataFrame's own attribute
    # lookup leaves garbage for the collector, which would hide ours.
    "df": lambda: types.SimpleNamespace(**{k: v for k, v in bar_list(4).to_pandas().items()}),
    "returns": lambda: [0.01, -0.02, 0.03, 0.0],
    "pnl": lambda: [10.0, -5.0, 2.5],
    "equity": lambda: [100.0, 110.0, 95.0, 120.0],
}


# Per callable, where its parameter's name means something else.
ARGS_OF = {
    "Timeframe.from_str": {"timeframe": lambda: "5m"},
    "CtxSkip.bars": {"bars": lambda: 2},
    "Signal.from_dict": {"obj": lambda: mc.Signal.Long().to_dict()},
    "Backtest.signal": {"signal": mc.Signal.Long},
    "Backtest.signal_list": {"signals": lambda: trade_signals()},
    "Backtest.signal_dict": {"signals": lambda: dict(enumerate(trade_signals()))},
}


def trade_signals():
    """Signals for a cursor of BARS bars: one long trade over bars 0 to 5."""
    return [mc.Signal.Long()] + [mc.Signal.Hold()] * 4 + [mc.Signal.CloseAll()] + [mc.Signal.Hold()] * (BARS - 6)


def closed_trade():
    backtest = mc.Backtest(ctx())
    backtest.signal_list(trade_signals())
    return backtest.closed_trades[0]


ARGS["trade"] = closed_trade


def params(fn):
    """[(name, default text or None)] from a text signature, without $self/$type."""
    sig = getattr(fn, "__text_signature__", None)
    if not sig:
        return []
    out = []
    for part in sig.strip("()").split(","):
        part = part.strip()
        if not part or part.startswith("$") or part in ("*", "/"):
            continue
        name, _, default = part.partition("=")
        out.append((name, default or None))
    return out


def series_keyword(fn, name, method_name):
    """A value for an indicator's keyword: a float (a list of them, one per
    bar, for `collect`); a condition where `next` lets it be None; a plain
    float for a factor."""
    if name.endswith("_factor"):
        return 3.0
    owner = getattr(fn, "__self__", None)
    step = getattr(type(owner), "next", None) if owner is not None else None
    condition = step is not None and (name, "None") in params(step)
    one = (lambda i: i % 3 == 0) if condition else (lambda i: 1.0 + i)
    return [one(i) for i in range(BARS)] if method_name == "collect" else one(1)


def arguments(fn, method_name="", owner=None):
    """Positional and keyword arguments for a call that should succeed."""
    args, kwargs = [], {}
    own = ARGS_OF.get(getattr(fn, "__qualname__", ""), {})
    for name, default in params(fn):
        if name in own:
            value = own[name]()
        elif name == "other" and owner is not None:
            value = owner()
        elif name in ARGS:
            value = ARGS[name]()
        elif name.endswith("_trades") or name.endswith("_bars"):
            value = 3  # counts are integers
        elif default == "...":
            value = series_keyword(fn, name, method_name)
        elif default is not None:
            continue  # left to its default
        else:
            value = 1.0
        if default is None:
            args.append(value)
        else:
            kwargs[name] = value
    return args, kwargs


def construct(cls):
    """A new object from fresh sample arguments (no two share a cursor)."""
    args, kwargs = arguments(cls)
    return cls(*args, **kwargs)


def bad_arguments(fn):
    """Arguments that the call must refuse: a foreign object in the first
    parameter, or one argument too many for a call without parameters."""
    ps = params(fn)
    if not ps:
        return [object()], {}
    name, default = ps[0]
    return ([object()], {}) if default is None else ([], {name: object()})


# Members left out of the loops: a report written to the terminal ten
# thousand times would drown the test output.
NOT_CALLED = {"display"}


def public(cls):
    return [k for k in cls.__dict__ if not k.startswith("_") and k not in NOT_CALLED]


def is_static(cls, name):
    return isinstance(cls.__dict__[name], staticmethod) or type(cls.__dict__[name]).__name__ == "builtin_function_or_method"


def discover():
    """{class name: factory} for every class of both modules that an instance can be found for."""
    classes = {}
    for mod in (mc, _lib):
        for name in mod.__all__:
            obj = getattr(mod, name)
            if isinstance(obj, type):
                classes[name] = obj
    factories = {}

    def found(value, factory):
        name = type(value).__name__
        if name in classes and type(value) is classes[name] and name not in factories:
            factories[name] = factory
            return True
        return False

    for name, cls in classes.items():
        if name.lower() in ARGS:
            found(ARGS[name.lower()](), ARGS[name.lower()])
        if cls.__text_signature__ is not None:
            try:
                found(construct(cls), lambda cls=cls: construct(cls))
            except Exception:
                pass
        for attr in public(cls):
            member = getattr(cls, attr)
            if isinstance(member, cls):
                found(member, lambda cls=cls, attr=attr: getattr(cls, attr))
            elif callable(member) and is_static(cls, attr) and not params(member):
                try:
                    found(member(), lambda member=member: member())
                except Exception:
                    pass
    # Instances reachable from instances already found, until nothing new turns up.
    grew = True
    while grew:
        grew = False
        for name, make in list(factories.items()):
            cls = classes[name]
            for attr in public(cls):
                member = cls.__dict__[attr]
                if type(member).__name__ == "getset_descriptor":
                    get = lambda make=make, attr=attr: getattr(make(), attr)
                elif callable(getattr(cls, attr)) and not is_static(cls, attr) and not params(getattr(cls, attr)):
                    get = lambda make=make, attr=attr: getattr(make(), attr)()
                else:
                    continue
                try:
                    value = get()
                except Exception:
                    continue
                if isinstance(value, (list, tuple)):
                    if not value:
                        continue
                    value, get = value[0], (lambda get=get: get()[0])
                if found(value, get):
                    grew = True
    return classes, factories


CLASSES, FACTORIES = discover()


def writable(obj, attr):
    """A property with a setter of ours (a read-only one is refused by the interpreter alone)."""
    try:
        setattr(obj, attr, getattr(obj, attr))
    except AttributeError:
        return False
    except BaseException:
        pass
    return True


def members():
    """(test id, owner factory, call that should succeed, call that must fail)."""
    out = []
    for name, cls in CLASSES.items():
        make = FACTORIES.get(name)
        for attr in public(cls):
            member = cls.__dict__[attr]
            ident = f"{name}.{attr}"
            if type(member).__name__ == "getset_descriptor":
                out.append((ident, make, "get", attr))
                if make is not None and writable(make(), attr):
                    out.append((ident + "=", make, "set", attr))
            elif callable(getattr(cls, attr)):
                out.append((ident, make if not is_static(cls, attr) else (lambda cls=cls: cls), "call", attr))
        out.append((f"{name}.__repr__", make, "repr", None))
    for mod in (mc, _lib):
        for name in mod.__all__:
            obj = getattr(mod, name)
            if not isinstance(obj, type):
                out.append((f"{mod.__name__}.{name}", lambda mod=mod: mod, "call", name))
    return out


MEMBERS = members()


def calls(make, how, attr):
    """The success call and the failing call, each as (function, args, kwargs)."""
    owner = make()
    if how == "repr":
        return (repr, (owner,), {}), (format, (owner, "not a format"), {})
    if how == "get":
        return (getattr, (owner, attr), {}), (delattr, (owner, attr), {})
    if how == "set":
        return (setattr, (owner, attr, getattr(owner, attr)), {}), (setattr, (owner, attr, object()), {})
    fn = getattr(owner, attr)
    args, kwargs = arguments(fn, attr, make if not isinstance(owner, type) else None)
    bad_args, bad_kwargs = bad_arguments(fn)
    try:
        fn(*bad_args, **bad_kwargs)
    except BaseException:
        pass
    else:
        # The call takes any object there (it reads what it finds): refuse a keyword instead.
        bad_args, bad_kwargs = args, {**kwargs, "no_such_keyword": 1}
    return (fn, args, kwargs), (fn, bad_args, bad_kwargs)


def run(fn, args, kwargs, times):
    for _ in range(times):
        try:
            fn(*args, **kwargs)
        except Exception:
            pass
        except BaseException as e:  # the panic exception derives from BaseException
            if type(e) is not mc.PanicException:
                raise


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def c_heap_reader():
    """A function giving the bytes the C heap has handed out (glibc's
    mallinfo2), or None where the C library has no such call."""
    try:
        mallinfo2 = ctypes.CDLL(None).mallinfo2
    except (OSError, AttributeError):
        return None
    mallinfo2.restype = MallInfo2

    def in_use():
        info = mallinfo2()
        return info.uordblks + info.hblkhd

    return in_use


C_HEAP = c_heap_reader()

# Under PYTHONMALLOC=malloc (the sanitizer run) the interpreter counts no
# blocks at all and the C heap is the sanitizer's: the sweep could not fail.
BLOCKS_UNCOUNTED = sys.getallocatedblocks() == 0
sweep = pytest.mark.skipif(BLOCKS_UNCOUNTED, reason="sys.getallocatedblocks() reads 0 under the system allocator "
                           "(PYTHONMALLOC=malloc): no leak could show")


@sweep
def test_the_c_heap_is_measured():
    if C_HEAP is None:
        pytest.skip("this C library has no mallinfo2: the sweep counts interpreter blocks only")
    before = C_HEAP()
    kept = ctypes.create_string_buffer(1 << 20)  # from malloc, not from the interpreter's pools
    assert C_HEAP() - before >= len(kept)


def growth(make_call):
    """(interpreter blocks, C heap bytes) left behind by CALLS calls of
    fresh calls from `make_call`, in ROUNDS rounds of a new owner each, after
    a first round has paid the one-time costs (imports, caches). The blocks
    are counted while the owner lives and summed over the rounds; the heap
    is read once the owner is gone too, and the smallest round's growth
    counts: a native allocation kept per call grows the heap in every round,
    a buffer of the interpreter's that grows once, in only one of them."""
    # Collected first, since a collection also empties the interpreter's free
    # lists, which the warm-up then fills again (objects alive now are frozen
    # meanwhile, which keeps that collection short). No collection inside the
    # loop: what a call leaves behind must be freed by reference counting
    # alone, as it is in a tight loop of the user's.
    gc.freeze()
    gc.collect()
    gc.disable()
    try:
        run(*make_call(), WARMUP)
        blocks, heaps = 0, []
        for _ in range(ROUNDS):
            gc.collect()
            heap = C_HEAP() if C_HEAP else 0
            call = make_call()
            run(*call, WARMUP)
            before = sys.getallocatedblocks()
            run(*call, CALLS // ROUNDS)
            blocks += sys.getallocatedblocks() - before
            del call
            gc.collect()
            heaps.append(C_HEAP() - heap if C_HEAP else 0)
        return blocks, min(heaps)
    finally:
        gc.enable()
        gc.unfreeze()


def test_every_class_has_an_instance():
    missing = sorted(set(CLASSES) - set(FACTORIES))
    assert not missing, f"no instance found for {missing}: give ARGS a sample for their constructor"


@sweep
@pytest.mark.parametrize("ident, make, how, attr", MEMBERS, ids=[m[0] for m in MEMBERS])
def test_calls_leave_no_blocks_behind(ident, make, how, attr):
    if make is None:
        pytest.skip(f"no instance of {ident.split('.')[0]} to call it on")
    ok, bad = calls(make, how, attr)
    fn, args, kwargs = ok
    try:
        fn(*args, **kwargs)
    except BaseException as e:
        pytest.fail(f"{ident} failed with sample arguments ({type(e).__name__}: {e}): "
                    "give ARGS or ARGS_OF a value that suits it")
    fn, args, kwargs = bad
    with pytest.raises(BaseException):  # the error path must really fail, or it tests nothing
        fn(*args, **kwargs)
    for path, which in (("success", 0), ("error", 1)):
        blocks, heap = growth(lambda: calls(make, how, attr)[which])
        assert blocks < SLACK, f"{ident}: {path} path leaves interpreter blocks behind"
        assert heap < HEAP_SLACK, f"{ident}: {path} path leaves {heap} bytes of the C heap behind"
