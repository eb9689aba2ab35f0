"""Ohlcv.sort and Ohlcv.resample."""

import datetime as dt
import random

import pytest

import mivra_core as mc

from conftest import NAN, at, bar_at, minute_bar, ohlcv, reprs, utc

TF = mc.Timeframe


def fold(bars, open_time=None):
    """The bucket bar by OhlcvBar.merge, optionally opening at `open_time`."""
    first = bars[0]
    acc = mc.OhlcvBar(first.open_time if open_time is None else open_time, first.close_time,
                      first.open, first.high, first.low, first.close, first.volume)
    for b in bars[1:]:
        acc = acc.merge(b)
    return acc


def with_close(b, close_time):
    return mc.OhlcvBar(b.open_time, close_time, b.open, b.high, b.low, b.close, b.volume)


# ---- sort ----


def keys(o):
    return [b.open_time for b in o.bars]


@pytest.mark.parametrize(
    "ascending, expected",
    [(True, [None, None, at(9), at(10)]), (False, [at(10), at(9), None, None])],
)
def test_sort_puts_missing_open_times_first_when_ascending(ascending, expected):
    o = ohlcv([bar_at(at(10)), bar_at(None), bar_at(at(9)), bar_at(None)])
    assert o.sort(ascending) is None
    assert keys(o) == expected


@pytest.mark.parametrize("ascending", [True, False])
def test_sort_leaves_a_list_in_order_in_place(ascending):
    # Equal keys next to each other: only the fixed case says they stay put.
    times = [None, None, at(9), at(9), at(10), at(10)]
    if not ascending:
        times.reverse()
    o = ohlcv([bar_at(x, o=float(i)) for i, x in enumerate(times)])
    o.sort(ascending)
    assert o.open == [float(i) for i in range(6)]


@pytest.mark.parametrize("ascending", [True, False])
def test_sort_reverses_a_strictly_opposite_list(ascending):
    times = [None, at(8), at(9), at(10)]
    if ascending:
        times.reverse()
    o = ohlcv([bar_at(x, o=float(i)) for i, x in enumerate(times)])
    o.sort(ascending)
    assert o.open == [3.0, 2.0, 1.0, 0.0]


@pytest.mark.parametrize("ascending", [True, False])
def test_sort_of_a_shuffled_list_orders_every_key(ascending):
    rng = random.Random(5)
    times = [None] * 20 + [at(rng.randrange(24), rng.randrange(60)) for _ in range(500)]
    rng.shuffle(times)
    o = ohlcv([bar_at(x) for x in times])
    other = o.ref()
    o.sort(ascending)
    order = sorted(times, key=lambda x: (x is not None, x or at(0)), reverse=not ascending)
    assert keys(o) == order
    assert keys(other) == order  # every handle sees the one list


def test_sort_of_empty_and_single_lists():
    empty = mc.Ohlcv()
    empty.sort(True)
    assert len(empty) == 0
    one = ohlcv([bar_at(at(9))])
    one.sort(False)
    assert keys(one) == [at(9)]


def test_sort_argument_errors():
    o = ohlcv([bar_at(at(10)), bar_at(at(9))])
    with pytest.raises(TypeError):
        o.sort()
    with pytest.raises(TypeError, match="^argument 'ascending': "):
        o.sort(1)
    assert keys(o) == [at(10), at(9)]


# ---- by count ----


SEVEN = [minute_bar(at(10, i), o=float(i)) for i in range(7)]


@pytest.mark.parametrize(
    "timeframe, align", [(TF.Ticks(3), False), (TF.Ranges(3), False), (TF.Ticks(3), True)]
)
def test_count_buckets_with_a_short_last_one(timeframe, align):
    out = ohlcv(SEVEN, TF.Minutes(1)).resample(timeframe, align)
    assert reprs(out) == [repr(fold(SEVEN[0:3])), repr(fold(SEVEN[3:6])), repr(fold(SEVEN[6:]))]
    assert repr(out.timeframe) == repr(timeframe)


