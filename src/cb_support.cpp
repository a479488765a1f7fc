// Reporters of failed run-time checks (subscripts, substrings, shapes,
// RESHAPE sources, optional arguments and pointer association).
#include <cstdio>
#include <cstdlib>

#include "error.h"
#include "error_numbers.h"
#include "report.h"

namespace {
// 32-bit quantities are shown with their sign, widened by sign extension.
long wide(u32 v) { return static_cast<long>(static_cast<i32>(v)); }
// Each overload gives a long, the type passed to the printing call for every number, so one format
// serves the 4-byte and the 8-byte callers alike.
long wide(i32 v) { return static_cast<long>(v); }
long wide(i64 v) { return static_cast<long>(v); }

constexpr auto print = varn::diagnostic;

// The line and column go through the signed widening too, so a line number of 2^31 or more would
// be shown as negative.
void location(u32 line, u32 column, const char* file) {
  print(__f90_lfmt(37), wide(line), wide(column), file);
}

// A null text for n prints nothing. The text is passed as an argument of "%s", so a percent sign
// inside it is not read as a conversion.
void message(i32 n) {
  if (const char* t = __f90_rmsg(n)) print("%s", t);
}

// V is i32 or i64, deduced from the entry point's value argument. The order of output is banner,
// numbered message, location, then the detail line with subscript number, value and array name.
// abort() then ends the process, so control does not go back to the code that made the check.
template <class V>
[[noreturn]] void subscript(u32 sub, V value, const char* array, u32 line, u32 column,
                            const char* file) {
  __f90_banner();
  message(err::subscript_out_of_range);
  location(line, column, file);
  print(__f90_mfmt(14), wide(sub), wide(value), array);
  abort();
}

template <class V>
[[noreturn]] void substring(i32 end, V value, const char* name, u32 line, u32 column,
                            const char* file) {
  __f90_banner();
  message(err::substring_out_of_range);
  location(line, column, file);
  // An end of 2 selects format 15, and any other value of end selects format 16. Both must accept
  // the same arguments, a long and then the name.
  print(__f90_mfmt(end == 2 ? 15 : 16), wide(value), name);
  abort();
}

// Unlike the subscript and substring reporters, this one prints no numbered message, and its
// detail line comes before the location.
template <class V>
[[noreturn]] void shape(u32 dim, V extent, V expected, u32 line, u32 column, const char* file) {
  __f90_banner();
  print(__f90_mfmt(20), wide(dim), wide(extent), wide(expected));
  location(line, column, file);
  abort();
}

template <class V>
[[noreturn]] void reshape(V source, V needed, u32 line, u32 column, const char* file) {
  __f90_banner();
  print(__f90_mfmt(26), wide(source), wide(needed));
  location(line, column, file);
  abort();
}

// The caller chooses the format number, which must belong to a line taking the name as its single
// argument.
[[noreturn]] void association(i32 fmt, const char* name, u32 line, u32 column, const char* file) {
  __f90_banner();
  print(__f90_mfmt(fmt), name);
  location(line, column, file);
  abort();
}
}  // namespace

extern "C" {

void __f90_cb_error(u32 sub, i32 value, const char* array, u32 line, u32 column,
                    const char* file) noexcept {
  subscript(sub, value, array, line, column, file);
}

// Names with C linkage cannot be overloaded, so each value width has an entry point of its own;
// both lead to the same template.
void __f90_cb_error_long(u32 sub, i64 value, const char* array, u32 line, u32 column,
                         const char* file) noexcept {
  subscript(sub, value, array, line, column, file);
}

void __f90_cb_err_str(i32 end, i32 value, const char* name, u32 line, u32 column,
                      const char* file) noexcept {
  substring(end, value, name, line, column, file);
}

void __f90_cb_err_str_long(i32 end, i64 value, const char* name, u32 line, u32 column,
                           const char* file) noexcept {
  substring(end, value, name, line, column, file);
}

void __f90_shape_err(u32 dim, i32 extent, i32 expected, u32 line, u32 column,
                     const char* file) noexcept {
  shape(dim, extent, expected, line, column, file);
}

void __f90_shape_err_long(u32 dim, i64 extent, i64 expected, u32 line, u32 column,
                          const char* file) noexcept {
  shape(dim, extent, expected, line, column, file);
}

// This one has its own body because its format takes the function name as well. That name is the
// last parameter here but the first argument of the format.
void __f90_shape_arguments_err(u32 dim, i32 extent, i32 expected, u32 line, u32 column,
                               const char* file, const char* function) noexcept {
  __f90_banner();
  print(__f90_mfmt(21), function, wide(dim), wide(extent), wide(expected));
  location(line, column, file);
  abort();
}

void __f90_reshape_err(i32 source, i32 needed, u32 line, u32 column, const char* file) noexcept {
  reshape(source, needed, line, column, file);
}

void __f90_reshape_err_long(i64 source, i64 needed, u32 line, u32 column,
                            const char* file) noexcept {
  reshape(source, needed, line, column, file);
}

// Kinds 0, 1 and 2 select formats 27, 28 and 29. kind is unsigned, so a negative number passed by
// a caller arrives as a large one and takes the -1 branch.
void __f95_null_pointer_err(const char* name, u32 kind, u32 line, u32 column,
                            const char* file) noexcept {
  // Kinds beyond the three have no message line.
  association(kind <= 2 ? 27 + static_cast<i32>(kind) : -1, name, line, column, file);
}

// Format 29 is also the one a null pointer report of kind 2 uses, so a change to its text or
// arguments affects both.
void __f95_missing_optional_err(const char* name, u32 line, u32 column,
                                const char* file) noexcept {
  association(29, name, line, column, file);
}

}  // extern "C"
