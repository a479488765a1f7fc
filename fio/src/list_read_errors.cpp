// The exits of list-directed READ on a unit and on an internal file, and
// the unit's input-error handler with the write-back of its corrections.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error_numbers.h"
#include "list_sources.h"
#include "unit_statement.h"

namespace varn::lr {

i32 unit_fail(list_read_stmt* s, i32 err, u64 bytes, const input_caret& caret) noexcept {
  // The report draws the caret from the value before it is freed.
  if (!returns_error(s->flags, err))
    report_unit_error(s->unit, s->loc, s->ub, err, bytes, {.input = caret});
  drop_heap_value(s->flags, s->value);
  return unit_error(s->flags, s->unit, s->loc, s->ub, err, bytes);
}

i32 internal_fail(list_internal_read_stmt* s, i32 err, u64 bytes, const input_caret& caret) noexcept {
  if (!returns_error(s->flags, err)) report_error(err, s->loc, {.bytes = bytes, .input = caret});
  drop_heap_value(s->flags, s->value);
  return err;
}

i32 record_failed(list_read_stmt* s, input::read_status r) noexcept {
  return unit_fail(s, r.err, r.bytes);
}

namespace {

using handler_procedure = void (*)(i64* unit, char* source_file, i64* line, char* file_name,
                                   i64* offset, char* text, i64* item, char* replacement,
                                   i32* action, u64 source_file_length, u64 file_name_length,
                                   u64 text_length);

// The file offset of data_end, the end of what was read; -1 when the file
// has none (a pipe, a terminal).
i64 data_end_offset(const unit_block* u) {
  return u->stream ? static_cast<i64>(ftello(u->stream)) : static_cast<i64>(lseek(u->fd, 0, SEEK_CUR));
}

bool in_buffer(const unit_block* u, const char* p) {
  return p >= reinterpret_cast<const char*>(u->buffer_base) &&
         p < reinterpret_cast<const char*>(u->buffer_end);
}

// The place of a corrected character that stays valid while the buffer
// moves: its offset from the buffer's base, or in the heap value with bit 62.
i64 correction_key(const list_read_stmt* s, const char* bad) {
  const unit_block* u = s->ub;
  if (in_buffer(u, bad)) return bad - reinterpret_cast<const char*>(u->buffer_base);
  return (bad - s->value.text) | (i64{1} << 62);
}

// Where the character at bad of a heap value stands in the record buffer:
// searched back from as far before the position as the value has
// characters left, not before the buffer's start.
const char* place_in_buffer(const list_read_stmt* s, const char* bad) {
  const unit_block* u = s->ub;
  const char* base = reinterpret_cast<const char*>(u->buffer_base);
  const char* end = reinterpret_cast<const char*>(u->data_end);
  if (!base || end <= base) return end;
  const char* q = u->record.pos - ((s->value.text + s->value.length) - bad);
  if (q < base) q = base;
  if (q >= end) q = end - 1;
  while (q > base && *q != *bad) --q;
  return q;
}

// A NUL-terminated heap copy of n characters; null when none can be had.
char* copy(const char* t, size_t n) {
  auto* c = static_cast<char*>(malloc(n + 1));
  if (c) {
    if (n) memcpy(c, t, n);
    c[n] = '\0';
  }
  return c;
}

// What the handler might move when it runs I/O on the unit.
struct unit_shape {
  u32 nested;
  u8* base;
  u8* start;
  u8* end;
  u8* data_end;
  explicit unit_shape(const unit_block* u)
      : nested(u->unit_flags & UF_NESTED_HOLD),
        base(u->buffer_base),
        start(u->record_start),
        end(u->record_end),
        data_end(u->data_end) {}
  // A statement of the handler used the unit: set the hold's nested mark,
  // or moved the buffer or the record.
  bool disturbed_by(const unit_shape& after) const {
    return (!nested && after.nested) || base != after.base || start != after.start ||
           end != after.end || data_end != after.data_end;
  }
};

}  // namespace

i32 usr_err_handler(list_read_stmt* s, char* bad, i32* action, bool must_correct) noexcept {
  unit_block* u = s->ub;
  i64 unit = s->unit;
  i64 line = s->loc ? s->loc->line : 0;
  i64 item = u->item_count;
  const char* source = s->loc && s->loc->file ? s->loc->file : "";
  const char* name = u->file_name ? u->file_name : "";
  // From the bad character to the record's end, or to the heap value's.
  const bool buffered = in_buffer(u, bad);
  const char* text_end = buffered ? u->record.end : s->value.text + s->value.length;
  const size_t text_length = text_end > bad ? static_cast<size_t>(text_end - bad) : 0;
  const char* at = buffered ? bad : place_in_buffer(s, bad);
  const i64 end_offset = data_end_offset(u);
  i64 offset = end_offset < 0 ? -1 : end_offset - (reinterpret_cast<const char*>(u->data_end) - at);

  const size_t source_length = strlen(source), name_length = strlen(name);
  char* source_copy = copy(source, source_length);
  char* name_copy = copy(name, name_length);
  char* text_copy = copy(bad, text_length);
  if (!source_copy || !name_copy || !text_copy) {
    const u64 asked = !source_copy ? source_length + 1 : !name_copy ? name_length + 1 : text_length + 1;
    free(source_copy);
    free(name_copy);
    free(text_copy);
    return unit_fail(s, err::no_memory, asked);
  }
  char replacement = '\0';
  const unit_shape before(u);
  reinterpret_cast<handler_procedure>(u->error_handler)(
      &unit, source_copy, &line, name_copy, &offset, text_copy, &item, &replacement, action,
      source_length, name_length, text_length);
  free(source_copy);
  free(name_copy);
  free(text_copy);
  // Whatever the pointers taken before the call point at may be gone.
  if (before.disturbed_by(unit_shape(u))) return unit_fail(s, err::reentrant_io);

  const i32 a = *action;
  if (a == 0) return must_correct ? unit_fail(s, err::illegal_corr_action) : 0;
  const char was = *bad;
  *bad = replacement;
  if (a == 2 && !must_correct) return 0;
  if (a != 1 && a != 2) return must_correct ? unit_fail(s, err::illegal_corr_action) : 0;
  // The characters replaced at one position are all different: the one
  // that comes back is the handler going round in a loop.
  const i64 key = correction_key(s, bad);
  if (key == u->correction_pos) {
    const u32 count = u->unit_flags2 & UF2_TRIED_COUNT;
    if (memchr(u->tried_chars, static_cast<unsigned char>(was), count))
      return unit_fail(s, err::handler_loop);
    u->tried_chars[count] = static_cast<u8>(was);
    u->unit_flags2 = (u->unit_flags2 & ~UF2_TRIED_COUNT) | (count + 1);
  } else {
    u->correction_pos = key;
    u->tried_chars[0] = static_cast<u8>(was);
    u->unit_flags2 = (u->unit_flags2 & ~UF2_TRIED_COUNT) | 1;
  }
  return a == 2 ? write_new_char(s, bad) : 0;
}

// At the computed offset with pwrite, without moving the file's offset: a
// stream's own position (and read-ahead) stays as it was.
i32 write_new_char(list_read_stmt* s, char* bad) noexcept {
  unit_block* u = s->ub;
  if (!in_buffer(u, bad)) return 0;
  const i64 end_offset = data_end_offset(u);
  if (end_offset < 0) return unit_fail(s, errno);
  const i64 target = end_offset - (reinterpret_cast<char*>(u->data_end) - bad);
  for (;;) {
    const ssize_t n = pwrite(descriptor(u), bad, 1, target);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR && (u->unit_flags & UF_RETRY_EINTR)) continue;
    return unit_fail(s, n < 0 ? errno : EIO);
  }
}

}  // namespace varn::lr
