// NAMELIST statements: the control block and the group descriptor that
// compiled code lays out (the descriptor once per group, as read-only data;
// the library never writes into it), the bits of the flags word, and the
// entries.
#pragma once
#include "error.h"
#include "varn.h"

// What an object of a group is.
enum namelist_type_code : i32 {
  NL_INTEGER_1 = 1,
  NL_INTEGER_2 = 2,
  NL_INTEGER_4 = 3,
  NL_INTEGER_8 = 4,
  NL_LOGICAL_1 = 5,  // LOGICAL values are integers of their width; nonzero is true
  NL_LOGICAL_2 = 6,
  NL_LOGICAL_4 = 7,
  NL_LOGICAL_8 = 8,
  NL_REAL_4 = 9,
  NL_REAL_8 = 10,
  NL_REAL_16 = 11,
  NL_COMPLEX_4 = 12,  // by the kind of the parts: real part, then imaginary part
  NL_COMPLEX_8 = 13,
  NL_COMPLEX_16 = 14,
  NL_CHARACTER = 15,
  NL_ARRAY = 16,
  NL_RECORD = 17,  // a derived type
  NL_INTERVAL_4 = 18,  // lower bound, then upper bound
  NL_INTERVAL_8 = 19,
  NL_UNSIGNED_1 = 21,
  NL_UNSIGNED_2 = 22,
  NL_UNSIGNED_4 = 23,
  NL_UNSIGNED_8 = 24,
  // Any other code (20 among them) carries no value.
};
static_assert(sizeof(namelist_type_code) == 4);

struct namelist_array_info;
struct namelist_record_info;

// By the type code: the length of a CHARACTER object, the shape of an
// array, the components of a derived type; nothing for the others.
union namelist_type_info {
  i64 length;
  const namelist_array_info* array;
  const namelist_record_info* record;
};
static_assert(sizeof(namelist_type_info) == 8);

struct namelist_ctl {
  i64 unit;  // not used under UNIT=*
  u32 flags;
  const source_location* loc;
};
static_assert(sizeof(namelist_ctl) == 24);
static_assert(offsetof(namelist_ctl, flags) == 8);
static_assert(offsetof(namelist_ctl, loc) == 16);

struct namelist_item {
  const char* name;  // upper case
  namelist_type_code type_code;
  namelist_type_info info;
};
static_assert(sizeof(namelist_item) == 24);
static_assert(offsetof(namelist_item, type_code) == 8);
static_assert(offsetof(namelist_item, info) == 16);

struct namelist_group {
  const char* name;  // upper case, without '&' or '$'
  i64 item_count;
  const namelist_item* items;
};
static_assert(sizeof(namelist_group) == 24);
static_assert(offsetof(namelist_group, item_count) == 8);
static_assert(offsetof(namelist_group, items) == 16);

// Contiguous in array element order: the first dimension's stride is the
// element size, each next one's the previous stride times its extent.
struct namelist_array_info {
  i32 rank;
  namelist_type_code element_type_code;  // never NL_ARRAY
  namelist_type_info element_info;
  i64 element_count;
  i64 element_size;
  const i64* lower_bounds;  // rank of each, first dimension first
  const i64* upper_bounds;
};
static_assert(sizeof(namelist_array_info) == 48);
static_assert(offsetof(namelist_array_info, element_type_code) == 4);
static_assert(offsetof(namelist_array_info, element_info) == 8);
static_assert(offsetof(namelist_array_info, element_count) == 16);
static_assert(offsetof(namelist_array_info, element_size) == 24);
static_assert(offsetof(namelist_array_info, lower_bounds) == 32);
static_assert(offsetof(namelist_array_info, upper_bounds) == 40);

struct namelist_field {
  const char* name;  // upper case
  i64 offset;        // bytes from the start of the derived-type object
  namelist_type_code type_code;
  namelist_type_info info;
};
static_assert(sizeof(namelist_field) == 32);
static_assert(offsetof(namelist_field, offset) == 8);
static_assert(offsetof(namelist_field, type_code) == 16);
static_assert(offsetof(namelist_field, info) == 24);

struct namelist_record_info {
  i64 n_fields;
  const namelist_field* fields;  // in declaration order
};
static_assert(sizeof(namelist_record_info) == 16);
static_assert(offsetof(namelist_record_info, fields) == 8);

// Bits of namelist_ctl.flags besides those of every statement (statements.h:
// error return, UNIT=*, ASYNCHRONOUS, DECIMAL=, the two compatibility bits).
enum : u32 {
  NL_END = 0x2,             // READ: END= given
  NL_KEEP_CASE = 0x20,      // READ: names compared with their case kept
  NL_OVERFLOW_ERROR = 0x200,  // READ: a floating-point overflow is an error
};

extern "C" {
// The group introducer of the compatible layout, '&' or '$': NAMELIST READ
// stores the one it found, NAMELIST WRITE writes it. One byte, read and
// stored atomically without a lock.
VARN_EXPORT extern char nl_first_smbl;

// addresses: the address of each object's first byte, in item order.
VARN_EXPORT i32 __f90_snr(const namelist_ctl* c, const namelist_group* g,
                          void* const* addresses) noexcept;
VARN_EXPORT i32 __f90_snr_pos(const namelist_ctl* c, const namelist_group* g,
                              void* const* addresses, i64 pos) noexcept;
VARN_EXPORT i32 __f90_snw(const namelist_ctl* c, const namelist_group* g,
                          void* const* addresses) noexcept;
VARN_EXPORT i32 __f90_snw_pos(const namelist_ctl* c, const namelist_group* g,
                              void* const* addresses, i64 pos) noexcept;
}

inline char namelist_introducer() noexcept {
  return __atomic_load_n(&nl_first_smbl, __ATOMIC_RELAXED);
}
inline void set_namelist_introducer(char c) noexcept {
  __atomic_store_n(&nl_first_smbl, c, __ATOMIC_RELAXED);
}
