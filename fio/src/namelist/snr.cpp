// NAMELIST READ on sequential and stream units: the statement frame, the
// search for the group's header (with the FORTRAN 77 compatible '?'
// listing), the loop over the objects, and the exit of every failure.
#include <cstdio>
#include <cstdlib>

#include "error_numbers.h"
#include "input_records.h"
#include "namelist_read.h"
#include "report.h"
#include "unit_statement.h"

namespace varn::nlr {

i32 fail(state* s, i32 err, u64 bytes, const input_caret& caret, bool record_held) noexcept {
  unit_block* u = s->unit;
  s->unit = nullptr;
  if (u && record_held) u->unit_flags &= ~UF_RECORD_IN_BUFFER;
  if (u) input::leave_outer_at_next(u);
  return unit_error(s->flags, s->unit_number, s->loc, u, err, bytes, {.input = caret});
}

i32 fail_at(state* s, i32 err, i64 at) noexcept {
  return fail(s, err, 0, {s->value.text ? s->value.text : "", s->value.length, at});
}

void free_owned(state* s) noexcept {
  free(s->heap_name);
  lr::drop_heap_value(s->flags, s->value);
  free(s->var_block);
  free(s->names);
  s->heap_name = nullptr;
  s->var_block = nullptr;
  s->names = nullptr;
}

namespace {

// Through the next newline (the end of the input ends it): 0 or the error.
i32 discard_line(state* s) { return skip_to_eor(s, 0); }

// The '?' listing on the preconnected standard input: the group and its
// objects in lower case on the stdio stream of standard output, not
// flushed.
void list_group(state* s, const namelist_group* g) {
  if (s->unit_number != 5 || s->unit->file_name) return;
  auto put_lower = [](const char* t) {
    for (; *t; ++t) putc_unlocked(*t >= 'A' && *t <= 'Z' ? *t + 0x20 : *t, stdout);
  };
  flockfile(stdout);
  fputs_unlocked(" $", stdout);
  put_lower(g->name);
  putc_unlocked('\n', stdout);
  for (i64 i = 0; i < g->item_count; ++i) {
    putc_unlocked(' ', stdout);
    put_lower(g->items[i].name);
    putc_unlocked('\n', stdout);
  }
  fputs_unlocked(" $end", stdout);
  funlockfile(stdout);
}

// After '&' or '$': the group's name and a character that ends it. 1 when
// it is the group, 0 when the search goes on (the line discarded), else -1
// with the status.
int match_group(state* s, const namelist_group* g, i32* status) {
  const bool keep_case = s->flags & NL_KEEP_CASE;
  int c;
  for (const char* n = g->name; *n; ++n) {
    if ((c = read_character(s, status)) < 0) return -1;
    if ((keep_case ? c : upper(c)) != static_cast<u8>(*n)) {
      if (c != '\n' && (*status = discard_line(s))) return -1;
      return 0;
    }
  }
  if ((c = read_character(s, status)) < 0) return -1;
  if (is_name_char(c)) {
    if ((*status = discard_line(s))) return -1;
    return 0;
  }
  // A terminator right after the name (&GRP/) is the object loop's to see.
  if (c == '/' || is(c, C_INTRODUCER)) put_back(s);
  return 1;
}

}  // namespace

i32 read_group_name(state* s, const namelist_group* g) noexcept {
  i32 st = 0;
  int blanks = 0;
  bool answered = false;
  const bool f77 = s->flags & SF_F77_READ;
  int c = -1;
  bool pending = false;  // c is read already
  for (;;) {
    if (!pending && (c = read_character(s, &st)) < 0) return st;
    pending = false;
    if (is(c, C_BLANK)) {
      ++blanks;
      continue;
    }
    if (is(c, C_INTRODUCER)) {
      set_namelist_introducer(c == '$' && (s->flags & SF_F77_WRITE) ? '$' : '&');
      const int m = match_group(s, g, &st);
      if (m < 0) return st;
      if (m > 0) return 0;
      continue;
    }
    if (c == '?' && f77 && (answered ? blanks == 0 : blanks < 2)) {
      do {
        list_group(s, g);
        answered = true;
        if ((c = read_character(s, &st)) < 0) return st;
      } while (c == '?');
      blanks = 0;
      if (c != '\n') pending = true;
      continue;
    }
    if ((st = discard_line(s))) return st;
    blanks = 10;
  }
}

namespace {

// The object loop, after the header.
i32 read_objects(state* s, const namelist_group* g, void* const* addresses) {
  s->flags &= ~(OBJECT_NEXT | BLANK_ENDED);
  s->name = nullptr;
  s->value = {};
  for (;;) {
    if (i32 st = read_name(s)) return st;
    if (s->flags & GROUP_ENDED) return 0;
    if (i32 st = parse_name(s, g)) return st;
    s->flags &= ~BLANK_ENDED;
    char* const address = static_cast<char*>(addresses[s->item_index]);
    i32 st;
    if (s->top == s->last)
      st = read_variable(s, address + s->last->offset, s->last->type_code, s->last->info);
    else
      st = read_section(s, address, &g->items[s->item_index], s->top);
    s->flags &= ~ELEMENT_RUN;
    if (st) return st;
    if (s->flags & GROUP_ENDED) return 0;
  }
}

// The refill sizes and the buffer, once the unit is held and checked.
i32 prepare(state* s) {
  unit_block* u = s->unit;
  if (u->stream) {
    s->block_size = 1024;
    s->normal_size = 2048;
  } else {
    u64 b = u->block_size ? u->block_size : 1024;
    if (b < 1024) b *= (1024 + b - 1) / b;
    s->block_size = b;
    s->normal_size = b * ((u->unit_flags & UF_REGULAR) ? 4 : 2);
  }
  if (!buffer::allocated(u)) {
    if (!new_unit_buffer(u, s->normal_size)) return fail(s, err::no_memory, s->normal_size);
  } else if (buffer::next(u) > buffer::filled(u)) {
    // past a last line without newline that list-directed input took
    buffer::consume_all(u);
  }
  buffer::forget_before_next(u);
  u->unit_flags &= ~(UF_RECORD_IN_BUFFER | UF_BUFFER_GROWN);
  s->restart = buffer::next(u);
  s->dropped = 0;
  return 0;
}

i32 finish(state* s, i32 st) {
  if (st == 0) {
    unit_block* u = s->unit;
    if (buffer::size(u) > s->normal_size)
      u->unit_flags |= UF_BUFFER_GROWN;
    input::leave_outer_at_next(u);
    s->unit = nullptr;
    __f90_release_unit(u);
  }
  free_owned(s);
  return st;
}

void init(state* s, const namelist_ctl* c) {
  memset(static_cast<void*>(s), 0, offsetof(state, inline_name));
  s->unit_number = c->unit;
  s->flags = c->flags & ~(OBJECT_NEXT | GROUP_ENDED | BLANK_ENDED | ELEMENT_RUN | LR_HEAP_VALUE);
  s->loc = c->loc;
}

unit_statement statement(state* s) { return {s->flags, s->unit_number, s->loc, s->unit}; }

}  // namespace

}  // namespace varn::nlr

using namespace varn;
using namespace varn::nlr;

extern "C" {

i32 __f90_snr(const namelist_ctl* c, const namelist_group* g, void* const* addresses) noexcept {
  state s;
  init(&s, c);
  if (i32 err = start_on_unit(statement(&s), namelist_read_kind)) return err;
  if (i32 err = prepare(&s)) return finish(&s, err);
  i32 st = read_group_name(&s, g);
  if (st == 0) st = read_objects(&s, g, addresses);
  return finish(&s, st);
}

i32 __f90_snr_pos(const namelist_ctl* c, const namelist_group* g, void* const* addresses,
                  i64 pos) noexcept {
  state s;
  init(&s, c);
  if (i32 err = start_at_pos(statement(&s), namelist_read_kind, pos)) return err;
  if (i32 err = prepare(&s)) return finish(&s, err);
  i32 st = read_more(&s);
  if (st == 0) {
    s.unit->unit_flags &= ~(UF_RECORD_IN_BUFFER | UF_BUFFER_GROWN);
    st = read_group_name(&s, g);
  }
  if (st == 0) st = read_objects(&s, g, addresses);
  return finish(&s, st);
}

}  // extern "C"
