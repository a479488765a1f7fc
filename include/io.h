// Start-up, shut-down and the walks over all units.
#pragma once
#include <pthread.h>

#include <csignal>

#include "base_conversion.h"
#include "error.h"
#include "varn.h"

extern "C" {
VARN_EXPORT extern i32 __xargc;
VARN_EXPORT extern char** __xargv;
VARN_EXPORT extern i64 __f90_start_time;
VARN_EXPORT extern i32 __f90_io_delay_ftrunc;
VARN_EXPORT extern pthread_mutex_t __f90_signal_pv;
VARN_EXPORT extern pthread_mutex_t __f90_stderr_pv;
VARN_EXPORT extern const char* const f90_signals_name[34];
VARN_EXPORT extern const int f90_signals_id[];

VARN_EXPORT void __f90_init(i32 argc, char** argv) noexcept;
VARN_EXPORT void __f90_init_f77compat(i32 argc, char** argv) noexcept;
VARN_EXPORT void f_init(void) noexcept;
VARN_EXPORT void f90_init(void) noexcept;
VARN_EXPORT void f_exit(void) noexcept;
VARN_EXPORT void __f90_io_delay_ftruncate(void) noexcept;
VARN_EXPORT void __f90_exit_f77compat(void) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_signals_f77compat(i32 sig, siginfo_t* info,
                                                        void* context) noexcept;
VARN_EXPORT i32 __f90_cleanup(void) noexcept;
VARN_EXPORT i32 __f90_flush_all(void) noexcept;

VARN_EXPORT VARN_NORETURN void __f90_stop(void) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_stop_char(const char* text, i32 length) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_stop_int(const i32* code) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_stop_nostatus(const i32* code) noexcept;
VARN_EXPORT void __f90_pause(const char* text, i32 length) noexcept;
VARN_EXPORT void waitpause(i32 sig) noexcept;
}

struct unit_block;

