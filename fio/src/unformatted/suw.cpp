// Sequential, stream and BINARY unformatted WRITE: the statement's start and
// end, the record with its length markers collected in the unit buffer and,
// once that fills, in secondary storage (one buffer written out as it fills
// on a regular file, a chain of nodes kept whole until the end elsewhere),
// and the item writers.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interval16_items.h"
#include "unformatted.h"
#include "unformatted_record.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "unit_statement.h"
#include "unit_table.h"
#include "write_out.h"

namespace {
using namespace varn;
using unf::max_record;
using unf::record_unit;

unit_statement statement(unf_stmt* s) { return {s->flags, s->unit, s->loc, s->ub}; }

// A chain node: the link, then the data.
constexpr u64 node_link = 8;
void*& next_node(void* n) { return *static_cast<void**>(n); }
u8* node_data(void* n) { return static_cast<u8*>(n) + node_link; }

// The size of the secondary storage: whole blocks below 64 KiB, or one
// block when blocks are larger.
i64 secondary_size(u64 block) {
  return static_cast<i64>(block >= 65536 ? block : 65535 / block * block);
}

void free_secondary(unit_block* u) {
  auto& sec = u->secondary;
  if (sec.head) {
    for (void* n = sec.head; n;) {
      void* next = next_node(n);
      free(n);
      n = next;
    }
  } else {
    free(sec.start);
  }
  sec = {};
}

// Drops the record from memory and, where part of it reached a regular
// file already, cuts the file back to the record's leading marker.
void discard_record(unit_block* u) {
  if (u->record_offset) {
    const off_t at = u->record_offset - 1;
    if (u->stream) flush_stream(u);
    const int fd = descriptor(u);
    (void)ftruncate(fd, at);
    if (u->stream)
      fseeko(u->stream, at, SEEK_SET);
    else
      lseek(fd, at, SEEK_SET);
    // All that came before the record is in the file.
    buffer::empty(u);
    u->record_offset = 0;
  } else {
    // What reached the file of a file that cannot seek stays there.
    u8* const next = buffer::next(u);
    u8* const written = buffer::written(u);
    buffer::cut_at(u, next > written ? next : written);
  }
  if (u->secondary.start) free_secondary(u);
}

// The exit of a failed statement: the record goes, the unit is given up.
i32 fail(unf_stmt* s, i32 err, u64 bytes = 0) {
  discard_record(s->ub);
  return unit_error(s->flags, s->unit, s->loc, s->ub, err, bytes);
}

i32 write_data(unf_stmt* s, const u8* from, u64 n) {
  if (int err = write_bytes(s->ub, from, n)) return fail(s, err);
  return 0;
}

// Writes out the unit buffer and empties it; errno when the write failed,
// with the bytes that did not go still pending. When the leading marker of
// the record being built goes with it to a regular file, its offset is
// noted.
int write_buffer(unit_block* u) {
  off_t marker = -1;
  if (buffer::next(u) < buffer::filled(u) && !u->record_offset && record_unit(u) &&
      (u->unit_flags & UF_REGULAR)) {
    off_t at = u->stream ? ftello(u->stream) : lseek(u->fd, 0, SEEK_CUR);
    if (at < 0) return errno;
    marker = at + (buffer::next(u) - buffer::written(u));
  }
  const int err = write_pending_to(u, buffer::filled(u));
  if (marker >= 0 && buffer::written(u) > buffer::next(u)) u->record_offset = marker + 1;
  if (err) return err;
  buffer::empty(u);
  return 0;
}

i32 flush_buffer(unf_stmt* s) {
  if (int err = write_buffer(s->ub)) return fail(s, err);
  return 0;
}

// The exit of a write-out that failed once the record was whole (its
// markers filled in). A record none of which has reached the file goes, as
// a failed statement's does, and so does one whose leading marker lies in
// a regular file (cut back out of it): the statement's error leaves no
// record of it to be written later. Where part of it has reached a file
// that cannot take it back (`reached`), the rest waits in the unit buffer,
// so that the file gets the record whole: in the secondary storage that is
// the rest of `node` from `done` on (null: none is held) and every part
// after it; then the last `left` bytes of the trailing marker.
i32 fail_finished_record(unf_stmt* s, int err, bool reached, void* node, u64 done, const u8* marker,
                u64 left) {
  unit_block* u = s->ub;
  if (u->record_offset || !reached) return fail(s, err);
  auto& sec = u->secondary;
  // The bytes pending before the record, as discard_record keeps them; the
  // pending bytes may move to the base, their distance from `written` stays.
  u8* const next = buffer::next(u);
  u8* const written = buffer::written(u);
  const u64 before = next > written ? static_cast<u64>(next - written) : 0;
  bool kept = true;
  for (void* n = node; sec.start; n = next_node(n)) {
    const bool last = !n || n == sec.tail;
    const u8* p = last ? sec.start : node_data(n);
    const u64 len = last ? static_cast<u64>(sec.pos - sec.start) : static_cast<u64>(sec.size);
    kept = kept && buffer::add_pending(u, p + done, len - done);
    done = 0;
    if (last) break;
  }
  // Without the memory for all of it, none of it.
  if (!(kept && buffer::add_pending(u, marker, left))) buffer::cut_at(u, buffer::written(u) + before);
  if (sec.start) free_secondary(u);
  buffer::records_done(u);
  return unit_error(s->flags, s->unit, s->loc, u, err);
}

i32 flush_secondary(unf_stmt* s) {
  auto& sec = s->ub->secondary;
  if (i32 err = write_data(s, sec.start, static_cast<u64>(sec.pos - sec.start))) return err;
  sec.pos = sec.start;
  return 0;
}

i32 add_node(unf_stmt* s) {
  auto& sec = s->ub->secondary;
  const u64 bytes = static_cast<u64>(sec.size) + 15;
  void* n = malloc(bytes);
  if (!n) return fail(s, err::no_memory, bytes);
  next_node(n) = nullptr;
  if (sec.tail)
    next_node(sec.tail) = n;
  else
    sec.head = n;
  sec.tail = n;
  sec.start = sec.pos = node_data(n);
  sec.end = sec.start + sec.size;
  return 0;
}

i32 allocate_secondary(unf_stmt* s) {
  unit_block* u = s->ub;
  auto& sec = u->secondary;
  sec.size = secondary_size(u->block_size);
  if (!(u->unit_flags & UF_REGULAR)) return add_node(s);
  sec.start = sec.pos = static_cast<u8*>(malloc(static_cast<size_t>(sec.size)));
  if (!sec.start) {
    const u64 bytes = static_cast<u64>(sec.size);
    sec = {};
    return fail(s, err::no_memory, bytes);
  }
  sec.end = sec.start + sec.size;
  return 0;
}

// The rest of an append on a record unit, into secondary storage.
[[gnu::noinline]] i32 append_secondary(unf_stmt* s, const u8* src, u64 n) {
  unit_block* u = s->ub;
  auto& sec = u->secondary;
  const bool regular = u->unit_flags & UF_REGULAR;
  const u64 size = static_cast<u64>(sec.size);
  for (;;) {
    // Whole secondary buffers of it go to a regular file from the caller's
    // memory.
    if (regular && n >= size && sec.pos == sec.start) {
      if (buffer::has_pending(u))
        if (i32 err = flush_buffer(s)) return err;
      const u64 whole = n / size * size;
      if (i32 err = write_data(s, src, whole)) return err;
      src += whole;
      n -= whole;
    }
    const u64 room = static_cast<u64>(sec.end - sec.pos);
    if (n <= room) {
      memcpy(sec.pos, src, n);
      sec.pos += n;
      return 0;
    }
    memcpy(sec.pos, src, room);
    sec.pos = sec.end;
    src += room;
    n -= room;
    if (regular) {
      if (buffer::has_pending(u))
        if (i32 err = flush_buffer(s)) return err;
      if (i32 err = flush_secondary(s)) return err;
    } else if (i32 err = add_node(s)) {
      return err;
    }
  }
}

// The rest of an append once the unit buffer is full.
[[gnu::noinline]] i32 append_slow(unf_stmt* s, const u8* src, u64 n) {
  unit_block* u = s->ub;
  if (!u->secondary.start) {
    const u64 room = buffer::room(u);
    buffer::put(u, src, room);
    src += room;
    n -= room;
    if (record_unit(u)) {
      if (i32 err = allocate_secondary(s)) return err;
    } else {
      // Stream and BINARY units write the buffer out and go on.
      const u64 whole_buffers = static_cast<u64>(u->unf_buffer_size);
      for (;;) {
        if (i32 err = flush_buffer(s)) return err;
        if (n >= whole_buffers) {
          const u64 whole = n / whole_buffers * whole_buffers;
          if (i32 err = write_data(s, src, whole)) return err;
          src += whole;
          n -= whole;
        }
        const u64 space = buffer::room(u);
        if (n <= space) {
          buffer::put(u, src, n);
          return 0;
        }
        buffer::put(u, src, space);
        src += space;
        n -= space;
      }
    }
  }
  return append_secondary(s, src, n);
}

// Appends n bytes to the record: the one way bytes enter it.
[[gnu::always_inline]] inline i32 append(unf_stmt* s, const void* from, u64 n) {
  unit_block* u = s->ub;
  const u8* src = static_cast<const u8*>(from);
  if (!u->secondary.start && buffer::room(u) >= n) {
    buffer::put(u, src, n);
    return 0;
  }
  if (u->secondary.start) return append_secondary(s, src, n);
  return append_slow(s, src, n);
}

// Counts n more bytes into the record; 0 or the refusal of a record
// longer than a marker holds.
inline i32 count(unf_stmt* s, u64 n) {
  if (n > max_record || s->count > max_record - n) return fail(s, err::record_too_long);
  s->count += n;
  return 0;
}

template <size_t S, unf::order O, bool interval = false>
[[gnu::always_inline]] inline i32 put_item(unf_stmt* s, const void* v) {
  unit_block* u = s->ub;
  if (record_unit(u))
    if (i32 err = count(s, S)) return err;
  if (S > 1 && unf::swapped(u)) {
    u8 b[S];
    unf::in_file_order<S, O>(b, v);
    return append(s, b, S);
  }
  return append(s, v, S);
}

// Stores bytes after a finished record's data in the unit buffer, writing
// it out whenever it is full; `reached`: part of the record is in the file
// already. Once part of it is, the rest in the buffer is committed, as the
// records before it are: a write-out that fails later sends it still.
i32 put_after(unf_stmt* s, const u8* p, u64 n, bool reached) {
  unit_block* u = s->ub;
  while (n > 0) {
    if (!buffer::room(u)) {
      if (int err = write_buffer(u))
        return fail_finished_record(s, err, reached || buffer::written(u) > buffer::next(u), nullptr, 0, p,
                           n);
      reached = true;
    }
    u64 room = buffer::room(u);
    u64 k = n < room ? n : room;
    buffer::put(u, p, k);
    p += k;
    n -= k;
  }
  if (reached) buffer::records_done(u);
  return 0;
}

// Ends a record held partly in secondary storage: the trailing marker, the
// chain's full nodes and the whole blocks of the last part go out; the rest
// waits in the unit buffer, which is empty on entry. A leading marker
// already in the file is filled in where it lies.
i32 finish_secondary(unf_stmt* s, const u8* marker, bool fill_leading) {
  unit_block* u = s->ub;
  auto& sec = u->secondary;
  const u64 fits = static_cast<u64>(sec.end - sec.pos) < 4 ? static_cast<u64>(sec.end - sec.pos) : 4;
  memcpy(sec.pos, marker, fits);
  sec.pos += fits;
  const u64 held = static_cast<u64>(sec.pos - sec.start);
  const u64 rest = held % u->block_size;
  // The chain's full nodes, then the whole blocks of the last part.
  for (void* n = sec.head;; n = next_node(n)) {
    const bool last = !n || n == sec.tail;
    u64 done = 0;
    const int err = last ? write_bytes(u, sec.start, held - rest, &done)
                         : write_bytes(u, node_data(n), static_cast<u64>(sec.size), &done);
    if (err) return fail_finished_record(s, err, true, n, done, marker + fits, 4 - fits);
    if (last) break;
  }
  if (fill_leading) {
    if (int err = write_bytes_at(u, marker, 4, u->record_offset - 1)) return fail(s, err);
  }
  buffer::empty(u);
  buffer::put(u, sec.start + (held - rest), rest);
  free_secondary(u);
  return put_after(s, marker + fits, 4 - fits, true);
}

// Fills in both markers of a record held partly in secondary storage.
[[gnu::noinline]] i32 close_secondary(unf_stmt* s, const u8* marker) {
  unit_block* u = s->ub;
  auto& sec = u->secondary;
  const bool leading_in_file = buffer::next(u) == buffer::filled(u);
  if (!leading_in_file) {
    // The leading marker is still in the unit buffer, maybe split with the
    // secondary storage.
    const u64 k = static_cast<u64>(buffer::filled(u) - buffer::next(u));
    memcpy(buffer::next(u), marker, k < 4 ? k : 4);
    if (k < 4) memcpy(sec.head ? node_data(sec.head) : sec.start, marker + k, 4 - k);
    if (int err = write_buffer(u))
      return fail_finished_record(s, err, buffer::written(u) > buffer::next(u), sec.head, 0, marker, 4);
  }
  return finish_secondary(s, marker, leading_in_file);
}

// Fills in both markers of the record.
[[gnu::always_inline]] inline i32 close_record(unf_stmt* s) {
  unit_block* u = s->ub;
  u8 marker[4];
  unf::encode_marker(marker, s->count, unf::swapped(u));
  if (__builtin_expect(u->secondary.start != nullptr, 0)) return close_secondary(s, marker);
  memcpy(buffer::next(u), marker, 4);
  if (buffer::room(u) >= 4) {
    buffer::put(u, marker, 4);
    return 0;
  }
  return put_after(s, marker, 4, false);
}

// The buffer of the statement, the block size found when unknown.
[[gnu::noinline]] i32 make_buffer(unf_stmt* s) {
  unit_block* u = s->ub;
  if (u->block_size == 0) {
    struct stat sb;
    if (fstat(descriptor(u), &sb) != 0) return fail(s, errno);
    u->block_size = sb.st_blksize ? static_cast<u64>(sb.st_blksize) : 1024;
  }
  const u64 block = u->block_size;
  if (!buffer::allocated(u)) {
    const u64 size = block >= 1024 ? block : (1024 + block - 1) / block * block;
    u8* b = static_cast<u8*>(malloc(size));
    if (!b) return fail(s, err::no_memory, size);
    buffer::adopt(u, b, size);
    u->unf_buffer_size = static_cast<i64>(size);
    return 0;
  }
  const u64 capacity = buffer::size(u);
  u->unf_buffer_size = static_cast<i64>(capacity);
  if (capacity < block) {
    if (!buffer::resize(u, block)) return fail(s, err::no_memory, block);
    u->unf_buffer_size = static_cast<i64>(block);
  }
  return 0;
}
// A buffer of at least a block is the statement's as it is.
[[gnu::always_inline]] inline i32 prepare_buffer(unf_stmt* s) {
  unit_block* u = s->ub;
  const u64 block = u->block_size;
  if (__builtin_expect(block != 0 && buffer::allocated(u) && buffer::size(u) >= block, 1)) {
    u->unf_buffer_size = static_cast<i64>(buffer::size(u));
    return 0;
  }
  return make_buffer(s);
}

// The leading marker's place, zero until the end fills it in.
i32 reserve_marker(unf_stmt* s) {
  unit_block* u = s->ub;
  const u64 room = buffer::room(u);
  if (room >= 4) {
    buffer::put_zeros(u, 4);
    return 0;
  }
  buffer::put_zeros(u, room);
  if (i32 err = allocate_secondary(s)) return err;
  memset(u->secondary.pos, 0, 4 - room);
  u->secondary.pos += 4 - room;
  return 0;
}

}  // namespace