@pytest.mark.parametrize("count, sizes", [(1, [1] * 7), (0, [1] * 7), (10, [7]), (7, [7])])
def test_count_edges(count, sizes):
    out = ohlcv(SEVEN).resample(TF.Ticks(count), False)
    assert len(out) == len(sizes)
    assert reprs(out) == [repr(fold(SEVEN[sum(sizes[:i]) : sum(sizes[: i + 1])])) for i in range(len(sizes))]


def test_count_mode_accepts_bars_without_open_time():
    bars = [bar_at(None, o=1.0), bar_at(None, o=2.0), bar_at(at(9), o=3.0)]
    out = ohlcv(bars).resample(TF.Ticks(2), False).bars
    assert out[0].open_time is None and out[0].open == 1.0 and out[0].volume == 2.0
    assert out[1].open == 3.0


def test_count_mode_folds_like_merge_on_awkward_values():
    # NaN prices, missing times and ties: the fold must agree with OhlcvBar.merge.
    rng = random.Random(11)

    def pick(*xs):
        return xs[rng.randrange(len(xs))]

    bars = []
    for _ in range(400):
        bars.append(
            mc.OhlcvBar(
                pick(None, at(9), at(10), at(11, 30)),
                pick(None, at(9, 59), at(10, 59), at(12)),
                pick(NAN, 1.0, 2.0),
                pick(NAN, 5.0, 6.0, -0.0, 0.0),
                pick(NAN, 0.5, 1.5, 0.0, -0.0),
                pick(NAN, 3.0, 4.0),
                pick(NAN, 1.0, 0.1, 1e16),
            )
        )
    for count in (2, 3, 7, 400):
        out = ohlcv(bars).resample(TF.Ticks(count), False)
        assert reprs(out) == [repr(fold(bars[i : i + count])) for i in range(0, len(bars), count)]


# ---- by duration ----


@pytest.mark.parametrize(
    "opens, groups",
    [
        ([at(10), at(10, 30), at(11), at(11, 15), at(13, 5)], [[0, 1], [2, 3], [4]]),
        ([at(10, 10), at(10, 50), at(11, 5)], [[0, 1, 2]]),  # 11:05 lies before 11:10
        ([at(10), at(9), at(10, 59), at(11)], [[0, 1, 2], [3]]),  # an earlier bar joins the open bucket
    ],
)
def test_duration_buckets_start_at_their_first_bar(opens, groups):
    bars = [minute_bar(x, o=float(i)) for i, x in enumerate(opens)]
    out = ohlcv(bars).resample(TF.Hours(1), False)
    assert reprs(out) == [repr(fold([bars[i] for i in g])) for g in groups]
    # The close time stays the latest close of the bucket, not its end.
    assert out.bars[0].close_time == max(bars[i].close_time for i in groups[0])


def test_duration_zero_span_keeps_every_bar():
    bars = [minute_bar(at(10, i)) for i in range(4)]
    assert reprs(ohlcv(bars).resample(TF.Days(0), False)) == reprs(ohlcv(bars))


@pytest.mark.parametrize("position", [0, 2])
def test_duration_needs_every_open_time(position):
    bars = [minute_bar(at(10, i), o=float(i)) for i in range(4)]
    bars[position] = bar_at(None)
    o = ohlcv(bars, TF.Minutes(1))
    with pytest.raises(mc.PanicException, match="^Bar must have an open time$"):
        o.resample(TF.Hours(1), False)
    with pytest.raises(mc.PanicException, match="^Bar must have an open time$"):
        ohlcv([bar_at(None)]).resample(TF.Hours(1), False)
    # The source is intact and its lock free.
    assert len(o) == 4 and repr(o.timeframe) == "Minutes(1)"
    o.sort(True)
    o.push(bar_at(at(12)))
    assert len(o) == 5


@pytest.mark.parametrize("bars", [[], [minute_bar(at(10))]])
def test_unknown_timeframe_has_no_span(bars):
    with pytest.raises(mc.PanicException, match="Unknown timeframe"):
        ohlcv(bars).resample(TF.Unknown(), False)


