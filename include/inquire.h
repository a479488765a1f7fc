// The blocks of INQUIRE by unit and by file, laid out by compiled code.
#pragma once
#include "error.h"
#include "varn.h"

// Every field sits at its natural alignment; the character variables are
// address and length pairs written only when their flag bit is set.
struct inquire_stmt {
  // The character variables below have bits in this word, and so do pos, size and pending. The
  // INQ_ names include none for exist, opened, named, number, nextrec or recl, so those bits alone
  // cannot tell whether one of the six was asked for. Four bytes of padding follow, because loc
  // needs offset 8.
  u32 flags;
  const source_location* loc;
  i64 unit;
  i64 number;
  i64 nextrec;
  i64 recl;
  // Three 32-bit results in a row at 48, 52 and 56; the next address must start on a multiple of
  // 8, so 60 to 63 are padding and access lands at 64.
  i32 exist;
  i32 opened;
  i32 named;
  // From here each address and length pair takes 16 bytes: 8 for the address, 4 for the length and
  // 4 of padding. Thus access is at 64, action at 80 and blank at 96.
  char* access;
  i32 access_len;
  char* action;
  i32 action_len;
  char* blank;
  i32 blank_len;
  char* delim;
  i32 delim_len;
  char* direct;
  i32 direct_len;
  char* form;
  i32 form_len;
  char* formatted;
  i32 formatted_len;
  char* name;
  i32 name_len;
  char* pad;
  i32 pad_len;
  char* position;
  i32 position_len;
  char* read;
  i32 read_len;
  char* readwrite;
  i32 readwrite_len;
  char* sequential;
  i32 sequential_len;
  char* unformatted;
  i32 unformatted_len;
  char* write;
  i32 write_len;
  // Holds eight bytes of the layout at 304; without it pos and every field after it would move
  // down and no longer match the caller's block.
  u64 reserved1;
  i64 pos;
  i64 size;
  char* asynchronous;
  i32 asynchronous_len;
  char* decimal;
  i32 decimal_len;
  // Keeps the room of one address and length pair, 360 to 375, between decimal and round.
  void* reserved2;
  i32 reserved2_len;
  char* round;
  i32 round_len;
  char* stream;
  i32 stream_len;
  // Sits at 404, directly behind stream_len, in the four bytes that are padding after the other
  // lengths. The block therefore ends at 408 with no tail padding.
  i32 pending;
};

// The same block with FILE= in place of the unit number.
struct inquire_file_stmt {
  u32 flags;
  const source_location* loc;
  const char* file;
  // The address and length of the name with their padding take 16 bytes where the unit number
  // takes 8. Everything from number on is therefore 8 bytes further along than in inquire_stmt:
  // number is at 32, not 24.
  i32 file_len;
  i64 number;
  i64 nextrec;
  i64 recl;
  i32 exist;
  i32 opened;
  i32 named;
  char* access;
  i32 access_len;
  char* action;
  i32 action_len;
  char* blank;
  i32 blank_len;
  char* delim;
  i32 delim_len;
  char* direct;
  i32 direct_len;
  char* form;
  i32 form_len;
  char* formatted;
  i32 formatted_len;
  char* name;
  i32 name_len;
  char* pad;
  i32 pad_len;
  char* position;
  i32 position_len;
  char* read;
  i32 read_len;
  char* readwrite;
  i32 readwrite_len;
  char* sequential;
  i32 sequential_len;
  char* unformatted;
  i32 unformatted_len;
  char* write;
  i32 write_len;
  u64 reserved1;
  i64 pos;
  i64 size;
  char* asynchronous;
  i32 asynchronous_len;
  char* decimal;
  i32 decimal_len;
  void* reserved2;
  i32 reserved2_len;
  char* round;
  i32 round_len;
  char* stream;
  i32 stream_len;
  i32 pending;
};

