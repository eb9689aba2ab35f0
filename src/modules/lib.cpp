// Entry of the indicator module: get_core_version, then the 63 indicator
// classes in their fixed registration order, one row each. A row names the
// class and its keywords in order; the step struct gives the rest (class.h).
#include "modules/version.h"
#include "indicators/builtins/main_script.h"
#include "indicators/builtins/moving_averages.h"
#include "indicators/class.h"
#include "pyext/decl.h"
#include "pyext/module.h"

#include "indicators/builtins/changes.h"
#include "indicators/builtins/crossings.h"
#include "indicators/builtins/dispersion.h"
#include "indicators/builtins/extremes.h"
#include "indicators/builtins/true_range.h"

#include "indicators/composites/averages.h"
#include "indicators/composites/bar_range.h"
#include "indicators/composites/ma_oscillators.h"
#include "indicators/composites/momentum.h"

// headers of the other composite families
#include "indicators/composites/atr_trend.h"
#include "indicators/composites/channels.h"
#include "indicators/composites/rsi_oscillators.h"
#include "indicators/composites/volatility_bands.h"
#include "indicators/composites/volume.h"

namespace mivra::indicators {
namespace {

// One registration row. S is the step struct, Name is the Python class name and Keywords are its
// keyword names, in the order of the parameters of S::step after the RuntimeCtx. For
// MoneyFlowIndex, step(rt, src, length) pairs with "_13739_src" and "_13740_length".
// ChaikinMoneyFlow, whose step takes only a length, gets one keyword, and EaseOfMovement's two
// keywords match its length and divisor. The pack may be empty, as for Accdist and MainScript.
template <class S, pyext::FixedString Name, pyext::FixedString... Keywords>
constexpr pyext::ModuleEntry row() {
  // Each distinct combination of step struct and names is its own Indicator type, which
  // class_entry turns into a module entry. The parameter types of S::step decide each keyword's
  // kind, so an IntOr<14> length that is omitted or None reaches the step as 14.
  return pyext::class_entry<Indicator<S, Name, Keywords...>>();
}

// Exposed without the leading underscore that the core module uses for its entry over the same
// core_version. It is the first entry of kEntries, ahead of the 63 indicator rows.
PyMethodDef kGetCoreVersion = pyext::function<"get_core_version", core_version>();

// A class not built yet keeps its place as a comment with its position; the
// blank lines let rows of different families land side by side.
const pyext::ModuleEntry kEntries[] = {
    pyext::function_entry(&kGetCoreVersion),

    row<Accdist, "Incr_fn_accdist_926779">(),  // 1

    row<Cum, "Incr_fn_cum_fc0d95", "_13450_src">(),  // 2

    row<Change, "Incr_fn_change_6f2ec2", "_13452_src">(),  // 3

    row<BarsSince, "Incr_fn_barssince_8bb6c6", "_13454_condition">(),  // 4

    row<Roc, "Incr_fn_roc_686d9e", "_13456_src", "_13457_length">(),  // 5

    row<Crossover, "Incr_fn_crossover_496caf", "_13459_source1", "_13460_source2">(),  // 6

    row<Crossunder, "Incr_fn_crossunder_1c3007", "_13462_source1", "_13463_source2">(),  // 7

    row<Cross, "Incr_fn_cross_fa2f9c", "_13465_source1", "_13466_source2">(),  // 8

    row<HighestBars, "Incr_fn_highestbars_9944b7", "_13468_src", "_13469_length">(),  // 9

    row<LowestBars, "Incr_fn_lowestbars_1251ee", "_13471_src", "_13472_length">(),  // 10

    row<Highest, "Incr_fn_highest_515684", "_13474_src", "_13475_length">(),  // 11

    row<Lowest, "Incr_fn_lowest_4521ed", "_13477_src", "_13478_length">(),  // 12

    row<Swma, "Incr_fn_swma_d3ed03", "_13480_src">(),  // 13

    row<Sma, "Incr_fn_sma_82fb46", "_13482_src", "_13483_length">(),  // 14

    row<Ema, "Incr_fn_ema_53239c", "_13485_src", "_13486_length">(),  // 15

    row<Rma, "Incr_fn_rma_5818ad", "_13488_src", "_13489_length">(),  // 16

    row<Wma, "Incr_fn_wma_270cca", "_13491_src", "_13492_length">(),  // 17

    row<Lwma, "Incr_fn_lwma_5194e4", "_13494_src", "_13495_length">(),  // 18

    row<Hma, "Incr_fn_hma_c0f73e", "_13497_src", "_13498_length">(),  // 19

    row<Vwma, "Incr_fn_vwma_e07bdf", "_13500_src", "_13501_length">(),  // 20

    row<Dev, "Incr_fn_dev_ce1c16", "_13503_src", "_13504_length">(),  // 21

    row<Tr, "Incr_fn_tr_db578f", "_13506_handle_na">(),  // 22

    row<Atr, "Incr_fn_atr_07a6ea", "_13508_length">(),  // 23

    row<Rsi, "Incr_fn_rsi_4f5c15", "_13510_src", "_13511_length">(),  // 24

    row<Cci, "Incr_fn_cci_835da6", "_13513_src", "_13514_length">(),  // 25

    row<Stdev, "Incr_fn_stdev_3e33cf", "_13516_src", "_13517_length", "_13518_biased">(),  // 26

    row<Aroon, "Incr_fn_aroon_b4cef9", "_13520_length">(),  // 27

    row<Supertrend, "Incr_fn_supertrend_7d01bc", "_13522_src", "_13523_factor", "_13524_atr_period">(),  // 28

    row<AwesomeOscillator, "Incr_fn_awesome_oscillator_438224", "_13526_src", "_13527_slow_length",
        "_13528_fast_length">(),  // 29

    row<BalanceOfPower, "Incr_fn_balance_of_power_c4d1bb">(),  // 30

    row<BollingerBandsPctB, "Incr_fn_bollinger_bands_pct_b_cc2b63", "_13533_src", "_13534_length", "_13535_mult">(),  // 31

    row<BollingerBandsWidth, "Incr_fn_bollinger_bands_width_f15443", "_13542_src", "_13543_length", "_13544_mult">(),  // 32

    row<BollingerBands, "Incr_fn_bollinger_bands_e291c1", "_13551_src", "_13552_length", "_13553_mult">(),  // 33

    row<ChaikinMoneyFlow, "Incr_fn_chaikin_money_flow_99d5bb", "_13559_length">(),  // 34

    row<ChandeKrollStop, "Incr_fn_chande_kroll_stop_5f6db9", "_13564_atr_length", "_13565_atr_coeff", "_13566_stop_length">(),  // 35

    row<ChoppinessIndex, "Incr_fn_choppiness_index_7f17e8", "_13575_length">(),  // 36

    row<ConnorsRsi, "Incr_fn_connors_rsi_5556e3", "_13582_src", "_13583_rsi_length", "_13584_up_down_length", "_13585_roc_length">(),  // 37

    row<CoppockCurve, "Incr_fn_coppock_curve_6330df", "_13591_src", "_13592_wma_length", "_13593_long_roc_length",
        "_13594_short_roc_length">(),  // 38

    row<DonchianChannel, "Incr_fn_donchian_channel_dfac29", "_13596_src", "_13597_length">(),  // 39

    row<Macd, "Incr_fn_macd_798285", "_13602_src", "_13603_short_length", "_13604_long_length">(),  // 40

    row<PriceOscillator, "Incr_fn_price_oscillator_b8c6b0", "_13607_src", "_13608_short_length",
        "_13609_long_length">(),  // 41

    row<RelativeVigorIndex, "Incr_fn_relative_vigor_index_8bc49d", "_13614_length">(),  // 42

    row<RelativeVolatilityIndex, "Incr_fn_relative_volatility_index_740004", "_13616_src", "_13617_length">(),  // 43

    row<StochasticRsi, "Incr_fn_stochastic_rsi_f6ac68", "_13623_src", "_13624_stoch_length", "_13625_rsi_length", "_13626_k", "_13627_d">(),  // 44

    row<UltimateOscillator, "Incr_fn_ultimate_oscillator_6bc288", "_13636_fast_length", "_13637_medium_length", "_13638_slow_length">(),  // 45

    row<VolumeOscillator, "Incr_fn_volume_oscillator_c497f9", "_13648_short_length", "_13649_long_length">(),  // 46

    row<VortexIndicator, "Incr_fn_vortex_indicator_f9b896", "_13654_length">(),  // 47

    row<WilliamsPctR, "Incr_fn_williams_pct_r_cef64e", "_13661_src", "_13662_length">(),  // 48

    row<AdvanceDeclineRatio, "Incr_fn_advance_decline_ratio_438880", "_13667_length">(),  // 49

    row<DetrendedPriceOscillator, "Incr_fn_detrended_price_oscillator_d8c089", "_13673_length",
        "_13674_centered">(),  // 50

    row<BullBearPower, "Incr_fn_bull_bear_power_8787cd", "_13679_length">(),  // 51

    row<AbsolutePriceOscillator, "Incr_fn_absolute_price_oscillator_557682", "_13685_src", "_13686_fast_length",
        "_13687_slow_length">(),  // 52

    row<KnowSureThing, "Incr_fn_know_sure_thing_90439c", "_13691_src", "_13692_roc_length1", "_13693_roc_length2",
        "_13694_roc_length3", "_13695_roc_length4", "_13696_sma_length1", "_13697_sma_length2", "_13698_sma_length3",
        "_13699_sma_length4", "_13700_sig_length">(),  // 53

    row<Momentum, "Incr_fn_momentum_b9cb40", "_13708_src", "_13709_length">(),  // 54

    row<Trix, "Incr_fn_trix_1fbc9a", "_13711_src", "_13712_length">(),  // 55

    row<TrueStrengthIndex, "Incr_fn_true_strength_index_e24fd6", "_13714_src", "_13715_long_length",
        "_13716_short_length">(),  // 56

    row<Dema, "Incr_fn_dema_d8effb", "_13722_src", "_13723_length">(),  // 57

    row<Fwma, "Incr_fn_fwma_43795e", "_13732_src", "_13733_length">(),  // 58

    row<MoneyFlowIndex, "Incr_fn_money_flow_index_861f02", "_13739_src", "_13740_length">(),  // 59

    row<EaseOfMovement, "Incr_fn_ease_of_movement_7dd07c", "_13742_length", "_13743_divisor">(),  // 60

    row<ElderForceIndex, "Incr_fn_elder_force_index_340870", "_13745_length">(),  // 61

    row<Tema, "Incr_fn_tema_88ccbc", "_13747_src", "_13748_length">(),  // 62

    row<MainScript, "Incr_fn_main_630ec8">(),  // 63
};

// Module "_lib" with an empty docstring, no per-module state and a null method table.
// get_core_version and the indicator classes reach the module only through kEntries.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_lib", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
// The module cell that init_module takes along with the definition; it has static storage, so it
// lasts until the program ends.
pyext::ModuleCell kCell;

}  // namespace
}  // namespace mivra::indicators

// CPython looks this function up as PyInit_ followed by the module name, so "_lib" gives the
// double underscore, and renaming the module means renaming both.
PyMODINIT_FUNC PyInit__lib() {
  // The classes are registered in array order, so the trailing number of each row is its place
  // among the 63 classes, counted after the get_core_version entry. Inserting a row out of place
  // shifts every later one.
  return pyext::init_module(&mivra::indicators::kModule, mivra::indicators::kCell, mivra::indicators::kEntries);
}
