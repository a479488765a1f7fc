// OPEN: checking the specifiers, finding the unit, connecting the file by
// its STATUS, and reconnecting an already connected unit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "error_numbers.h"
#include "report.h"
#include "statements.h"
#include "unit.h"
#include "unit_io.h"
#include "unit_table.h"

namespace {

// open_flags fields.
constexpr u32 OF_FILE = 0x2, OF_RECL = 0x4, OF_ACCESS = 0x18, OF_SEQUENTIAL = 0x8,
              OF_DIRECT = 0x10, OF_STREAM = 0x18, OF_PAD_NO = 0x20, OF_BLANK_ZERO = 0x40,
              OF_APPEND_ACCESS = 0x80, OF_ACTION = 0x300, OF_READ = 0x100, OF_WRITE = 0x200,
              OF_READWRITE = 0x300, OF_STATUS = 0x1c00, OF_OLD = 0x400, OF_NEW = 0x800,
              OF_UNKNOWN = 0xc00, OF_REPLACE = 0x1000, OF_SCRATCH = 0x1400, OF_FORM = 0xe000,
              OF_FORMATTED = 0x2000, OF_UNFORMATTED = 0x4000, OF_BINARY = 0x6000,
              OF_PRINT = 0x8000, OF_POSITION = 0x30000, OF_REWIND = 0x10000,
              OF_POS_APPEND = 0x20000, OF_DELIM = 0xc0000, OF_APOSTROPHE = 0x40000,
              OF_QUOTE = 0xc0000, OF_ASYNC = 0x100000, OF_DECIMAL = 0x600000,
              OF_COMMA = 0x400000, OF_ROUND = 0x3800000, OF_F77 = 0x18000000,
              OF_FILEOPT = 0x60000000, OF_EOF = 0x20000000, OF_NOPAD = 0x40000000,
              OF_BUFFER = 0x60000000, OF_RECL_WORDS = 0x80000000;

// The state of one OPEN, passed through all steps so that fail can undo whatever has been acquired
// so far. A resource belongs either to this context or to the unit block; whoever hands it over
// clears the field here.
struct open_ctx {
  u32 flags;
  i64 unit;
  const source_location* loc;
  i64 buffer_size;
  // Set when the statement has no error return: fail then reports the error instead of returning
  // it.
  bool fatal;
  unit_block* u = nullptr;
  char* name = nullptr;  // owned by OPEN until the connection takes it
  i32 fd = -1;           // opened by an opener and not yet stored