@pytest.mark.parametrize("bars", [[], [minute_bar(at(10))]])
def test_duration_span_beyond_the_date_time_range(bars):
    with pytest.raises(OverflowError):
        ohlcv(bars).resample(TF.Years(10**12), False)


def test_duration_bucket_end_beyond_the_date_time_range():
    # 270000 years fit a span but not the end of a bucket opening in 2024.
    tf = TF.Years(270_000)
    assert len(ohlcv([minute_bar(at(10))]).resample(tf, False)) == 1
    with pytest.raises(OverflowError):
        ohlcv([minute_bar(at(10)), minute_bar(at(11))]).resample(tf, False)
    # A span that ends within the range puts everything in one bucket.
    assert len(ohlcv([minute_bar(at(10)), minute_bar(at(11))]).resample(TF.Years(9000), False)) == 1


# ---- aligned to the UTC calendar ----


@pytest.mark.parametrize(
    "timeframe, open_time, start, close",
    [
        (TF.Hours(1), at(10, 10), at(10), at(11)),
        (TF.Days(1), utc(2024, 3, 5, 13), utc(2024, 3, 5), utc(2024, 3, 6)),
        (TF.Days(3), utc(2024, 3, 10, 8), utc(2024, 3, 9), utc(2024, 3, 12)),
        (TF.Weeks(1), utc(2024, 3, 10, 12), utc(2024, 3, 4), None),  # a Sunday
        (TF.Weeks(2), utc(2024, 3, 13, 12), utc(2024, 3, 4), None),
        (TF.Months(3), utc(2024, 5, 17, 9), utc(2024, 4, 1), None),
        (TF.Years(5), utc(2024, 5, 17, 9), utc(2020, 1, 1), None),
        (TF.Minutes(15), at(10, 37) + dt.timedelta(seconds=12), at(10, 30), None),
        (TF.Minutes(90), at(10, 37), at(10), None),
        (TF.Seconds(30), at(10) + dt.timedelta(seconds=47, microseconds=250000), at(10) + dt.timedelta(seconds=30), None),
        (TF.Unknown(), at(10, 37) + dt.timedelta(microseconds=5), at(10, 37) + dt.timedelta(microseconds=5), None),
        # Month, year and leap-day edges.
        (TF.Months(1), utc(2023, 12, 31, 23, 59), utc(2023, 12, 1), None),
        (TF.Months(1), utc(2024, 1, 1), utc(2024, 1, 1), None),
        (TF.Years(1), utc(2023, 12, 31, 23, 59), utc(2023, 1, 1), None),
        (TF.Days(1), utc(2024, 2, 29, 12), utc(2024, 2, 29), utc(2024, 3, 1)),
        (TF.Months(1), utc(2024, 2, 29, 12), utc(2024, 2, 1), None),
        (TF.Weeks(1), utc(2024, 2, 29, 12), utc(2024, 2, 26), None),
        # Before 1970 buckets still start at or before their bars.
        (TF.Days(3), utc(1969, 12, 31, 12), utc(1969, 12, 29), utc(1970, 1, 1)),
        (TF.Weeks(2), utc(1969, 12, 31, 12), utc(1969, 12, 22), None),
        (TF.Months(3), utc(1969, 12, 15), utc(1969, 10, 1), None),
        (TF.Years(5), utc(1969, 6, 1), utc(1965, 1, 1), None),
        # Hours restart at midnight: the last bucket of a day closes there.
        (TF.Hours(5), at(23, 30), at(20), utc(2024, 3, 2)),
        (TF.Hours(7), at(22), at(21), utc(2024, 3, 2)),
        (TF.Hours(24), at(13), at(0), utc(2024, 3, 2)),
        # Counts beyond 32 bits are kept whole.
        (TF.Hours(2**32), at(13), at(0), utc(2024, 3, 2)),
        (TF.Hours(2**32 + 1), at(13), at(0), utc(2024, 3, 2)),
        (TF.Minutes(2**32), at(13, 45), at(13), None),
        (TF.Weeks(2**32), utc(2024, 3, 5, 13), utc(1970, 1, 5), None),
        (TF.Years(2**64 - 1), utc(2024, 3, 5), utc(1970, 1, 1), None),
    ],
)
def test_aligned_bucket_start_and_close(timeframe, open_time, start, close):
    src = minute_bar(open_time)
    (out,) = ohlcv([src]).resample(timeframe, True).bars
    assert out.open_time == start
    assert out.close_time == (src.close_time if close is None else close)
    assert (out.open, out.high, out.low, out.close, out.volume) == (src.open, src.high, src.low, src.close, src.volume)


