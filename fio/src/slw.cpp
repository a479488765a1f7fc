// List-directed output to external units: the statement frame and the
// record layer over the unit's buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "list_items.h"
#include "startup.h"
#include "statements.h"
#include "unit.h"
#include "unit_io.h"
#include "unit_statement.h"

namespace {

// Releases the unit and returns or reports err; without a unit the report
// has no unit and no file line.
i32 fail(list_write_stmt* s, unit_block* u, i32 err, u64 bytes = 0) {
  return varn::unit_error(s->flags, s->unit, s->loc, u, err, bytes, {.unit_line = u != nullptr});
}

// The record layer of a unit's buffer.
struct unit_layer {
  list_write_stmt* s;
  unit_block* u;

  bool compat() const { return s->flags & SF_F77_WRITE; }
  i64 limit() const { return compat() ? u->line_width : u->recl; }

  // Hands the pending bytes to the file; the unit is released on failure.
  i32 write_out() {
    u64 len = static_cast<u64>(u->data_end - u->flush_ptr);
    if (len) {
      if (s->flags & SF_ERR_RETURN) {
        if (i32 err = __f90_write_r(u, u->flush_ptr, len)) return err;
      } else {
        __f90_write_a(u, u->flush_ptr, len, s->unit, s->loc);
      }
    }
    u->flush_ptr = u->data_ptr = u->data_end = u->buffer_base;
    return 0;
  }

  i32 put_byte(char c) {
    if (u->data_end >= u->buffer_end)
      if (i32 err = write_out()) return err;
    *u->data_end++ = static_cast<u8>(c);
    ++u->column;
    return 0;
  }

  i32 buffer_string(const char* text, u64 n) {
    if (n == 0) return 0;  // an empty value may come without an address
    u64 room = static_cast<u64>(u->buffer_end - u->data_end);
    if (n <= room) {
      memcpy(u->data_end, text, n);
      u->data_end += n;
      u->column += static_cast<i64>(n);
      return 0;
    }
    if (u->data_end > u->buffer_base) {
      memcpy(u->data_end, text, room);
      u->data_end += room;
      u->column += static_cast<i64>(room);
      text += room;
      n -= room;
      if (i32 err = write_out()) return err;
    }
    // Long text goes to the file straight from the caller's memory.
    u64 block = u->block_size;
    while (n >= block) {
      if (s->flags & SF_ERR_RETURN) {
        if (i32 err = __f90_write_r(u, text, block)) return err;
      } else {
        __f90_write_a(u, text, block, s->unit, s->loc);
      }
      u->column += static_cast<i64>(block);
      text += block;
      n -= block;
    }
    memcpy(u->data_end, text, n);
    u->data_end += n;
    u->column += static_cast<i64>(n);
    return 0;
  }

  i32 end_record() {
    if (!compat()) {
      if (u->data_end >= u->buffer_end)
        if (i32 err = write_out()) return err;
      *u->data_end++ = '\n';
      u->column = 0;
      return 0;
    }
    if (u->buffer_end - u->data_end < 2)
      if (i32 err = write_out()) return err;
    if (u->column > 1) {
      // A buffer of one byte (BUFFER=1) takes the two in turn.
      for (char c : {'\n', ' '}) {
        if (u->data_end >= u->buffer_end)
          if (i32 err = write_out()) return err;
        *u->data_end++ = static_cast<u8>(c);
      }
      u->column = 1;
    }
    return 0;
  }

  i32 buffer_block(const char* text, u64 n) {
    if (n + 1 > static_cast<u64>(u->recl)) return fail(s, u, 1010);
    if ((s->flags & LW_NO_SEPARATOR) && !compat()) {
      s->flags &= ~(LW_NO_SEPARATOR | LW_AFTER_CHAR);
      return buffer_string(text, n);
    }
    i64 sep = compat() ? 2 : 1;
    s->flags &= ~(LW_NO_SEPARATOR | LW_AFTER_CHAR);
    if (sep + u->column + static_cast<i64>(n) > limit())
      if (i32 err = end_record()) return err;
    if (u->data_end + sep > u->buffer_end)
      if (i32 err = write_out()) return err;
    for (i64 i = 0; i < sep; ++i) {
      if (u->data_end >= u->buffer_end)  // a buffer smaller than the separator
        if (i32 err = write_out()) return err;
      *u->data_end++ = ' ';
    }
    u->column += sep;
    return buffer_string(text, n);
  }

