// What INQUIRE by unit and by file share: the association checks, the
// answers for connected and for unconnected units, over either block layout.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "inquire.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"
#include "unit_table.h"

namespace varn::inquire {

// Stores an answer blank-padded, cut to the variable.
inline void copy_value(char* dest, i32 length, const char* text) {
  if (length <= 0) return;
  size_t n = strlen(text);
  size_t room = static_cast<size_t>(length);
  if (n > room) n = room;
  memcpy(dest, text, n);
  memset(dest + n, ' ', room - n);
}

template <class S>
struct variable {
  u32 bit;
  char* S::*addr;
  i32 S::*len;
  i32 unassociated;
};

// In the order in which a null address is looked for.
template <class S>
constexpr variable<S> variables[] = {
    {INQ_ACCESS, &S::access, &S::access_len, err::unassociated_access},
    {INQ_ACTION, &S::action, &S::action_len, err::unassociated_action},
    {INQ_BLANK, &S::blank, &S::blank_len, err::unassociated_blank},
    {INQ_DELIM, &S::delim, &S::delim_len, err::unassociated_delim},
    {INQ_DIRECT, &S::direct, &S::direct_len, err::unassociated_direct},
    {INQ_FORM, &S::form, &S::form_len, err::unassociated_form},
    {INQ_FORMATTED, &S::formatted, &S::formatted_len, err::unassociated_formatted},
    {INQ_NAME, &S::name, &S::name_len, err::unassociated_name},
    {INQ_PAD, &S::pad, &S::pad_len, err::unassociated_pad},
    {INQ_POSITION, &S::position, &S::position_len, err::unassociated_position},
    {INQ_READ, &S::read, &S::read_len, err::unassociated_read},
    {INQ_READWRITE, &S::readwrite, &S::readwrite_len, err::unassociated_readwrite},
    {INQ_SEQUENTIAL, &S::sequential, &S::sequential_len, err::unassociated_sequential},
    {INQ_UNFORMATTED, &S::unformatted, &S::unformatted_len, err::unassociated_unformatted},
    {INQ_WRITE, &S::write, &S::write_len, err::unassociated_write},
    {INQ_ASYNCHRONOUS, &S::asynchronous, &S::asynchronous_len, err::unassociated_asynchronous},
    {INQ_DECIMAL, &S::decimal, &S::decimal_len, err::unassociated_decimal},
    {INQ_ROUND, &S::round, &S::round_len, err::unassociated_round},
    {INQ_STREAM, &S::stream, &S::stream_len, err::unassociated_stream},
};

// The error of the first specifier present with a null variable, or 0.
template <class S>
i32 first_unassociated(const S* s) {
  for (const auto& v : variables<S>)
    if ((s->flags & v.bit) && !(s->*v.addr)) return v.unassociated;
  return 0;
}

// Stores the answer when the specifier is present.
template <class S>
void put(const S* s, char* S::*addr, const char* text) {
  for (const auto& v : variables<S>)
    if (v.addr == addr) {
      if (s->flags & v.bit) copy_value(s->*v.addr, s->*v.len, text);
      return;
    }
}

// Returns err, or reports it (error and location lines) and aborts.
template <class S>
i32 fail(const S* s, i32 err) {
  return internal_error(s->flags & INQ_ERR_RETURN, s->loc, err);
}

template <class S>
i32 initialise(const S* s) {
  return init_io(s->flags & INQ_ERR_RETURN, s->loc);
}

// The answers for a unit or file that is not connected, except those of
// EXIST=, NAME= and NAMED=, which differ between the two entries.
template <class S>
void unconnected(S* s) {
  const bool f77 = s->flags & INQ_F77;
  const char* undefined_or_unknown = f77 ? "UNKNOWN" : "UNDEFINED";
  put(s, &S::access, undefined_or_unknown);
  put(s, &S::action, undefined_or_unknown);
  if (!f77) put(s, &S::blank, "UNDEFINED");
  put(s, &S::delim, undefined_or_unknown);
  put(s, &S::direct, "UNKNOWN");
  put(s, &S::form, undefined_or_unknown);
  put(s, &S::formatted, "UNKNOWN");
  put(s, &S::pad, "UNDEFINED");
  put(s, &S::position, "UNDEFINED");
  put(s, &S::read, "UNKNOWN");
  put(s, &S::readwrite, "UNKNOWN");
  put(s, &S::sequential, "UNKNOWN");
  put(s, &S::unformatted, "UNKNOWN");
  put(s, &S::write, "UNKNOWN");
  put(s, &S::asynchronous, "UNDEFINED");
  put(s, &S::decimal, "UNDEFINED");
  put(s, &S::round, "UNDEFINED");
  put(s, &S::stream, "UNKNOWN");
  s->number = -1;
  s->nextrec = -1;
  s->recl = -1;
  s->opened = 0;
  if (s->flags & INQ_PENDING) s->pending = 0;
  if (s->flags & INQ_POS) s->pos = -1;
  if (s->flags & INQ_SIZE) s->size = -1;
}

// The file's status, read once per statement after the pending output has
// been written out.
struct file_status {
  bool read = false;
  bool ok = false;
  struct stat st;
};

// Writes out the unit's pending output; on failure the unit has been given
// up and the error is returned (or reported). Inside an unformatted WRITE
// on the unit (a function in its I/O list runs the INQUIRE) that would
// send part of its record: refused with 1024.
template <class S>
i32 write_out(const S* s, unit_block* u) {
  if (unf::inside_unfinished_write(u)) {
    u32 flags = s->flags;
    i64 unit = u->unit_number;
    return start::nested({flags, unit, s->loc, u});
  }
  if (s->flags & INQ_ERR_RETURN) return __f90_flush_unit_r(u);
  __f90_flush_unit_a(u, u->unit_number, s->loc);
  return 0;
}

// path null: the status of the unit's descriptor.
template <class S>
i32 read_status(const S* s, unit_block* u, const char* path, file_status& fs) {
  if (fs.read) return 0;
  if (i32 err = write_out(s, u)) return err;
  fs.read = true;
  fs.ok = (path ? stat(path, &fs.st) : fstat(u->fd, &fs.st)) == 0;
  return 0;
}

inline off_t current_offset(unit_block* u) {
  return u->stream ? ftello(u->stream) : lseek(u->fd, 0, SEEK_CUR);
}

// When the file's status or offset cannot be read, POS= and SIZE= are -1
// and POSITION= is ASIS: the statement does not know of any repositioning.
inline const char* position_answer(unit_block* u, const file_status& fs) {
  off_t off = current_offset(u);
  if (!fs.ok || off < 0) return "ASIS";
  if (off == 0) return "REWIND";
  const off_t size = fs.st.st_size;
  const u8* const next = buffer::next(u);
  if (!next) return off == size ? "APPEND" : "ASIS";
  if (next == buffer::written(u)) {
    if (size != 0) return "REWIND";
    return next == buffer::filled(u) ? "APPEND" : "ASIS";
  }
  if (next == buffer::filled(u)) return size == 0 || size == off ? "APPEND" : "ASIS";
  return "ASIS";
}

inline const char* round_name(u32 uf) {
  static const char* const names[] = {"UNDEFINED", "UP",         "DOWN",
                                      "ZERO",      "NEAREST",    "COMPATIBLE",
                                      "PROCESSOR_DEFINED"};
  u32 mode = (uf & UF_ROUND_MASK) >> UF_ROUND_SHIFT;
  return mode <= 6 ? names[mode] : "UNDEFINED";
}

// The answers for the held, connected unit u; gives up the hold on every
// path. By file, `path` is the resolved FILE= name and NAME= is answered by
// `store_name`.
template <class S, class StoreName>
i32 connected(S* s, unit_block* u, const char* path, StoreName store_name) {
  constexpr bool by_file = std::is_same_v<S, inquire_file_stmt>;
  const u32 uf = u->unit_flags;
  const bool seq = uf & UF_SEQUENTIAL, stream = uf & UF_STREAM;
  const bool fmt = uf & (UF_FORMATTED | UF_PRINT);
  const bool rd = uf & UF_READ, wr = uf & UF_WRITE;
  const bool f77 = s->flags & INQ_F77;

  put(s, &S::access, seq ? "SEQUENTIAL" : stream ? "STREAM" : "DIRECT");
  if (rd || wr) put(s, &S::action, rd && wr ? "READWRITE" : rd ? "READ" : "WRITE");
  put(s, &S::asynchronous, (uf & UF_ASYNCHRONOUS) ? "YES" : "NO");
  if (fmt)
    put(s, &S::blank, (uf & UF_BLANK_ZERO) ? "ZERO" : "NULL");
  else if (!f77)
    put(s, &S::blank, "UNDEFINED");
  put(s, &S::decimal, !fmt ? "UNDEFINED" : (uf & UF_DECIMAL_COMMA) ? "COMMA" : "POINT");
  put(s, &S::delim,
      !fmt                     ? "UNDEFINED"
      : !(uf & UF_DELIM)       ? "NONE"
      : (uf & UF_DELIM_QUOTE) ? "QUOTE"
                               : "APOSTROPHE");
  put(s, &S::direct, seq || stream ? "NO" : "YES");
  s->exist = 1;
  put(s, &S::form,
      (uf & UF_PRINT)    ? "PRINT"
      : (uf & UF_BINARY) ? "BINARY"
      : fmt              ? "FORMATTED"
                         : "UNFORMATTED");
  put(s, &S::formatted, fmt ? "YES" : "NO");
  if constexpr (by_file)
    store_name(s);
  else
    put(s, &S::name, u->file_name ? u->file_name : "");
  s->named = u->file_name ? 1 : 0;
  s->nextrec = seq ? -1 : u->next_record;
  s->number = u->unit_number;
  s->opened = 1;
  put(s, &S::pad, !fmt ? "UNDEFINED" : (uf & UF_PAD_NO) ? "NO" : "YES");

  file_status fs;
  if (s->flags & INQ_POS) {
    if (stream) {
      off_t unread = 0;
      if (uf & UF_LAST_READ) unread = buffer::read_ahead_back(u);
      if (i32 err = read_status(s, u, path, fs)) return err;
      off_t off = current_offset(u);
      s->pos = off < 0 ? -1 : off + unread + 1;
    } else {
      s->pos = -1;
    }
  }
  if (s->flags & INQ_PENDING) s->pending = 0;
  if (s->flags & INQ_SIZE) {
    if (i32 err = read_status(s, u, path, fs)) return err;
    i64 size = fs.ok ? static_cast<i64>(fs.st.st_size) : -1;
    if (!by_file && size == 0 && !u->file_name) size = -1;
    s->size = size;
  }
  if (s->flags & INQ_POSITION) {
    const char* where;
    if (!seq && !stream) {
      where = "UNDEFINED";
    } else if (u->unit_flags & UF_LAST_WRITE) {
      where = "APPEND";
    } else {
      if (i32 err = read_status(s, u, path, fs)) return err;
      where = position_answer(u, fs);
    }
    put(s, &S::position, where);
  }
  put(s, &S::read, rd ? "YES" : "NO");
  put(s, &S::readwrite, rd && wr ? "YES" : "NO");
  s->recl = u->inquire_recl;
  put(s, &S::round, fmt ? round_name(uf) : "UNDEFINED");
  put(s, &S::sequential, seq ? "YES" : "NO");
  put(s, &S::stream, stream ? "YES" : "NO");
  put(s, &S::unformatted, fmt ? "NO" : "YES");
  put(s, &S::write, wr ? "YES" : "NO");
  __f90_release_unit(u);
  return 0;
}

}  // namespace varn::inquire
