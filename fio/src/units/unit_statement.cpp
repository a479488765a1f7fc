// What every statement on an external unit shares.
#include "report.h"
#include "unit_statement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "startup.h"
#include "statements.h"
#include "unit.h"
#include "unit_io.h"
#include "write_out.h"

namespace varn {

const char* copy_own_name(const unit_block* u, char* buf) noexcept {
  if (!u->file_name) return nullptr;
  size_t n = strnlen(u->file_name, 1024);
  memcpy(buf, u->file_name, n);
  buf[n] = '\0';
  return buf;
}

void report_unit_error(i64 unit, const source_location* loc, unit_block* u, i32 err, u64 bytes,
                       unit_report shape) noexcept {
  // Copied before the release: the banner's clean-up may free a scratch
  // unit's name.
  char name_buf[1025];
  const char* name = nullptr;
  if (u && shape.file == file_line::name) name = __f90_copy_filename(u, name_buf);
  if (u && shape.file == file_line::own_name) name = copy_own_name(u, name_buf);
  if (u) {
    drop_failed_statement(u, true);
    __f90_release_unit(u);
  }
  report_error(err, loc,
               {.unit_line = shape.unit_line,
                .unit = unit,
                .file = name,
                .bytes = bytes,
                .location_first = shape.location_first,
               .input = shape.input});
}

i32 unit_error(u32 flags, i64 unit, const source_location* loc, unit_block* u, i32 err, u64 bytes,
               unit_report shape) noexcept {
  if (!returns_error(flags, err)) report_unit_error(unit, loc, u, err, bytes, shape);
  if (u) {
    drop_failed_statement(u);
    __f90_release_unit(u);
  }
  return err;
}

bool end_record_in_buffer(unit_block* u) noexcept {
  if (!buffer::end_pending_line(u, u->block_size ? u->block_size : 1)) return false;
  u->column = 0;
  ++u->next_record;
  buffer::open_record(u);
  return true;
}

bool end_line_left_open(unit_block* u) noexcept {
  if (u->column == 0) return false;
  if ((u->unit_flags2 & UF2_LINE_BEHIND) && buffer::filled(u) == buffer::written(u)) return false;
  return end_record_in_buffer(u);
}

void drop_failed_statement(unit_block* u, bool aborting) noexcept {
  const u32 f2 = u->unit_flags2;
  if (__builtin_expect(!(f2 & UF2_DROP_ON_FAILURE), 1)) return;
  if (!aborting && start::held_before(u)) return;
  const bool kept = (f2 & UF2_MARK_KEPT) || u->nested_starts != u->mark_nested;
  u->unit_flags2 = f2 & ~(UF2_DROP_ON_FAILURE | UF2_MARK_KEPT);
  // Kept bytes keep the column their engine counted; dropped ones take
  // their column and the records they ended with them.
  if (!kept) {
    buffer::cut_at(u, buffer::mark(u));
    u->column = u->mark_column;
    u->next_record = u->mark_next_record;
  }
  end_line_left_open(u);
  // What is left belongs to completed records or to the line the next
  // statement continues, which opens its record after them.
  buffer::records_done(u);
  buffer::open_record(u);
  if (u->stream) pass_pending_to_stream(u);
}

void drop_abandoned_statement(unit_block* u) noexcept {
  unf::drop_unfinished_write(u);
  drop_failed_statement(u, true);
}

int descriptor(const unit_block* u) noexcept { return u->stream ? fileno(u->stream) : u->fd; }

advance_value parse_advance(const char* t, i64 n) noexcept {
  auto blanks_from = [&](i64 i) {
    for (; i < n; ++i)
      if (t[i] != ' ') return false;
    return true;
  };
  auto is = [&](i64 i, char c) { return (t[i] | 0x20) == c; };
  if (n >= 2 && is(0, 'n') && is(1, 'o') && blanks_from(2)) return advance_value::no;
  if (n >= 3 && is(0, 'y') && is(1, 'e') && is(2, 's') && blanks_from(3)) return advance_value::yes;
  return advance_value::bad;
}

namespace {

// The pending output written out, the stream flushed; a failure is the
// start's (or, at the end, the statement's) exit with the report of a
// write-out, without the file line of a preconnected unit.
i32 write_out(const unit_statement& st, const statement_kind& k, unit_block* u) {
  if (int err = flush_unit(u)) return start::fail(st, k, u, err, {.file = file_line::own_name});
  return 0;
}
i32 write_out_at_end(const unit_statement& st, unit_block* u) {
  if (int err = flush_unit(u))
    return unit_error(st.flags, st.unit, st.loc, u, err, 0, {.file = file_line::own_name});
  return 0;
}

i32 check_access(access_rule access, u32 uf) {
  switch (access) {
    case access_rule::sequential:
      return (uf & (UF_SEQUENTIAL | UF_STREAM)) ? 0 : i32{err::sequential_on_direct};
    case access_rule::stream:
      return (uf & UF_STREAM) ? 0 : i32{err::stream_to_record_unit};
    case access_rule::direct:
      if (uf & UF_SEQUENTIAL) return err::direct_on_sequential;
      return (uf & UF_STREAM) ? i32{err::direct_to_stream} : 0;
  }
  return 0;
}

// Cuts the file at its offset when it extends beyond it: truncating a file
// that ends there already (an empty one above all) makes some file systems
// write it out at close, which its removal then waits for. 0 or errno.
i32 cut_beyond(const unit_block* u) {
  const int fd = descriptor(u);
  off_t off = lseek(fd, 0, SEEK_CUR);
  struct stat sb;
  if (off < 0 || fstat(fd, &sb) != 0) return errno;
  return sb.st_size > off && ftruncate(fd, off) != 0 ? errno : 0;
}

i32 check_form(const statement_kind& k, u32 uf) {
  return (k.formatted == !(uf & (UF_FORMATTED | UF_PRINT))) ? k.form_error : 0;
}

}  // namespace

namespace start {

i32 fail(unit_statement st, const statement_kind& k, unit_block* u, i32 err,
         unit_report shape) noexcept {
  if (u && !k.input && !held_before(u) && end_line_left_open(u) && u->stream)
    pass_pending_to_stream(u);
  return unit_error(st.flags, st.unit, st.loc, u, err, 0, shape);
}

// The default input unit's report names it; the output unit's does not.
i32 default_unit_closed(unit_statement st, const statement_kind& k) noexcept {
  if (k.star_closed_unconnected)
    return fail(st, k, st.ub, k.unconnected, {.file = k.unconnected_file});
  return fail(st, k, st.ub, k.input ? err::default_input_closed : err::default_output_closed,
              {.unit_line = k.input && !k.star_closed_bare, .file = file_line::none});
}

// It leaves the outer statement's buffer alone when the error is returned
// (its release leaves UF_NESTED_HOLD for the outer statement's end); when
// it is reported, the clean-up before the report ends the outer statement,
// which this thread still holds the unit for, as its failure would.
i32 nested(unit_statement st, unit_report shape) noexcept {
  if (returns_error(st.flags, err::reentrant_io)) {
    __f90_release_unit(st.ub);
    return err::reentrant_io;
  }
  report_unit_error(st.unit, st.loc, st.ub, err::reentrant_io, 0, shape);
}

i32 unconnected(unit_statement st, const statement_kind& k) noexcept {
  unit_block* u = st.ub;
  if (k.unconnected) return fail(st, k, u, k.unconnected, {.file = k.unconnected_file});
  if (st.flags & SF_ASYNC) return fail(st, k, u, err::async_on_unconnected);
  if (st.flags & SF_ERR_RETURN) {
    i32 err = k.input ? __f90_open_for_input_r(st.unit, u) : __f90_open_for_output_r(st.unit, u);
    if (err) return err;
  } else if (k.input) {
    __f90_open_for_input_a(st.unit, u, st.loc);
  } else {
    __f90_open_for_output_a(st.unit, u, st.loc);
  }
  u->unit_flags = (u->unit_flags & ~k.opened_clear) | k.opened_set;
  u->recl = k.opened_recl;
  if (k.opened_inquire_recl)
    u->inquire_recl = (st.flags & (SF_F77_READ | SF_F77_WRITE)) ? 0 : k.opened_recl;
  return 0;
}

i32 refused(unit_statement st, const statement_kind& k, access_rule access,
            bool form_first) noexcept {
  unit_block* u = st.ub;
  const u32 uf = u->unit_flags;
  if (!(uf & (k.input ? UF_READ : UF_WRITE)))
    return fail(st, k, u, k.input ? err::reading_not_allowed : err::writing_not_allowed);
  i32 first = form_first ? check_form(k, uf) : check_access(access, uf);
  i32 second = form_first ? check_access(access, uf) : check_form(k, uf);
  if (first || second) return fail(st, k, u, first ? first : second);
  return fail(st, k, u, err::async_on_synchronous);
}

// From reading to writing: the file offset moves back over the input read
// ahead and not consumed, and the first write after positioning cuts a
// regular sequential file there. From writing to reading: pending output
// reaches the file first.
i32 turn(unit_statement st, const statement_kind& k) noexcept {
  unit_block* u = st.ub;
  if (k.input) {
    if ((u->unit_flags & UF_LAST_WRITE) && k.write_out_first) {
      if (i32 err = write_out(st, k, u)) return err;
      if (buffer::allocated(u)) buffer::empty(u);
      // The buffer is emptied: no record of the input is held in it.
      u->unit_flags &= ~UF_RECORD_IN_BUFFER;
      if (u->column != 0) u->unit_flags2 |= UF2_LINE_BEHIND;
    }
    u->unit_flags = (u->unit_flags & ~UF_LAST_WRITE) | UF_LAST_READ;
    return 0;
  }
  if ((u->unit_flags & UF_LAST_READ) && k.back != step_back::none) {
    const off_t back = buffer::read_ahead_back(u);
    if (k.back == step_back::discard_buffer) {
      if (lseek(descriptor(u), back, SEEK_CUR) < 0) return fail(st, k, u, errno);
      buffer::empty(u);
      u->unit_flags &= ~UF_EOF_SEEN;
    } else {
      int r = u->stream ? fseeko(u->stream, back, SEEK_CUR)
                        : (back < 0 && lseek(u->fd, back, SEEK_CUR) < 0 ? -1 : 0);
      if (r != 0) return fail(st, k, u, errno);
      buffer::output_at_next(u);
    }
    // Output takes the place of what was read: no record of the input is
    // held any longer.
    u->unit_flags &= ~(UF_LAST_READ | UF_RECORD_IN_BUFFER);
  }
  if (!(u->unit_flags & UF_LAST_WRITE)) {
    if ((u->unit_flags & UF_REGULAR) && k.truncate != truncation::none) {
      if (k.truncate == truncation::delayable && __f90_io_delay_ftrunc) {
        u->unit_flags2 |= UF2_DELAYED_TRUNCATE;
      } else {
        if (u->stream)
          if (int err = flush_stream(u)) return fail(st, k, u, err);
        if (!(u->unit_flags & UF_STREAM))
          if (i32 err = cut_beyond(u)) return fail(st, k, u, err);
      }
    }
    u->unit_flags = (u->unit_flags & ~UF_LAST_READ) | UF_LAST_WRITE;
  }
  return 0;
}

// Pending output is written out, the file positioned and what the buffer
// held dropped.
i32 position(unit_statement st, const statement_kind& k, i64 pos) noexcept {
  unit_block* u = st.ub;
  if (u->unit_flags & UF_LAST_WRITE)
    if (i32 err = write_out(st, k, u)) return err;
  bool beyond = false;
  if (k.pos_upper_bound) {
    struct stat sb;
    if (fstat(descriptor(u), &sb) != 0) return fail(st, k, u, errno);
    beyond = pos > sb.st_size + 1;
  }
  if (pos < 1 || beyond) return fail(st, k, u, err::bad_pos);
  int r = u->stream ? fseeko(u->stream, pos - 1, SEEK_SET)
                    : (lseek(u->fd, pos - 1, SEEK_SET) < 0 ? -1 : 0);
  if (r != 0) return fail(st, k, u, errno);
  if (buffer::allocated(u)) buffer::empty(u);
  if (u->column != 0) u->unit_flags2 |= UF2_LINE_BEHIND;
  const u32 last = k.input ? UF_LAST_READ : UF_LAST_WRITE;
  u->unit_flags = (u->unit_flags & ~(UF_RECORD_IN_BUFFER | UF_EOF_SEEN | UF_AT_EOF |
                                     UF_LAST_READ | UF_LAST_WRITE)) | last;
  return 0;
}

i32 truncate_at_end(unit_statement st) noexcept {
  unit_block* u = st.ub;
  if (!__f90_io_delay_ftrunc) return 0;
  u->unit_flags2 &= ~UF2_DELAYED_TRUNCATE;
  if (i32 err = write_out_at_end(st, u)) return err;
  auto fail_at_end = [&](i32 err) { return unit_error(st.flags, st.unit, st.loc, u, err); };
  if (u->unit_flags & UF_STREAM)
    return lseek(descriptor(u), 0, SEEK_CUR) < 0 ? fail_at_end(errno) : 0;
  if (i32 err = cut_beyond(u)) return fail_at_end(err);
  return 0;
}

}  // namespace start

}  // namespace varn