  u32 flags() const { return s->flags; }
  i32 place_number(const char* t, u64 n) { return buffer_block(t, n); }
  // Compatible layout: the field's leading blanks are the separator; only
  // its break length has to fit the line.
  i32 place_field(const varn::f77::field& f) {
    if (static_cast<u64>(u->column) + f.brk > static_cast<u64>(u->line_width))
      if (i32 err = end_record()) return err;
    if (i32 err = buffer_string(f.text, f.len)) return err;
    s->flags &= ~(LW_NO_SEPARATOR | LW_AFTER_CHAR);
    return 0;
  }
  i32 place_complex_f77(const varn::f77::field& re, const varn::f77::field& im, i64 widths,
                        char separator) {
    if (u->column + widths + 5 > u->line_width)
      if (i32 err = end_record()) return err;
    if (i32 err = buffer_string("  (", 3)) return err;
    if (i32 err = place_field(re)) return err;
    if (i32 err = buffer_string(&separator, 1)) return err;
    if (i32 err = place_field(im)) return err;
    return buffer_string(")", 1);
  }
  // The imaginary part follows its separator on the same record.
  i32 place_complex(const char* a, u64 na, const char* b, u64 nb) {
    if (i32 err = buffer_block(a, na)) return err;
    s->flags |= LW_NO_SEPARATOR;
    return buffer_block(b, nb);
  }
  i32 place_unsigned(const char* t, u64 n) { return buffer_block(t, n); }

  // Appends up to the end of the record and continues on the next one,
  // which begins with a blank when `blank` is set.
  i32 split_run(const char* t, u64 n, bool blank) {
    while (n > 0) {
      u64 room = static_cast<u64>(u->recl - u->column);
      if (n <= room) return buffer_string(t, n);
      if (i32 err = buffer_string(t, room)) return err;
      t += room;
      n -= room;
      if (i32 err = end_record()) return err;
      if (blank)
        if (i32 err = put_byte(' ')) return err;
    }
    return 0;
  }

  i32 place_char(const char* text, i64 len) {
    bool delimited = u->unit_flags & UF_DELIM;
    if (len <= 0) {
      if (!delimited && (s->flags & (LW_NO_SEPARATOR | LW_AFTER_CHAR | LW_AFTER_CHAR2))) return 0;
      len = 0;
    }
    if (u->recl < 2) return fail(s, u, 1010);
    u64 n = static_cast<u64>(len);
    if (compat()) {
      s->flags = (s->flags & ~LW_NO_SEPARATOR) | LW_AFTER_CHAR;
      if (u->column + len > u->line_width)
        if (i32 err = end_record()) return err;
      return buffer_string(text, n);
    }
    bool separator;
    if (s->flags & LW_NO_SEPARATOR)
      separator = false;
    else if (delimited)
      separator = true;
    else
      separator = !(s->flags & (LW_AFTER_CHAR | LW_AFTER_CHAR2));
    s->flags &= ~(LW_NO_SEPARATOR | LW_AFTER_CHAR);
    if (!delimited) s->flags |= LW_AFTER_CHAR;
    bool head_blank = !(s->flags & LW_NO_LEADING_BLANK);
    if (u->column + (separator ? 1 : 0) >= u->recl) {
      if (i32 err = end_record()) return err;
      if (head_blank)
        if (i32 err = put_byte(' ')) return err;
    } else if (separator) {
      if (i32 err = put_byte(' ')) return err;
    }
    if (!delimited) return split_run(text, n, true);

    const char delim = (u->unit_flags & UF_DELIM_QUOTE) ? '"' : '\'';
    if (i32 err = put_byte(delim)) return err;
    const char* p = text;
    const char* end = text + n;
    while (p < end) {
      const char* q = static_cast<const char*>(memchr(p, delim, static_cast<size_t>(end - p)));
      const char* run_end = q ? q : end;
      if (i32 err = split_run(p, static_cast<u64>(run_end - p), false)) return err;
      if (!q) break;
      if (u->column + 1 >= u->recl)  // a doubled delimiter is never split
        if (i32 err = end_record()) return err;
      if (i32 err = put_byte(delim)) return err;
      if (i32 err = put_byte(delim)) return err;
      p = q + 1;
    }
    if (u->column >= u->recl)
      if (i32 err = end_record()) return err;
    return put_byte(delim);
  }
};

// Allocates the record buffer when the unit has none; 0 or 12 with *bytes.
i32 ensure_buffer(unit_block* u, u64* bytes) {
  if (u->unit_flags & UF_BUFFER_GROWN) {
    free(u->buffer_base);
    u->buffer_base = nullptr;
    u->unit_flags &= ~UF_BUFFER_GROWN;
  }
  if (u->buffer_base) return 0;
  if (u->block_size == 0) u->block_size = 1024;
  u64 size = u->block_size * ((u->unit_flags & UF_REGULAR) ? 2 : 1);
  auto* b = static_cast<u8*>(malloc(size));
  if (!b) {
    *bytes = size;
    return err::no_memory;
  }
  u->buffer_base = u->flush_ptr = u->data_ptr = u->data_end = b;
  u->buffer_end = b + size;
  return 0;
}

i64 line_width_of(const unit_block* u) {
  if (u->stream == stdout) return __f90_stdout_reclen - 1;
  if (u->stream == stderr) return __f90_stderr_reclen - 1;
  return 80;
}

// The steps both starts share once the unit is connected and checked.
i32 finish_start(list_write_stmt* s, unit_block* u, bool blank_in_print_form) {
  u64 bytes = 0;
  if (ensure_buffer(u, &bytes)) return fail(s, u, err::no_memory, bytes);
  if (u->column == 0 && !(s->flags & LW_NO_LEADING_BLANK)) {
    if (u->data_end >= u->buffer_end) {
      unit_layer l{s, u};
      if (i32 err = l.write_out()) return err;
    }
    if (blank_in_print_form || !(u->unit_flags & UF_PRINT)) *u->data_end++ = ' ';
    u->column = 1;
  }
  u->line_width = line_width_of(u);
  s->flags |= LW_NO_SEPARATOR;
  return 0;
}

varn::unit_statement statement(list_write_stmt* s) { return {s->flags, s->unit, s->loc, s->ub}; }

}  // namespace

