"""Composite moving averages: dema, tema and the Fibonacci-weighted average."""

import math
import random

import pytest

from conftest import least_cpu_seconds, src_ctx
from mivra_content import _lib
from plain_averages import NAN, ema, same

Dema = _lib.Incr_fn_dema_d8effb
Tema = _lib.Incr_fn_tema_88ccbc
Fwma = _lib.Incr_fn_fwma_43795e

PHI = 1.618033988749895
SQRT5 = 2.23606797749979


def collect(cls, src, *options, bars=None):
    return cls(src_ctx(len(src) if bars is None else bars)).collect(src, *options)


@pytest.mark.parametrize(
    "cls, length, src, want",
    [
        # A linear series comes through both unchanged once every stage has its seed.
        (Dema, 2, [1.0, 2.0, 3.0, 4.0, 5.0], [NAN, NAN, 3.0, 4.0, 5.0]),
        (Tema, 2, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], [NAN, NAN, NAN, 4.0, 5.0, 6.0]),
        # Length 1: alpha 1, every stage follows its input at once.
        (Dema, 1, [3.0, -1.0, 2.5], [3.0, -1.0, 2.5]),
        (Tema, 1, [3.0, -1.0, 2.5], [3.0, -1.0, 2.5]),
        (Dema, 0, [1.0, 2.0, 3.0], [NAN] * 3),
        (Tema, 0, [1.0, 2.0, 3.0], [NAN] * 3),
        # Length -1: the seed is the running total over -1, so the first stage
        # gives -1 and the second (over that -1) gives 1: (-1 - 1) - 1 for dema,
        # and the third -1 again: ((3 * -1) - (3 * 1)) + -1 for tema.
        (Dema, -1, [1.0], [-3.0]),
        (Tema, -1, [1.0], [-7.0]),
        (Dema, 2**62, [1.0, 2.0, 3.0], [NAN] * 3),
    ],
)
def test_dema_tema_table(cls, length, src, want):
    same(collect(cls, src, length), want)


def test_dema_tema_warm_up_with_the_default_length():
    src = [100.0 + i for i in range(30)]
    for cls, first in ((Dema, 16), (Tema, 24)):
        got = collect(cls, src)
        assert all(math.isnan(v) for v in got[:first]), cls
        assert all(not math.isnan(v) for v in got[first:]), cls


def test_dema_nan_after_warm_up_takes_the_stale_seed_once():
    got = collect(Dema, [1.0, 2.0, 3.0, 4.0, NAN, 6.0, 7.0], 2)
    same(got[:5], [NAN, NAN, 3.0, 4.0, NAN])
    # Each stage re-seeds from the sum it kept since its last seed bar:
    # first stage (3 + 6 - 4) / 2 = 2.5, second (4 + 2.5 - 3.5) / 2 = 1.5.
    assert got[5] == 2.5 + 2.5 - 1.5
    assert not math.isnan(got[6])


def test_omitted_src_is_nan_throughout():
    for cls in (Dema, Tema):
        obj = cls(src_ctx(20))
        assert all(math.isnan(obj.next()) for _ in range(20))


@pytest.mark.parametrize("seed", [1, 2])
def test_dema_tema_against_plain_ema_chains(seed):
    rng = random.Random(seed)
    src = [rng.uniform(50.0, 150.0) for _ in range(300)]
    for n in (9, 4):
        e1 = ema(src, n)
        e2 = ema(e1, n)
        e3 = ema(e2, n)
        same(collect(Dema, src, n), [(a + a) - b for a, b in zip(e1, e2)])
        same(collect(Tema, src, n), [((3.0 * a) - (3.0 * b)) + c for a, b, c in zip(e1, e2, e3)])


# ---- fwma ----


def fib(k):
    p = PHI**k
    return (p - (-1.0) ** k / p) / SQRT5


def fwma_loop(src, n):
    """The weighting loop as written, for lengths whose weights stay finite."""
    out = []
    for t in range(len(src)):
        num = den = 0.0
        step = 1 if n - 1 >= 0 else -1
        for i in range(0, n - 1 + step, step):
            w = fib(float(n - i))
            x = src[t - i] if 0 <= i <= t and not math.isnan(src[t - i]) else 0.0
            num += w * x
            den += w
        out.append(num / den)
    return out


@pytest.mark.parametrize(
    "length, src, want",
    [
        (1, [2.0, NAN, -3.0], [2.0, 0.0, -3.0]),
        # Weights 1, 1 over the newest two values; a missing older value counts as 0.
        (2, [1.0, 3.0, 5.0], [0.5, 2.0, 4.0]),
        # Weights 2, 1, 1.
        (3, [1.0, 2.0, 3.0, NAN], [0.5, 1.25, 2.25, 1.25]),
        # No warm-up: the first value already carries 377 of the 986 weights.
        (None, [10.0, 20.0], [3770.0 / 986.0, (377.0 * 20.0 + 233.0 * 10.0) / 986.0]),
        (0, [1.0, 2.0, NAN], [0.0, 0.0, 0.0]),
    ],
)
def test_fwma_table(length, src, want):
    got = collect(Fwma, src, length)
    assert got == pytest.approx(want, rel=1e-14)


def test_fwma_omitted_src_is_zero_not_nan():
    obj = Fwma(src_ctx(3))
    assert [obj.next(), obj.next()] == [0.0, 0.0]
    assert obj.collect() == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("length", [1474, -1474, 14, -5])
def test_fwma_follows_the_weighting_loop_up_to_the_overflow(length):
    rng = random.Random(length)
    src = [rng.uniform(-2.0, 2.0) for _ in range(6)]
    same(collect(Fwma, src, length), fwma_loop(src, length))


@pytest.mark.parametrize("length", [1475, 1476, 2**63 - 1, -1475, -1476, -(2**63)])
def test_fwma_overflowing_weights_give_nan_at_once(length):
    same(collect(Fwma, [1.0, 0.0, -1.0], length), [NAN] * 3)
    assert least_cpu_seconds(lambda: collect(Fwma, [1.0, 0.0, -1.0], length)) < 1.0


def test_fwma_length_may_change_from_call_to_call():
    src = [3.0, -1.0, 4.0, 1.5, NAN, 9.0]
    lengths = [3, 2, 3, 0, 14, -4]
    obj = Fwma(src_ctx(1))
    got = [obj.next(x, n) for x, n in zip(src, lengths)]
    same(got, [fwma_loop(src[: t + 1], n)[-1] for t, n in enumerate(lengths)])
