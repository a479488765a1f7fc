// Sequential and stream formatted WRITE and PRINT: the statement frame and
// the record layer over the unit's buffer.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "descriptor_entries.h"
#include "descriptor_output.h"
#include "format.h"
#include "format_walk.h"
#include "formatted_items.h"
#include "sfw_record.h"
#include "unit_io.h"
#include "unit_table.h"
#include "write_out.h"

namespace varn::sfw {

i32 fail_statement(fmt_stmt* s, i32 err, u64 bytes) noexcept {
  free_owned_format(s);
  return unit_error(s->flags, s->unit, s->loc, s->unit_ptr, err, bytes);
}

i32 unit_record::fail(i32 err, u64 bytes) noexcept {
  end_placed_record();
  keep_own_bytes(u);
  return fail_statement(s, err, bytes);
}

void unit_record::end_placed_record() noexcept {
  sync();
  if (u->record.high <= u->record.start) return;
  // An error of the carriage control gives way to the statement's own.
  if (controls_lines()) (void)carriage_control(u->column != 0);
  end_in_buffer();
}

void unit_record::end_in_buffer() noexcept {
  sync();
  const i64 placed = u->record.end - u->record.start;
  if (!start::held_before(u) && end_record_in_buffer(u)) return;
  u->column += placed;
  buffer::records_done(u);
}

i32 unit_record::fail_unfinished(i32 err) noexcept {
  char* const start = u->record.start;
  u->record.pos = u->record.high = u->record.end = start;
  buffer::cut_at(u, reinterpret_cast<u8*>(start));
  return fail_statement(s, err);
}

i32 unit_record::write_out() noexcept {
  if (int err = write_pending_to(u, buffer::filled(u))) return fail_statement(s, err);
  buffer::reset(u);
  return 0;
}

i32 unit_record::move_to_front() noexcept {
  u8* const start = reinterpret_cast<u8*>(u->record.start);
  if (buffer::written(u) < start)
    if (int err = write_pending_to(u, start)) return fail_unfinished(err);
  buffer::record_to_base(u);
  return 0;
}

i32 unit_record::make_room(u64 n) noexcept {
  sync();
  if (reinterpret_cast<u8*>(u->record.start) > buffer::base(u)) {
    // Whatever precedes the open record goes to the file, and the record
    // moves to the front: the buffer grows only for a record longer than
    // itself.
    if (i32 err = move_to_front()) return err;
    const i64 r = rec::room(*this);
    if (r >= 0 && n <= static_cast<u64>(r)) return 0;
  }
  return grow(n);
}

// By whole blocks: as many as the rule of a field that does not fit gives,
// and more while the n characters would still not fit at the position,
// which a tab may have moved past the end.
i32 unit_record::grow(u64 n) noexcept {
  const u64 quantum = u->block_size ? u->block_size : 256;
  const u64 size = buffer::size(u);
  const u64 at = static_cast<u64>(buffer::offset(u, u->record.pos));
  u64 need = 0, add = 0, total = 0;
  bool overflow = __builtin_add_overflow(at, n, &need) ||
                  __builtin_mul_overflow(n / quantum + 1, quantum, &add) ||
                  __builtin_add_overflow(size, add, &total);
  if (!overflow && total < need) {
    const u64 short_by = need - total;
    const u64 blocks = short_by / quantum + (short_by % quantum != 0);
    overflow = __builtin_mul_overflow(blocks, quantum, &add) ||
               __builtin_add_overflow(total, add, &total);
  }
  if (overflow) return fail(err::no_memory, UINT64_MAX);
  if (!buffer::grow_with_record(u, total)) return fail(err::no_memory, total);
  return 0;
}

// The previous line's newline has reached the file: the file steps back
// over it, so that the record, which then begins with a carriage return, is
// written in its place. Only a newline is stepped over; a descriptor open
// for writing only cannot show the byte, and the record end before is then
// trusted.
i32 unit_record::step_back_over_newline(bool* stepped) noexcept {
  if (u->stream)
    if (int err = flush_stream(u)) return err;
  const int fd = descriptor(u);
  const int mode = fcntl(fd, F_GETFL);
  if (mode < 0 || (mode & O_APPEND)) return 0;  // every write lands at the end
  const off_t at = lseek(fd, -1, SEEK_CUR);
  if (at < 0) return 0;  // a pipe, a terminal, the start of the file
  char b = 0;
  const ssize_t r = pread(fd, &b, 1, at);
  if ((r == 1 && b == '\n') || (r < 0 && errno == EBADF)) {
    *stepped = true;
    return 0;
  }
  return lseek(fd, 1, SEEK_CUR) < 0 ? errno : 0;
}

// The first character of the record controls the line: '0' an empty line
// before it, '1' a form feed, '+' no line feed (the previous newline
// becomes a carriage return), anything else nothing; '0' and '1' take its
// place, the others are removed. A record that continues a line begun by
// an earlier statement changes nothing before itself.
i32 unit_record::carriage_control(bool continues) noexcept {
  char* const start = u->record.start;
  char* const high = u->record.high;
  if (high <= start) return 0;  // an empty record is an empty line
  i32 err = 0;
  switch (*start) {
    case '0':
      *start = '\n';
      return 0;
    case '1':
      *start = '\f';
      return 0;
    case '+':
      if (continues) break;
      if (reinterpret_cast<char*>(buffer::written(u)) < start) {
        // That newline is still in the buffer, unless memory kept a failed
        // statement's record from ending.
        if (start[-1] == '\n') start[-1] = '\r';
        break;
      }
      {
        bool stepped = false;
        err = step_back_over_newline(&stepped);
        if (stepped) {
          *start = '\r';
          return 0;
        }
      }
      break;
  }
  memmove(start, start + 1, static_cast<size_t>(high - start - 1));
  u->record.high = high - 1;
  return err;
}

i32 unit_record::advance_slowly() noexcept {
  if (controls_lines())
    if (i32 err = carriage_control(u->column != 0)) {
      end_in_buffer();
      keep_own_bytes(u);
      return fail_statement(s, err);
    }
  u8* end = reinterpret_cast<u8*>(u->record.high);
  if (end >= buffer::limit(u)) {
    buffer::end_at_high(u);
    // The record is whole: ended in the buffer, it follows with its newline
    // when the statement's bytes stay.
    if (int err = write_pending_to(u, end)) {
      end_in_buffer();
      return fail_statement(s, err);
    }
    buffer::empty(u);
    end = buffer::base(u);
  }
  u->column = 0;
  newline_at(end);
  return 0;
}

}  // namespace varn::sfw

