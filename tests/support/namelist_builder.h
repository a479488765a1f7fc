// A NAMELIST group descriptor laid out as compiled code lays it out, for the
// tests and benchmarks of the NAMELIST statements: objects of every type,
// arrays with any bounds, derived types nested in each other.
#pragma once
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "namelist.h"

namespace nl_builder {

struct field {
  std::string name;
  i64 offset;
  namelist_type_code code;
  namelist_type_info info = {};
};

// Bytes of one value of a scalar code (CHARACTER: the length in info).
inline i64 size_of(namelist_type_code code, namelist_type_info info = {}) {
  switch (code) {
    case NL_INTEGER_1: case NL_LOGICAL_1: case NL_UNSIGNED_1: return 1;
    case NL_INTEGER_2: case NL_LOGICAL_2: case NL_UNSIGNED_2: return 2;
    case NL_INTEGER_4: case NL_LOGICAL_4: case NL_UNSIGNED_4: case NL_REAL_4: return 4;
    case NL_INTEGER_8: case NL_LOGICAL_8: case NL_UNSIGNED_8: case NL_REAL_8:
    case NL_COMPLEX_4: case NL_INTERVAL_4: return 8;
    case NL_REAL_16: case NL_COMPLEX_8: case NL_INTERVAL_8: return 16;
    case NL_COMPLEX_16: return 32;
    case NL_CHARACTER: return info.length;
    default: return 0;
  }
}

// Owns every part of one group's descriptor. The descriptor and the address
// array stay valid while the builder lives and no object is added.
class group {
 public:
  explicit group(std::string name) { name_ = name; }

  static namelist_type_info length(i64 n) {
    namelist_type_info i;
    i.length = n;
    return i;
  }

  // An array of `element` with the bounds (lower, upper) of each dimension,
  // first dimension first; element_size 0: that of a scalar element.
  namelist_type_info array(namelist_type_code element, namelist_type_info element_info,
                           std::vector<std::pair<i64, i64>> bounds, i64 element_size = 0) {
    auto& lower = bounds_.emplace_back();
    auto& upper = bounds_.emplace_back();
    i64 count = 1;
    for (auto [lo, hi] : bounds) {
      lower.push_back(lo);
      upper.push_back(hi);
      count *= hi >= lo ? hi - lo + 1 : 0;
    }
    namelist_array_info& a = arrays_.emplace_back();
    a.rank = static_cast<i32>(bounds.size());
    a.element_type_code = element;
    a.element_info = element_info;
    a.element_count = count;
    a.element_size = element_size ? element_size : size_of(element, element_info);
    a.lower_bounds = lower.data();
    a.upper_bounds = upper.data();
    namelist_type_info i;
    i.array = &a;
    return i;
  }

  // A derived type with its components in declaration order.
  namelist_type_info record(std::vector<field> fields) {
    auto& table = fields_.emplace_back();
    for (auto& f : fields)
      table.push_back({names_.emplace_back(f.name).c_str(), f.offset, f.code, f.info});
    namelist_record_info& r = records_.emplace_back();
    r.n_fields = static_cast<i64>(table.size());
    r.fields = table.data();
    namelist_type_info i;
    i.record = &r;
    return i;
  }

  group& add(std::string name, namelist_type_code code, const void* address,
             namelist_type_info info = {}) {
    items_.push_back({names_.emplace_back(name).c_str(), code, info});
    addresses_.push_back(const_cast<void*>(address));
    return *this;
  }

  const namelist_group* descriptor() {
    descriptor_ = {name_.c_str(), static_cast<i64>(items_.size()), items_.data()};
    return &descriptor_;
  }
  void* const* addresses() const { return addresses_.data(); }

 private:
  std::string name_;
  std::deque<std::string> names_;
  std::deque<std::vector<i64>> bounds_;
  std::deque<namelist_array_info> arrays_;
  std::deque<std::vector<namelist_field>> fields_;
  std::deque<namelist_record_info> records_;
  std::vector<namelist_item> items_;
  std::vector<void*> addresses_;
  namelist_group descriptor_ = {};
};

}  // namespace nl_builder