def test_aligned_hours_buckets_merge_and_close_on_the_hour():
    bars = [minute_bar(x, o=float(i)) for i, x in enumerate([at(10, 10), at(10, 50), at(11, 5)])]
    out = ohlcv(bars).resample(TF.Hours(1), True)
    assert reprs(out) == [
        repr(with_close(fold(bars[:2], at(10)), at(11))),
        repr(with_close(fold(bars[2:], at(11)), at(12))),
    ]


def test_aligned_weeks_keep_the_latest_close_time():
    bars = [minute_bar(utc(2024, 3, 11, 9)), minute_bar(utc(2024, 3, 13, 9)), minute_bar(utc(2024, 3, 12, 9))]
    (out,) = ohlcv(bars).resample(TF.Weeks(2), True).bars
    assert out.open_time == utc(2024, 3, 4)
    assert out.close_time == bars[1].close_time


def test_aligned_runs_on_an_unsorted_list():
    bars = [minute_bar(utc(2024, 3, d, 9)) for d in (1, 2, 1)]
    out = ohlcv(bars).resample(TF.Days(1), True)
    assert [b.open_time for b in out.bars] == [utc(2024, 3, 1), utc(2024, 3, 2), utc(2024, 3, 1)]


def test_aligned_gaps_make_no_empty_buckets():
    bars = [minute_bar(x) for x in (at(1), at(1, 30), at(7, 10), at(23, 59))]
    out = ohlcv(bars).resample(TF.Hours(2), True)
    assert [b.open_time for b in out.bars] == [at(0), at(6), at(22)]
    assert [b.volume for b in out.bars] == [2.0, 1.0, 1.0]


def test_aligned_unknown_merges_equal_neighbours_only():
    bars = [minute_bar(x, o=float(i)) for i, x in enumerate([at(9), at(9), at(10), at(9)])]
    out = ohlcv(bars).resample(TF.Unknown(), True)
    assert reprs(out) == [repr(fold(bars[:2])), repr(bars[2]), repr(bars[3])]
    assert repr(out.timeframe) == "Unknown"


def test_resample_returns_an_independent_list():
    src = ohlcv([minute_bar(at(10, i)) for i in range(3)], TF.Minutes(1))
    out = src.resample(TF.Hours(1), True)
    assert repr(out.timeframe) == "Hours(1)" and repr(src.timeframe) == "Minutes(1)"
    out.push(minute_bar(at(12)))
    src.push(minute_bar(at(13)))
    src.push(minute_bar(at(14)))
    assert (len(out), len(src)) == (2, 5)


@pytest.mark.parametrize("timeframe", [TF.Hours(0), TF.Days(0), TF.Years(0), TF.Weeks(0)])
def test_aligned_count_of_zero(timeframe):
    assert len(mc.Ohlcv().resample(timeframe, True)) == 0
    o = ohlcv([minute_bar(at(10))])
    with pytest.raises(ValueError, match="count"):
        o.resample(timeframe, True)
    assert len(o) == 1


def test_aligned_needs_every_open_time():
    o = ohlcv([minute_bar(at(10)), bar_at(None)])
    with pytest.raises(mc.PanicException, match="^Bar must have an open time$"):
        o.resample(TF.Hours(1), True)
    o.sort(True)  # lock released
    assert o.open_time == [None, at(10)]