namespace {

using varn::sfw::fail_statement;
using varn::sfw::free_owned_format;
using varn::sfw::statement;

// A fresh buffer of max(256, st_blksize) bytes, which is also the unit's
// growth quantum, unless the unit keeps the one it has.
[[gnu::noinline]] i32 new_buffer(fmt_stmt* s) {
  unit_block* u = s->unit_ptr;
  varn::drop_grown_buffer(u);
  if (varn::buffer::allocated(u)) return 0;
  struct stat sb;
  if (fstat(varn::descriptor(u), &sb) != 0) return fail_statement(s, errno);
  const u64 quantum = sb.st_blksize > 256 ? static_cast<u64>(sb.st_blksize) : 256;
  if (!varn::new_unit_buffer(u, quantum)) return fail_statement(s, err::no_memory, quantum);
  u->block_size = quantum;
  return 0;
}

// What both starts do once the unit is held, connected and checked: the
// buffer, the format, the editing modes, and the record, which begins where
// the buffered data ends: after the open part of a line that an earlier
// statement left, it continues that line.
[[gnu::always_inline]] inline i32 finish_start(fmt_stmt* s) {
  unit_block* u = s->unit_ptr;
  if (__builtin_expect(!varn::buffer::allocated(u) || (u->unit_flags & UF_BUFFER_GROWN), 0))
    if (i32 err = new_buffer(s)) return err;
  if (!(s->flags & FMT_PER_DESCRIPTOR)) {
    const i32* f = s->fmt.format;
    if (!parsed_format_usable(f)) return fail_statement(s, err::corrupted_format);
    s->fmt.op_pos = f[1];
  }
  s->edit = {.radix = 10, .scale = 0, .sign_mode = SIGN_PROCESSOR};
  varn::buffer::open_record(u);
  return 0;
}

// An item over the unit's record.
template <class Edit>
[[gnu::always_inline]] inline i32 run(fmt_stmt* s, Edit&& edit) {
  varn::sfw::unit_record l{s};
  return edit(l);
}

}  // namespace

