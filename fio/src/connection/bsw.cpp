// Byte-swap and alignment settings of unformatted files, chosen per file
// name, per unit number, or for all files.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error_numbers.h"
#include "report.h"
#include "statements.h"
#include "unit.h"
#include "unit_table.h"

namespace {

struct bsw_file_entry {
  char name[1028];
  u32 swap;
  u32 alignment_kind;
};

struct bsw_unit_entry {
  i64 unit;
  u32 swap;
  u32 alignment_kind;
};

// The tables and defaults are filled under __f90_io_master_lock and no longer change once
// bsw_init_done is set, which is why apply_bsw can search them without taking the lock.
bsw_file_entry* bsw_files = nullptr;
i64 bsw_file_num = 0, bsw_file_length = 0;
bsw_unit_entry* bsw_units = nullptr;
i64 bsw_unit_num = 0, bsw_unit_length = 0;
u32 bsw_default = 0;
u32 bsw_align_default = 0;

// The padding tables of compiled code have entries for kinds 0 to 4.
constexpr u32 max_alignment_kind = 4;

// Expects the master lock to be held and gives it up before aborting.
[[noreturn]] void bad_settings(bool banner) {
  pthread_mutex_unlock(&__f90_io_master_lock);
  if (banner) __f90_banner();
  abort();
}

// Makes room for one more entry: 20 at first, then 40, 80 and so on. realloc may move the array,
// so no pointer to an entry may be kept across a call.
template <class T>
void grow(T*& array, i64& num, i64& length) {
  if (num < length) return;
  i64 n = length ? length * 2 : 20;
  auto* p = static_cast<T*>(realloc(array, static_cast<size_t>(n) * sizeof(T)));
  if (!p) {
    pthread_mutex_unlock(&__f90_io_master_lock);
    varn::report_error(err::no_memory, nullptr, {.bytes = static_cast<u64>(n) * sizeof(T)});
  }
  array = p;
  length = n;
}

bool all_digits(const char* p, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// Expects digits only. The bound stops the loop before v * 10 + 9 could overflow, so the remaining
// digits of an overlong number are dropped.
i64 number(const char* p, size_t n) {
  i64 v = 0;
  for (size_t i = 0; i < n && v < (INT64_MAX - 9) / 10; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

void add_entry(const char* item, size_t n, u32 swap, u32 kind) {
  // An item made only of digits is filed as a unit number, so a file named "12" is found through
  // the unit table.
  if (all_digits(item, n)) {
    grow(bsw_units, bsw_unit_num, bsw_unit_length);
    bsw_units[bsw_unit_num++] = {number(item, n), swap, kind};
    return;
  }
  grow(bsw_files, bsw_file_num, bsw_file_length);
  bsw_file_entry& e = bsw_files[bsw_file_num++];
  // Names longer than the entry holds are cut; they then match nothing
  // longer than the kept part.
  size_t keep = n < sizeof e.name - 1 ? n : sizeof e.name - 1;
  memcpy(e.name, item, keep);
  e.name[keep] = '\0';
  e.swap = swap;
  e.alignment_kind = kind;
}

// One settings text. colon_items: a ':' also ends an item (and an item
// that ends at one is a new kind).
void read_text(const char* text, u32 swap, bool colon_items, bool banner_on_error) {
  const char* p = text;
  u32 kind = 0;
  // The cap keeps a long run of digits from wrapping round to a small, valid kind.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (kind < 1000000) kind = kind * 10 + static_cast<u32>(*p - '0');
  if (*p != ':') bad_settings(banner_on_error);
  if (kind > max_alignment_kind) bad_settings(true);
  ++p;
  while (*p) {
    const char* start = p;
    while (*p && *p != ',' && !(colon_items && *p == ':')) ++p;
    size_t n = static_cast<size_t>(p - start);
    // With "0:10,4:data.bin", unit 10 gets kind 0; the "4" ends at a colon and so becomes the kind
    // for data.bin.
    if (colon_items && *p == ':') {
      kind = static_cast<u32>(number(start, n));
      if (!all_digits(start, n) || kind > max_alignment_kind) bad_settings(true);
    } else if (n == 4 && memcmp(start, "%all", 4) == 0) {
      // A text without swap leaves an earlier swap default standing, whereas the alignment default
      // is replaced each time.
      if (swap) bsw_default = 1;
      bsw_align_default = kind;
    } else if (n > 0) {
      add_entry(start, n, swap, kind);
    }
    if (*p) ++p;
  }
}

void apply(unit_block* u, u32 swap, u32 kind) {
  u->unit_flags2 = (u->unit_flags2 & ~(UF2_SWAP | UF2_ALIGNMENT_MASK)) | ((swap & 1) ? u32{UF2_SWAP} : 0u) |
                   ((kind & 7) << UF2_ALIGNMENT_SHIFT);
}

}  // namespace

namespace varn {

bool bsw_init_done = false;

void apply_bsw(unit_block* u, const char* name, i64 unit) noexcept {
  if (!__atomic_load_n(&bsw_init_done, __ATOMIC_ACQUIRE) || (u->unit_flags & UF_SCRATCH)) return;
  // The first match wins: full name, last path component, unit number, a name that is itself a
  // number, then the defaults. Among duplicates the earliest entry counts.
  if (bsw_file_num && name) {
    for (i64 i = 0; i < bsw_file_num; ++i)
      if (strcmp(bsw_files[i].name, name) == 0)
        return apply(u, bsw_files[i].swap, bsw_files[i].alignment_kind);
    if (const char* slash = strrchr(name, '/'))
      for (i64 i = 0; i < bsw_file_num; ++i)
        if (strcmp(bsw_files[i].name, slash + 1) == 0)
          return apply(u, bsw_files[i].swap, bsw_files[i].alignment_kind);
  }
  if (bsw_unit_num) {
    for (i64 i = 0; i < bsw_unit_num; ++i)
      if (bsw_units[i].unit == unit)
        return apply(u, bsw_units[i].swap, bsw_units[i].alignment_kind);
    if (name && all_digits(name, strlen(name))) {
      i64 n = number(name, strlen(name));
      for (i64 i = 0; i < bsw_unit_num; ++i)
        if (bsw_units[i].unit == n) return apply(u, bsw_units[i].swap, bsw_units[i].alignment_kind);
    }
  }
  apply(u, bsw_default, bsw_align_default);
}

void set_bsw_on_unit(unit_block* u, i64 unit) noexcept {
  char name[32];
  // A unit opened without a name can thus match either an entry "fort.12" or an entry 12.
  snprintf(name, sizeof name, "fort.%lld", static_cast<long long>(unit));
  apply_bsw(u, name, unit);
}

}  // namespace varn

extern "C" void __f90_set_bsw_files(const char* little, const char* big,
                                    const char* native) noexcept {
  if (__atomic_load_n(&varn::bsw_init_done, __ATOMIC_ACQUIRE)) return;
  pthread_mutex_lock(&__f90_io_master_lock);
  // Another thread may have finished the set-up while this one waited for the lock; reading the
  // texts again would append every entry twice.
  if (varn::bsw_init_done) {
    pthread_mutex_unlock(&__f90_io_master_lock);
    return;
  }
  bsw_default = 0;
  bsw_align_default = 4;
  if (little) read_text(little, 0, true, false);
  if (big) read_text(big, 1, true, true);
  // Here a colon after the leading kind is part of the name: "0:a:b" makes one entry, "a:b".
  if (native) read_text(native, 0, false, true);
  // The release store comes last, so a thread that sees the flag set also sees the complete
  // tables.
  __atomic_store_n(&varn::bsw_init_done, true, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&__f90_io_master_lock);
}
