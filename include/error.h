// Run-time error reports, the message catalog and the check reporters.
#pragma once
#include "varn.h"

// Passed by compiled code with every statement; read only by the reports.
struct source_location {
  u32 kind;  // location format number of catalog set 2
  i64 line;
  const char* file;
};
static_assert(sizeof(source_location) == 24);
static_assert(offsetof(source_location, kind) == 0);
static_assert(offsetof(source_location, line) == 8);
static_assert(offsetof(source_location, file) == 16);

extern "C" {
// Message catalog and built-in texts.
VARN_EXPORT extern const char* const __f90_runtime_error[222];
VARN_EXPORT extern const char* const __f90_posix9_error[24];
VARN_EXPORT extern const char* const __f90_loc_format[61];
VARN_EXPORT extern const char* const __f90_misc_format[30];
VARN_EXPORT extern const char* const __f90_ps_format[8];

VARN_EXPORT void __f90_opencat(void) noexcept;
VARN_EXPORT const char* __f90_rmsg(i32 n) noexcept;
VARN_EXPORT const char* __f90_pmsg(i32 n) noexcept;
VARN_EXPORT const char* __f90_lfmt(i32 k) noexcept;
VARN_EXPORT const char* __f90_mfmt(i32 k) noexcept;
VARN_EXPORT const char* __f90_psfmt(i32 k) noexcept;

// Report writers; each writes one line (the banner two) on standard error.
VARN_EXPORT void __f90_banner(void) noexcept;
VARN_EXPORT void __f90_write_message(i32 n) noexcept;
VARN_EXPORT void __f90_write_system_message(i32 n) noexcept;
VARN_EXPORT void __f90_write_eof(void) noexcept;
VARN_EXPORT void __f90_write_eor(void) noexcept;
VARN_EXPORT void __f90_write_loc(const source_location* loc) noexcept;
VARN_EXPORT void __f90_write_unit_number(i64 unit) noexcept;
VARN_EXPORT void __f90_write_filename(const char* name) noexcept;
VARN_EXPORT void __f90_write_record_number(i64 rec) noexcept;
VARN_EXPORT void __f90_write_bytes_requested(u64 n) noexcept;
VARN_EXPORT void __f90_write_byte_discrepancy(u64 expected, u64 got) noexcept;
VARN_EXPORT void __f90_write_status(const char* status) noexcept;
VARN_EXPORT void __f90_write_bad_format(i32 kind, const char* text, const char* marker) noexcept;
VARN_EXPORT VARN_NORETURN void __f95_error_message_and_abort(i32 n, const source_location* loc) noexcept;

// The clean-up every report runs first: writes out all units, removes
// scratch files, flushes stdio (defined by the I/O library).
VARN_EXPORT i32 __f90_cleanup(void) noexcept;

// Run-time check reporters.
VARN_EXPORT VARN_NORETURN void __f90_cb_error(u32 subscript, i32 value, const char* array, u32 line,
                                               u32 column, const char* file) noexcept;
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
VARN_EXPORT VARN_NORETURN void __f90_shape_arguments_err(u32 dim, i32 extent, i32 expected,
                                                          u32 line, u32 column, const char* file,
                                                          const char* function) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_reshape_err(i32 source_size, i32 needed, u32 line, u32 column,
                                                  const char* file) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_reshape_err_long(i64 source_size, i64 needed, u32 line,
                                                       u32 column, const char* file) noexcept;
VARN_EXPORT VARN_NORETURN void __f95_null_pointer_err(const char* name, u32 kind, u32 line,
                                                       u32 column, const char* file) noexcept;
VARN_EXPORT VARN_NORETURN void __f95_missing_optional_err(const char* name, u32 line, u32 column,
                                                           const char* file) noexcept;
VARN_EXPORT void __f90_run_time(const char* where, const char* what, u32 value) noexcept;
}

namespace varn {
// The clean-up before a report, which ends the program: every statement
// the calling thread holds a unit for, at any depth, ends as its failure
// would end it, then everything __f90_cleanup does (defined by the I/O
// library).
void clean_up_before_report() noexcept;

// Writes printf-formatted text on standard error, flushed; null: nothing.
void diagnostic(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));

// The two lines that end the report of a bad character in list-directed
// or NAMELIST input: the text of the value around it and a caret under it.
struct input_caret {
  const char* text = nullptr;  // the value's text; null: no lines
  i64 length = 0;
  i64 offset = 0;  // of the bad character; the length when the text ended too early
};

// Writes the two lines of an input caret on standard error under its lock.
void write_input_caret(const input_caret& c) noexcept;

// What a report shows besides the banner, the error line and the location.
struct report_lines {
  bool unit_line = false;  // " Unit:  n" (" Unit:  *" for a negative number)
  i64 unit = 0;
  const char* file = nullptr;    // " File:  name"; null: no line
  const char* status = nullptr;  // " Status:  word"; null: no line
  u64 bytes = 0;                 // " Bytes requested:  n" after error 12; 0: no line
  bool location_first = false;   // the order of the positioning statements
  input_caret input = {};        // last, after every other line
};

// Writes the report of err and aborts: the banner, the error line (the
// end-of-file line for -1, the end-of-record line for -2), the location and
// the lines asked for. Whatever the statement held is given up already.
VARN_NORETURN void report_error(i32 err, const source_location* loc,
                                const report_lines& lines = {}) noexcept;
// The same report without the clean-up before it, and returning: for the
// failures of the clean-up itself (loc null: no location line).
void write_report(i32 err, const source_location* loc, const report_lines& lines = {}) noexcept;

// Whether a statement with these flags gets err back rather than a report:
// -1 under bit 0x2 (END=), -2 under 0x4 (EOR=), any other number under 0x1.
constexpr bool returns_error(u32 flags, i32 err) {
  return flags & (err == -1 ? 0x2u : err == -2 ? 0x4u : 0x1u);
}

// The exit of a statement that holds nothing: err, or its report.
inline i32 fail_statement(u32 flags, i32 err, const source_location* loc,
                          const report_lines& lines = {}) noexcept {
  if (returns_error(flags, err)) return err;
  report_error(err, loc, lines);
}

// The text of an error number as reports and IOMSG= show it; null when none.
const char* error_text(i32 n) noexcept;

// True when every conversion of `fmt` has the shape of the one of `def` at
// its place: the same letter and length modifier, a '*' width or precision
// exactly where `def` has one, and numeric widths and precisions of at most
// 64.
bool same_conversions(const char* fmt, const char* def) noexcept;

// Calls try_path with each catalog path that NLSPATH names for the locale,
// in order, until it returns true. Returns whether one did.
bool for_each_catalog_path(const char* nlspath, const char* locale, const char* name,
                           bool (*try_path)(const char* path, void* ctx), void* ctx) noexcept;
// The locale name that selects the catalog: LC_ALL, LC_MESSAGES, LANG or "C".
const char* catalog_locale() noexcept;
}  // namespace varn
