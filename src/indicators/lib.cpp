// Entry of the indicator module: get_core_version, then the 63 indicator
// classes in their fixed registration order, one row each. A row names the
// class and its keywords in order; the step struct gives the rest (class.h).
#include "core/version.h"
#include "indicators/builtins/main_script.h"
#include "indicators/builtins/moving_averages.h"
#include "indicators/class.h"
#include "pyext/decl.h"
#include "pyext/module.h"

// headers of the deviation, range, extreme, crossing and counter classes

// headers of the first composite families

// headers of the other composite families

namespace mivra::indicators {
namespace {

template <class S, pyext::FixedString Name, pyext::FixedString... Keywords>
constexpr pyext::ModuleEntry row() {
  return pyext::class_entry<Indicator<S, Name, Keywords...>>();
}

pyext::Ref get_core_version(PyObject*) { return pyext::to_py(kCoreVersion); }

PyMethodDef kGetCoreVersion = pyext::function<"get_core_version", get_core_version>();

// A class not built yet keeps its place as a comment with its position; the
// blank lines let rows of different families land side by side.
const pyext::ModuleEntry kEntries[] = {
    pyext::function_entry(&kGetCoreVersion),

    // 1 Incr_fn_accdist_926779

    // 2 Incr_fn_cum_fc0d95

    // 3 Incr_fn_change_6f2ec2

    // 4 Incr_fn_barssince_8bb6c6

    // 5 Incr_fn_roc_686d9e

    // 6 Incr_fn_crossover_496caf

    // 7 Incr_fn_crossunder_1c3007

    // 8 Incr_fn_cross_fa2f9c

    // 9 Incr_fn_highestbars_9944b7

    // 10 Incr_fn_lowestbars_1251ee

    // 11 Incr_fn_highest_515684

    // 12 Incr_fn_lowest_4521ed

    row<Swma, "Incr_fn_swma_d3ed03", "_13480_src">(),  // 13

    row<Sma, "Incr_fn_sma_82fb46", "_13482_src", "_13483_length">(),  // 14

    row<Ema, "Incr_fn_ema_53239c", "_13485_src", "_13486_length">(),  // 15

    row<Rma, "Incr_fn_rma_5818ad", "_13488_src", "_13489_length">(),  // 16

    row<Wma, "Incr_fn_wma_270cca", "_13491_src", "_13492_length">(),  // 17

    row<Lwma, "Incr_fn_lwma_5194e4", "_13494_src", "_13495_length">(),  // 18

    row<Hma, "Incr_fn_hma_c0f73e", "_13497_src", "_13498_length">(),  // 19

    row<Vwma, "Incr_fn_vwma_e07bdf", "_13500_src", "_13501_length">(),  // 20

    // 21 Incr_fn_dev_ce1c16

    // 22 Incr_fn_tr_db578f

    // 23 Incr_fn_atr_07a6ea

    // 24 Incr_fn_rsi_4f5c15

    // 25 Incr_fn_cci_835da6

    // 26 Incr_fn_stdev_3e33cf

    // 27 Incr_fn_aroon_b4cef9

    // 28 Incr_fn_supertrend_7d01bc

    // 29 Incr_fn_awesome_oscillator_438224

    // 30 Incr_fn_balance_of_power_c4d1bb

    // 31 Incr_fn_bollinger_bands_pct_b_cc2b63

    // 32 Incr_fn_bollinger_bands_width_f15443

    // 33 Incr_fn_bollinger_bands_e291c1

    // 34 Incr_fn_chaikin_money_flow_99d5bb

    // 35 Incr_fn_chande_kroll_stop_5f6db9

    // 36 Incr_fn_choppiness_index_7f17e8

    // 37 Incr_fn_connors_rsi_5556e3

    // 38 Incr_fn_coppock_curve_6330df

    // 39 Incr_fn_donchian_channel_dfac29

    // 40 Incr_fn_macd_798285

    // 41 Incr_fn_price_oscillator_b8c6b0

    // 42 Incr_fn_relative_vigor_index_8bc49d

    // 43 Incr_fn_relative_volatility_index_740004

    // 44 Incr_fn_stochastic_rsi_f6ac68

    // 45 Incr_fn_ultimate_oscillator_6bc288

    // 46 Incr_fn_volume_oscillator_c497f9

    // 47 Incr_fn_vortex_indicator_f9b896

    // 48 Incr_fn_williams_pct_r_cef64e

    // 49 Incr_fn_advance_decline_ratio_438880

    // 50 Incr_fn_detrended_price_oscillator_d8c089

    // 51 Incr_fn_bull_bear_power_8787cd

    // 52 Incr_fn_absolute_price_oscillator_557682

    // 53 Incr_fn_know_sure_thing_90439c

    // 54 Incr_fn_momentum_b9cb40

    // 55 Incr_fn_trix_1fbc9a

    // 56 Incr_fn_true_strength_index_e24fd6

    // 57 Incr_fn_dema_d8effb

    // 58 Incr_fn_fwma_43795e

    // 59 Incr_fn_money_flow_index_861f02

    // 60 Incr_fn_ease_of_movement_7dd07c

    // 61 Incr_fn_elder_force_index_340870

    // 62 Incr_fn_tema_88ccbc

    row<MainScript, "Incr_fn_main_630ec8">(),  // 63
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_lib", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
pyext::ModuleCell kCell;

}  // namespace
}  // namespace mivra::indicators

PyMODINIT_FUNC PyInit__lib() {
  return pyext::init_module(&mivra::indicators::kModule, mivra::indicators::kCell, mivra::indicators::kEntries);
}
