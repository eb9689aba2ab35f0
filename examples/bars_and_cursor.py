"""Bars, a sanity check, resampling, the cursor and the pandas bridge."""

import datetime as dt
import mivra_core as mc

utc = dt.timezone.utc
start = dt.datetime(2024, 1, 1, tzinfo=utc)
bars = [
    mc.OhlcvBar(start + dt.timedelta(minutes=i), start + dt.timedelta(minutes=i + 1),
                100.0 + i, 101.0 + i, 99.0 + i, 100.5 + i, 10.0)
    for i in range(180)
]
ohlcv = mc.Ohlcv.from_bars(bars)
ohlcv.timeframe = mc.Timeframe.from_str("1m")
print(ohlcv.sanity_check())                   # (True, None)

hourly = ohlcv.resample(mc.Timeframe.Hours(1), True)
print(len(hourly), hourly[0])                 # 3 OhlcvBar { open_time: Some(2024-01-01T00:00:00Z), ... }

ctx = mc.Ctx(hourly, mc.Sym.BTC_USD())
for bar_index in ctx:                         # walks the shared cursor bar by bar
    print(bar_index, ctx.bar.close)
print(ctx.annualization_factor)               # 8760.0 (hours in a crypto year)

frame = ohlcv.to_pandas()                     # needs pandas
back = mc.Ohlcv.from_pandas(frame, mc.Timeframe.Minutes(1))
