// A program that leaves records in the buffers of its units when it ends, as
// compiled code does without CLOSE, while one of its files may not take
// them. argv[1]: the statement kind of unit 10's records (formatted, list,
// unformatted, namelist) or print (list-directed records on standard output,
// pointed at argv[2]); argv[2]: unit 10's file; argv[3]: unit 11's file, which
// gets list-directed records of its own (failed-print: a formatted PRINT
// that fails at its second item, its IOSTAT= taken, with standard output
// pointed at argv[2]); argv[4]: the largest file size in
// bytes (0: no limit), with SIGXFSZ ignored; argv[5]: how it ends: return
// from main, stop (STOP 'done') or stop3 (STOP 3). Every statement must
// succeed (else status 90 and up).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formatted.h"
#include "io.h"
#include "namelist.h"
#include "per_descriptor.h"
#include "namelist_builder.h"
#include "startup.h"
#include "statements.h"
#include "unformatted.h"

namespace {

const source_location open_at = {15, 1, "x.f90"};
const source_location write_at = {25, 2, "x.f90"};

constexpr u32 err_return = 0x1, open_file = 0x2, sequential = 0x8, unformatted = 0x4000;

void check(i32 rc, int step) {
  if (rc) _exit(90 + step);
}

void open_unit(i64 unit, const char* name, u32 how) {
  check(__f90_open(err_return | open_file | how, unit, name, static_cast<i64>(strlen(name)), 0,
                   &open_at, 0),
        0);
}

void list_records(i64 unit, bool star, const char* text, int count) {
  for (int i = 0; i < count; ++i) {
    list_write_stmt s = {err_return | (star ? SF_UNIT_STAR : 0u), &write_at, unit, nullptr};
    check(__f90_sslw(&s), 1);
    check(__f90_slw_ch(&s, text, static_cast<i64>(strlen(text))), 1);
    check(__f90_slw_i4(&s, i), 1);
    check(__f90_eslw(&s), 1);
  }
}

void formatted_records(i64 unit) {
  const char format[] = "(A,I2)";
  for (int i = 0; i < 5; ++i) {
    i32* words = nullptr;
    i32* counters = nullptr;
    check(__f90_parse_format(&words, &counters, 1, &write_at, format,
                             static_cast<i32>(strlen(format)), 0),
          2);
    fmt_stmt s = {.unit = unit,
                  .flags = err_return | FMT_OWNED_FORMAT,
                  .loc = &write_at,
                  .fmt = {0, words, counters},
                  .unit_ptr = nullptr,
                  .edit = {}};
    const char text[] = "a formatted record of forty bytes ...";
    check(__f90_ssfw(&s), 2);
    check(__f90_sfw_ch(&s, text, static_cast<i64>(strlen(text))), 2);
    check(__f90_sfw_i4(&s, i), 2);
    check(__f90_esfw(&s), 2);
  }
}

void unformatted_records(i64 unit) {
  for (int i = 0; i < 5; ++i) {
    char block[33];
    memset(block, 'a' + i, sizeof block);
    unf_stmt s = {unit, err_return, &write_at, nullptr, 0};
    check(__f90_ssuw(&s), 3);
    check(__f90_suw_n(&s, block, sizeof block), 3);
    check(__f90_esuw(&s), 3);
  }
}

void namelist_records(i64 unit) {
  char text[40];
  memset(text, 'n', sizeof text);
  i32 number = 12345;
  nl_builder::group g("RECORDS");
  g.add("TEXT", NL_CHARACTER, text, nl_builder::group::length(sizeof text));
  g.add("NUMBER", NL_INTEGER_4, &number);
  for (int i = 0; i < 3; ++i) {
    namelist_ctl c = {unit, err_return, &write_at};
    check(__f90_snw(&c, g.descriptor(), g.addresses()), 4);
  }
}

// PRINT '(A,A)' on the per-descriptor path, whose second A is refused for
// its width: the record of the first stays, ended.
void failed_print() {
  fmt_stmt s = {.unit = 6,
                .flags = err_return | SF_UNIT_STAR | FMT_PER_DESCRIPTOR,
                .loc = &write_at,
                .fmt = {0, nullptr, nullptr},
                .unit_ptr = nullptr,
                .edit = {}};
  char first[] = "placed before the failure", second[] = "refused";
  check(__f90_ssfw(&s), 5);
  check(__f95_A(6, &s, 1, first, static_cast<i64>(strlen(first))), 5);
  if (__f95_Aw(6, &s, -1, 1, second, static_cast<i64>(strlen(second))) == 0) _exit(96);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return 100;
  const std::string kind = argv[1], end = argv[5];
  if (kind == "print" || kind == "failed-print") {
    int fd = open(argv[2], O_WRONLY);
    if (fd < 0 || dup2(fd, 1) < 0) return 101;
    close(fd);
  }
  __f90_init(argc, argv);
  if (kind != "print" && kind != "failed-print") open_unit(10, argv[2], kind == "unformatted" ? sequential | unformatted : 0);
  open_unit(11, argv[3], 0);
  if (const long limit = atol(argv[4])) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit r = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 102;
  }
  list_records(11, false, "the other unit", 2);
  if (kind == "formatted") formatted_records(10);
  if (kind == "list") list_records(10, false, "a list-directed record of forty", 5);
  if (kind == "unformatted") unformatted_records(10);
  if (kind == "namelist") namelist_records(10);
  if (kind == "print") list_records(0, true, "a record on standard output", 5);
  if (kind == "failed-print") failed_print();
  if (end == "stop") __f90_stop_char("done", 4);
  if (end == "stop3") {
    const i32 code = 3;
    __f90_stop_int(&code);
  }
  return 0;
}
