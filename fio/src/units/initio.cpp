// One-time I/O initialisation: the preconnected units 0, 5 and 6.
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>

#include <cstring>

#include "unit.h"
#include "unit_table.h"

extern "C" {
// Units 0, 5 and 6 are global blocks that initio sets up once from stderr, stdin and stdout, with
// the master lock held. setup_preconnected takes each one's access and file identity through the
// stdio stream, or from the raw descriptor when the stream allows neither reading nor writing. The
// three entry points lead to initio, and calls after the first find the done flag set and change
// nothing.
unit_block __f90_default_error_unit;
unit_block __f90_default_input_unit;
unit_block __f90_default_output_unit;
i32 __f90_initio_done = 0;
// Weak, so a program's own definition replaces the default; 81 gives a line width of 80.
__attribute__((weak)) i64 __f90_stdout_reclen = 81;
__attribute__((weak)) i64 __f90_stderr_reclen = 81;
}

namespace {
int system_getfl(int fd) { return fcntl(fd, F_GETFL); }

void make_unconnected(unit_block* u) {
  u->unit_flags = 0;
  u->stream = nullptr;
  u->fd = 0;
}
}  // namespace

namespace varn {

void setup_preconnected(unit_block* u, FILE* s, int raw_fd, i64 recl,
                        int (*getfl)(int)) noexcept {
  struct stat st;
  int fd;
  flockfile(s);
  bool readable = __freadable(s) != 0;
  bool writable = __fwritable(s) != 0;
  if (readable || writable) {
    fd = fileno(s);
    if (fd < 0 || fstat(fd, &st) != 0) {
      make_unconnected(u);
      funlockfile(s);
      return;
    }
    u->stream = s;
    u->unit_flags = readable ? (writable ? 0x3C11 : 0x3411) : 0x3811;
    // Without the status flags the stream still works; only the position of
    // an appending stream stays where stdio has it.
    int fl = getfl(fd);
    if (fl >= 0 && (fl & O_APPEND)) fseeko(s, 0, SEEK_END);
  } else {
    fd = raw_fd;
    int fl = getfl(fd);
    // Here the status flags are required, since the access mode comes from them.
    if (fl < 0 || fstat(fd, &st) != 0) {
      make_unconnected(u);
      funlockfile(s);
      return;
    }
    int mode = fl & O_ACCMODE;
    u->unit_flags = mode == O_RDWR ? 0x3C11 : mode == O_WRONLY ? 0x3811 : 0x3411;
  }
  u->fd = fd;
  u->dev = st.st_dev;
  u->ino = st.st_ino;
  // At least 1024: a reported 512 becomes 1024, while 4096 is kept.
  u->block_size = st.st_blksize >= 1024 ? static_cast<u64>(st.st_blksize) : 1024;
  u->recl = recl;
  u->inquire_recl = recl;
  u->line_width = recl - 1;
  if (S_ISREG(st.st_mode)) u->unit_flags |= UF_REGULAR;
  u->unit_flags |= UF_BLANK_NULL;
  funlockfile(s);
}

}  // namespace varn

namespace {
void initio() {
  pthread_mutex_lock(&__f90_io_master_lock);
  if (!__f90_initio_done) {
    struct {
      unit_block* u;
      i32 number;
      FILE* s;
      int fd;
      i64 recl;
    } units[] = {
        {&__f90_default_error_unit, 0, stderr, 2, __f90_stderr_reclen},
        {&__f90_default_input_unit, 5, stdin, 0, 81},
        {&__f90_default_output_unit, 6, stdout, 1, __f90_stdout_reclen},
    };
    for (auto& p : units) p.u->unit_number = p.number;
    for (auto& p : units) {
      varn::setup_preconnected(p.u, p.s, p.fd, p.recl, system_getfl);
      // An unconnected unit has its flags cleared, so it gets neither mark, but it is still given
      // to set_small_slot.
      if (p.number == 5) {
        if (p.u->unit_flags & UF_READ) p.u->unit_flags |= UF_LAST_READ;
      } else if (p.u->unit_flags & UF_WRITE) {
        p.u->unit_flags |= UF_LAST_WRITE;
      }
      varn::set_small_slot(p.number, p.u);
    }
    varn::enable_plain_release();
    varn::arm_exit_report();
    // Stored last with release order, so a thread that loads 1 with acquire order also sees the
    // finished units.
    __atomic_store_n(&__f90_initio_done, 1, __ATOMIC_RELEASE);
  }
  pthread_mutex_unlock(&__f90_io_master_lock);
}
}  // namespace

extern "C" {
void __f90_initio_a(const source_location*) noexcept { initio(); }
void __f90_initio_f(const source_location*) noexcept { initio(); }
i32 __f90_initio_r(void) noexcept {
  initio();
  return 0;
}
}
