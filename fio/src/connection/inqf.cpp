// INQUIRE by file: the FILE= name, whether the file exists, and the unit
// connected to it, recognised by device and inode whatever name led to it.
#include <climits>
#include <cerrno>

#include "inquire_common.h"

namespace {
using namespace varn::inquire;

i32 check_specifiers(const inquire_file_stmt* s) {
  if (!s->file) return err::unassociated_file;
  return first_unassociated(s);
}

// The FILE= text verbatim, trailing blanks and NULs included.
void copy_filename(char* dest, i32 dest_length, const char* name, i32 name_length) {
  if (dest_length <= 0) return;
  i32 n = name_length > 0 ? name_length : 0;
  if (n >= dest_length) {
    memcpy(dest, name, static_cast<size_t>(dest_length));
    return;
  }
  memcpy(dest, name, static_cast<size_t>(n));
  memset(dest + n, ' ', static_cast<size_t>(dest_length - n));
}

void store_name(inquire_file_stmt* s) {
  if (s->flags & INQ_NAME) copy_filename(s->name, s->name_len, s->file, s->file_len);
}

void unconnected(inquire_file_stmt* s, bool exists) {
  varn::inquire::unconnected(s);
  s->exist = exists ? 1 : 0;
  store_name(s);
  s->named = 1;
}

// The name ends at a NUL or before its trailing blanks. The whole name is
// taken, as OPEN takes it: a cut name could lead to another file. Longer
// than the system takes, it is refused as the system would refuse it.
i32 resolve(const char* text, i32 length, char (&name)[PATH_MAX]) {
  size_t n = 0;
  if (length > 0) {
    const void* nul = memchr(text, '\0', static_cast<size_t>(length));
    n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text)
            : static_cast<size_t>(length);
  }
  while (n > 0 && text[n - 1] == ' ') --n;
  if (n >= sizeof name) return ENAMETOOLONG;
  memcpy(name, text, n);
  name[n] = '\0';
  return 0;
}

bool records(const unit_block* b, const struct stat& st) {
  return b && (b->unit_flags & UF_CONNECTED) && b->dev == static_cast<u64>(st.st_dev) &&
         b->ino == static_cast<u64>(st.st_ino);
}

// The number of a connected unit that records the file, or -1: the lowest
// below 128, else the first in bucket order.
i64 search(const struct stat& st) {
  i64 found = -1;
  pthread_mutex_lock(&__f90_io_master_lock);
  for (int i = 0; i < 128 && found < 0; ++i)
    if (records(__f90_small_unit_pointer_table[i], st)) found = i;
  for (int b = 0; b < 1024 && found < 0; ++b) {
    if (records(__f90_unit_pointer_table[b], st)) {
      found = __f90_unit_pointer_table[b]->unit_number;
      break;
    }
    for (chain_node* n = __f90_unit_collision_table[b]; n; n = n->next)
      if (records(n->unit, st)) {
        found = n->unit->unit_number;
        break;
      }
  }
  pthread_mutex_unlock(&__f90_io_master_lock);
  return found;
}

}  // namespace

extern "C" VARN_EXPORT i32 __f90_inqf(inquire_file_stmt* s) noexcept {
  if (i32 err = check_specifiers(s)) return fail(s, err);
  if (i32 err = initialise(s)) return err;
  char name[PATH_MAX];
  if (i32 err = resolve(s->file, s->file_len, name)) return fail(s, err);
  struct stat st;
  if (stat(name, &st) != 0) {
    int err = errno;
    if (err != ENOENT && err != ENOTDIR) return fail(s, err);
    struct stat link;
    unconnected(s, lstat(name, &link) == 0);
    return 0;
  }
  // The table is read without holding the units: the choice is confirmed
  // once the unit is held, and made again when it has changed meanwhile.
  for (;;) {
    i64 number = search(st);
    if (number < 0) {
      unconnected(s, true);
      return 0;
    }
    unit_block* u;
    if (s->flags & INQ_ERR_RETURN) {
      if (i32 err = __f90_get_numbered_unit_r(&u, number)) return err;
    } else {
      __f90_get_numbered_unit_a(&u, number, s->loc);
    }
    if (records(u, st)) return connected(s, u, name, store_name);
    __f90_release_unit(u);
  }
}
