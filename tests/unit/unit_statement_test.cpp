// The pieces every statement on a unit shares: the two error exits, and the
// statement start for each statement kind.
#include "unit_statement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "child.h"
#include "hand_unit.h"
#include "io.h"
#include "unit.h"

namespace {

// Runtime calls are made in a child process, because the error exits end in abort and the starts
// alter process-wide unit state; the parent compares the child's stdout, stderr and signal with
// text it builds itself. A typical child connects a unit to a new file, edits its flags or buffer
// pointers while holding it, and releases it. It then starts a statement through a small statement
// block and prints the return code with the resulting state. Releasing first matters in those
// tests: the hold seen afterwards is then the start's own, and a refused start has to leave none.
const std::string banner = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
const source_location write_at_3 = {25, 3, "s.f90"};
// Built by hand from the line and file name in write_at_3, so the two have to change together.
const std::string location = " Location:  the WRITE statement at line 3 of \"s.f90\"\n";

// A unit of this process connected to a new file; the path in *path.
unit_block* held_unit(i64 n, std::string* path) {
  // Initialisation comes before the connection and the lookup. As the helper is called inside
  // children, the parent's unit table stays untouched.
  __f90_initio_a(nullptr);
  hand_unit::settings h;
  h.unit = n;
  const hand_unit::connected c = hand_unit::connect(h);
  *path = c.path;
  unit_block* u;
  // The lookup takes a hold for the calling thread, so the caller gets the unit with one hold to
  // give back, by a release or through an error exit.
  __f90_get_numbered_unit_a(&u, n, nullptr);
  return u;
}

struct ExitCase {
  const char* name;
  // Runs the exit on the held unit 31 (connected to *path); never returns.
  std::function<void(unit_block*)> fail;
  // The report after the banner; "@" stands for the unit's file name.
  std::string expected;
};

TEST(UnitExit, ReportsTheLinesAsked) {
  // The first argument carries the error return bits. Zero makes the exit report and abort, and so
  // does a bit for another condition: SF_ERR_RETURN does not cover -1, and adding 0x2 covers -1
  // but not -2, so the last two cases still abort.
  const ExitCase cases[] = {
      {"full report",
       [](unit_block* u) { varn::unit_error(0, 31, &write_at_3, u, err::writing_not_allowed); },
       " Error 1028:  writing not allowed\n" + location + " Unit:  31\n File:  @\n"},
      {"location first",
       [](unit_block* u) {
         varn::unit_error(0, 31, &write_at_3, u, err::no_backspace_device, 0,
                          {.location_first = true});
       },
       location + " Error 1006:  device does not support BACKSPACE\n Unit:  31\n File:  @\n"},
      {"bytes requested of a failed allocation",
       [](unit_block* u) { varn::unit_error(0, 31, &write_at_3, u, err::no_memory, 4096); },
       std::string(" Error 12:  ") + strerror(12) + "\n" + location +
           " Unit:  31\n File:  @\n Bytes requested:  4096\n"},
      {"unit line alone",
       [](unit_block* u) {
         // A unit number of -1 is printed as "*", and file_line::none drops the File line although
         // a connected unit is passed.
         varn::unit_error(0, -1, &write_at_3, u, err::default_input_closed, 0,
                          {.file = varn::file_line::none});
       },
       " Error 1051:  default input unit closed\n" + location + " Unit:  *\n"},
      {"no unit held",
       [](unit_block*) {
         // With a null unit there is no file to name, and unit_line = false suppresses the Unit
         // line, so the 6 passed here does not show up in the report.
         varn::unit_error(0, 6, &write_at_3, nullptr, err::default_output_closed, 0,
                          {.unit_line = false});
       },
       " Error 1052:  default output unit closed\n" + location},
      {"end of file without END=",
       [](unit_block* u) { varn::unit_error(SF_ERR_RETURN, 31, &write_at_3, u, -1); },
       " End-of-file:  -1\n" + location + " Unit:  31\n File:  @\n"},
      {"end of record without EOR=",
       [](unit_block* u) { varn::unit_error(SF_ERR_RETURN | 0x2, 31, &write_at_3, u, -2); },
       " End-of-record:  -2\n" + location + " Unit:  31\n File:  @\n"},
  };
  for (const auto& c : cases) {
    std::string path;
    // The child fills its own copy of path and the parent's stays empty, so the name has to travel
    // back through stdout. Anything else printed there would spoil both the expected text and the
    // unlink below.
    auto r = testsupport::run_in_child([&] {
      unit_block* u = held_unit(31, &path);
      fprintf(stdout, "%s", path.c_str());
      // abort does not flush stdio buffers, so without this the path would be lost.
      fflush(stdout);
      c.fail(u);
    });
    std::string expected = c.expected;
    // The file name is known only after the child has run. Cases that expect no File line have no
    // "@" and are compared as they stand.
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, r.out);
    EXPECT_EQ(r.err, banner + expected) << c.name;
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.name;
    // The child aborts before it could clean up, so the parent removes the file.
    unlink(r.out.c_str());
  }
}

