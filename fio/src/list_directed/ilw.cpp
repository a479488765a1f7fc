// List-directed output to internal files: the statement frame and the
// record layer over the caller's character storage.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "internal_records.h"
#include "list_items.h"
#include "statements.h"
#include "unit_statement.h"

namespace {

// The index counters and element pointers follow the block in the
// caller's storage; an array only.
void* odometer_words(list_internal_write_stmt* s) {
  return reinterpret_cast<char*>(s) + sizeof(list_internal_write_stmt);
}
varn::internal::block_odometer odometer(list_internal_write_stmt* s) {
  return {odometer_words(s), s->rank, s->storage};
}

// The rest of a record blank.
inline void blank_rest(char*& pos, char* end) {
  if (pos < end) {
    memset(pos, ' ', static_cast<size_t>(end - pos));
    pos = end;
  }
}

[[gnu::noinline, gnu::cold]] i32 fail(list_internal_write_stmt* s, i32 err) {
  return varn::internal_error(s->flags, s->loc, err);
}

// The rest of the record blank, then the exit.
[[gnu::noinline, gnu::cold]] i32 refuse(list_internal_write_stmt* s, i32 err) {
  blank_rest(s->pos, s->rec_end);
  return fail(s, err);
}

// The next element of an array as the record, the rest of the current one
// blank; 1060 after the last one and on a variable.
[[gnu::noinline]] i32 next_record(list_internal_write_stmt* s) {
  blank_rest(s->pos, s->rec_end);
  if (s->rank <= 0) return fail(s, err::past_internal_file_end);
  varn::internal::block_odometer o = odometer(s);
  char* a = varn::internal::next_element(o, s->rank);
  if (!a) return fail(s, err::past_internal_file_end);
  s->rec_start = s->pos = a;
  s->rec_end = a + s->reclen;
  return 0;
}

// The record layer of list-directed output over an internal file: the
// record is one element, a value that does not fit goes to the next one,
// and nothing is ever stored outside the element. It works on its own copy
// of the record, which the block gets back before the record changes.
struct internal_layer {
  list_internal_write_stmt* s;
  varn::rec::cursor c;

  static constexpr varn::listed::list_rules rules = {
      .no_separator = 0,
      .after_char = ILW_AFTER_CHAR,
      .after_char_alike = 0,
      .no_leading_blank = 0,
      .keeps_separator = false,
      .unsigned_compat = false,
      .marks_in_compat = false,
      .late_flags = true,
      .blank_opens_record = true,
      .interval_compat = false,
      .interval_room_after = true};

  explicit internal_layer(list_internal_write_stmt* st) : s(st) { load(); }
  void load() { c = {s->rec_start, s->pos, s->pos, s->rec_end}; }

  varn::rec::cursor& record() { return c; }
  char* limit() { return c.end; }
  u32& flags() { return s->flags; }
  bool compat() const { return s->flags & SF_F77_WRITE; }
  i64 column() const { return c.pos - c.start; }
  i64 line_end() const { return s->reclen; }
  i64 room() const { return c.end - c.pos; }
  // The record as the block keeps it.
  void store() {
    s->rec_start = c.start;
    s->pos = c.pos;
    s->rec_end = c.end;
  }

  i32 fail(i32 err, u64 = 0) { return ::fail(s, err); }

  void pad() { blank_rest(c.pos, c.end); }

  // What changes the record goes through the block, so that the copy
  // never leaves the item.
  template <class F>
  [[gnu::always_inline]] i32 through_block(F f) {
    store();
    const i32 err = f(s);
    load();
    return err;
  }
  i32 advance() { return through_block(next_record); }
  [[gnu::always_inline]] i32 refuse_value() {
    return through_block([](list_internal_write_stmt* b) { return refuse(b, err::record_too_long); });
  }

  // What fits of a value that does not is stored before the failure; the
  // compatible layout never moves to another element.
  i32 make_room(u64) {
    return fail(compat() && s->rank == 0 ? err::past_internal_file_end : err::record_too_long);
  }
  i32 line_break() {
    for (char ch : {'\n', ' '})
      if (room() > 0) *c.pos++ = ch;
    return 0;
  }

  i32 too_long(u64 n, bool compat_rule) {
    if (compat_rule || static_cast<i64>(n) < s->reclen) return 0;
    return refuse_value();
  }
  i32 too_short() {
    if (compat() || s->reclen >= 2) return 0;
    return refuse_value();
  }
  // The imaginary part of a complex value may start the next record.
  u64 continuation_room() const { return room() > 0 ? static_cast<u64>(room()) : 0; }
  char delimiter() const { return 0; }
};

// Runs one item over the internal file; what it stored stays, also when it
// failed.
template <class Item>
[[gnu::always_inline]] inline i32 run(list_internal_write_stmt* s, Item&& item) {
  internal_layer l{s};
  const i32 err = item(l);
  l.store();
  return err;
}

}  // namespace

extern "C" {

i32 __f90_silw(list_internal_write_stmt* s) noexcept {
  const varn::internal::first_record first = varn::internal::find_first_record(
      s->rank, s->storage, odometer_words(s), nullptr);
  if (first.err) return fail(s, first.err);
  char* const base = first.at;
  s->rec_start = s->pos = base;
  s->rec_end = base + s->reclen;
  if ((s->flags & SF_F77_WRITE) && s->reclen >= 1) *s->pos++ = ' ';
  return 0;
}

i32 __f90_eilw(list_internal_write_stmt* s) noexcept {
  if (s->pos) blank_rest(s->pos, s->rec_end);
  return 0;
}

VARN_ILW_ITEMS(VARN_LIST_WRITE_ITEM, list_internal_write_stmt)

}  // extern "C"
