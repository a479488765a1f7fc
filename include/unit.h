// The unit table and the unit control blocks.
#pragma once
#include <pthread.h>

#include <cstdio>

#include "error.h"
#include "record_fields.h"
#include "varn.h"

// A program's input-error handler of a unit, called by the input engines
// for a character that the editing cannot take, with the convention of a
// Fortran procedure of three CHARACTER arguments: every argument by
// address (copies: the handler cannot change the statement through them),
// the three lengths by value at the end. Arguments: the unit number (-1 for
// UNIT=*), the statement's source file and line, the unit's file name
// (empty for none), the character's byte offset in the file, the text from
// it to the end of its record, the item number; out: the replacement (NUL
// on entry) and the action (1 replace, 2 replace in the file too).
using unit_error_handler = void (*)(i64* unit, char* source_file, i64* line, char* file_name,
                                    i64* offset, char* text, i64* item, char* replacement,
                                    i32* action, i64 source_file_length, i64 file_name_length,
                                    i64 text_length);

// A field of a unit that other threads read without holding the unit
// (INQUIRE by file, the clean-up walk, the release of a block): every store
// and every read of it is atomic, so the holder may change it at any time.
template <class T>
struct shared_word {
  T value;
  operator T() const noexcept { return __atomic_load_n(&value, __ATOMIC_RELAXED); }
  shared_word& operator=(T v) noexcept {
    __atomic_store_n(&value, v, __ATOMIC_RELAXED);
    return *this;
  }
  shared_word& operator|=(T v) noexcept { return *this = static_cast<T>(*this | v); }
  shared_word& operator&=(T v) noexcept { return *this = static_cast<T>(*this & v); }
};
static_assert(sizeof(shared_word<u32>) == 4 && sizeof(shared_word<u64>) == 8);

// The hold on a unit is one atomic word (hold count and waiter count) and
// the owner, instead of a mutex, a condition variable and the fields they
// guard: an uncontended statement costs one compare-and-swap to take the
// hold and one atomic subtraction to give it back. Waiters sleep on a futex
// on the hold count, after a short spin. A unit below 128 is found without
// the master lock: its slot is read, the hold taken and the slot read again
// under the hold; the blocks of those units are never freed, only kept for
// the next one, so a thread that read a slot just before the block left it
// still touches a block (one that can no longer be taken). Every other hold
// and every waiter registration through the table happens under the master
// lock, and a block is destroyed under the master lock only when nobody
// holds or waits for it, so a block cannot vanish under a thread that found
// it. The last release of a block that may be freed reads the waiter count
// in the same atomic step that frees the hold, and does not touch the
// block's memory afterwards; that of a block below 128 frees the hold with a
// plain store and reads the count after it (a waiter forces the barrier
// between the two on the releasing thread, with membarrier).
struct unit_block {
  // The whole thread id: a truncated one could let two threads share a hold.
  // Only the holder writes its own id here, and it clears it before the
  // last release, so a thread that reads its own id holds the unit.
  pthread_t owner;
  union {
    struct {
      u32 hold_count;  // the futex word
      u32 waiters;
    };
    u64 hold_word;
  };
  i32 unit_number;
  shared_word<u32> unit_flags;
  char* file_name;
  i32 fd;
  FILE* stream;
  shared_word<u64> dev;
  shared_word<u64> ino;
  i64 next_record;
  i64 recl;
  i64 line_width;
  i64 inquire_recl;
  // The output position between list-directed items and across
  // non-advancing statements: every statement on the unit shares it.
  i64 column;
  // Input statements' item counter. A READ nested in another one's item on
  // the same unit starts it anew.
  i64 item_count;
  u64 block_size;
  i64 unf_buffer_size;
  u8* buffer_base;
  u8* buffer_end;
  u8* flush_ptr;
  u8* data_ptr;
  u8* data_end;
  // The current record of the formatted statement that runs; a WRITE
  // nested in a formatted WRITE's items on the unit takes it over once the
  // outer one's bytes are handed to the buffer (UF2_MARK_RECORD), a READ
  // nested in a READ's moves it on, and the end of an outer WRITE then
  // refuses with 1024 (UF_NESTED_HOLD). An unformatted READ keeps
  // record_start for the bytes it keeps (unit_buffer.h).
  union {
    struct {
      u8* record_start;
      u8* record_pos;
      u8* record_high;
      u8* record_end;
    };
    varn::rec::cursor record;  // the same four as a record layer sees them
  };
  // Where an unformatted record goes once it outgrows the unit buffer: the
  // one unformatted sequential WRITE that runs, which refuses statements
  // nested in it on its unit.
  struct {
    i64 size;
    u8* start;  // null while none is in use
    u8* pos;
    u8* end;
    void* head;  // the chain of nodes of a file that cannot seek; null on a regular file
    void* tail;
  } secondary;
  // Held by one statement at a time: an unformatted sequential WRITE, which
  // refuses statements nested in it on its unit, a formatted direct READ,
  // or the marked WRITE of a formatted sequential or stream unit; no unit
  // is connected for two of them.
  union {
    // File offset of the leading marker of the unformatted record being
    // written, once part of it has reached the file; -1 before.
    i64 record_offset;
    // Formatted direct-access READ: the number of the record at buffer_base,
    // the first of the whole records read up to data_end.
    i64 first_buffered_record;
    // The failure mark's next_record (see mark_offset below).
    i64 mark_next_record;
  };
  unit_error_handler error_handler;  // null: none installed
  // Where the handler last replaced a character within the current field
  // or value (-1 at each new one; an offset, see handler::buffer_place), and
  // the characters it replaced there, as they were; unit_flags2 counts them.
  i64 correction_pos;
  u8 tried_chars[256];
  u32 unit_flags2;
  // Directory of a scratch file, held open so that the file is removed where
  // it was created even after the program changed its directory; 0: none.
  i32 scratch_dir;
  // Statements begun on the unit inside another statement's items (by a
  // function in its I/O list), counted by the shared start once they have
  // started.
  u32 nested_starts;
  // The failure mark of the formatted, list-directed or NAMELIST WRITE that
  // took the unit's first hold (buffer::mark, unit_buffer.h): only that
  // statement sets and clears it, a statement nested in its items never
  // does, and the buffer's operations keep it true. Its first byte as an
  // offset from the buffer's base, the column there, and nested_starts then
  // (next_record then is mark_next_record, above).
  i64 mark_offset;
  i64 mark_column;
  u32 mark_nested;
};