extern "C" {

i32 __f90_sslw(list_write_stmt* s) noexcept {
  if (i32 err = varn::start_on_unit(statement(s), varn::list_write_kind)) return err;
  return finish_start(s, s->ub, false);
}

i32 __f90_sslw_pos(list_write_stmt* s, i64 pos) noexcept {
  if (i32 err = varn::start_at_pos(statement(s), varn::list_write_kind, pos)) return err;
  return finish_start(s, s->ub, true);
}

i32 __f90_eslw(list_write_stmt* s) noexcept {
  unit_block* u = s->ub;
  unit_layer l{s, u};
  i32 err = 0;
  if (u->column > 0) {
    if (u->data_end >= u->buffer_end) err = l.write_out();
    if (!err) {
      *u->data_end++ = '\n';
      u->column = 0;
      u->data_ptr = u->data_end;
    }
  }
  if (!err && (u->stream || (u->data_end > u->flush_ptr &&
                             ((u->unit_flags & UF_FLUSH_AT_END) || __f90_get_synchronous_flag()))))
    err = l.write_out();
  if (err) return err;  // the write-out has released the unit
  if (i32 e = varn::end_delayed_truncation(statement(s))) return e;
  __f90_release_unit(u);
  return 0;
}

i32 __f90_slw_ch(list_write_stmt* s, const char* text, i64 len) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_char(l, text, len);
}
i32 __f90_slw_i4(list_write_stmt* s, i32 v) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_signed(l, v);
}
i32 __f90_slw_i8(list_write_stmt* s, i64 v) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_signed(l, v);
}
i32 __f90_slw_u4(list_write_stmt* s, u32 v) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_unsigned(l, v);
}
i32 __f90_slw_u8(list_write_stmt* s, u64 v) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_unsigned(l, v);
}
i32 __f90_slw_l1(list_write_stmt* s, i32 v) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_logical(l, v != 0, true, v);
}
i32 __f90_slw_l4(list_write_stmt* s, i32 v) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_logical(l, v != 0, false, v);
}
i32 __f90_slw_l8(list_write_stmt* s, i64 v) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_logical(l, v != 0, false, 0);
}

i32 __f90_slw_r4(list_write_stmt* s, float v) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_real(l, v);
}
i32 __f90_slw_r8(list_write_stmt* s, double v) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_real(l, v);
}
i32 __f90_slw_r16(list_write_stmt* s, quadruple v) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_real(l, v);
}
i32 __f90_slw_r16_ref(list_write_stmt* s, const quadruple* v) noexcept {
  unit_layer l{s, s->ub};
  quadruple q;  // compiled code aligns it only to its 32-bit words
  memcpy(&q, v, sizeof q);
  return varn::listed::put_real(l, q);
}
i32 __f90_slw_c4(list_write_stmt* s, const float* z) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_complex(l, z);
}
i32 __f90_slw_c8(list_write_stmt* s, const double* z) noexcept {
  unit_layer l{s, s->ub};
  return varn::listed::put_complex(l, z);
}
i32 __f90_slw_c16(list_write_stmt* s, const quadcomplex* z) noexcept {
  unit_layer l{s, s->ub};
  quadruple parts[2];
  memcpy(parts, z, sizeof parts);
  return varn::listed::put_complex(l, parts);
}

}  // extern "C"