  bool f77() const { return flags & OF_F77; }
  u32 access() const { return flags & OF_ACCESS; }
  u32 status() const { return flags & OF_STATUS; }
  u32 action() const { return flags & OF_ACTION; }
};

// What an error report shows besides the error itself. The steps fill it in as they go, since only
// the failing step knows which name or size matters.
struct open_lines {
  bool unit = true;
  const char* file = nullptr;  // the file line, when there is one
  const char* status = nullptr;
  u64 bytes = 0;  // nonzero: bytes requested
};

// Gives up what OPEN holds and owns, then reports or returns.
i32 fail(open_ctx& c, i32 err, open_lines lines = {}) {
  // The text may lie in c.name or in the unit's file_name, and both may be gone after the cleanup
  // below, so up to 1024 characters are copied first.
  char file_buf[1025];
  if (lines.file) {
    size_t n = strnlen(lines.file, 1024);
    memcpy(file_buf, lines.file, n);
    file_buf[n] = '\0';
    lines.file = file_buf;
  }
  // Only a descriptor not yet stored in the unit is closed here. complete sets c.fd to -1 when it
  // hands the descriptor over, so later failures must close u->fd themselves.
  if (c.fd >= 0) close(c.fd);
  free(c.name);
  c.name = nullptr;
  if (c.u) __f90_release_unit(c.u);
  if (!c.fatal) return err;
  varn::report_error(err, c.loc,
                     {.unit_line = lines.unit,
                      .unit = c.unit,
                      .file = lines.file,
                      .status = lines.status,
                      .bytes = lines.bytes});
}

// --- Openers by STATUS ---------------------------------------------------

enum fallback : u8 { none, on_access, on_access_rofs, on_exist_access, on_any };

// One try at open(2), with the class of errors that lets the following try in the row go ahead.
struct attempt {
  int oflags;
  fallback next;  // when the next attempt is made
};

bool falls_back(fallback f, int err) {
  switch (f) {
    case on_any: return true;
    case on_access: return err == EACCES;
    case on_access_rofs: return err == EACCES || err == EROFS;
    case on_exist_access: return err == EEXIST || err == EACCES;
    default: return false;
  }
}

struct attempt_row {
  attempt a[4];
  int n;
};

// Without ACTION= the row tries read-write, then read-only, then write-only, and the mode that
// succeeds decides what the unit may do. An OLD file the process may only read fails O_RDWR with
// EACCES, opens with O_RDONLY, and the unit gets UF_READ alone. A given ACTION= allows a single
// try, except READ with UNKNOWN.
attempt_row attempts_for(u32 status, u32 action) {
  const int R = O_RDONLY, W = O_WRONLY, RW = O_RDWR, C = O_CREAT, X = O_EXCL, T = O_TRUNC;
  auto one = [](int f) { return attempt_row{{{f, none}}, 1}; };
  auto by_action = [&](int extra) {
    return action == OF_READ ? one(R | extra) : action == OF_WRITE ? one(W | extra) : one(RW | extra);
  };
  switch (status) {
    case OF_OLD:
      if (!action) return {{{RW, on_access_rofs}, {R, on_access}, {W, none}}, 3};
      return by_action(0);
    case OF_NEW:
      if (!action) return {{{RW | C | X, on_access_rofs}, {R | C | X, on_exist_access}, {W | C | X, none}}, 3};
      return by_action(C | X);
    case OF_REPLACE:
      if (!action) return {{{RW | C | T, on_access_rofs}, {R | C | T, on_access}, {W | C | T, none}}, 3};
      return by_action(C | T);
    case OF_SCRATCH:
      if (!action) return {{{RW | C, on_access_rofs}, {R | C, on_access}, {W | C, none}}, 3};
      return by_action(C);
    default:  // UNKNOWN or not given
      // Any error moves on here. A directory refuses the tries with O_CREAT or write access, is
      // opened by the plain O_RDONLY one, and is then refused by complete with open_directory.
      if (!action) return {{{RW | C, on_any}, {R | C, on_any}, {R, on_any}, {W | C, none}}, 4};
      if (action == OF_READ) return {{{R | C, on_any}, {R, none}}, 2};
      return by_action(C);
  }
}

// The access mode is a value to compare, not a set of bits: O_RDONLY is 0 and cannot be tested
// with a mask.
u32 access_bits(int oflags) {
  int m = oflags & O_ACCMODE;
  return m == O_RDONLY ? UF_READ : m == O_WRONLY ? UF_WRITE : UF_READ | UF_WRITE;
}

// A name that keeps appearing and vanishing between the calls is given up
// after this many rounds rather than looping for ever.
constexpr int max_restarts = 64;

// Opens a named file by the row of its STATUS and ACTION; 0 and c.fd set,
// or the error (with *used_oflags of the last attempt).
i32 open_named(open_ctx& c, int* used_oflags) {
  attempt_row row = attempts_for(c.status(), c.action());
  const bool old = c.status() == OF_OLD, neu = c.status() == OF_NEW;
  // A round walks the row once. It starts over only when lstat contradicts the error open just
  // gave, which means the name changed between the two calls.
  for (int round = 0; round < max_restarts; ++round) {
    bool restart = false;
    for (int i = 0; i < row.n && !restart; ++i) {
      int fd = open(c.name, row.a[i].oflags, 0666);
      if (fd >= 0) {
        c.fd = fd;
        *used_oflags = row.a[i].oflags;
        return 0;
      }
      int err = errno;
      // ENOENT has two causes that are told apart here: nothing bears the name, or it is a
      // symbolic link whose target is missing. lstat sees the link itself, where stat would fail
      // in both cases.
      if (old && err == ENOENT) {
        if (c.f77() && i == 0) return err::old_file_missing;
        struct stat st;
        if (lstat(c.name, &st) != 0) return ENOENT;
        if (S_ISLNK(st.st_mode)) return err::old_dangling_link;
        restart = true;  // the file appeared meanwhile
        continue;
      }
      // In the NEW row without ACTION=, EEXIST from the read-only try is not final:
      // on_exist_access passes it on to the write-only try, whose own EEXIST is then examined
      // below.
      bool rdonly_of_row = neu && !c.action() && i == 1;
      if (neu && err == EEXIST && !rdonly_of_row) {
        struct stat st;
        if (lstat(c.name, &st) == 0) return S_ISLNK(st.st_mode) ? err::new_is_link : EEXIST;
        if (errno == ENOENT) {
          restart = true;  // the name vanished meanwhile
          continue;
        }
        return EEXIST;
      }
      if (i + 1 < row.n && falls_back(row.a[i].next, err)) continue;
      return err;
    }
    if (!restart) break;
  }
  // Reached when the restarts are used up. OLD restarts only after ENOENT and NEW only after
  // EEXIST, so the last error is known from the status.
  return old ? ENOENT : EEXIST;
}

// Stores the new connection in the block once the file is open.
i32 complete(open_ctx& c, int oflags, bool scratch, open_lines& lines) {
  struct stat st;
  // The descriptor is examined, not the name, so the device and inode recorded below belong to the
  // file really opened.
  if (fstat(c.fd, &st) != 0) return errno;
  u32 uf = UF_CONNECTED | access_bits(oflags);
  if (S_ISREG(st.st_mode)) uf |= UF_REGULAR;
  if (!scratch && S_ISDIR(st.st_mode)) return err::open_directory;
  if (scratch) uf |= UF_SCRATCH;
  u64 bs;
  i32 pref = static_cast<i32>(st.st_blksize);
  // An explicit buffer size wins. Otherwise the system's preferred size is used if large enough,
  // else 1024: a preferred size of 512 is kept for a scratch file but becomes 1024 for a named
  // one.
  if ((c.flags & OF_FILEOPT) == OF_BUFFER)
    bs = scratch ? (c.buffer_size > 0 ? static_cast<u64>(c.buffer_size) : 1)
                 : static_cast<u64>(c.buffer_size);
  else if (scratch)
    bs = pref >= 512 ? static_cast<u64>(pref) : 1024;
  else
    bs = pref >= 1024 ? static_cast<u64>(pref) : 1024;
  unit_block* u = c.u;
  // Every failing return lies above this point, so a failure leaves the block untouched and the
  // name and descriptor with the context. From here on they are the unit's, and clearing the
  // context's fields keeps fail from freeing or closing them too.
  u->file_name = c.name;
  c.name = nullptr;
  u->fd = c.fd;
  c.fd = -1;
  u->unit_flags = uf;
  u->dev = st.st_dev;
  u->ino = st.st_ino;
  u->block_size = bs;
  (void)lines;
  return 0;
}

// The directory of a scratch file, held open for its removal.
void remember_scratch_dir(unit_block* u, const char* dir) {
  // A failure is not an error of the OPEN: the function just returns without storing a directory.
  int d = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  if (d < 3) {  // never 0, which means none
    // F_DUPFD_CLOEXEC gives the lowest free descriptor from 3 upwards. If it fails, d is -1 and 0
    // is stored below.
    int moved = fcntl(d, F_DUPFD_CLOEXEC, 3);
    close(d);
    d = moved;
  }
  u->scratch_dir = d > 0 ? d : 0;
}

pthread_mutex_t seed_lock = PTHREAD_MUTEX_INITIALIZER;
// Shared by all threads of the process and changed only under seed_lock, so that simultaneous
// OPENs take different letters.
char seed[3] = {'A', 'A', 'A'};
constexpr char r64c[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._";

// Creating an entry in a directory needs both write and search permission.
bool usable_dir(const char* d) {
  struct stat st;
  return stat(d, &st) == 0 && S_ISDIR(st.st_mode) && access(d, W_OK | X_OK) == 0;
}

// SCRATCH without a name: the name is made up here.
i32 open_generated_scratch(open_ctx& c, open_lines& lines) {
  pid_t pid = getpid();
  // The process id and a 16-bit counter are written six bits per character. Six characters hold 36
  // bits, enough for a 20-bit id; seven hold 42, for 26 bits; eight hold 48, for 32.
  int n = pid < 0x100000 ? 6 : pid < 0x4000000 ? 7 : 8;
  char* path = nullptr;
  size_t dir_len = 0;
  char dir_for_fd[4096];
  const char* tmpdir = getenv("TMPDIR");
  if (tmpdir && *tmpdir) {
    size_t len = strlen(tmpdir);
    while (len > 1 && tmpdir[len - 1] == '/') --len;
    // The 10 covers a slash, the five characters of the prefix, three seed letters and the final
    // NUL.
    size_t size = len + static_cast<size_t>(n) + 10;
    path = static_cast<char*>(malloc(size));
    if (!path) {
      lines.bytes = size;
      return err::no_memory;
    }
    memcpy(path, tmpdir, len);
    path[len] = '\0';
    if (usable_dir(path)) {
      dir_len = len;
      // The root directory already ends in its slash.
      if (!(len == 1 && path[0] == '/')) path[dir_len++] = '/';
      snprintf(dir_for_fd, sizeof dir_for_fd, "%.*s", static_cast<int>(len), tmpdir);
    } else {
      free(path);
      path = nullptr;
    }
  }
  if (!path) {
    // Tried in this order when TMPDIR is unset, empty or unusable. For the current directory the
    // name gets no directory part, hence one byte less in the size below.
    const char* dirs[] = {".", "/var/tmp/", "/tmp"};
    for (const char* d : dirs) {
      if (!usable_dir(d)) continue;
      bool current = d[0] == '.';
      size_t len = current ? 0 : strlen(d);
      size_t size = len + static_cast<size_t>(n) + (current ? 9 : 10);
      path = static_cast<char*>(malloc(size));
      if (!path) {
        lines.bytes = size;
        return err::no_memory;
      }
      memcpy(path, d, len);
      dir_len = len;
      if (!current) path[dir_len++] = '/';
      snprintf(dir_for_fd, sizeof dir_for_fd, "%s", d);
      break;
    }
    if (!path) return err::no_scratch_names;
  }
  char* p = path + dir_len;
  memcpy(p, "tmp.F", 5);
  p += 5;
  pthread_mutex_lock(&seed_lock);
  memcpy(p, seed, 3);
  // AAA is followed by BAA, and ZAA by ABA; after ZZZ the letters start again at AAA.
  for (int i = 0; i < 3; ++i) {  // the odometer: the first letter turns fastest
    if (seed[i] != 'Z') {
      ++seed[i];
      break;
    }
    seed[i] = 'A';
  }
  pthread_mutex_unlock(&seed_lock);
  p += 3;
  // The counter starts at a value taken from the processor time and wraps within 16 bits, so
  // coming back to first_c means all 65536 names were tried.
  const u32 first_c = static_cast<u32>(clock()) & 0xffff;
  u32 cnt = first_c;
  // O_EXCL makes open fail on an existing name, links included, so a file already there is not
  // reused.
  int oflags = (c.action() == OF_READ ? O_RDONLY : c.action() == OF_WRITE ? O_WRONLY : O_RDWR) |
               O_CREAT | O_EXCL;
  for (;;) {
    u64 v = (static_cast<u64>(pid) << 16) | cnt;
    // The lowest six bits come first, so the counter shows in the leading characters: process id 1
    // with counter 0 gives v = 65536 and, in six characters, aaqaaa.
    for (int i = 0; i < n; ++i, v >>= 6) p[i] = r64c[v & 63];
    p[n] = '\0';
    int fd = open(path, oflags, 0600);
    if (fd >= 0) {
      c.fd = fd;
      break;
    }
    // Only a taken name is worth another try; any other error would most likely meet the next name
    // as well.
    if (errno != EEXIST) {
      int err = errno;
      c.name = path;  // for the report's file line; freed by fail
      lines.file = path;
      return err;
    }
    cnt = (cnt + 1) & 0xffff;
    if (cnt == first_c) {
      free(path);
      return err::no_scratch_names;
    }
  }
  c.name = path;
  i32 err = complete(c, oflags, true, lines);
  // complete fails before it takes the name, so c.name still holds the path for the report and
  // fail frees it.
  if (err) {
    lines.file = c.name;
    return err;
  }
  remember_scratch_dir(c.u, dir_for_fd);
  return 0;
}

i32 open_by_status(open_ctx& c, open_lines& lines) {
  // A scratch file that has a name goes the ordinary way below; open_statement lets one through
  // only for F77.
  if (c.status() == OF_SCRATCH && !c.name) return open_generated_scratch(c, lines);
  lines.file = c.name;
  int oflags = 0;
  if (i32 err = open_named(c, &oflags)) return err;
  bool scratch = c.status() == OF_SCRATCH;
  if (i32 err = complete(c, oflags, scratch, lines)) return err;
  if (scratch) {
    // The directory comes from the unit's copy of the name, since complete has emptied c.name.
    // "/tmp/x" gives "/tmp", "/x" gives "/" and a bare "x" gives ".".
    const char* name = c.u->file_name;
    const char* slash = strrchr(name, '/');
    char dir[4096];
    if (!slash)
      snprintf(dir, sizeof dir, ".");
    else
      snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash == name ? 1 : slash - name), name);
    remember_scratch_dir(c.u, dir);
  }
  return 0;
}

