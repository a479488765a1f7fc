// NAMELIST WRITE: the group as formatted records in the unit's buffer, in
// the default layout or the FORTRAN 77 compatible one. Numbers and logicals
// go through the list-directed items with a list_write_stmt of the
// statement's own, over the same buffer and column; the group's header,
// names, terminator, CHARACTER values and the placement of INTERVAL values
// are written here under the same record rules.
#include <cstring>

#include "list_items.h"
#include "namelist.h"
#include "namelist_write.h"
#include "record.h"
#include "statements.h"
#include "unit.h"
#include "unit_layer.h"
#include "unit_statement.h"
#include "unit_table.h"

extern "C" {
VARN_EXPORT char nl_first_smbl = '&';
}

namespace varn::namelist {

namespace {

using listed::run;

// Default layout: the previous value was an undelimited CHARACTER value, so
// a further one follows without a blank. Compatible layout: the last byte
// of the buffer is the blank after a CHARACTER value. The list-directed
// items clear it with every value.
constexpr u32 AFTER_CHARACTER = LW_AFTER_CHAR;
// Compatible layout: nothing of the object but its name text is written
// yet. A bit that the list-directed items neither read nor change.
constexpr u32 AFTER_NAME = LW_NO_LEADING_BLANK;

// The statement's own writers run over this layer: the default layout's
// limit is RECL, and every newline makes the data pointer the write
// position.
struct nl_layer : listed::unit_layer {
  using unit_layer::unit_layer;
  bool compat() const { return false; }
  i64 line_end() const { return u->recl; }
  u64 continuation_room() const {
    const i64 r = u->recl - column();
    return r > 0 ? static_cast<u64>(r) : 0;
  }
  i32 advance() {
    if (i32 err = unit_layer::advance()) return err;
    buffer::records_done_to(u, reinterpret_cast<u8*>(c.pos));
    return 0;
  }
};

i32 fail(list_write_stmt* s, i32 err) {
  return unit_error(s->flags, s->unit, s->loc, s->ub, err);
}

bool too_long_for_named(const unit_block* u, u64 n) {
  return u->file_name && static_cast<i64>(n) > u->recl;
}

// Default layout.

i32 write_group_name(list_write_stmt* s, const namelist_group* g) {
  const u64 n = strlen(g->name);
  if (too_long_for_named(s->ub, n + 2)) return fail(s, err::record_too_long);
  s->flags &= ~AFTER_CHARACTER;
  return run<nl_layer>(s, [&](nl_layer& l) -> i32 {
    if (i32 err = rec::put(l, " &", 2)) return err;
    if (i32 err = rec::put(l, g->name, n)) return err;
    return l.advance();
  });
}

// The object's record up to its values: a blank, the name, a blank and "=".
i32 write_name(list_write_stmt* s, const char* name) {
  const u64 n = strlen(name);
  if (too_long_for_named(s->ub, n + 1)) return fail(s, err::record_too_long);
  s->flags &= ~AFTER_CHARACTER;
  return run<nl_layer>(s, [&](nl_layer& l) -> i32 {
    if (i32 err = rec::fill(l, 1)) return err;
    if (i32 err = rec::put(l, name, n)) return err;
    return listed::place_value(l, "=", 1, false);
  });
}

i32 write_list(list_write_stmt* s, const namelist_group* g, void* const* addresses) {
  for (i64 i = 0; i < g->item_count; ++i) {
    const namelist_item& it = g->items[i];
    if (i32 err = write_name(s, it.name)) return err;
    if (i32 err = write_variable(s, static_cast<const char*>(addresses[i]), it.type_code, it.info))
      return err;
    if (i32 err = end_record(s)) return err;
  }
  return run<nl_layer>(s, [](nl_layer& l) -> i32 {
    if (i32 err = listed::place_value(l, "/", 1, false)) return err;
    return l.advance();
  });
}

// FORTRAN 77 compatible layout: records end at the line width.

i32 put_lower(nl_layer& l, const char* t, u64 n) {
  char buf[64];
  while (n) {
    const u64 k = n < sizeof buf ? n : sizeof buf;
    for (u64 j = 0; j < k; ++j) {
      const char ch = t[j];
      buf[j] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    if (i32 err = rec::put(l, buf, k)) return err;
    t += k;
    n -= k;
  }
  return 0;
}

// A new record, opened with a blank.
i32 new_line(nl_layer& l) {
  if (i32 err = l.advance()) return err;
  return rec::fill(l, 1);
}
// The same when width does not fit the line.
i32 break_line(nl_layer& l, i64 width) {
  return l.column() + width > l.u->line_width ? new_line(l) : 0;
}

// No record is ended and no limit tested: the first object follows on the
// header's record.
i32 write_group_name_f77(list_write_stmt* s, const namelist_group* g) {
  return run<nl_layer>(s, [&](nl_layer& l) -> i32 {
    const char open[2] = {' ', namelist_introducer()};
    if (i32 err = rec::put(l, open, 2)) return err;
    if (i32 err = put_lower(l, g->name, strlen(g->name))) return err;
    return rec::fill(l, 1);
  });
}

// The blank after a CHARACTER value goes when the value is its object's
// last.
void step_back(list_write_stmt* s) {
  if (!(s->flags & AFTER_CHARACTER)) return;
  s->flags &= ~AFTER_CHARACTER;
  unit_block* u = s->ub;
  if (buffer::has_pending(u) && buffer::filled(u)[-1] == ' ' && u->column > 0) {
    buffer::take_back(u, 1);
    --u->column;
  }
}

i32 write_list_f77(list_write_stmt* s, const namelist_group* g, void* const* addresses) {
  for (i64 i = 0; i < g->item_count; ++i) {
    const namelist_item& it = g->items[i];
    step_back(s);
    const i32 err = run<nl_layer>(s, [&](nl_layer& l) -> i32 {
      const u64 n = strlen(it.name);
      const bool first = i == 0;
      if (i32 err = break_line(l, static_cast<i64>(n) + (first ? 2 : 3))) return err;
      if (i32 err = first ? rec::put(l, " ", 1) : rec::put(l, ", ", 2)) return err;
      if (i32 err = put_lower(l, it.name, n)) return err;
      return rec::put(l, "=", 1);
    });
    if (err) return err;
    s->flags |= AFTER_NAME;
    if (i32 err = write_variable(s, static_cast<const char*>(addresses[i]), it.type_code, it.info))
      return err;
    s->flags &= ~AFTER_NAME;
  }
  step_back(s);
  return run<nl_layer>(s, [](nl_layer& l) -> i32 {
    if (i32 err = l.advance()) return err;
    const char end[5] = {' ', namelist_introducer(), 'e', 'n', 'd'};
    if (i32 err = break_line(l, sizeof end)) return err;
    if (i32 err = rec::put(l, end, sizeof end)) return err;
    return l.advance();
  });
}

// Always between apostrophes, never split: a value longer than the line
// runs past it. The trailing blank separates it from a next CHARACTER
// value; the object's next name or the end of the list takes it back. A
// value that follows one of another type (a component) gets a blank of
// its own, or the two would run together.
i32 write_character_f77(list_write_stmt* s, const char* t, u64 n) {
  return run<nl_layer>(s, [&](nl_layer& l) -> i32 {
    bool blank = !(l.flags() & (AFTER_CHARACTER | AFTER_NAME));
    // The delimiters, the characters with each apostrophe doubled, the
    // trailing blank.
    i64 width = static_cast<i64>(n) + 3 + blank;
    for (const char *p = t, *e = t + n;
         p < e && (p = static_cast<const char*>(memchr(p, '\'', e - p))); ++p)
      ++width;
    if (l.column() + width > l.u->line_width + 1) {
      if (i32 err = new_line(l)) return err;
      blank = false;
    }
    if (blank)
      if (i32 err = rec::fill(l, 1)) return err;
    if (i32 err = rec::put(l, "'", 1)) return err;
    for (const char* e = t + n; t < e;) {
      const char* q = static_cast<const char*>(memchr(t, '\'', e - t));
      const char* run_end = q ? q + 1 : e;
      if (i32 err = rec::put(l, t, static_cast<u64>(run_end - t))) return err;
      if (q)
        if (i32 err = rec::put(l, "'", 1)) return err;
      t = run_end;
    }
    if (i32 err = rec::put(l, "' ", 2)) return err;
    l.flags() |= AFTER_CHARACTER;
    return 0;
  });
}

// An INTERVAL value: its first part placed as buffer_block places text, its
// second as buffer_block2, in either layout.
template <class T>
i32 write_interval(list_write_stmt* s, const char* p) {
  return run<nl_layer>(
      s, [&](nl_layer& l) { return listed::put_interval(l, reinterpret_cast<const T*>(p)); });
}

template <class T>
[[gnu::always_inline]] inline T load(const char* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

i32 write_array(list_write_stmt* s, const char* p, const namelist_array_info& a);
i32 write_record(list_write_stmt* s, const char* p, const namelist_record_info& r);

// Calls f with the writer of one value of the type code, a callable
// (block, address) -> i32, so that an array's loop runs with its element's
// writer inlined. A code that carries no value writes nothing.
template <class F>
[[gnu::always_inline]] inline i32 with_writer(i32 code, namelist_type_info info, F&& f) {
  using S = list_write_stmt*;
  using P = const char*;
  switch (code) {
    case NL_INTEGER_1: return f([](S s, P p) { return __f90_slw_i4(s, load<i8>(p)); });
    case NL_INTEGER_2: return f([](S s, P p) { return __f90_slw_i4(s, load<i16>(p)); });
    case NL_INTEGER_4: return f([](S s, P p) { return __f90_slw_i4(s, load<i32>(p)); });
    case NL_INTEGER_8: return f([](S s, P p) { return __f90_slw_i8(s, load<i64>(p)); });
    case NL_LOGICAL_1: return f([](S s, P p) { return __f90_slw_l1(s, load<i8>(p)); });
    case NL_LOGICAL_2: return f([](S s, P p) { return __f90_slw_l4(s, load<i16>(p)); });
    case NL_LOGICAL_4: return f([](S s, P p) { return __f90_slw_l4(s, load<i32>(p)); });
    case NL_LOGICAL_8: return f([](S s, P p) { return __f90_slw_l8(s, load<i64>(p)); });
    case NL_REAL_4: return f([](S s, P p) { return __f90_slw_r4(s, load<float>(p)); });
    case NL_REAL_8: return f([](S s, P p) { return __f90_slw_r8(s, load<double>(p)); });
    case NL_REAL_16: return f([](S s, P p) { return __f90_slw_r16(s, load<quadruple>(p)); });
    case NL_COMPLEX_4:
      return f([](S s, P p) { return __f90_slw_c4(s, reinterpret_cast<const float*>(p)); });
    case NL_COMPLEX_8:
      return f([](S s, P p) { return __f90_slw_c8(s, reinterpret_cast<const double*>(p)); });
    case NL_COMPLEX_16:
      return f([](S s, P p) { return __f90_slw_c16(s, reinterpret_cast<const quadcomplex*>(p)); });
    case NL_CHARACTER:
      return f([n = info.length](S s, P p) { return write_character(s, p, n); });
    case NL_ARRAY: return f([a = info.array](S s, P p) { return write_array(s, p, *a); });
    case NL_RECORD: return f([r = info.record](S s, P p) { return write_record(s, p, *r); });
    case NL_INTERVAL_4: return f([](S s, P p) { return write_interval<float>(s, p); });
    case NL_INTERVAL_8: return f([](S s, P p) { return write_interval<double>(s, p); });
    case NL_UNSIGNED_1: return f([](S s, P p) { return __f90_slw_u4(s, load<u8>(p)); });
    case NL_UNSIGNED_2: return f([](S s, P p) { return __f90_slw_u4(s, load<u16>(p)); });
    case NL_UNSIGNED_4: return f([](S s, P p) { return __f90_slw_u4(s, load<u32>(p)); });
    case NL_UNSIGNED_8: return f([](S s, P p) { return __f90_slw_u8(s, load<u64>(p)); });
    default: return 0;
  }
}

i32 write_array(list_write_stmt* s, const char* p, const namelist_array_info& a) {
  const i64 n = a.element_count;
  const i64 size = a.element_size;
  return with_writer(a.element_type_code, a.element_info, [&](auto w) -> i32 {
    for (i64 i = 0; i < n; ++i, p += size)
      if (i32 err = w(s, p)) return err;
    return 0;
  });
}

i32 write_record(list_write_stmt* s, const char* p, const namelist_record_info& r) {
  for (i64 i = 0; i < r.n_fields; ++i) {
    const namelist_field& f = r.fields[i];
    if (i > 0) s->flags &= ~AFTER_NAME;
    if (i32 err = write_variable(s, p + f.offset, f.type_code, f.info)) return err;
  }
  return 0;
}

// Under the held unit, started and checked: the buffer, the column, the
// line width, the group, and the end of the statement.
i32 write_group(list_write_stmt* s, const namelist_group* g, void* const* addresses) {
  unit_block* u = s->ub;
  u64 bytes = 0;
  if (listed::ensure_buffer(u, 1, &bytes))
    return unit_error(s->flags, s->unit, s->loc, u, err::no_memory, bytes);
  // The mark keeps the column of a line that an earlier statement left
  // open, which a failure ends; the group counts its columns from 0.
  u->column = 0;
  char* const next = reinterpret_cast<char*>(buffer::next(u));
  u->record.pos = u->record.high = u->record.end = next;
  u->line_width = listed::line_width_of(u, 2);
  s->flags &= ~AFTER_CHARACTER;
  const bool f77 = s->flags & SF_F77_WRITE;
  if (i32 err = f77 ? write_group_name_f77(s, g) : write_group_name(s, g)) return err;
  if (i32 err = f77 ? write_list_f77(s, g, addresses) : write_list(s, g, addresses)) return err;
  // The mark stays through the write-outs of the end, as list-directed
  // WRITE keeps it.
  if (i32 err = listed::end_write_out(s)) return err;
  if (i32 err = end_delayed_truncation(u, [s] { return listed::statement(s); })) return err;
  unmark_statement(u);
  varn::release_unit(u);
  return 0;
}

}  // namespace

i32 buffer_block(list_write_stmt* s, const char* text, u64 n) noexcept {
  return run<nl_layer>(s, [&](nl_layer& l) { return listed::place_value(l, text, n, false); });
}

i32 buffer_block2(list_write_stmt* s, const char* text, u64 n) noexcept {
  return run<nl_layer>(s, [&](nl_layer& l) { return listed::place_continuation(l, text, n); });
}

i32 end_record(list_write_stmt* s) noexcept {
  return run<nl_layer>(s, [](nl_layer& l) { return l.advance(); });
}

i32 write_character(list_write_stmt* s, const char* text, i64 length) noexcept {
  const u64 n = length > 0 ? static_cast<u64>(length) : 0;
  if (s->flags & SF_F77_WRITE) return write_character_f77(s, text, n);
  return run<nl_layer>(s, [&](nl_layer& l) -> i32 {
    const i64 recl = l.u->recl;
    if (recl < 2) return l.fail(err::record_too_long);
    if (l.column() == recl)
      if (i32 err = l.advance()) return err;
    const char delim = l.delimiter();
    u32& f = l.flags();
    if (l.column() == 0 || delim || !(f & AFTER_CHARACTER))
      if (i32 err = rec::fill(l, 1)) return err;
    if (!delim) {
      f |= AFTER_CHARACTER;
      return listed::split_run(l, recl, text, n, true);
    }
    f &= ~AFTER_CHARACTER;
    if (l.column() >= recl)
      if (i32 err = l.advance()) return err;
    return listed::place_delimited(l, recl, text, n, delim);
  });
}

i32 write_variable(list_write_stmt* s, const char* address, i32 type_code,
                   namelist_type_info info) noexcept {
  return with_writer(type_code, info, [&](auto w) { return w(s, address); });
}

}  // namespace varn::namelist

namespace {
// The block the items are handed; a report of UNIT=* names the unit "*"
// (the control block's unit number is not set then).
list_write_stmt block_of(const namelist_ctl* c) {
  return {c->flags, c->loc, (c->flags & SF_UNIT_STAR) ? -1 : c->unit, nullptr};
}
}  // namespace

extern "C" {

i32 __f90_snw(const namelist_ctl* c, const namelist_group* g, void* const* addresses) noexcept {
  list_write_stmt s = block_of(c);
  if (i32 err = varn::start_on_unit(varn::listed::statement(&s), varn::namelist_write_kind))
    return err;
  return varn::namelist::write_group(&s, g, addresses);
}

i32 __f90_snw_pos(const namelist_ctl* c, const namelist_group* g, void* const* addresses,
                  i64 pos) noexcept {
  list_write_stmt s = block_of(c);
  if (i32 err = varn::start_at_pos(varn::listed::statement(&s), varn::namelist_write_kind, pos))
    return err;
  return varn::namelist::write_group(&s, g, addresses);
}

}  // extern "C"