// Checks the fields the two blocks share; d is how far they are shifted in S. The last assertion
// has no semicolon, so each use supplies it. A field added, removed or resized in one block only
// stops the build here.
#define VARN_INQUIRE_LAYOUT(S, d)                                                             \
  static_assert(offsetof(S, flags) == 0);                                                     \
  static_assert(offsetof(S, loc) == 8);                                                       \
  static_assert(offsetof(S, number) == 24 + (d));                                             \
  static_assert(offsetof(S, nextrec) == 32 + (d));                                            \
  static_assert(offsetof(S, recl) == 40 + (d));                                               \
  static_assert(offsetof(S, exist) == 48 + (d));                                              \
  static_assert(offsetof(S, opened) == 52 + (d));                                             \
  static_assert(offsetof(S, named) == 56 + (d));                                              \
  static_assert(offsetof(S, access) == 64 + (d) && offsetof(S, access_len) == 72 + (d));      \
  static_assert(offsetof(S, action) == 80 + (d));                                             \
  static_assert(offsetof(S, blank) == 96 + (d));                                              \
  static_assert(offsetof(S, delim) == 112 + (d));                                             \
  static_assert(offsetof(S, direct) == 128 + (d));                                            \
  static_assert(offsetof(S, form) == 144 + (d));                                              \
  static_assert(offsetof(S, formatted) == 160 + (d));                                         \
  static_assert(offsetof(S, name) == 176 + (d));                                              \
  static_assert(offsetof(S, pad) == 192 + (d));                                               \
  static_assert(offsetof(S, position) == 208 + (d));                                          \
  static_assert(offsetof(S, read) == 224 + (d));                                              \
  static_assert(offsetof(S, readwrite) == 240 + (d));                                         \
  static_assert(offsetof(S, sequential) == 256 + (d));                                        \
  static_assert(offsetof(S, unformatted) == 272 + (d));                                       \
  static_assert(offsetof(S, write) == 288 + (d) && offsetof(S, write_len) == 296 + (d));      \
  static_assert(offsetof(S, reserved1) == 304 + (d));                                         \
  static_assert(offsetof(S, pos) == 312 + (d));                                               \
  static_assert(offsetof(S, size) == 320 + (d));                                              \
  static_assert(offsetof(S, asynchronous) == 328 + (d));                                      \
  static_assert(offsetof(S, decimal) == 344 + (d) && offsetof(S, decimal_len) == 352 + (d));  \
  static_assert(offsetof(S, reserved2) == 360 + (d));                                         \
  static_assert(offsetof(S, round) == 376 + (d));                                             \
  static_assert(offsetof(S, stream) == 392 + (d) && offsetof(S, stream_len) == 400 + (d));    \
  static_assert(offsetof(S, pending) == 404 + (d));                                           \
  static_assert(sizeof(S) == 408 + (d))

VARN_INQUIRE_LAYOUT(inquire_stmt, 0);
VARN_INQUIRE_LAYOUT(inquire_file_stmt, 8);
// The fields that differ between the blocks cannot be in the shared macro and are checked by
// themselves.
static_assert(offsetof(inquire_stmt, unit) == 16);
static_assert(offsetof(inquire_file_stmt, file) == 16);
static_assert(offsetof(inquire_file_stmt, file_len) == 24);
#undef VARN_INQUIRE_LAYOUT

// Flag bits of both blocks: one per specifier present.
enum : u32 {
  INQ_ERR_RETURN = 0x1,
  INQ_ACCESS = 0x10,
  INQ_ACTION = 0x20,
  INQ_BLANK = 0x40,
  INQ_DELIM = 0x80,
  INQ_DIRECT = 0x100,
  INQ_FORM = 0x200,
  INQ_FORMATTED = 0x400,
  INQ_NAME = 0x800,
  INQ_PAD = 0x1000,
  INQ_POSITION = 0x2000,
  INQ_READ = 0x4000,
  INQ_READWRITE = 0x8000,
  INQ_SEQUENTIAL = 0x10000,
  INQ_UNFORMATTED = 0x20000,
  INQ_WRITE = 0x40000,
  INQ_ASYNCHRONOUS = 0x80000,
  INQ_DECIMAL = 0x100000,
  // Up to INQ_DECIMAL the bits follow the order of the character fields; from here on they do not,
  // and 0x200000 and 0x400000 have no name. A bit therefore cannot be computed from a field's
  // position.
  INQ_PENDING = 0x800000,
  INQ_POS = 0x1000000,
  INQ_ROUND = 0x2000000,
  INQ_SIZE = 0x4000000,
  INQ_STREAM = 0x8000000,
  INQ_F77 = 0x10000000,
};

extern "C" {
// The block is not const: numbers and logical results are held in it by value, while character
// results go through the addresses it carries.
VARN_EXPORT i32 __f90_inqu(inquire_stmt* s) noexcept;
VARN_EXPORT i32 __f90_inqf(inquire_file_stmt* s) noexcept;
}
