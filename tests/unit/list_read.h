// List-directed READ statements as compiled code lays them out: the block,
// the start, one call per item into an item preset to a known value, and
// the end; on a unit, or on an internal file with its dope vector.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "formatted_read.h"
#include "internal_file.h"
#include "list_read.h"

namespace lreading {

inline const source_location read_at = {20, 7, "t.f90"};
inline const char location[] = " Location:  the READ statement at line 7 of \"t.f90\"\n";

using unit_entry = i32 (*)(list_read_stmt*, void*);
using internal_entry = i32 (*)(list_internal_read_stmt*, void*);

// An item type: its entries of both sources, its size and signedness.
struct kind {
  unit_entry on_unit;
  internal_entry internal;
  int size;
  bool is_signed;
};
inline constexpr kind int1{__f90_slr_i1, __f90_ilr_i1, 1, true};
inline constexpr kind int2{__f90_slr_i2, __f90_ilr_i2, 2, true};
inline constexpr kind int4{__f90_slr_i4, __f90_ilr_i4, 4, true};
inline constexpr kind int8{__f90_slr_i8, __f90_ilr_i8, 8, true};
inline constexpr kind uint1{__f90_slr_u1, __f90_ilr_u1, 1, false};
inline constexpr kind uint2{__f90_slr_u2, __f90_ilr_u2, 2, false};
inline constexpr kind uint4{__f90_slr_u4, __f90_ilr_u4, 4, false};
inline constexpr kind uint8{__f90_slr_u8, __f90_ilr_u8, 8, false};

struct options {
  u32 flags = SF_ERR_RETURN;
  kind k = int4;
  i64 preset = -1;  // every item's value before its call
  bool with_pos = false;  // POS= pos
  i64 pos = 0;
  list_read_stmt* out = nullptr;  // the block, left there
};

// The outcome of n items, each preset and stored at an odd address (the
// entries must not assume alignment): their values, "rc=N" where a call
// ended the statement (":V" when the failing call stored V).
template <class Call>
std::string items_outcome(int n, const kind& k, i64 preset, Call&& call) {
  std::string r;
  for (int i = 0; i < n; ++i) {
    unsigned char item[8];
    memcpy(item, &preset, 8);
    unsigned char before[8];
    memcpy(before, item, 8);
    alignas(8) unsigned char odd[9];
    memcpy(odd + 1, item, 8);
    const i32 rc = call(odd + 1);
    memcpy(item, odd + 1, 8);
    if (!r.empty()) r += ' ';
    const std::string text = freading::item_text(item, k.size, k.is_signed);
    if (rc) {
      const bool stored = memcmp(item, before, static_cast<size_t>(k.size)) != 0;
      return r + "rc=" + std::to_string(rc) + (stored ? ":" + text : "");
    }
    r += text;
  }
  return r;
}

// One READ (u, *) of n items.
inline std::string read_statement(i64 unit, int n, const options& o = {}) {
  list_read_stmt local{};
  list_read_stmt& s = o.out ? *o.out : local;
  s = {};
  s.unit = unit;
  s.flags = o.flags;
  s.loc = &read_at;
  const i32 rc = o.with_pos ? __f90_sslr_pos(&s, o.pos) : __f90_sslr(&s);
  if (rc) return "rc=" + std::to_string(rc);
  bool failed = false;
  std::string r = items_outcome(n, o.k, o.preset, [&](void* item) {
    const i32 c = o.k.on_unit(&s, item);
    failed |= c != 0;
    return c;
  });
  if (failed) return r;
  const i32 end = __f90_eslr(&s);
  if (end) r += (r.empty() ? "" : " ") + std::string("end=") + std::to_string(end);
  return r;
}

// A list-directed internal READ block with room for the odometer of rank R.
template <int R>
using internal_stmt = ::internal_file::stmt<R, list_internal_read_stmt>;
static_assert(offsetof(internal_stmt<1>, index) == 80);

// CHARACTER(len) :: a(extent), the elements stride bytes apart from base;
// rank 0 when extent is negative (the variable at base).
struct internal_file {
  struct {
    char* base;
    i64 extent, stride;
  } dv;
  internal_stmt<1> b{};
  internal_file(char* base, i32 len, i64 extent = -1, i64 stride = 0, u32 flags = SF_ERR_RETURN)
      : dv{base, extent, stride} {
    b.s.flags = flags;
    b.s.loc = &read_at;
    b.s.reclen = len;
    b.s.rank = extent < 0 ? 0 : 1;
    b.s.storage = extent < 0 ? static_cast<void*>(base) : static_cast<void*>(&dv);
  }
  internal_file(const internal_file&) = delete;
  internal_file& operator=(const internal_file&) = delete;
  list_internal_read_stmt* operator&() { return &b.s; }
};

// One READ (variable, *) of n items.
inline std::string read_internal(internal_file& f, int n, const kind& k = int4, i64 preset = -1) {
  list_internal_read_stmt* s = &f;
  const i32 rc = __f90_silr(s);
  if (rc) return "rc=" + std::to_string(rc);
  bool failed = false;
  std::string r = items_outcome(n, k, preset, [&](void* item) {
    const i32 c = k.internal(s, item);
    failed |= c != 0;
    return c;
  });
  if (!failed) __f90_eilr(s);
  return r;
}

}  // namespace lreading