extern "C" {
// Writing a unit's bytes to its file.
VARN_EXPORT void __f90_write_a(unit_block* u, const void* buf, u64 len, i64 unit,
                               const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_write_r(unit_block* u, const void* buf, u64 len) noexcept;
VARN_EXPORT void __f90_flush_unit_a(unit_block* u, i64 unit, const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_flush_unit_r(unit_block* u) noexcept;
VARN_EXPORT const char* __f90_copy_filename(const unit_block* u, char* buf) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_system_error_a(i32 err, unit_block* u, i64 unit,
                                                     const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_read_sf_record(unit_block* u, u32 flags, i64 unit,
                                     const source_location* loc) noexcept;
VARN_EXPORT void __f90_assign_iomsg(i32 err, char* msg, i32 len) noexcept;
VARN_EXPORT void __f90_swapbuff(void* dst, const void* src, i32 count, u32 size) noexcept;
VARN_EXPORT i32 __f90_io_malloc(void** out, u32 flags, u64 size,
                                const source_location* loc) noexcept;
VARN_EXPORT u32 __f90_get_synchronous_flag(void) noexcept;
VARN_EXPORT u32 __f90_set_synchronous_flag(u32 value) noexcept;

// Implicit open on the first data transfer.
VARN_EXPORT void __f90_open_for_input_a(i64 unit, unit_block* u,
                                        const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_open_for_input_r(i64 unit, unit_block* u) noexcept;
VARN_EXPORT void __f90_open_for_output_a(i64 unit, unit_block* u,
                                         const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_open_for_output_r(i64 unit, unit_block* u) noexcept;
}

namespace varn {
// Writes out a unit's pending output (flush_ptr to data_end) when its last
// transfer was a write, advancing flush_ptr as bytes go; 0 or errno.
int write_pending(unit_block* u) noexcept;
// The report of a failed statement on an external unit: the unit is
// released first, then banner, error, location, unit and file lines.
VARN_NORETURN void report_unit_error(i32 err, unit_block* u, i64 unit,
                                     const source_location* loc) noexcept;
}  // namespace varn

// Statement blocks of list-directed output, laid out by compiled code.
struct list_write_stmt {
  u32 flags;
  const source_location* loc;
  i64 unit;
  unit_block* ub;
};
static_assert(sizeof(list_write_stmt) == 32);
static_assert(offsetof(list_write_stmt, loc) == 8);
static_assert(offsetof(list_write_stmt, unit) == 16);
static_assert(offsetof(list_write_stmt, ub) == 24);

// Followed in the caller's storage by `rank` i64 index counters and then
// `rank` element pointers.
struct list_internal_write_stmt {
  u32 flags;
  const source_location* loc;
  i32 reclen;
  i32 rank;
  void* storage;
  char* rec_start;
  char* pos;
  char* rec_end;
};
static_assert(sizeof(list_internal_write_stmt) == 56);
static_assert(offsetof(list_internal_write_stmt, reclen) == 16);
static_assert(offsetof(list_internal_write_stmt, rank) == 20);
static_assert(offsetof(list_internal_write_stmt, storage) == 24);
static_assert(offsetof(list_internal_write_stmt, rec_start) == 32);
static_assert(offsetof(list_internal_write_stmt, pos) == 40);
static_assert(offsetof(list_internal_write_stmt, rec_end) == 48);

// stmt_flags bits of every statement kind.
enum : u32 {
  SF_ERR_RETURN = 0x1,
  SF_UNIT_STAR = 0x8,
  SF_ASYNC = 0x100000,
  SF_DECIMAL_POINT = 0x200000,
  SF_DECIMAL_COMMA = 0x400000,
  SF_F77_READ = 0x8000000,
  SF_F77_WRITE = 0x10000000,
};
// Bits of list-directed output to external units.
enum : u32 {
  LW_NO_SEPARATOR = 0x10,
  LW_AFTER_CHAR = 0x20,
  LW_NO_LEADING_BLANK = 0x40,
  LW_AFTER_CHAR2 = 0x200,
};
// Bit of list-directed output to internal files.
enum : u32 { ILW_AFTER_CHAR = 0x2 };

extern "C" {
VARN_EXPORT i32 __f90_sslw(list_write_stmt* s) noexcept;
VARN_EXPORT i32 __f90_sslw_pos(list_write_stmt* s, i64 pos) noexcept;
VARN_EXPORT i32 __f90_eslw(list_write_stmt* s) noexcept;
VARN_EXPORT i32 __f90_slw_ch(list_write_stmt* s, const char* text, i64 len) noexcept;
VARN_EXPORT i32 __f90_slw_i4(list_write_stmt* s, i32 v) noexcept;
VARN_EXPORT i32 __f90_slw_i8(list_write_stmt* s, i64 v) noexcept;
VARN_EXPORT i32 __f90_slw_u4(list_write_stmt* s, u32 v) noexcept;
VARN_EXPORT i32 __f90_slw_u8(list_write_stmt* s, u64 v) noexcept;
VARN_EXPORT i32 __f90_slw_l1(list_write_stmt* s, i32 v) noexcept;
VARN_EXPORT i32 __f90_slw_l4(list_write_stmt* s, i32 v) noexcept;
VARN_EXPORT i32 __f90_slw_l8(list_write_stmt* s, i64 v) noexcept;
VARN_EXPORT i32 __f90_slw_r4(list_write_stmt* s, float v) noexcept;
VARN_EXPORT i32 __f90_slw_r8(list_write_stmt* s, double v) noexcept;
VARN_EXPORT i32 __f90_slw_r16(list_write_stmt* s, quadruple v) noexcept;
VARN_EXPORT i32 __f90_slw_r16_ref(list_write_stmt* s, const quadruple* v) noexcept;
VARN_EXPORT i32 __f90_slw_c4(list_write_stmt* s, const float* z) noexcept;
VARN_EXPORT i32 __f90_slw_c8(list_write_stmt* s, const double* z) noexcept;
VARN_EXPORT i32 __f90_slw_c16(list_write_stmt* s, const quadcomplex* z) noexcept;

VARN_EXPORT i32 __f90_silw(list_internal_write_stmt* s) noexcept;
VARN_EXPORT i32 __f90_eilw(list_internal_write_stmt* s) noexcept;
VARN_EXPORT i32 __f90_ilw_ch(list_internal_write_stmt* s, const char* text, i64 len) noexcept;
VARN_EXPORT i32 __f90_ilw_i4(list_internal_write_stmt* s, i32 v) noexcept;
VARN_EXPORT i32 __f90_ilw_i8(list_internal_write_stmt* s, i64 v) noexcept;
VARN_EXPORT i32 __f90_ilw_u4(list_internal_write_stmt* s, u32 v) noexcept;
VARN_EXPORT i32 __f90_ilw_u8(list_internal_write_stmt* s, u64 v) noexcept;
VARN_EXPORT i32 __f90_ilw_l1(list_internal_write_stmt* s, i32 v) noexcept;
VARN_EXPORT i32 __f90_ilw_l4(list_internal_write_stmt* s, i32 v) noexcept;
VARN_EXPORT i32 __f90_ilw_l8(list_internal_write_stmt* s, i64 v) noexcept;
VARN_EXPORT i32 __f90_ilw_r4(list_internal_write_stmt* s, float v) noexcept;
VARN_EXPORT i32 __f90_ilw_r8(list_internal_write_stmt* s, double v) noexcept;
VARN_EXPORT i32 __f90_ilw_r16(list_internal_write_stmt* s, quadruple v) noexcept;
VARN_EXPORT i32 __f90_ilw_r16_ref(list_internal_write_stmt* s, const quadruple* v) noexcept;
VARN_EXPORT i32 __f90_ilw_c4(list_internal_write_stmt* s, const float* z) noexcept;
VARN_EXPORT i32 __f90_ilw_c8(list_internal_write_stmt* s, const double* z) noexcept;
VARN_EXPORT i32 __f90_ilw_c16(list_internal_write_stmt* s, const quadcomplex* z) noexcept;
}

// OPEN specifier values given at run time.
extern "C" {
VARN_EXPORT i32 __f90_open_form(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_form_f77compat(u32* f, const char* t, i64 n,
                                          const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_access(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_access_f77compat(u32* f, const char* t, i64 n,
                                            const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_status(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_blank(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_position(u32* f, const char* t, i64 n,
                                    const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_action(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_delim(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_pad(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_asynchronous(u32* f, const char* t, i64 n,
                                        const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_round(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_decimal(u32* f, const char* t, i64 n,
                                   const source_location* l) noexcept;
VARN_EXPORT i32 __f90_open_fileopt(u32* f, const char* t, i64 n,
                                   const source_location* l) noexcept;
VARN_EXPORT i32 __f95_open_fileopt(u32* f, const char* t, i32 n, const source_location* l,
                                   i64* dest) noexcept;
VARN_EXPORT i32 __f90_parse_asynchronous(u32* f, const char* t, i64 n,
                                         const source_location* l) noexcept;
VARN_EXPORT i32 __f90_parse_round(u32* f, const char* t, i64 n, const source_location* l) noexcept;
VARN_EXPORT i32 __f90_parse_decimal(u32* f, const char* t, i64 n,
                                    const source_location* l) noexcept;
VARN_EXPORT i32 __f90_parse_fileopt(u32* f, const char* t, i64 n, const source_location* l,
                                    i64* dest) noexcept;

// OPEN and CLOSE.
VARN_EXPORT i32 __f90_open(u32 flags, i64 unit, const char* file, i64 file_length, i64 recl,
                           const source_location* loc, i64 buffer_size) noexcept;
VARN_EXPORT i32 __f90_close(u32 flags, i64 unit, const source_location* loc) noexcept;
VARN_EXPORT void __f90_close_a(i64 unit, u32 flags, const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_close_r(i64 unit, u32 flags) noexcept;
VARN_EXPORT void __f90_close_unit_a(i64 unit, unit_block* u, u32 flags,
                                    const source_location* loc) noexcept;
VARN_EXPORT i32 __f90_close_unit_r(i64 unit, unit_block* u, u32 flags) noexcept;
VARN_EXPORT i32 __f90_close_status(u32* flags, const char* status, i64 length,
                                   const source_location* loc) noexcept;

// Byte-swap settings of unformatted files.
VARN_EXPORT void __f90_set_bsw_files(const char* little, const char* big,
                                     const char* native) noexcept;
}

// The block of BACKSPACE, REWIND, ENDFILE and FLUSH, laid out by compiled
// code.
struct posn_stmt {
  i64 unit;
  u32 flags;  // bit 0: error return
  const source_location* loc;
};
static_assert(sizeof(posn_stmt) == 24);
static_assert(offsetof(posn_stmt, flags) == 8);
static_assert(offsetof(posn_stmt, loc) == 16);

extern "C" {
VARN_EXPORT i32 __f90_backspace(const posn_stmt* s) noexcept;
VARN_EXPORT i32 __f90_rewind(const posn_stmt* s) noexcept;
VARN_EXPORT i32 __f90_endfile(const posn_stmt* s) noexcept;
VARN_EXPORT i32 __f2003_flush(const posn_stmt* s) noexcept;
VARN_EXPORT i32 __f95_wait(void) noexcept;
}

namespace varn {
// The common start of the positioning statements: initialisation and the
// held unit; 0 or the lookup's error.
i32 posn_start(const posn_stmt* s, unit_block** u) noexcept;
// Gives up the unit and returns err, or reports it with the location line
// first (REWIND, ENDFILE, BACKSPACE) and aborts.
i32 posn_fail(const posn_stmt* s, unit_block* u, i32 err, u64 bytes = 0) noexcept;
}  // namespace varn
