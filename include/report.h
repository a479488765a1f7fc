// The library's own side of the reports: the report of a failed statement
// and its extra lines, the exit of a statement that holds nothing, the
// message texts and the catalog's lookup. Not installed: compiled code
// reaches the reports through the entries of error.h.
#pragma once
#include "error.h"
#include "varn.h"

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
