// List-directed READ statements as compiled code lays them out: the block,
// the start, one call per item into an item preset to a known value, and
// the end; on a unit, or on an internal file with its dope vector.
#pragma once
#include <cstdio>
#include <cstring>
#include <sstream>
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

// ---- lists of items of every type ----

// The bits of a REAL(4) and a REAL(8) value, as the lists below show them.
inline std::string bits(float x) {
  u32 b;
  memcpy(&b, &x, 4);
  char t[16];
  snprintf(t, sizeof t, "0x%08x", b);
  return t;
}
inline std::string bits(double x) {
  u64 b;
  memcpy(&b, &x, 8);
  char t[24];
  snprintf(t, sizeof t, "0x%016llx", static_cast<unsigned long long>(b));
  return t;
}

// An item type of a list, by the suffix of its entries ("i4", "l1", "r8",
// "c16" ...); CHARACTER items are "chN".
struct item_type {
  const char* name;
  unit_entry on_unit;
  internal_entry internal;
  int size;  // of the item; complex: both parts
};
inline const item_type item_types[] = {
    {"i1", __f90_slr_i1, __f90_ilr_i1, 1},   {"i2", __f90_slr_i2, __f90_ilr_i2, 2},
    {"i4", __f90_slr_i4, __f90_ilr_i4, 4},   {"i8", __f90_slr_i8, __f90_ilr_i8, 8},
    {"u4", __f90_slr_u4, __f90_ilr_u4, 4},   {"l1", __f90_slr_l1, __f90_ilr_l1, 1},
    {"l2", __f90_slr_l2, __f90_ilr_l2, 2},   {"l4", __f90_slr_l4, __f90_ilr_l4, 4},
    {"l8", __f90_slr_l8, __f90_ilr_l8, 8},   {"r4", __f90_slr_r4, __f90_ilr_r4, 4},
    {"r8", __f90_slr_r8, __f90_ilr_r8, 8},   {"r16", __f90_slr_r16, __f90_ilr_r16, 16},
    {"c4", __f90_slr_c4, __f90_ilr_c4, 8},   {"c8", __f90_slr_c8, __f90_ilr_c8, 16},
    {"c16", __f90_slr_c16, __f90_ilr_c16, 32},
};

// An item's value before its call: integers and logicals -1, reals (and
// both parts of a complex) -9, characters '#'.
inline void preset(const std::string& type, unsigned char* item, i64 length) {
  const char t = type[0];
  if (t == 'c' && type[1] == 'h') {
    memset(item, '#', static_cast<size_t>(length));
  } else if (t == 'r' || t == 'c') {
    const int part = std::stoi(type.substr(1));
    const int parts = t == 'c' ? 2 : 1;
    for (int i = 0; i < parts; ++i) {
      unsigned char* p = item + i * part;
      if (part == 4) {
        const float x = -9;
        memcpy(p, &x, 4);
      } else if (part == 8) {
        const double x = -9;
        memcpy(p, &x, 8);
      } else {
        const u64 q[2] = {0, 0xc002200000000000u};
        memcpy(p, q, 16);
      }
    }
  } else {
    memset(item, 0xff, 8);
  }
}

// An item's value as the lists show it: integers and logicals as signed
// numbers, reals as their bits (REAL(16) as high:low), complex values as
// (real,imaginary), characters between apostrophes.
inline std::string shown(const std::string& type, const unsigned char* item, i64 length) {
  const char t = type[0];
  if (t == 'c' && type[1] == 'h') return "'" + std::string(reinterpret_cast<const char*>(item), static_cast<size_t>(length)) + "'";
  if (t == 'r' || t == 'c') {
    const int part = std::stoi(type.substr(1));
    std::string r;
    for (int i = 0; i < (t == 'c' ? 2 : 1); ++i) {
      const unsigned char* p = item + i * part;
      if (i) r += ",";
      if (part == 4) {
        float x;
        memcpy(&x, p, 4);
        r += bits(x);
      } else if (part == 8) {
        double x;
        memcpy(&x, p, 8);
        r += bits(x);
      } else {
        u64 q[2];
        memcpy(q, p, 16);
        char b[48];
        snprintf(b, sizeof b, "0x%016llx:%016llx", static_cast<unsigned long long>(q[1]),
                 static_cast<unsigned long long>(q[0]));
        r += b;
      }
    }
    return t == 'c' ? "(" + r + ")" : r;
  }
  const int size = std::stoi(type.substr(1));
  return freading::item_text(item, size, true);
}

// The items of a list, spec "r4 r4 ch10 l4", each preset and read at an
// odd address by call(type, item address, length of a CHARACTER item):
// their values, "rc=N" where a call ended the statement (":V" when the
// failing call stored V).
template <class Call>
std::string list_outcome(const std::string& spec, Call&& call, bool* failed) {
  std::istringstream in(spec);
  std::string type, r;
  *failed = false;
  while (in >> type) {
    const i64 length = type.rfind("ch", 0) == 0 ? std::stoll(type.substr(2)) : 0;
    std::vector<unsigned char> room(static_cast<size_t>(length) + 48);
    unsigned char* item = room.data() + 1;
    preset(type, item, length);
    const std::vector<unsigned char> before(room);
    const i32 rc = call(type, item, length);
    if (!r.empty()) r += ' ';
    const std::string text = shown(type, item, length);
    if (rc) {
      *failed = true;
      return r + "rc=" + std::to_string(rc) + (room != before ? ":" + text : "");
    }
    r += text;
  }
  return r;
}

inline const item_type& type_of(const std::string& name) {
  for (const item_type& t : item_types)
    if (name == t.name) return t;
  throw std::runtime_error("no item type " + name);
}

// One READ (u, *) of the list.
inline std::string read_list(i64 unit, const std::string& spec, u32 flags = SF_ERR_RETURN) {
  list_read_stmt s{};
  s.unit = unit;
  s.flags = flags;
  s.loc = &read_at;
  if (const i32 rc = __f90_sslr(&s)) return "rc=" + std::to_string(rc);
  bool failed;
  std::string r = list_outcome(spec, [&](const std::string& t, void* item, i64 length) {
    if (length || t == "ch0") return __f90_slr_ch(&s, item, length);
    return type_of(t).on_unit(&s, item);
  }, &failed);
  if (!failed)
    if (const i32 end = __f90_eslr(&s)) r += " end=" + std::to_string(end);
  return r;
}

// One READ (variable, *) of the list.
inline std::string read_list(internal_file& f, const std::string& spec) {
  list_internal_read_stmt* s = &f;
  if (const i32 rc = __f90_silr(s)) return "rc=" + std::to_string(rc);
  bool failed;
  std::string r = list_outcome(spec, [&](const std::string& t, void* item, i64 length) {
    if (length || t == "ch0") return __f90_ilr_ch(s, item, length);
    return type_of(t).internal(s, item);
  }, &failed);
  if (!failed) __f90_eilr(s);
  return r;
}

}  // namespace lreading