// The preconnected units have a name for reports but none of their own.
TEST(UnitExit, NameOfAPreconnectedUnit) {
  // The same report is made twice: name yields "standard output" for unit 6, while own_name finds
  // nothing and the File line is left out.
  for (auto file : {varn::file_line::name, varn::file_line::own_name}) {
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      varn::report_unit_error(6, &write_at_3, __f90_get_default_output_unit(), 5, 0,
                              {.file = file});
    });
    std::string expected =
        std::string(" Error 5:  ") + strerror(5) + "\n" + location + " Unit:  6\n";
    if (file == varn::file_line::name) expected += " File:  standard output\n";
    EXPECT_EQ(r.err, banner + expected);
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  }
}

// Under error return the number comes back and the hold is given up once:
// each condition by its own bit.
TEST(UnitExit, ReturnsByTheConditionsBit) {
  // Each row pairs a condition with the bit that lets it return: 0x2 for -1, 0x4 for -2, and
  // SF_ERR_RETURN for positive numbers, whether the runtime's own or an errno such as 12.
  struct {
    u32 flags;
    i32 err;
  } cases[] = {
      {SF_ERR_RETURN, err::writing_not_allowed}, {0x2, -1}, {0x4, -2}, {SF_ERR_RETURN, 12}};
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      std::string path;
      unit_block* u = held_unit(32, &path);
      // The same thread may hold a unit repeatedly, which raises hold_count to 2. The exit has to
      // take off exactly one, so the child prints 1; with a single hold, the count could not be
      // read while the unit is still held.
      __f90_get_numbered_unit_a(&u, 32, nullptr);  // two holds
      // The 99 is a byte count that would matter only to a report. Stderr is expected to stay
      // empty, so it must leave no trace here.
      i32 rc = varn::unit_error(c.flags, 32, &write_at_3, u, c.err, 99);
      printf("%d %u", rc, u->hold_count);
      __f90_release_unit(u);
      unlink(path.c_str());
    });
    EXPECT_EQ(r.out, std::to_string(c.err) + " 1") << c.err;
    EXPECT_EQ(r.err, "") << c.err;
  }
}

TEST(InternalExit, BannerMessageLocation) {
  // With the error return bit set, the number is handed back and nothing is reported. An internal
  // file has no unit, so the reports further down have no Unit or File line either.
  auto returned = testsupport::run_in_child(
      [] { printf("%d", varn::internal_error(SF_ERR_RETURN, &write_at_3, err::record_too_long)); });
  EXPECT_EQ(returned.out, "1010");
  EXPECT_EQ(returned.err, "");
  // Both errors are given 24 bytes, but only the failed allocation prints them. The i32 braces
  // give the two list elements one common type.
  for (i32 e : {i32{err::past_internal_file_end}, i32{err::no_memory}}) {
    auto r = testsupport::run_in_child([&] { varn::internal_error(0, &write_at_3, e, 24); });
    std::string expected =
        e == err::no_memory ? std::string(" Error 12:  ") + strerror(12) + "\n" + location +
                                  " Bytes requested:  24\n"
                            : " Error 1060:  tried to write past end of internal file\n" + location;
    EXPECT_EQ(r.err, banner + expected) << e;
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << e;
  }
}

}  // namespace