@pytest.mark.parametrize(
    "timeframe, open_time",
    [
        (TF.Days(1), utc(9999, 12, 31, 12)),  # would close on 10000-01-01
        (TF.Hours(1), utc(9999, 12, 31, 23, 30)),
        (TF.Days(2**32), utc(2024, 3, 5)),  # starts in 1970, closes far past 9999
        (TF.Years(5), utc(3, 6, 1)),  # would start in year 0
        (TF.Months(5), utc(1, 2, 1)),
        (TF.Weeks(4), utc(1, 1, 6)),
        (TF.Days(3), utc(1, 1, 1)),
        (TF.Days(2**63), utc(1969, 12, 31)),
    ],
)
def test_aligned_times_outside_python_years_fail(timeframe, open_time):
    o = ohlcv([minute_bar(open_time)], TF.Minutes(1))
    with pytest.raises(OverflowError, match="out of range"):
        o.resample(timeframe, True)
    assert len(o) == 1 and repr(o.timeframe) == "Minutes(1)"


@pytest.mark.parametrize(
    "timeframe",
    [TF.Years(260_000), TF.Years(295_000), TF.Years(299_999), TF.Months(12 * 295_000), TF.Months(3_599_999),
     TF.Weeks(2**40)],
)
def test_aligned_huge_counts_keep_one_bucket(timeframe):
    # The end of the 1970 bucket lies past the date-time range: every bar joins it.
    bars = [minute_bar(x) for x in (utc(2024, 3, 1), utc(2024, 3, 2), utc(2030, 5, 1))]
    (out,) = ohlcv(bars).resample(timeframe, True).bars
    assert out.open_time == (utc(1970, 1, 5) if timeframe.weeks else utc(1970, 1, 1))
    assert out.volume == 3.0


@pytest.mark.parametrize(
    "timeframe, second, error, message",
    [
        # The bar without open time is reached before the first bucket is closed.
        (TF.Days(1), bar_at(None), mc.PanicException, "^Bar must have an open time$"),
        # The second bar's start (year 0) is computed before the first bucket's close (year 10000).
        (TF.Days(3), minute_bar(utc(1, 1, 1)), OverflowError, "starts before year 1"),
    ],
)
def test_aligned_failures_come_in_step_order(timeframe, second, error, message):
    o = ohlcv([minute_bar(utc(9999, 12, 31, 12)), second])
    with pytest.raises(error, match=message):
        o.resample(timeframe, True)


def test_aligned_buckets_at_the_edges_of_python_years():
    # 0001-01-01 is a Monday.
    assert ohlcv([minute_bar(utc(1, 1, 6))]).resample(TF.Weeks(1), True).open_time == [utc(1, 1, 1)]
    out = ohlcv([minute_bar(utc(1, 1, 1, 5))]).resample(TF.Days(1), True)
    assert (out.open_time, out.close_time) == ([utc(1, 1, 1)], [utc(1, 1, 2)])
    out = ohlcv([minute_bar(utc(9999, 12, 31, 19))]).resample(TF.Hours(4), True)
    assert (out.open_time, out.close_time) == ([utc(9999, 12, 31, 16)], [utc(9999, 12, 31, 20)])


def test_resample_argument_errors():
    o = ohlcv([minute_bar(at(10))])
    with pytest.raises(TypeError, match="^argument 'timeframe': "):
        o.resample("1h", True)
    with pytest.raises(TypeError, match="^argument 'align_utc': "):
        o.resample(TF.Hours(1), 1)
    with pytest.raises(TypeError):
        o.resample(TF.Hours(1))


# ---- against a plain reference on random data ----


