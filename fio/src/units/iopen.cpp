// Implicit open of a unit on its first data transfer: "fort.N" in the
// current directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error_numbers.h"
#include "report.h"
#include "unit.h"
#include "unit_buffer.h"
#include "unit_io.h"

namespace {

// Opens or creates the unit's default file and, once nothing can fail any more, stores its
// descriptor, identity, block size and flags in the unit block. All four entry points go through
// open_implicit: those ending in _a report a failure, those ending in _r return its number. On
// failure the block has already been released, so a caller must not go on with it.
struct open_failure {
  i32 err = 0;
  u64 bytes = 0;  // of a failed allocation
  char name[32];  // the file line; empty: none
};

// 0 on success; otherwise the error with the block released.
i32 open_implicit(i64 unit, unit_block* u, bool output, open_failure* f) {
  // Even the longest 64-bit number gives 25 characters, so the name is never cut in its 32 bytes
  // and len is its true length.
  int len = snprintf(f->name, sizeof f->name, "fort.%lld", static_cast<long long>(unit));
  char* name = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
  if (!name) {
    __f90_release_unit(u);
    f->err = err::no_memory;
    f->bytes = static_cast<u64>(len) + 1;
    f->name[0] = '\0';
    return f->err;
  }
  memcpy(name, f->name, static_cast<size_t>(len) + 1);
  int first = output ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR | O_CREAT;
  int fd = open(name, first, 0666);
  bool both = true;
  if (fd < 0) {
    // Saved before the second open: if that fails too, the error of the first is the one passed
    // on.
    int err = errno;
    if (err == EACCES || err == EROFS) {
      // Without leave for both directions, only the one this transfer needs is tried.
      fd = open(name, output ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY | O_CREAT, 0666);
      both = false;
    }
    if (fd < 0) {
      __f90_release_unit(u);
      f->err = err == EISDIR ? err::open_directory : err;
      free(name);
      return f->err;
    }
  }
  u32 flags = output ? (both ? 0xe01 : 0xa01) : (both ? 0xd01 : 0x501);
  struct stat st;
  i32 err = 0;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = err::open_directory;
  if (err) {
    close(fd);
    __f90_release_unit(u);
    f->err = err;
    free(name);
    return err;
  }
  if (S_ISREG(st.st_mode)) flags |= UF_REGULAR;
  u->block_size = st.st_blksize ? static_cast<u64>(st.st_blksize) : 1024;
  u->dev = st.st_dev;
  u->ino = st.st_ino;
  // The block owns the name from here on; forget_connection frees it.
  u->file_name = name;
  u->fd = fd;
  varn::buffer::none(u);
  u->unit_flags = flags;
  return 0;
}

i32 open_r(i64 unit, unit_block* u, bool output) {
  open_failure f;
  return open_implicit(unit, u, output, &f);
}

void open_a(i64 unit, unit_block* u, const source_location* loc, bool output) {
  open_failure f;
  // Only a failed name allocation leaves bytes nonzero and the name empty, and then no file is
  // given.
  if (open_implicit(unit, u, output, &f))
    varn::report_error(
        f.err, loc,
        {.unit_line = true, .unit = unit, .file = f.name[0] ? f.name : nullptr, .bytes = f.bytes});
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