extern "C" {

i32 __f90_ssfw(fmt_stmt* s) noexcept {
  if (i32 err = varn::start_on_unit(statement(s), varn::formatted_write_kind)) {
    free_owned_format(s);
    return err;
  }
  return finish_start(s);
}

i32 __f90_ssfw_pos(fmt_stmt* s, i64 pos) noexcept {
  if (i32 err = varn::start_at_pos(statement(s), varn::formatted_write_kind, pos)) {
    free_owned_format(s);
    return err;
  }
  return finish_start(s);
}

i32 __f90_sfw_advance(fmt_stmt* s, const char* text, i64 length) noexcept {
  using varn::advance_value;
  const advance_value v = text ? varn::parse_advance(text, length) : advance_value::bad;
  if (v == advance_value::no) {
    s->flags |= FMT_NON_ADVANCING;
    return 0;
  }
  if (v == advance_value::yes) {
    s->flags &= ~FMT_NON_ADVANCING;
    return 0;
  }
  // Both exits leave the hold as every exit does: given up when the
  // statement has it, with the rules of a failed WRITE. A null value names
  // the unit and file; a bad one neither.
  free_owned_format(s);
  unit_block* u = varn::held_by_caller(s->unit_ptr) ? s->unit_ptr : nullptr;
  if (!text) return varn::unit_error(s->flags, s->unit, s->loc, u, err::unassociated_advance);
  return varn::unit_error(s->flags, s->unit, s->loc, u, err::bad_advance, 0,
                          {.unit_line = false, .file = varn::file_line::none});
}

i32 __f90_esfw(fmt_stmt* s) noexcept {
  unit_block* u = s->unit_ptr;
  varn::sfw::unit_record l{s};
  if (__builtin_expect(u->unit_flags & UF_NESTED_HOLD, 0)) return l.fail_after_nested();
  if (!(s->flags & FMT_PER_DESCRIPTOR)) {
    const varn::rec::walk_stop w = varn::rec::walk_after_last_item(l);
    if (w.err) return w.err;
    if ((s->flags & FMT_NON_ADVANCING) || w.op[0] == FOP_DOLLAR) {
      l.keep_open();
    } else if (i32 err = l.advance()) {
      return err;
    }
  } else {
    // A record the data transfer did not end stays open, as '$' leaves it.
    l.sync();
  }
  free_owned_format(s);
  if (l.writes_out_at_end())
    if (i32 err = l.write_out()) return err;
  if (i32 err = varn::end_delayed_truncation(u, [s] { return statement(s); })) return err;
  varn::unmark_statement(u);
  varn::release_unit(u);
  return 0;
}

VARN_FORMATTED_WRITE_F77_ITEM(__f90_sfw_f77compat, fmt_stmt)
VARN_SFW_ITEMS(VARN_FORMATTED_WRITE_ITEM, fmt_stmt, __f90_sfw_f77compat)
VARN_WRITE_DESCRIPTOR_TABLE(VARN_DESCRIPTOR_WRITE, VARN_SEQUENTIAL_ENTRY, fmt_stmt)
VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_DESCRIPTOR_WRITE, VARN_SEQUENTIAL_ENTRY, fmt_stmt)
VARN_SFW_CONTROLS(VARN_DESCRIPTOR_WRITE_CONTROLS, fmt_stmt)

}  // extern "C"
