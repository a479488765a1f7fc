// Implicit open of a unit on its first data transfer: "fort.N" in the
// current directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "unit.h"
#include "unit_io.h"

namespace {

// Opens the file read-write, falls back to a single direction when permissions refuse that, and
// fills the unit block from the descriptor and its status. On failure the block has already been
// released, and the error travels back with the file name or the byte count that could not be
// allocated. The _r entries free the name and return the error; the _a entries print it and abort,
// so they return only with a connected unit.
struct open_failure {
  i32 err = 0;
  u64 bytes = 0;     // for 12
  char* name = nullptr;
};

// 0 on success; otherwise the error with the block released.
i32 open_implicit(i64 unit, unit_block* u, bool output, open_failure* f) {
  // "fort.", at most 20 characters of a 64-bit number and the null need 26 bytes, so the text is
  // never cut and len is its true length.
  char tmp[32];
  int len = snprintf(tmp, sizeof tmp, "fort.%lld", static_cast<long long>(unit));
  char* name = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
  if (!name) {
    __f90_release_unit(u);
    f->err = 12;
    f->bytes = static_cast<u64>(len) + 1;
    return 12;
  }
  memcpy(name, tmp, static_cast<size_t>(len) + 1);
  int first = output ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR | O_CREAT;
  int fd = open(name, first, 0666);
  bool both = true;
  if (fd < 0) {
    // Saved before the second open can overwrite errno: if both attempts fail, the first error is
    // the one returned.
    int err = errno;
    if (err == EACCES || err == EROFS) {
      fd = open(name, output ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY | O_CREAT, 0666);
      both = false;
    }
    if (fd < 0) {
      __f90_release_unit(u);
      f->err = err == EISDIR ? 1148 : err;
      f->name = name;
      return f->err;
    }
  }
  u32 flags = output ? (both ? 0xe01 : 0xa01) : (both ? 0xd01 : 0x501);
  struct stat st;
  i32 err = 0;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = 1148;
  if (err) {
    close(fd);
    __f90_release_unit(u);
    f->err = err;
    f->name = name;
    return err;
  }
  if (S_ISREG(st.st_mode)) flags |= UF_REGULAR;
  u->block_size = st.st_blksize ? static_cast<u64>(st.st_blksize) : 1024;
  u->dev = st.st_dev;
  u->ino = st.st_ino;
  // The block takes over the name here; f->name stays null, so the free in open_r does nothing.
  u->file_name = name;
  u->fd = fd;
  u->buffer_base = nullptr;
  u->unit_flags = flags;
  return 0;
}

[[noreturn]] void report(i64 unit, const source_location* loc, open_failure& f) {
  __f90_banner();
  __f90_write_message(f.err);
  __f90_write_loc(loc);
  __f90_write_unit_number(unit);
  // An open can fail with 12 as well, but then the name is set; a null name means its own
  // allocation failed.
  if (f.err == 12 && !f.name)
    __f90_write_bytes_requested(f.bytes);
  else
    __f90_write_filename(f.name);
  free(f.name);
  abort();
}

i32 open_r(i64 unit, unit_block* u, bool output) {
  open_failure f;
  i32 err = open_implicit(unit, u, output, &f);
  free(f.name);
  return err;
}

void open_a(i64 unit, unit_block* u, const source_location* loc, bool output) {
  open_failure f;
  if (open_implicit(unit, u, output, &f)) report(unit, loc, f);
}

}  // namespace

extern "C" {
void __f90_open_for_input_a(i64 unit, unit_block* u, const source_location* loc) noexcept {
  open_a(unit, u, loc, false);
}
i32 __f90_open_for_input_r(i64 unit, unit_block* u) noexcept { return open_r(unit, u, false); }
void __f90_open_for_output_a(i64 unit, unit_block* u, const source_location* loc) noexcept {
  open_a(unit, u, loc, true);
}
i32 __f90_open_for_output_r(i64 unit, unit_block* u) noexcept { return open_r(unit, u, true); }
}
