// The writers of run-time error reports.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error.h"
#include "error_numbers.h"
#include "report.h"

namespace {
void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;
    p += k;
    n -= static_cast<size_t>(k);
  }
}
}  // namespace

// Another thread's statement on unit 0 holds the lock of standard error for
// as long as it lasts: a diagnostic does not wait for it and goes past the
// stream, straight to the descriptor.
void varn::diagnostic(const char* fmt, ...) noexcept {
  if (!fmt) return;
  va_list ap;
  va_start(ap, fmt);
  if (ftrylockfile(stderr) == 0) {
    vfprintf(stderr, fmt, ap);
    fflush_unlocked(stderr);
    funlockfile(stderr);
    va_end(ap);
    return;
  }
  va_list again;
  va_copy(again, ap);
  char buf[1024];
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  if (n >= static_cast<int>(sizeof buf)) {
    if (char* big = static_cast<char*>(malloc(static_cast<size_t>(n) + 1))) {
      vsnprintf(big, static_cast<size_t>(n) + 1, fmt, again);
      write_all(2, big, static_cast<size_t>(n));
      free(big);
      n = -1;
    } else {
      n = static_cast<int>(sizeof buf) - 1;
    }
  }
  if (n > 0) write_all(2, buf, static_cast<size_t>(n));
  va_end(again);
  va_end(ap);
}

namespace {
// Formats reach here only from the built-in tables or vetted catalog entries
// of the same shape.
constexpr auto emit = varn::diagnostic;

const char* fmt_or(i32 k, const char* fallback) {
  const char* f = __f90_mfmt(k);
  return f ? f : fallback;
}

void error_line(i32 n, const char* text) {
  if (text && *text)
    emit(fmt_or(5, " Error %d:  %s\n"), n, text);
  else
    emit(fmt_or(4, " Error %d\n"), n);
}

void banner_lines() { emit(fmt_or(1, "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n")); }

// Every line of a report after the banner.
void report_body(i32 err, const source_location* loc, const varn::report_lines& lines) {
  if (lines.location_first) __f90_write_loc(loc);
  if (err == -1)
    __f90_write_eof();
  else if (err == -2)
    __f90_write_eor();
  else
    __f90_write_message(err);
  if (!lines.location_first) __f90_write_loc(loc);
  if (lines.unit_line) __f90_write_unit_number(lines.unit);
  __f90_write_filename(lines.file);
  if (lines.status) __f90_write_status(lines.status);
  if (err == err::no_memory && lines.bytes) __f90_write_bytes_requested(lines.bytes);
  if (lines.input.text) varn::write_input_caret(lines.input);
}
}  // namespace

extern "C" {

void __f90_banner(void) noexcept {
  varn::clean_up_before_report();
  banner_lines();
}

void __f90_write_message(i32 n) noexcept {
  error_line(n, varn::error_text(n));
}

void __f90_write_system_message(i32 n) noexcept {
  error_line(n, strerror(n));
}

void __f90_write_eof(void) noexcept {
  emit(fmt_or(2, " End-of-file:  -1\n"));
}

void __f90_write_eor(void) noexcept {
  emit(fmt_or(3, " End-of-record:  -2\n"));
}

void __f90_write_loc(const source_location* loc) noexcept {
  if (!loc) return;
  const char* f = loc->kind <= 60 ? __f90_lfmt(static_cast<i32>(loc->kind)) : nullptr;
  long line = static_cast<long>(loc->line);
  if (!f) {
    emit(" Location:  line %ld of \"%s\"\n", line, loc->file);
  } else if (loc->kind >= 30 && loc->kind <= 36) {
    emit(f);
  } else if (loc->kind == 37) {
    emit(f, line, 0L, loc->file);  // no column in a source_location
  } else {
    emit(f, line, loc->file);
  }
}

void __f90_write_unit_number(i64 unit) noexcept {
  // -1 is how the start calls pass UNIT=*; every other number is the
  // program's own and is shown as it was passed.
  if (unit == -1)
    emit(fmt_or(9, " Unit:  *\n"));
  else
    emit(fmt_or(8, " Unit:  %lld\n"), static_cast<long long>(unit));
}

void __f90_write_filename(const char* name) noexcept {
  if (!name) return;
  emit(fmt_or(12, " File:  %s\n"), name);
}

void __f90_write_record_number(i64 rec) noexcept {
  emit(fmt_or(10, " Record number %lld\n"), static_cast<long long>(rec));
}

void __f90_write_bytes_requested(u64 n) noexcept {
  emit(fmt_or(6, " Bytes requested:  %llu\n"), static_cast<unsigned long long>(n));
}

void __f90_write_byte_discrepancy(u64 expected, u64 got) noexcept {
  emit(fmt_or(7, " Expected %llu bytes, got %llu bytes\n"),
       static_cast<unsigned long long>(expected), static_cast<unsigned long long>(got));
}

void __f90_write_status(const char* status) noexcept {
  emit(fmt_or(11, " Status:  %s\n"), status ? status : "");
}

void __f90_write_bad_format(i32 kind, const char* text, const char* marker) noexcept {
  if (kind == 1) {
    emit(fmt_or(22, " Format string is empty!\n"));
  } else if (kind == 2) {
    emit(fmt_or(23, " Format string:    \"%s\"\n"), text ? text : "");
    emit(fmt_or(24, " Incorrect symbol:  %s^\n"), marker ? marker : "");
  } else {
    emit(fmt_or(25, " Format string has no right parenthesis!\n"));
  }
}

void __f95_error_message_and_abort(i32 n, const source_location* loc) noexcept {
  varn::report_error(n, loc);
}

}  // extern "C"

void varn::report_error(i32 err, const source_location* loc, const report_lines& lines) noexcept {
  __f90_banner();
  report_body(err, loc, lines);
  abort();
}

void varn::write_report(i32 err, const source_location* loc, const report_lines& lines) noexcept {
  banner_lines();
  report_body(err, loc, lines);
}

// At most 30 characters before the bad one, the bad one and 29 after it;
// a byte that is not printable in the POSIX locale shows as '?'.
void varn::write_input_caret(const input_caret& c) noexcept {
  const i64 o = c.offset;
  const i64 s = o > 30 ? o - 30 : 0;
  const i64 e = c.length < o + 30 ? c.length : o + 30;
  flockfile(stderr);
  fputs_unlocked(" Input:  ", stderr);
  for (i64 i = s; i < e; ++i) {
    const unsigned char ch = static_cast<unsigned char>(c.text[i]);
    putc_unlocked(ch >= 0x20 && ch < 0x7f ? ch : '?', stderr);
  }
  putc_unlocked('\n', stderr);
  for (i64 i = 0; i < 9 + (o - s); ++i) putc_unlocked(' ', stderr);
  fputs_unlocked("^\n", stderr);
  fflush_unlocked(stderr);
  funlockfile(stderr);
}