namespace {

// A statement block of any kind, as the start sees it.
struct block {
  u32 flags;
  i64 unit;
  const source_location* loc = &write_at_3;
  unit_block* ub = nullptr;
  // The tests read flags, unit and ub back from the block after a start, so what the start stores
  // through the view has to reach these members.
  varn::unit_statement view() { return {flags, unit, loc, ub}; }
};

constexpr u32 formatted_sequential =
    UF_CONNECTED | UF_READ | UF_WRITE | UF_SEQUENTIAL | UF_FORMATTED | UF_REGULAR;
constexpr u32 unformatted_sequential = formatted_sequential & ~UF_FORMATTED;
// Direct access has no flag of its own in these sets: it is a connection with neither
// UF_SEQUENTIAL nor UF_STREAM. Adding UF_STREAM to it gives the stream set below.
constexpr u32 formatted_direct = UF_CONNECTED | UF_READ | UF_WRITE | UF_FORMATTED | UF_REGULAR;
constexpr u32 formatted_stream = formatted_direct | UF_STREAM;

struct CheckCase {
  const char* name;
  const varn::statement_kind* kind;
  u32 unit_flags;
  // What the start returns: an error number, or 0 when the kind accepts the connection.
  i32 expected;
  bool pos = false;  // the start with POS=1
};

// Each kind refuses a connection with its own numbers, in its own order.
TEST(StatementStart, ConnectionChecksOfEachKind) {
  // Where a connection is wrong in two ways, the expected number shows which check comes first.
  // With POS= on an unformatted sequential unit, both form and access are wrong: the formatted
  // read reports the form, the list read the access.
  const CheckCase cases[] = {
      {"formatted read, write only", &varn::formatted_read_kind, formatted_sequential & ~UF_READ,
       err::reading_not_allowed},
      {"formatted read, direct", &varn::formatted_read_kind, formatted_direct,
       err::sequential_on_direct},
      {"formatted read, unformatted", &varn::formatted_read_kind, unformatted_sequential,
       err::formatted_on_unformatted},
      {"list read, unformatted", &varn::list_read_kind, unformatted_sequential,
       err::list_on_unformatted},
      {"formatted read with POS=, the form first", &varn::formatted_read_kind,
       unformatted_sequential, err::formatted_on_unformatted, true},
      {"list read with POS=, the access first", &varn::list_read_kind, unformatted_sequential,
       err::stream_to_record_unit, true},
      {"list write with POS=, sequential", &varn::list_write_kind, formatted_sequential,
       err::stream_to_record_unit, true},
      {"direct write, sequential", &varn::direct_write_kind, formatted_sequential,
       err::direct_on_sequential},
      {"direct write, stream", &varn::direct_write_kind, formatted_stream, err::direct_to_stream},
      {"direct read, unformatted", &varn::direct_read_kind, formatted_direct & ~UF_FORMATTED,
       err::formatted_on_unformatted},
      {"direct read, read only fits", &varn::direct_read_kind, formatted_direct & ~UF_WRITE, 0},
      {"unformatted write, formatted", &varn::unformatted_write_kind, formatted_sequential,
       err::unformatted_on_formatted},
      {"unformatted write, stream", &varn::unformatted_write_kind,
       (formatted_stream & ~UF_FORMATTED), 0},
      {"unformatted read, formatted", &varn::unformatted_read_kind, formatted_sequential,
       err::unformatted_on_formatted},
      {"unformatted read with POS=, the access first", &varn::unformatted_read_kind,
       formatted_sequential, err::stream_to_record_unit, true},
      {"unformatted direct write, sequential", &varn::unformatted_direct_write_kind,
       unformatted_sequential, err::direct_on_sequential},
      {"unformatted direct read, formatted", &varn::unformatted_direct_read_kind, formatted_direct,
       err::unformatted_on_formatted},
      {"unformatted direct read, stream", &varn::unformatted_direct_read_kind,
       formatted_stream & ~UF_FORMATTED, err::direct_to_stream},
  };
  auto r = testsupport::run_in_child([&] {
    // Every case gets a fresh unit number, since the cases share one child and each leaves its
    // unit behind with altered flags.
    i64 n = 40;
    for (const auto& c : cases) {
      std::string path;
      unit_block* u = held_unit(n, &path);
      // Overwriting the whole flag word imitates any kind of connection without opening a file
      // that way. It is done under the hold, which is then released so that the start takes its
      // own.
      u->unit_flags = c.unit_flags;
      __f90_release_unit(u);
      block b{SF_ERR_RETURN, n};
      i32 rc = c.pos ? varn::start_at_pos(b.view(), *c.kind, 1)
                     : varn::start_on_unit(b.view(), *c.kind);
      // Only a successful start leaves the unit held. After this the count must be 0 either way,
      // so a refusal that kept its hold would show up as a 1 in the line printed next.
      if (rc == 0) __f90_release_unit(b.ub);
      printf("%s: %d %u\n", c.name, rc, u->hold_count);
      unlink(path.c_str());
      ++n;
    }
  });
  std::string expected;
  for (const auto& c : cases)
    expected += std::string(c.name) + ": " + std::to_string(c.expected) + " 0\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

// What an unconnected unit becomes: opened by its kind, or refused.
TEST(StatementStart, UnconnectedUnitOfEachKind) {
  struct {
    const char* name;
    const varn::statement_kind* kind;
    std::string expected;  // rc, unit_flags, recl, inquire recl, whether fort.50 exists
  } cases[] = {
      {"formatted read opens for input", &varn::formatted_read_kind,
       "0 0x203d01 2147483646 2147483646 1"},
      {"list write opens for output", &varn::list_write_kind, "0 0x203e01 2147483646 2147483646 1"},
      // The unformatted kinds refuse a unit held already: theirs is not
      // marked beforehand.
      {"unformatted write opens unformatted", &varn::unformatted_write_kind,
       "0 0x201e01 2147483647 0 1"},
      {"unformatted read opens unformatted", &varn::unformatted_read_kind,
       "0 0x201d01 2147483647 0 1"},
      {"direct write refuses", &varn::direct_write_kind, "1054 0 0 0 0"},
      {"direct read refuses", &varn::direct_read_kind, "1053 0 0 0 0"},
      {"unformatted direct write refuses", &varn::unformatted_direct_write_kind, "1054 0 0 0 0"},
      {"unformatted direct read refuses", &varn::unformatted_direct_read_kind, "1053 0 0 0 0"},
  };
  for (const auto& c : cases) {
    // mkdtemp writes the generated name into this array, so it cannot be a pointer to a literal. A
    // directory per case keeps a fort.50 created by one case from being seen by the next.
    char dir[] = "/tmp/varn-start-XXXXXX";
    testsupport::ChildOptions opt;
    opt.cwd = mkdtemp(dir);
    auto r = testsupport::run_in_child(
        [&] {
          __f90_initio_a(nullptr);
          unit_block* u = nullptr;
          if (!c.kind->refuse_nested) {
            // Holding the unit beforehand creates its block, so the 7 can be planted before the
            // start. The formatted kinds then print 2147483646 in its place, which proves that
            // they set the field.
            __f90_get_numbered_unit_a(&u, 50, nullptr);
            u->inquire_recl = 7;  // kept unless the kind sets it
          }
          block b{SF_ERR_RETURN, 50};
          i32 rc = varn::start_on_unit(b.view(), *c.kind);
          // The block's pointer is used from here on because u is still null for the kinds that
          // refuse a nested hold. After a refusal it is not dereferenced: the values printed are
          // fixed zeros.
          u = b.ub;
          printf("%d %#x %lld %lld %d", rc, rc ? 0u : u->unit_flags,
                 static_cast<long long>(rc ? 0 : u->recl),
                 static_cast<long long>(rc ? 0 : u->inquire_recl), access("fort.50", F_OK) == 0);
        },
        opt);
    EXPECT_EQ(r.out, c.expected) << c.name;
    unlink((opt.cwd + "/fort.50").c_str());
    rmdir(opt.cwd.c_str());
  }
}

// The unit's own modes fill in what the statement leaves open.
TEST(StatementStart, ModesFromTheUnit) {
  // A mode given by the statement wins over the unit's: rounding 3 on the statement beats 1 on the
  // unit. Left open on both sides, a formatted write gets the decimal point and rounding 6. A list
  // write takes only the decimal mode, and an unformatted one takes neither.
  struct {
    u32 unit_modes, stmt_flags;
    const varn::statement_kind* kind;
    u32 expected;  // the statement's DECIMAL and ROUND bits afterwards
  } cases[] = {
      {0, 0, &varn::formatted_write_kind, SF_DECIMAL_POINT | (6u << SF_ROUND_SHIFT)},
      {0, SF_ROUND_COMPATIBLE, &varn::formatted_write_kind,
       SF_DECIMAL_POINT | (5u << SF_ROUND_SHIFT)},
      {UF_DECIMAL_COMMA | (1u << UF_ROUND_SHIFT), 0, &varn::direct_write_kind,
       SF_DECIMAL_COMMA | (1u << SF_ROUND_SHIFT)},
      {1u << UF_ROUND_SHIFT, 3u << SF_ROUND_SHIFT, &varn::formatted_write_kind,
       SF_DECIMAL_POINT | (3u << SF_ROUND_SHIFT)},
      {1u << UF_ROUND_SHIFT, 0, &varn::list_write_kind, SF_DECIMAL_POINT},
      {UF_DECIMAL_COMMA, SF_DECIMAL_POINT, &varn::formatted_read_kind, SF_DECIMAL_POINT},
      {UF_DECIMAL_COMMA, 0, &varn::unformatted_write_kind, 0},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      std::string path;
      unit_block* u = held_unit(60, &path);
      u->unit_flags |= c.unit_modes;
      // held_unit gives a formatted sequential connection, which these two kinds would refuse
      // before any modes were filled in, so the flag in the way is cleared first.
      if (c.kind == &varn::unformatted_write_kind) u->unit_flags &= ~UF_FORMATTED;
      if (c.kind == &varn::direct_write_kind) u->unit_flags &= ~UF_SEQUENTIAL;
      __f90_release_unit(u);
      block b{SF_ERR_RETURN | c.stmt_flags, 60};
      i32 rc = varn::start_on_unit(b.view(), *c.kind);
      printf("%d %#x", rc, b.flags & (SF_DECIMAL_POINT | SF_DECIMAL_COMMA | SF_ROUND_MASK));
      unlink(path.c_str());
    });
    char expected[32];
    // Both sides use the same format because "%#x" prints zero as plain "0", without the prefix;
    // the unformatted case depends on that.
    snprintf(expected, sizeof expected, "0 %#x", c.expected);
    EXPECT_EQ(r.out, expected) << c.unit_modes << " " << c.stmt_flags;
  }
}