// --- Finding the unit ------------------------------------------------------

i32 hold_unit(open_ctx& c, open_lines& lines) {
  // Lookup and entry of a new unit happen under one hold of the master lock, so two threads cannot
  // both enter the same number.
  pthread_t self = varn::this_thread();
  pthread_mutex_lock(&__f90_io_master_lock);
  unit_block* u = varn::find_unit(c.unit);
  // A preconnected unit opened with FILE= gets a block of its own; the
  // static one keeps its stream for the * units.
  if (!u || (c.unit < 128 && varn::is_static_block(u) && (c.flags & OF_FILE))) {
    i32 e = varn::enter_new_unit(c.unit, self, &c.u, &lines.bytes);
    pthread_mutex_unlock(&__f90_io_master_lock);
    // When the unit could not be entered, the report leaves out the unit line.
    if (e) lines.unit = false;
    return e;
  }
  // This path calls hold_unless_own with the master lock still held, unlike the path above, which
  // unlocks here. c.u is set only on success, so fail does not release a unit this OPEN does not
  // hold.
  if (i32 e = varn::hold_unless_own(u, self, err::open_unit_in_use)) return e;
  c.u = u;
  return 0;
}

// --- Connection properties ---------------------------------------------------

u32 mode_bits(u32 flags, bool new_connection) {
  // Translates the changeable modes, for a new connection and a reconnection alike. The fields are
  // compared whole because their values overlap: OF_QUOTE contains the bit of OF_APOSTROPHE.
  u32 uf = 0;
  if ((flags & OF_DELIM) == OF_QUOTE)
    uf |= UF_DELIM | UF_DELIM_QUOTE;
  else if ((flags & OF_DELIM) == OF_APOSTROPHE)
    uf |= UF_DELIM;
  uf |= (flags & OF_BLANK_ZERO) ? u32{UF_BLANK_ZERO} : u32{UF_BLANK_NULL};
  if ((flags & OF_PAD_NO) || (new_connection && (flags & OF_FILEOPT) == OF_NOPAD)) uf |= UF_PAD_NO;
  if ((flags & OF_DECIMAL) == OF_COMMA) uf |= UF_DECIMAL_COMMA;
  u32 round = (flags & OF_ROUND) >> 23;
  // A rounding value outside the known range leaves the field zero, which INQUIRE answers as
  // UNDEFINED.
  if (round >= ROUND_UP && round <= ROUND_PROCESSOR) uf |= round << UF_ROUND_SHIFT;
  return uf;
}