def aligned_start(x, timeframe):
    """The bucket start written with Python's floor division."""
    for kind in ("years", "months", "weeks", "days", "hours", "minutes", "seconds"):
        n = getattr(timeframe, kind)
        if n is not None:
            break
    if kind == "years":
        return utc(x.year - (x.year - 1970) % n, 1, 1)
    if kind == "months":
        k = 12 * (x.year - 1970) + x.month - 1
        k -= k % n
        return utc(1970 + k // 12, k % 12 + 1, 1)
    if kind in ("weeks", "days"):
        origin = dt.date(1970, 1, 5) if kind == "weeks" else dt.date(1970, 1, 1)
        day = x.date() - dt.timedelta(days=x.weekday()) if kind == "weeks" else x.date()
        unit = 7 if kind == "weeks" else 1
        k = (day - origin).days // unit
        k -= k % n
        d = origin + dt.timedelta(days=k * unit)
        return utc(d.year, d.month, d.day)
    if kind == "hours":
        return x.replace(hour=x.hour - x.hour % n, minute=0, second=0, microsecond=0)
    if kind == "minutes":
        return x.replace(minute=x.minute - x.minute % n, second=0, microsecond=0)
    return x.replace(second=x.second - x.second % n, microsecond=0)


def aligned_close(start, timeframe, latest):
    if timeframe.days is not None:
        return start + dt.timedelta(days=timeframe.days)
    if timeframe.hours is not None:
        midnight = utc(start.year, start.month, start.day) + dt.timedelta(days=1)
        return min(start + dt.timedelta(hours=timeframe.hours), midnight)
    return latest


def random_bars(rng, count, first, step_seconds, shuffle_some):
    bars = []
    x = first
    for i in range(count):
        x += dt.timedelta(seconds=rng.randrange(step_seconds), microseconds=rng.randrange(1000) * 1000)
        close = x + dt.timedelta(seconds=rng.randrange(-10, step_seconds))
        bars.append(mc.OhlcvBar(x, close, rng.random(), rng.random() + 1, rng.random() - 1, rng.random(), rng.random()))
    if shuffle_some:
        for _ in range(count // 10):
            i, j = rng.randrange(count), rng.randrange(count)
            bars[i], bars[j] = bars[j], bars[i]
    return bars


ALIGNED_CASES = [
    (TF.Years(1), 86400 * 200), (TF.Years(3), 86400 * 200), (TF.Months(1), 86400 * 9), (TF.Months(5), 86400 * 20),
    (TF.Weeks(1), 86400 * 2), (TF.Weeks(3), 86400 * 3), (TF.Days(1), 3600 * 7), (TF.Days(4), 3600 * 20),
    (TF.Hours(1), 600), (TF.Hours(5), 3000), (TF.Hours(30), 3000), (TF.Minutes(1), 20), (TF.Minutes(7), 90),
    (TF.Seconds(1), 2), (TF.Seconds(13), 5),
]


@pytest.mark.parametrize("timeframe, step", ALIGNED_CASES, ids=[repr(c[0]) for c in ALIGNED_CASES])
@pytest.mark.parametrize("first", [utc(1923, 5, 6, 7, 8, 9), utc(2024, 2, 27, 21)], ids=["1923", "2024"])
def test_aligned_matches_the_calendar_reference(timeframe, step, first):
    rng = random.Random(f"{timeframe!r} {first.year}")
    bars = random_bars(rng, 300, first, step, shuffle_some=True)
    expected = []
    run, start = [], None
    for b in bars + [None]:
        s = None if b is None else aligned_start(b.open_time, timeframe)
        if run and s != start:
            acc = fold(run, start)
            expected.append(repr(with_close(acc, aligned_close(start, timeframe, acc.close_time))))
            run = []
        if b is not None:
            assert s <= b.open_time
            run.append(b)
            start = s
    assert reprs(ohlcv(bars).resample(timeframe, True)) == expected


@pytest.mark.parametrize("timeframe", [TF.Minutes(5), TF.Hours(1), TF.Days(2)])
def test_duration_matches_the_reference(timeframe):
    rng = random.Random(3)
    bars = random_bars(rng, 300, utc(1960, 1, 1), 700, shuffle_some=True)
    span = timeframe.duration
    expected, run = [], []
    for b in bars:
        if run and not b.open_time < run[0].open_time + span:
            expected.append(repr(fold(run)))
            run = []
        run.append(b)
    expected.append(repr(fold(run)))
    assert reprs(ohlcv(bars).resample(timeframe, False)) == expected