// A read after a write finds the written bytes in the file; a write after a
// read continues where the reading stopped.
TEST(StatementStart, TurnBetweenReadingAndWriting) {
  auto r = testsupport::run_in_child([] {
    std::string path;
    unit_block* u = held_unit(70, &path);
    // The buffer is set up as a write would leave it: flush_ptr at the start and data_ptr 8 bytes
    // on, so "abc\ndef\n" is pending and not yet in the file.
    u->buffer_base = static_cast<u8*>(malloc(64));
    u->buffer_end = u->buffer_base + 64;
    memcpy(u->buffer_base, "abc\ndef\n", 8);
    u->flush_ptr = u->buffer_base;
    u->data_ptr = u->data_end = u->buffer_base + 8;
    // This flag tells the start that the pending bytes are output, to be written before any
    // reading.
    u->unit_flags |= UF_LAST_WRITE;
    __f90_release_unit(u);
    block b{SF_ERR_RETURN, 70};
    i32 rc = varn::start_on_unit(b.view(), varn::formatted_read_kind);
    // Seeking by 0 from the current position only asks for the offset. It is 8 if the pending
    // bytes were written, and the two flags show that the unit has turned from writing to reading.
    printf("%d %lld %d %d;", rc, static_cast<long long>(lseek(u->fd, 0, SEEK_CUR)),
           !!(u->unit_flags & UF_LAST_READ), !!(u->unit_flags & UF_LAST_WRITE));
    // Read the first record back: 4 bytes consumed of the 8 read ahead.
    lseek(u->fd, 0, SEEK_SET);
    u->data_end = u->buffer_base + read(u->fd, u->buffer_base, 64);
    u->data_ptr = u->buffer_base + 4;
    // Gives back the hold that the successful read start took, so the next start finds the unit
    // free.
    __f90_release_unit(u);
    block w{SF_ERR_RETURN, 70};
    rc = varn::start_on_unit(w.view(), varn::unformatted_write_kind);
    printf("%d", rc);
  });
  // The unformatted kind refuses the formatted unit after turning nothing.
  EXPECT_EQ(r.out, "0 8 1 0;1003");
}