// A null result keeps the status line out of the report.
const char* status_word(u32 status) {
  switch (status) {
    case OF_NEW: return "NEW";
    case OF_REPLACE: return "REPLACE";
    case OF_SCRATCH: return "SCRATCH";
    default: return nullptr;
  }
}

// Handles an OPEN on the file the unit already has: nothing is closed or repositioned, only modes
// change. Each path gives up the hold, through fail or at the end.
i32 reconnect(open_ctx& c) {
  unit_block* u = c.u;
  u32 st = c.status();
  // UNKNOWN is accepted only when the statement has no error return.
  bool accepted = st == 0 || st == OF_OLD || (c.fatal && st == OF_UNKNOWN);
  if (!accepted) {
    open_lines l;
    l.file = u->file_name;
    l.status = status_word(st);
    return fail(c, err::status_not_old_for_connected, l);
  }
  // mode_bits only adds bits, so a mode left by the earlier OPEN goes only if the mask drops it.
  u32 uf = (u->unit_flags & 0x83f0ffff) | mode_bits(c.flags, false);
  if (c.f77()) {
    open_lines l;
    l.file = u->file_name;
    u32 form = c.flags & OF_FORM;
    bool formatted = u->unit_flags & (UF_FORMATTED | UF_PRINT);
    bool print = u->unit_flags & UF_PRINT;
    if (form == OF_FORMATTED || form == OF_PRINT) {
      if (!formatted) return fail(c, err::formatted_on_unformatted, l);
      uf = (uf & ~(UF_FORMATTED | UF_PRINT)) | (form == OF_PRINT ? UF_PRINT : UF_FORMATTED);
    } else if (form == OF_UNFORMATTED) {
      if (c.fatal ? formatted : (u->unit_flags & UF_FORMATTED))
        return fail(c, err::unformatted_on_formatted, l);
      // Reached only with an error return, because without one the test above has already refused
      // a PRINT unit. The unit becomes FORMATTED although the statement fails.
      if (print) {
        u->unit_flags = (uf & ~(UF_PRINT | UF_BINARY)) | UF_FORMATTED;
        return fail(c, err::unformatted_on_formatted, l);
      }
    } else if (form == OF_BINARY) {
      if (!c.fatal && print) u->unit_flags = (uf & ~(UF_PRINT | UF_BINARY)) | UF_FORMATTED;
      return fail(c, err::illegal_argument, l);
    }
  }
  u->unit_flags = uf;
  u->unit_flags2 &= ~UF2_FILE_CACHED;
  varn::apply_bsw(u, (c.flags & OF_FILE) ? c.name : nullptr, c.unit);
  // The connection keeps the name it was opened with. This one is freed only now because apply_bsw
  // has just read it.
  free(c.name);
  c.name = nullptr;
  __f90_release_unit(u);
  return 0;
}

