// A record's field list, written once beside the record: each entry names a
// field and points at its member. The debug forms walk it in native code; the
// binding layer builds properties and dict forms from the same list.
//
//   inline constexpr auto kBarFields = std::make_tuple(
//       base::field("open_time", &OhlcvBar::open_time), ...);
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

namespace base {

template <class Record, class T>
struct Field {
  using record_type = Record;
  using value_type = T;
  const char* name;
  T Record::* member;

  constexpr const T& of(const Record& r) const noexcept { return r.*member; }
  constexpr T& of(Record& r) const noexcept { return r.*member; }
};

template <class Record, class T>
constexpr Field<Record, T> field(const char* name, T Record::* member) noexcept {
  return {name, member};
}

// Calls fn(field) for each field of a table, in order.
template <class Table, class Fn>
constexpr void for_each_field(const Table& table, Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, table);
}

}  // namespace base