namespace varn::unf {

void drop_unfinished_write(unit_block* u) noexcept {
  const u32 uf = u->unit_flags;
  if ((uf & (UF_FORMATTED | UF_PRINT)) || !(uf & UF_LAST_WRITE) || !buffer::allocated(u)) return;
  if (uf & (UF_SEQUENTIAL | UF_STREAM))
    discard_record(u);
  else
    buffer::empty(u);
}

void reverse_elements(u8* d, const u8* s, u64 n, u64 e) noexcept {
  const u64 whole = n / e * e;
  if (e <= 16) {
    __f90_swapbuff(d, s, static_cast<i32>(whole), static_cast<u32>(e));
  } else {
    for (u64 i = 0; i < whole; i += e)
      for (u64 j = 0; j < e; ++j) d[i + j] = s[i + e - 1 - j];
  }
  memcpy(d + whole, s + whole, n - whole);
}

}  // namespace varn::unf

extern "C" {

i32 __f90_ssuw(unf_stmt* s) noexcept {
  s->count = 0;
  if (i32 err = start_on_unit(statement(s), unformatted_write_kind)) return err;
  unit_block* u = s->ub;
  if (u->unit_flags & UF_BUFFER_GROWN) {
    if (buffer::allocated(u)) {
      if (i32 err = flush_buffer(s)) return err;
      buffer::release(u);
    }
    u->unit_flags &= ~UF_BUFFER_GROWN;
  }
  if (i32 err = prepare_buffer(s)) return err;
  u->unit_flags &= ~(UF_RECORD_IN_BUFFER | UF_EOF_SEEN | UF_AT_EOF);
  // Only a write-out that failed leaves the buffer full; the record's
  // leading marker starts in it.
  if (!buffer::room(u))
    if (i32 err = flush_buffer(s)) return err;
  return record_unit(u) ? reserve_marker(s) : 0;
}

i32 __f90_ssuw_pos(unf_stmt* s, i64 pos) noexcept {
  s->count = 0;
  if (i32 err = start_at_pos(statement(s), unformatted_write_kind, pos)) return err;
  unit_block* u = s->ub;
  if (u->unit_flags & UF_BUFFER_GROWN) {
    buffer::release(u);
    u->unit_flags &= ~UF_BUFFER_GROWN;
  }
  if (i32 err = prepare_buffer(s)) return err;
  u->unit_flags &= ~(UF_RECORD_IN_BUFFER | UF_EOF_SEEN | UF_AT_EOF);
  return 0;
}

i32 __f90_esuw(unf_stmt* s) noexcept {
  unit_block* u = s->ub;
  const u32 uf = u->unit_flags;
  if (uf & UF_NESTED_HOLD) return fail(s, err::reentrant_io);
  if (!(uf & (UF_STREAM | UF_BINARY)))
    if (i32 err = close_record(s)) return err;
  // The statement's bytes from next on are its own until they have gone: a
  // write-out that fails here drops them, unless it sent part of a record,
  // whose rest then follows. Of a stream statement what did not go goes,
  // as where it fails before its end.
  if (!buffer::room(u) || u->stream || (u->unit_flags & UF_FLUSH_AT_END) || synchronous_io())
    if (int err = write_buffer(u))
      return fail_finished_record(s, err, record_unit(u) && buffer::written(u) > buffer::next(u), nullptr,
                         0, nullptr, 0);
  buffer::records_done(u);
  u->record_offset = 0;
  if (i32 err = end_delayed_truncation(u, [s] { return statement(s); })) return err;
  varn::release_unit(u);
  return 0;
}

VARN_SUW_ITEMS(VARN_UNF_WRITE_ITEM, unf_stmt)
VARN_UNF_WRITE_ITEM(__f90_suw_ia32, interval, void, 32, unf_stmt)

i32 __f90_suw_n(unf_stmt* s, const void* v, u64 n) noexcept {
  unit_block* u = s->ub;
  if (record_unit(u))
    if (i32 err = count(s, n)) return err;
  if (i32 err = unf::union_refusal(s->flags, u)) return fail(s, err);
  const u64 e = unf::reversal_of(s->flags, u);
  if (!e) return append(s, v, n);
  return unf::put_reversed(static_cast<const u8*>(v), n, e,
                           [s](const u8* p, u64 len) { return append(s, p, len); });
}

i32 __f90_suw_pad(unf_stmt* s, const i32* pads) noexcept {
  const u64 n = unf::pad_count(pads, s->ub);
  if (n == 0) return 0;
  if (i32 err = count(s, n)) return err;
  return unf::put_zeros(n, [s](const u8* p, u64 len) { return append(s, p, len); });
}

}  // extern "C"