static_assert(offsetof(unit_block, record) == offsetof(unit_block, record_start));
static_assert(offsetof(unit_block, record.end) == offsetof(unit_block, record_end));

// unit_flags
enum : u32 {
  UF_CONNECTED = 0x1,
  UF_RECORD_IN_BUFFER = 0x2,
  UF_NESTED_HOLD = 0x4,
  UF_RETRY_EINTR = 0x8,
  UF_FLUSH_AT_END = 0x10,
  UF_BUFFER_GROWN = 0x20,
  UF_EOF_SEEN = 0x40,
  UF_AT_EOF = 0x80,
  UF_LAST_READ = 0x100,
  UF_LAST_WRITE = 0x200,
  UF_READ = 0x400,
  UF_WRITE = 0x800,
  UF_SEQUENTIAL = 0x1000,
  UF_FORMATTED = 0x2000,
  UF_PRINT = 0x4000,
  UF_BINARY = 0x8000,
  UF_BLANK_ZERO = 0x10000,
  UF_PAD_NO = 0x20000,
  UF_DELIM = 0x40000,
  UF_DELIM_QUOTE = 0x80000,
  UF_SCRATCH = 0x100000,
  UF_REGULAR = 0x200000,
  UF_STREAM = 0x1000000,
  UF_ASYNCHRONOUS = 0x2000000,
  UF_DECIMAL_COMMA = 0x4000000,
  UF_ROUND_MASK = 0x38000000,
  UF_BLANK_NULL = 0x40000000,
};
constexpr int UF_ROUND_SHIFT = 27;

// unit_flags2
enum : u32 {
  UF2_TRIED_COUNT = 0x1ff,
  UF2_SWAP = 0x200,
  UF2_ALIGNMENT_MASK = 0x1c00,
  UF2_DELAYED_TRUNCATE = 0x2000,
  // The failure mark is set: the marking statement's bytes go if it fails,
  UF2_DROP_ON_FAILURE = 0x4000,
  // unless they are kept: some of them have reached the file, or the
  // statement keeps what it placed.
  UF2_MARK_KEPT = 0x10000,
  // The marked statement is a formatted WRITE, whose open record is the
  // unit's record: a statement nested in its items places its bytes after
  // that record's.
  UF2_MARK_RECORD = 0x80000,
  // A READ began inside the one that holds the unit since that one last
  // kept a value for more items (a repeat count): the value's record, and
  // maybe its memory, have gone.
  UF2_READ_NESTED = 0x100000,
  // Positioning or a READ left the open line behind: output no longer
  // continues it, so nothing may end it where output now goes.
  UF2_LINE_BEHIND = 0x40000,
  // The buffer of a direct unit holds the whole file, read by a FORTRAN 77
  // byte-stream READ; anything that may change the file clears it.
  UF2_FILE_CACHED = 0x8000,
};
constexpr int UF2_ALIGNMENT_SHIFT = 10;

struct chain_node {
  chain_node* next;
  unit_block* unit;
};

extern "C" {
VARN_EXPORT extern unit_block* __f90_small_unit_pointer_table[128];
VARN_EXPORT extern unit_block* __f90_unit_pointer_table[1024];
VARN_EXPORT extern chain_node* __f90_unit_collision_table[1024];
VARN_EXPORT extern pthread_mutex_t __f90_io_master_lock;
VARN_EXPORT extern unit_block __f90_default_error_unit;
VARN_EXPORT extern unit_block __f90_default_input_unit;
VARN_EXPORT extern unit_block __f90_default_output_unit;
VARN_EXPORT extern i32 __f90_initio_done;
// Defined weak, read through the symbol table: a program that defines its
// own value wins.
VARN_EXPORT extern i64 __f90_stdout_reclen;
VARN_EXPORT extern i64 __f90_stderr_reclen;

VARN_EXPORT void __f90_get_numbered_unit_a(unit_block** out, i64 unit,
                                           const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_get_numbered_unit_r(unit_block** out, i64 unit) noexcept;
VARN_EXPORT void __f90_get_numbered_unit_f(unit_block** out, i64 unit,
                                           const source_location* loc) noexcept;
VARN_EXPORT unit_block* __f90_get_default_input_unit(void) noexcept;
VARN_EXPORT unit_block* __f90_get_default_output_unit(void) noexcept;
VARN_EXPORT void __f90_release_unit(unit_block* u) noexcept;
VARN_EXPORT void __f90_new_unit_a(unit_block** out, const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_new_unit_r(unit_block** out) noexcept;
VARN_EXPORT void __f90_new_unit_f(unit_block** out, const source_location* loc) noexcept;

VARN_EXPORT void __f90_initio_a(const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_initio_r(void) noexcept;
VARN_EXPORT void __f90_initio_f(const source_location* loc) noexcept;
}