TEST(StatementStart, KeptBufferAfterReading) {
  auto r = testsupport::run_in_child([] {
    std::string path;
    unit_block* u = held_unit(71, &path);
    // The unformatted write below would otherwise be refused for its form, and the turn from
    // reading to writing would not be reached.
    u->unit_flags &= ~UF_FORMATTED;
    write(u->fd, "0123456789", 10);
    u->buffer_base = static_cast<u8*>(malloc(64));
    u->buffer_end = u->buffer_base + 64;
    lseek(u->fd, 0, SEEK_SET);
    u->flush_ptr = u->buffer_base;
    // The read takes all 10 bytes, so the file offset is 10 while data_ptr below says that only 4
    // are consumed. The start has to make up the difference of 6.
    u->data_end = u->buffer_base + read(u->fd, u->buffer_base, 64);
    u->data_ptr = u->buffer_base + 4;
    u->unit_flags |= UF_LAST_READ;
    __f90_release_unit(u);
    block w{SF_ERR_RETURN, 71};
    i32 rc = varn::start_on_unit(w.view(), varn::unformatted_write_kind);
    struct stat sb;
    fstat(u->fd, &sb);
    // The offset, the file size and the three buffer positions are all expected to be 4. An offset
    // of 10 would put new output after the bytes that were read ahead but not consumed.
    printf("%d %lld %lld %td %td %td", rc, static_cast<long long>(lseek(u->fd, 0, SEEK_CUR)),
           static_cast<long long>(sb.st_size), u->flush_ptr - u->buffer_base,
           u->data_ptr - u->buffer_base, u->data_end - u->buffer_base);
    unlink(path.c_str());
  });
  // The offset is back at the fifth byte, the file cut there, and writing
  // continues at the fifth byte of the buffer.
  EXPECT_EQ(r.out, "0 4 4 4 4 4");
}

