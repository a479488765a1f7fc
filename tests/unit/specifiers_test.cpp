// Run-time OPEN specifier values and the byte-swap settings.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "child.h"
#include "io.h"
#include "unit.h"

namespace {

const source_location at = {15, 2, "s.f90"};

using setter = i32 (*)(u32*, const char*, i64, const source_location*);

// One call of a setter: the flag word it starts from, the text, and the error number and flag word
// it must leave behind.
struct case_t {
  const char* name;
  setter fn;
  // Often holds an old value of the same field, to show whether the setter replaces it, clears it
  // or leaves it alone.
  u32 before;
  // A null pointer stands for a missing value and has an error number of its own, different from
  // that of an unknown word.
  const char* text;
  i32 err;
  u32 after;
};

// Letter case and trailing blanks don't matter, but a leading blank makes the word unknown.
TEST(Specifiers, Keywords) {
  // With this bit set a setter returns its error number instead of aborting, which the table
  // depends on. It must also survive every call.
  const u32 E = 0x1;
  // What an error leaves behind depends on the field. FORM, ACTION, STATUS, POSITION, DELIM,
  // ROUND, DECIMAL and ASYNCHRONOUS are cleared; ACCESS, BLANK and PAD keep their old value. For
  // example, "READ WRITE" turns E | 0x300 into E, while "SOLID" leaves E | 0x10 as it was.
  const case_t cases[] = {
      {"form", __f90_open_form, E, "formatted   ", 0, E | 0x2000},
      {"form leading blank", __f90_open_form, E, " FORMATTED", 1135, E},
      {"form binary", __f90_open_form, E | 0x8000, "Binary", 0, E | 0x6000},
      {"form null", __f90_open_form, E, nullptr, 1119, E},
      {"compatible print", __f90_open_form_f77compat, E, "print", 0, E | 0x8000},
      {"compatible short", __f90_open_form_f77compat, E, "FORM", 1135, E},
      {"compatible P other", __f90_open_form_f77compat, E, "PRINTS", 1135, E},
      {"compatible other", __f90_open_form_f77compat, E, "unformatted", 0, E | 0x4000},
      {"action read", __f90_open_action, E, "READ", 0, E | 0x100},
      {"action readwrite", __f90_open_action, E, "READWRITE", 0, E | 0x300},
      {"action read write", __f90_open_action, E | 0x300, "READ WRITE", 1132, E},
      {"status scratch", __f90_open_status, E, "Scratch", 0, E | 0x1400},
      {"status short", __f90_open_status, E, "SCR", 1140, E},
      {"access solid", __f90_open_access, E | 0x10, "SOLID", 1131, E | 0x10},
      {"access stream", __f90_open_access, E | 0x80, "stream", 0, E | 0x18},
      {"compatible append", __f90_open_access_f77compat, E | 0x10, "append", 0, E | 0x80},
      {"compatible short access", __f90_open_access_f77compat, E, "SEQ", 1131, E},
      {"blank null", __f90_open_blank, E | 0x40 | 0x1000, "NULL", 0, E | 0x1000},
      {"blank zero", __f90_open_blank, E, "zero", 0, E | 0x40},
      {"blank other", __f90_open_blank, E | 0x40, "ZEROS", 1133, E | 0x40},
      {"pad no", __f90_open_pad, E, "no ", 0, E | 0x20},
      {"pad yes", __f90_open_pad, E | 0x20, "YES", 0, E},
      {"position append", __f90_open_position, E, "APPEND", 0, E | 0x20000},
      {"delim quote", __f90_open_delim, E, "quote", 0, E | 0xc0000},
      {"delim none", __f90_open_delim, E | 0xc0000, "NONE", 0, E},
      {"round", __f90_open_round, E, "processor_defined", 0, E | 0x3000000},
      {"round hyphen", __f90_open_round, E, "PROCESSOR-DEFINED", 1178, E},
      {"round parser", __f90_parse_round, E | 0x800000, "nearest", 0, E | 0x2000000},
      {"decimal comma", __f90_open_decimal, E, "COMMA", 0, E | 0x400000},
      {"decimal parser", __f90_parse_decimal, E, "semicolon", 1179, E},
      {"asynchronous", __f90_open_asynchronous, E, "yes", 0, E | 0x100000},
      {"asynchronous null", __f90_parse_asynchronous, E, nullptr, 1172, E},
      {"action read w", __f90_open_action, E, "READW", 1132, E},
      {"action write", __f90_open_action, E | 0x100, "write  ", 0, E | 0x200},
      {"action null", __f90_open_action, E | 0x300, nullptr, 1112, E},
      {"status error clears the field", __f90_open_status, E | 0x1400, "OLDER", 1140, E},
      {"status unknown", __f90_open_status, E | 0x400, "unknown", 0, E | 0xc00},
      {"status replace", __f90_open_status, E, "rePlace ", 0, E | 0x1000},
      {"access null leaves the word", __f90_open_access, E | 0x18, nullptr, 1111, E | 0x18},
      {"access sequential", __f90_open_access, E | 0x10, "Sequential", 0, E | 0x8},
      {"compatible access null", __f90_open_access_f77compat, E | 0x10, nullptr, 1111, E | 0x10},
      {"compatible access A other", __f90_open_access_f77compat, E | 0x10, "APPENDS", 1131,
       E | 0x10},
      {"compatible access other", __f90_open_access_f77compat, E | 0x80, "direct", 0, E | 0x10},
      {"compatible form null", __f90_open_form_f77compat, E | 0x2000, nullptr, 1119, E},
      {"compatible form short P", __f90_open_form_f77compat, E | 0x2000, "PRIN", 1135, E},
      {"form error clears the field", __f90_open_form, E | 0x4000, "FORMAT", 1135, E},
      {"position asis", __f90_open_position, E | 0x20000, "asis", 0, E},
      {"position rewind", __f90_open_position, E, "REWIND", 0, E | 0x10000},
      {"position other", __f90_open_position, E | 0x10000, "END", 1137, E},
      {"delim apostrophe", __f90_open_delim, E, "Apostrophe", 0, E | 0x40000},
      {"delim other", __f90_open_delim, E | 0x40000, "APOSTROPHES", 1134, E},
      {"pad null", __f90_open_pad, E | 0x20, nullptr, 1122, E | 0x20},
      {"pad other", __f90_open_pad, E | 0x20, "N", 1136, E | 0x20},
      {"blank null", __f90_open_blank, E | 0x40, nullptr, 1114, E | 0x40},
      {"round short", __f90_open_round, E | 0x800000, "U", 1178, E},
      {"round down", __f90_open_round, E, "down", 0, E | 0x1000000},
      {"round zero", __f90_open_round, E, "ZERO", 0, E | 0x1800000},
      {"round compatible", __f90_open_round, E, "Compatible", 0, E | 0x2800000},
      {"round null", __f90_parse_round, E | 0x800000, nullptr, 1175, E},
      {"asynchronous no", __f90_parse_asynchronous, E | 0x100000, "NO", 0, E},
      {"asynchronous other", __f90_open_asynchronous, E | 0x100000, "Y", 1177, E},
      {"decimal point", __f90_open_decimal, E | 0x400000, "point", 0, E | 0x200000},
      {"decimal null", __f90_open_decimal, E | 0x400000, nullptr, 1173, E},
  };
  for (const auto& c : cases) {
    u32 flags = c.before;
    // strlen may not be given a null pointer, so a missing text gets length 0.
    i32 err = c.fn(&flags, c.text, c.text ? static_cast<i64>(strlen(c.text)) : 0, &at);
    EXPECT_EQ(err, c.err) << c.name;
    // The whole word is compared, so a setter that touches a bit of another field fails too.
    EXPECT_EQ(flags, c.after) << c.name << std::hex << " got " << flags;
  }
}

// The counterpart of the table: the same wrong STATUS without the bit that asks for a return must
// end in a full report and an abort.
TEST(Specifiers, ErrorReportWithoutReturn) {
  auto r = testsupport::run_in_child([] {
    // Zero leaves out bit 0x1, and the error is therefore fatal.
    u32 flags = 0;
    __f90_open_status(&flags, "SCR", 3, &at);
  });
  EXPECT_EQ(r.err,
            "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n"
            " Error 1140:  unexpected STATUS specifier\n"
            " Location:  the OPEN statement at line 2 of \"s.f90\"\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

// EOF and NOPAD stand alone, while BUFFER needs an equals sign and a number. Blanks may stand
// around the sign and between digits, so "buffer = - 12 8" gives -128. The largest 64-bit value is
// accepted and one more gives error 1155.
TEST(Specifiers, Fileopt) {
  const struct {
    const char* text;
    // Chooses the entry that stores the buffer size; the other entry accepts the BUFFER texts
    // listed here but sets no field bits.
    bool with_dest;
    i32 err;
    u32 field;
    i64 value;
  } cases[] = {
      {"buffer = - 12 8", true, 0, 0x60000000, -128},
      {"BUFFER=4096", true, 0, 0x60000000, 4096},
      {"BUFFER=+7", true, 0, 0x60000000, 7},
      {"BUFFER=", true, 1189, 0, 0},
      {"BUFFER 64", true, 1189, 0, 0},
      {"BUFFER=6x", true, 1189, 0, 0},
      {"BUFFER=99999999999999999999", true, 1155, 0, 0},
      {"BUFFER=4096", false, 0, 0, 0},
      {"eof", true, 0, 0x20000000, 0},
      {"NoPad  ", true, 0, 0x40000000, 0},
      {"EO", true, 1189, 0, 0},
      {"EOFS", true, 1189, 0, 0},
      {" EOF", true, 1189, 0, 0},
      {"NOPA", true, 1189, 0, 0},
      {"Buffer=-0", true, 0, 0x60000000, 0},
      {"BUFFER = 1 2 x", true, 1189, 0, 0},
      {"BUFFER=- ", true, 1189, 0, 0},
      {"BUFFER==1", true, 1189, 0, 0},
      {"BUFFERS=1", true, 1189, 0, 0},
      {"BUFFER=99999999999999999999", false, 0, 0, 0},  // no range check without a destination
      {"BUFFER=9223372036854775807", true, 0, 0x60000000, INT64_MAX},
      {"BUFFER=9223372036854775808", true, 1155, 0, 0},
  };
  for (const auto& c : cases) {
    // Both bits of the field are set beforehand, so an expected 0 shows that the call cleared them
    // rather than that they were never set.
    u32 flags = 0x1 | 0x60000000;
    i64 dest = 0;
    // The two entries take the length in different widths, and only the first has a destination.
    i32 err = c.with_dest
                  ? __f95_open_fileopt(&flags, c.text, static_cast<i32>(strlen(c.text)), &at, &dest)
                  : __f90_open_fileopt(&flags, c.text, static_cast<i64>(strlen(c.text)), &at);
    EXPECT_EQ(err, c.err) << c.text;
    EXPECT_EQ(flags & 0x60000000, c.field) << c.text;
    // The destination starts at 0 and must still be 0 after an error or after the call that
    // doesn't receive it.
    EXPECT_EQ(dest, c.value) << c.text;
  }
  u32 flags = 0x1;
  // A missing text is tested apart from the table, whose loop calls strlen on each text.
  EXPECT_EQ(__f90_parse_fileopt(&flags, nullptr, 0, &at, nullptr), 1188);
}

// Byte-swap settings: each case in a fresh process, since only the first
// call of a process takes effect.
struct bsw_case {
  // The three texts are handed on in this order. A null one is not given, and with all three null
  // the settings call is left out.
  const char* little;
  const char* big;
  const char* native;
  // For each of seven units: the error of OPEN, a colon, the swap bit and the alignment number.
  // "0:12" is no error, swapped, alignment 2. Then follow s with the swap bit of a scratch unit,
  // and t with both values of unit 12 after it was closed and made anew.
  std::string expected;
};

// Opens a fixed series of units in a child under the given settings and returns what the child
// printed about them, or a description of the signal that ended it.
std::string bsw_run(const bsw_case& c) {
  // mkdtemp writes the final name into this array, so it can't be a string literal.
  char tmpl[] = "/tmp/varn-bsw-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  testsupport::ChildOptions o;
  // The child works in the new directory, so its relative file names can't meet files left by
  // another case.
  o.cwd = dir;
  auto r = testsupport::run_in_child(
      [&] {
        // Without any setting the call is skipped, because making it changes the result: unmatched
        // files show alignment 4 after it and 0 without it.
        if (c.little || c.big || c.native) {
          __f90_set_bsw_files(c.little, c.big, c.native);
          __f90_set_bsw_files("0:%all", "0:%all", nullptr);  // no effect
        }
        // Opens a unit, with or without a file name, and prints how the settings marked it.
        auto show = [](i64 unit, const char* file) {
          // Bit 0x2 goes along with a file name; the form without a name passes a null pointer and
          // length 0.
          i32 err = file ? __f90_open(0x3, unit, file, static_cast<i64>(strlen(file)), 0, &at, 0)
                         : __f90_open(0x1, unit, nullptr, 0, 0, &at, 0);
          unit_block* u;
          __f90_get_numbered_unit_r(&u, unit);
          printf("%d:%d%d ", err, (u->unit_flags2 & UF2_SWAP) ? 1 : 0,
                 (u->unit_flags2 & UF2_ALIGNMENT_MASK) >> UF2_ALIGNMENT_SHIFT);
          // Each lookup is followed by a release before the next call on a unit.
          __f90_release_unit(u);
        };
        // The directory has to exist before "home/data.bin" can be opened. On failure the child
        // leaves with nothing printed, which matches no expected text.
        if (mkdir("home", 0755) != 0) _exit(8);
        show(10, "data.bin");
        // A listing of "data.bin" must match here too, by the base name.
        show(11, "home/data.bin");
        show(12, "other.bin");
        show(13, "a.dat");
        show(14, "b.dat");
        // The file is named like a number. In the case "0:17" this unit is swapped although its
        // own number is 20, so the item matched the name.
        show(20, "17");
        show(21, nullptr);
        // 0x1400 is the STATUS value for SCRATCH. Such a unit is never swapped in these cases,
        // even when "%all" swaps the others.
        __f90_open(0x1 | 0x1400, 22, nullptr, 0, 0, &at, 0);  // scratch
        unit_block* u;
        __f90_get_numbered_unit_r(&u, 22);
        printf("s%d ", (u->unit_flags2 & UF2_SWAP) ? 1 : 0);
        __f90_release_unit(u);
        // A unit that a data transfer creates is matched as fort.N.
        __f90_get_numbered_unit_r(&u, 12);
        // The close ends the connection to "other.bin", so that the next lookup has to create unit
        // 12 again without an OPEN.
        __f90_close_unit_r(12, u, 0);
        __f90_release_unit(u);
        __f90_get_numbered_unit_r(&u, 12);
        printf("t%d%d", (u->unit_flags2 & UF2_SWAP) ? 1 : 0,
               (u->unit_flags2 & UF2_ALIGNMENT_MASK) >> UF2_ALIGNMENT_SHIFT);
        __f90_release_unit(u);
      },
      o);
  // A crash is put into the returned text, so the failed comparison shows the signal and the
  // child's error output.
  if (!r.exited) return "ended by signal " + std::to_string(r.signal) + ": " + r.err;
  return r.out;
}

// In the first case the list "2:data.bin,12" swaps units 10 and 11 by file name and 12 by number,
// each with alignment 2. The others fall to "4:%all" and print "0:04".
TEST(ByteSwap, Settings) {
  const bsw_case cases[] = {
      // Files by name and base name, unit 12 by number, defaults elsewhere.
      {"4:%all", "2:data.bin,12", nullptr, "0:12 0:12 0:12 0:04 0:04 0:04 0:04 s0 t12"},
      {"2:a.dat,3:b.dat", nullptr, nullptr, "0:04 0:04 0:04 0:02 0:03 0:04 0:04 s0 t04"},
      {nullptr, "0:17", nullptr, "0:04 0:04 0:04 0:04 0:04 0:10 0:04 s0 t04"},
      {nullptr, "3:%all", nullptr, "0:13 0:13 0:13 0:13 0:13 0:13 0:13 s0 t13"},
      {nullptr, nullptr, "1:%all,a.dat", "0:01 0:01 0:01 0:01 0:01 0:01 0:01 s0 t01"},
      // The earlier listing wins; the first text is read first.
      {"3:data.bin,12", "2:data.bin,12,b.dat", nullptr, "0:03 0:03 0:03 0:04 0:12 0:04 0:04 s0 t03"},
      // A "%all" of the third text keeps the swap of the second one's.
      {nullptr, "0:%all", "2:%all,a.dat", "0:12 0:12 0:12 0:02 0:12 0:12 0:12 s0 t12"},
      // In the third text a ':' belongs to the item.
      {nullptr, nullptr, "1:x:a.dat,b.dat", "0:04 0:04 0:04 0:04 0:01 0:04 0:04 s0 t04"},
  };
  for (const auto& c : cases) EXPECT_EQ(bsw_run(c), c.expected);
}

TEST(ByteSwap, WithoutSettingsNothingIsSet) {
  // The fourth text is a filler, since bsw_run reads only the three settings; the expected string
  // is the second argument.
  EXPECT_EQ(bsw_run({nullptr, nullptr, nullptr, ""}), "0:00 0:00 0:00 0:00 0:00 0:00 0:00 s0 t00");
}

// A malformed list, or a kind such as 5, 8 or 9, must abort the process at the settings call,
// before any unit is opened. One bad list is enough, even after a good one, as in
// "2:a.dat,9:b.dat".
TEST(ByteSwap, BadSettingsAbort) {
  const struct {
    const char* little;
    const char* big;
    const char* native;
    // Tells whether the banner comes before the abort. The first text without a colon ends
    // silently, while the same mistake in the second text prints it.
    bool banner;
  } cases[] = {
      {nullptr, "8:%all", nullptr, true},
      {"x", nullptr, nullptr, false},  // no ':' after the digits, first text
      {nullptr, "x", nullptr, true},
      {nullptr, nullptr, "5:a", true},  // a kind beyond the padding tables
      {"2:a.dat,9:b.dat", nullptr, nullptr, true},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] { __f90_set_bsw_files(c.little, c.big, c.native); });
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
    // No message follows the banner in these cases, so nothing else may appear on standard error.
    EXPECT_EQ(r.err, c.banner ? "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n" : "");
  }
}

}  // namespace
