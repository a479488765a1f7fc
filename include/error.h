// Run-time error reports, the message catalog and the check reporters.
#pragma once
#include "varn.h"

// Passed by compiled code with every statement; read only by the reports.
struct source_location {
  // Four bytes of padding follow this u32, because line needs 8-byte alignment and so starts at
  // offset 8, not 4.
  u32 kind;  // location format number of catalog set 2
  i64 line;
  const char* file;
};
// Compiled code fills this block by offset, so the layout is a binary contract: 4 bytes of kind, 4
// of padding, 8 of line and 8 of pointer make 24. Reordering or narrowing a field must fail the
// build here rather than garble reports.
static_assert(sizeof(source_location) == 24);
static_assert(offsetof(source_location, kind) == 0);
static_assert(offsetof(source_location, line) == 8);
static_assert(offsetof(source_location, file) == 16);

extern "C" {
// Message catalog and built-in texts.
VARN_EXPORT extern const char* const __f90_runtime_error[222];
// The bound is part of the declared type, so a definition that includes this header must have
// exactly 24 entries, and valid indexes run from 0 to 23.
VARN_EXPORT extern const char* const __f90_posix9_error[24];
VARN_EXPORT extern const char* const __f90_loc_format[61];
VARN_EXPORT extern const char* const __f90_misc_format[30];
VARN_EXPORT extern const char* const __f90_ps_format[8];

VARN_EXPORT void __f90_opencat(void) noexcept;
// Statements return numbers such as 1031 and 1118, far beyond the 222 entries of
// __f90_runtime_error, so a number of that kind cannot index the table directly.
VARN_EXPORT const char* __f90_rmsg(i32 n) noexcept;
VARN_EXPORT const char* __f90_pmsg(i32 n) noexcept;
VARN_EXPORT const char* __f90_lfmt(i32 k) noexcept;
VARN_EXPORT const char* __f90_mfmt(i32 k) noexcept;
VARN_EXPORT const char* __f90_psfmt(i32 k) noexcept;

// Report writers; each writes one line (the banner two) on standard error.
VARN_EXPORT void __f90_banner(void) noexcept;
// Not marked as non-returning, like the other line writers, so a report can be built from several
// calls and the caller decides how the statement ends.
VARN_EXPORT void __f90_write_message(i32 n) noexcept;
VARN_EXPORT void __f90_write_system_message(i32 n) noexcept;
VARN_EXPORT void __f90_write_eof(void) noexcept;
VARN_EXPORT void __f90_write_eor(void) noexcept;
VARN_EXPORT void __f90_write_loc(const source_location* loc) noexcept;
VARN_EXPORT void __f90_write_unit_number(i64 unit) noexcept;
VARN_EXPORT void __f90_write_filename(const char* name) noexcept;
VARN_EXPORT void __f90_write_record_number(i64 rec) noexcept;
VARN_EXPORT void __f90_write_bytes_requested(u64 n) noexcept;
// Both counts have the same type, so swapped arguments would compile unnoticed: expected comes
// first, then got.
VARN_EXPORT void __f90_write_byte_discrepancy(u64 expected, u64 got) noexcept;
VARN_EXPORT void __f90_write_status(const char* status) noexcept;
VARN_EXPORT void __f90_write_bad_format(i32 kind, const char* text, const char* marker) noexcept;
// Callers are compiled on the promise that control never comes back; a definition that returned on
// some path would be undefined behavior.
VARN_EXPORT VARN_NORETURN void __f95_error_message_and_abort(i32 n, const source_location* loc) noexcept;

// The clean-up every report runs first: writes out all units, removes
// scratch files, flushes stdio (defined by the I/O library).
VARN_EXPORT i32 __f90_cleanup(void) noexcept;

// Run-time check reporters.
VARN_EXPORT VARN_NORETURN void __f90_cb_error(u32 subscript, i32 value, const char* array, u32 line,
                                               u32 column, const char* file) noexcept;
// C linkage rules out overloading, so the 8-byte value needs its own name. Passing it to the i32
// entry would keep only the low 32 bits: 4294967297 would be reported as 1.
VARN_EXPORT VARN_NORETURN void __f90_cb_error_long(u32 subscript, i64 value, const char* array,
                                                    u32 line, u32 column, const char* file) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_cb_err_str(i32 end, i32 value, const char* name, u32 line,
                                                 u32 column, const char* file) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_cb_err_str_long(i32 end, i64 value, const char* name, u32 line,
                                                      u32 column, const char* file) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_shape_err(u32 dim, i32 extent, i32 expected, u32 line,
                                                u32 column, const char* file) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_shape_err_long(u32 dim, i64 extent, i64 expected, u32 line,
                                                     u32 column, const char* file) noexcept;
// Unlike the other shape reporters it also takes the function's name, as the last argument after
// the file.
VARN_EXPORT VARN_NORETURN void __f90_shape_arguments_err(u32 dim, i32 extent, i32 expected,
                                                          u32 line, u32 column, const char* file,
                                                          const char* function) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_reshape_err(i32 source_size, i32 needed, u32 line, u32 column,
                                                  const char* file) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_reshape_err_long(i64 source_size, i64 needed, u32 line,
                                                       u32 column, const char* file) noexcept;
// Here kind comes before line and column, and all three are u32, so the compiler cannot catch a
// mixed-up order.
VARN_EXPORT VARN_NORETURN void __f95_null_pointer_err(const char* name, u32 kind, u32 line,
                                                       u32 column, const char* file) noexcept;
VARN_EXPORT VARN_NORETURN void __f95_missing_optional_err(const char* name, u32 line, u32 column,
                                                           const char* file) noexcept;
// The one check reporter without VARN_NORETURN: execution may continue after the call, so the
// calling code must stay valid beyond it.
VARN_EXPORT void __f90_run_time(const char* where, const char* what, u32 value) noexcept;
}
