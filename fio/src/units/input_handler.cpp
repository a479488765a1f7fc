// The call of a unit's user input-error handler and the write-back of its
// replacement.
#include "input_handler.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error_numbers.h"
#include "unit_buffer.h"
#include "unit_io.h"
#include "write_out.h"

namespace varn::handler {

namespace {

// The file offset that corresponds to the end of what was read into the
// buffer; -1 where the file has none (a pipe).
i64 offset_of_filled(unit_block* u) noexcept {
  if (u->stream) {
    flush_stream(u);
    return ftello(u->stream);
  }
  return lseek(u->fd, 0, SEEK_CUR);
}

// A NUL-terminated heap copy of n characters, or null.
char* copy_of(const char* t, u64 n) noexcept {
  char* c = static_cast<char*>(malloc(n + 1));
  if (!c) return nullptr;
  if (n) memcpy(c, t, n);
  c[n] = '\0';
  return c;
}

// What running I/O on the unit would change: the nested-hold mark that a
// statement's release leaves, and the buffer and record it reads.
struct unit_state {
  u32 nested;
  u8* base;
  char* start;
  char* end;
  u8* filled;
  explicit unit_state(const unit_block* u) noexcept
      : nested(u->unit_flags & UF_NESTED_HOLD),
        base(buffer::base(u)),
        start(u->record.start),
        end(u->record.end),
        filled(buffer::filled(u)) {}
  bool left_alone_by(const unit_state& after) const noexcept {
    return (nested || !after.nested) && base == after.base && start == after.start &&
           end == after.end && filled == after.filled;
  }
};

}  // namespace

answer ask(unit_block* u, const question& q, i32* action) noexcept {
  const char* source = q.loc && q.loc->file ? q.loc->file : "";
  const u64 source_length = strlen(source);
  const char* name = u->file_name ? u->file_name : "";
  const u64 name_length = strlen(name);
  char* source_copy = copy_of(source, source_length);
  char* name_copy = source_copy ? copy_of(name, name_length) : nullptr;
  char* text_copy = name_copy ? copy_of(q.text, q.text_length) : nullptr;
  if (!text_copy) {
    const u64 bytes = (!source_copy ? source_length : !name_copy ? name_length : q.text_length) + 1;
    free(source_copy);
    free(name_copy);
    return {err::no_memory, bytes, 0};
  }
  const i64 filled_offset = offset_of_filled(u);
  i64 unit = q.unit;
  i64 line = q.loc ? q.loc->line : 0;
  i64 offset = filled_offset < 0 ? -1 : filled_offset + (q.at - buffer::filled(u));
  i64 item = u->item_count;
  char replacement = '\0';
  const unit_state before(u);
  u->error_handler(&unit, source_copy, &line, name_copy, &offset, text_copy, &item, &replacement,
                   action, static_cast<i64>(source_length), static_cast<i64>(name_length),
                   static_cast<i64>(q.text_length));
  free(source_copy);
  free(name_copy);
  free(text_copy);
  if (!before.left_alone_by(unit_state(u))) return {err::reentrant_io, 0, 0};
  return {0, 0, replacement};
}

i32 write_back(unit_block* u, const u8* p) noexcept {
  const i64 end = offset_of_filled(u);
  if (end < 0) return errno;
  const i64 at = end + (p - buffer::filled(u));
  const int fd = u->stream ? fileno(u->stream) : u->fd;
  for (;;) {
    const ssize_t n = pwrite(fd, p, 1, at);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? errno : EIO;
  }
}

}  // namespace varn::handler