// UNIT=* of the read side in FORTRAN 77 mode is unit 5 by number; without
// it a closed default input unit is refused with its unit line.
TEST(StatementStart, DefaultInputUnit) {
  auto by_number = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    // The unit number 0 is a placeholder: the start has to replace it with 5 in the block and find
    // the preconnected input unit.
    block b{SF_ERR_RETURN | SF_UNIT_STAR | SF_F77_READ, 0};
    i32 rc = varn::start_on_unit(b.view(), varn::formatted_read_kind);
    printf("%d %lld %d", rc, static_cast<long long>(b.unit), b.ub == &__f90_default_input_unit);
  });
  EXPECT_EQ(by_number.out, "0 5 1");
  auto closed = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    // Clearing the flag stands in for a CLOSE of the default input unit.
    __f90_default_input_unit.unit_flags &= ~UF_CONNECTED;
    // No error return bit is set, so the refusal aborts and its report can be compared. The unit
    // shows as "*" and no File line follows.
    block b{SF_UNIT_STAR, 0};
    varn::start_on_unit(b.view(), varn::list_read_kind);
  });
  EXPECT_EQ(closed.err, banner + " Error 1051:  default input unit closed\n" + location +
                            " Unit:  *\n");
  EXPECT_TRUE(closed.signaled && closed.signal == SIGABRT);
}

}  // namespace