// Whether FILE= names the connected file; 0 or a system error.
i32 same_file(open_ctx& c, bool* same, open_lines& lines) {
  *same = true;
  if (!(c.flags & OF_FILE)) return 0;
  struct stat named, connected;
  if (lstat(c.name, &named) != 0) {
    // A name that does not exist cannot be the connected file, so the caller closes the old
    // connection and the ordinary opening decides what happens.
    if (errno == ENOENT) {
      *same = false;
      return 0;
    }
    lines.file = c.name;
    return errno;
  }
  // A preconnected unit may work through a stdio stream, whose descriptor is then the one to
  // compare.
  int fd = c.u->stream ? fileno(c.u->stream) : c.u->fd;
  if (fstat(fd, &connected) != 0) {
    lines.file = c.u->file_name;
    return errno;
  }
  *same = named.st_dev == connected.st_dev && named.st_ino == connected.st_ino;
  return 0;
}

// Runs the statement in order: checks that need no unit, taking the unit, dealing with a
// connection already there, opening the file, then setting its properties. After init_io has
// succeeded, errors leave through fail, which also gives up the unit.
i32 open_statement(open_ctx& c, const char* file, i64 file_length, i64 recl) {
  if (i32 err = varn::init_io(!c.fatal, c.loc)) return err;
  // The round trip through 32 bits refuses numbers that do not fit: 4294967296 would come back as
  // 0.
  if (c.unit < 0 || c.unit != static_cast<i64>(static_cast<i32>(c.unit)))
    return fail(c, err::illegal_unit);
  if (c.flags & OF_FILE) {
    if (!file) return fail(c, err::unassociated_file);
    // A NUL ends the name and keeps the blanks before it; without one, trailing blanks are cut.
    // "ab  " has length 2, but followed by a NUL it has length 4.
    const char* nul = file_length > 0 ? static_cast<const char*>(memchr(file, '\0', file_length)) : nullptr;
    i64 len = nul ? nul - file : (file_length > 0 ? file_length : 0);
    if (!nul)
      while (len > 0 && file[len - 1] == ' ') --len;
    if (len == 0) return fail(c, err::empty_file_name);
    c.name = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
    if (!c.name) {
      open_lines l;
      l.bytes = static_cast<u64>(len) + 1;
      return fail(c, err::no_memory, l);
    }
    memcpy(c.name, file, static_cast<size_t>(len));
    c.name[len] = '\0';
    if (c.status() == OF_SCRATCH && !c.f77()) {
      open_lines l;
      l.file = c.name;
      return fail(c, err::name_for_scratch, l);
    }
  }
  // OF_STREAM includes the OF_DIRECT bit, so F77 drops the record length for sequential access
  // only, and stream access with RECL= still reaches its own error below.
  if (c.f77() && !(c.flags & OF_DIRECT)) c.flags &= ~OF_RECL;
  open_lines with_file;
  with_file.file = c.name;
  if ((c.flags & OF_RECL) && recl <= 0) return fail(c, err::nonpositive_recl, with_file);
  if ((c.flags & OF_FILEOPT) == OF_BUFFER && c.buffer_size <= 0)
    return fail(c, err::nonpositive_buffer_size, with_file);

  open_lines lines;
  if (i32 err = hold_unit(c, lines)) {
    if (err == err::open_unit_in_use) lines.file = c.name;
    return fail(c, err, lines);
  }
  unit_block* u = c.u;
  // For a unit below 128, FILE= would have led hold_unit to enter a separate block, so this
  // refuses stream access on the preconnected stream itself.
  if (c.access() == OF_STREAM && varn::is_static_block(u))
    return fail(c, err::stream_access_for_default_unit);
  if ((c.flags & OF_APPEND_ACCESS) && !c.access() && c.status() == OF_NEW)
    return fail(c, err::incompatible_open_specifiers);

  // The same file keeps its connection and only changes modes. Another file means closing the old
  // one first; the same block then takes the new connection.
  if (u->unit_flags & UF_CONNECTED) {
    bool same;
    open_lines l;
    l.unit = false;
    if (i32 err = same_file(c, &same, l)) return fail(c, err, l);
    if (same) return reconnect(c);
    if (c.fatal) {
      __f90_close_unit_a(c.unit, u, 0, c.loc);
    } else if (i32 err = __f90_close_unit_r(c.unit, u, 0)) {
      return fail(c, err);
    }
  }
  // Unit 7 gets the name fort.7. For SCRATCH the name stays null, which tells open_by_status to
  // make one up.
  if (!c.name && c.status() != OF_SCRATCH) {
    char tmp[32];
    int n = snprintf(tmp, sizeof tmp, "fort.%d", static_cast<int>(c.unit));
    c.name = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (!c.name) {
      open_lines l;
      l.bytes = static_cast<u64>(n) + 1;
      return fail(c, err::no_memory, l);
    }
    memcpy(c.name, tmp, static_cast<size_t>(n) + 1);
  }
  with_file.file = c.name;
  // These checks come after the close above, so when one of them fails the unit has already lost
  // its former file.
  if (c.access() == OF_DIRECT && !(c.flags & OF_RECL))
    return fail(c, err::direct_without_recl, with_file);
  if (c.access() == OF_STREAM && (c.flags & OF_RECL))
    return fail(c, err::recl_for_stream, with_file);
  u32 st = c.status();
  // Two values of the three-bit status field have no name; attempts_for would treat them as
  // UNKNOWN.
  if (st == 0x1800 || st == 0x1c00) {
    open_lines l;
    l.unit = false;
    return fail(c, err::impossible_status, l);
  }
  {
    open_lines l;
    if (i32 err = open_by_status(c, l)) return fail(c, err, l);
  }

  // The new connection's properties.
  u32 uf = u->unit_flags;
  if (c.access() == OF_DIRECT)
    uf &= ~(UF_SEQUENTIAL | UF_STREAM);
  else if (c.access() == OF_STREAM)
    uf = (uf & ~UF_SEQUENTIAL) | UF_STREAM;
  else
    uf = (uf & ~UF_STREAM) | UF_SEQUENTIAL;
  // An absent FORM= means formatted for sequential access only. Direct and stream units get no
  // form bit then, and INQUIRE calls them UNFORMATTED.
  u32 form = c.flags & OF_FORM;
  if (form == OF_FORMATTED)
    uf |= UF_FORMATTED;
  else if (form == OF_PRINT)
    uf |= UF_PRINT;
  else if (form == OF_BINARY)
    uf |= UF_BINARY;
  else if (form == 0 && c.access() != OF_DIRECT && c.access() != OF_STREAM)
    uf |= UF_FORMATTED;
  // Without a request to move, no seek is made: a newly opened descriptor already stands at 0.
  off_t where = -1;
  if ((c.flags & OF_POSITION) == OF_REWIND)
    where = lseek(u->fd, 0, SEEK_SET);
  else if ((c.flags & OF_POSITION) == OF_POS_APPEND || ((c.flags & OF_APPEND_ACCESS) && !c.access()) ||
           (c.flags & OF_FILEOPT) == OF_EOF)
    where = lseek(u->fd, 0, SEEK_END);
  else
    where = 0;
  if (where < 0) {
    // The connection is taken back, so the unit never names a freed file.
    int err = errno;
    // The descriptor is the unit's by now, so fail would not close it. The scratch file is removed
    // before forget_connection discards what the unit knows about it.
    close(u->fd);
    if (u->unit_flags & UF_SCRATCH) varn::remove_scratch_file(u);
    varn::forget_connection(u);
    return fail(c, err);
  }
  uf |= mode_bits(c.flags, true);
  if (c.flags & OF_ASYNC) uf |= UF_ASYNCHRONOUS;
  u->next_record = 1;
  bool formatted_form = form == 0 || form == OF_FORMATTED || form == OF_PRINT;
  if (c.flags & OF_RECL) {
    // Only units that are neither formatted nor PRINT count in words of four bytes: a length of
    // 100 is stored as 400.
    bool words = (c.flags & OF_RECL_WORDS) && !(uf & (UF_FORMATTED | UF_PRINT));
    u->recl = recl;
    // A length in words beyond the range of a byte count stays the largest one.
    if (words && __builtin_mul_overflow(recl, i64{4}, &u->recl)) u->recl = INT64_MAX;
    // Taken after the conversion, so INQUIRE answers in bytes.
    u->inquire_recl = u->recl;
  } else {
    // Here an absent FORM= counts as formatted even for stream access, though uf has no
    // UF_FORMATTED in that case.
    u->recl = formatted_form ? 2147483646 : 2147483647;
    u->inquire_recl = c.f77() ? 0 : u->recl;
  }
  // Stored only after positioning succeeded; until then the block holds just the basic flags set
  // by complete.
  u->unit_flags = uf;
  if (!(uf & UF_SCRATCH)) varn::apply_bsw(u, u->file_name, c.unit);
  __f90_release_unit(u);
  return 0;
}

}  // namespace

extern "C" i32 __f90_open(u32 flags, i64 unit, const char* file, i64 file_length, i64 recl,
                          const source_location* loc, i64 buffer_size) noexcept {
  // The absence of SF_ERR_RETURN makes errors fatal for the whole statement, and the context
  // carries that choice to every step.
  open_ctx c{flags, unit, loc, buffer_size, !(flags & SF_ERR_RETURN)};
  i32 err = open_statement(c, file, file_length, recl);
  return c.fatal ? 0 : err;
}
