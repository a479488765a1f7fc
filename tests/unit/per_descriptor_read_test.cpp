// Formatted READ on the per-descriptor path, driven as compiled code drives
// a format with run-time expressions: the statement starts with flags
// 0x1000 and no format, each edit descriptor is one call of its dispatcher
// with iotype 5 and the current item, and the statement ends with its end
// function. Each case reads its own file on its own unit; what the items
// received and the first nonzero result are compared.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formatted_read.h"
#include "per_descriptor.h"

namespace {

using namespace freading;

constexpr i32 SFR = 5;

// What the steps of a case store and show.
alignas(16) u8 item[32];
std::string shown;

using step = std::function<i32(fmt_read_stmt*)>;

// The item's first n bytes as an integer (signed when asked) or as text.
step show_int(int n, bool is_signed = true) {
  return [=](fmt_read_stmt*) {
    i64 v = 0;
    u64 t = 0;
    memcpy(&t, item, static_cast<size_t>(n));
    v = static_cast<i64>(t);
    if (is_signed && n < 8) v = static_cast<i64>(t << (64 - 8 * n)) >> (64 - 8 * n);
    shown += std::to_string(v) + " ";
    memset(item, 0x5a, sizeof item);
    return 0;
  };
}
step show_text(int n) {
  return [=](fmt_read_stmt*) {
    shown += "'" + std::string(reinterpret_cast<char*>(item), static_cast<size_t>(n)) + "' ";
    memset(item, 0x5a, sizeof item);
    return 0;
  };
}
step show_hex(int n) {
  return [=](fmt_read_stmt*) {
    char b[8];
    for (int i = n; i-- > 0;) {
      snprintf(b, sizeof b, "%02X", item[i]);
      shown += b;
    }
    shown += " ";
    memset(item, 0x5a, sizeof item);
    return 0;
  };
}
// Where the record position stands, in columns from the record start.
step show_column() {
  return [](fmt_read_stmt* s) {
    unit_block* u = s->unit_ptr;
    shown += "@" + std::to_string(u->record_pos - u->record_start + 1) + " ";
    return 0;
  };
}

struct read_case {
  const char* name;
  std::string input;  // the file
  std::vector<step> steps;
  std::string expected;  // what was shown, then rc=N or end=N
  u32 flags = 0;         // besides error and end returns and the path
};

std::vector<std::string> run_cases(const std::vector<read_case>& cases) {
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < cases.size(); ++i) files["case" + std::to_string(i)] = cases[i].input;
  testsupport::ChildResult r = run_with_files(files, [&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      const i64 unit = 100 + static_cast<i64>(i);
      connect(unit, ("case" + std::to_string(i)).c_str());
      fmt_read_stmt s = block(unit, {}, u32{SF_ERR_RETURN} | FR_END_RETURN | FR_EOR_RETURN |
                                            FMT_PER_DESCRIPTOR | cases[i].flags);
      shown.clear();
      memset(item, 0x5a, sizeof item);
      i32 rc = __f90_ssfr(&s);
      for (size_t k = 0; rc == 0 && k < cases[i].steps.size(); ++k) rc = cases[i].steps[k](&s);
      if (rc) {
        shown += "rc=" + std::to_string(rc);
      } else if (i32 end = __f90_esfr(&s)) {
        shown += "end=" + std::to_string(end);
      }
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      printf("%s\n", shown.c_str());
    }
  });
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  out.resize(cases.size());
  return out;
}

void check(const std::vector<read_case>& cases) {
  const std::vector<std::string> got = run_cases(cases);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].expected) << cases[i].name;
}

const step end_of_list = [](fmt_read_stmt* s) { return __f95_Endfmt(SFR, s, 0); };

TEST(PerDescriptorRead, FieldWidthsOfTheFormsWithoutAWidth) {
  check({
      {"I: INTEGER(4) 12, INTEGER(8) 23",
       "          42                     -7|\n",
       {[](fmt_read_stmt* s) { return __f95_I(SFR, s, 13, item, 4); }, show_int(4),
        [](fmt_read_stmt* s) { return __f95_I(SFR, s, 14, item, 8); }, show_int(8),
        show_column(), end_of_list},
       "42 -7 @36"},
      {"I: CHARACTER*1 4, CHARACTER*5 15", "  65            66\n",
       {[](fmt_read_stmt* s) { return __f95_I(SFR, s, 1, item, 1); }, show_text(1),
        [](fmt_read_stmt* s) { return __f95_I(SFR, s, 1, item, 5); }, show_hex(5), end_of_list},
       "'A' 4200000000"},
      {"B of INTEGER(2) 16, O of CHARACTER*2 6, Z of CHARACTER*3 6",
       "0000000100000001000101616263\n",
       {[](fmt_read_stmt* s) { return __f95_B(SFR, s, 12, item, 2); }, show_int(2),
        [](fmt_read_stmt* s) { return __f95_O(SFR, s, 1, item, 2); }, show_hex(2),
        [](fmt_read_stmt* s) { return __f95_Z(SFR, s, 1, item, 3); }, show_text(3),
        end_of_list},
       "257 4100 'abc'"},
      {"L of LOGICAL(4) 2, then A of a REAL(8) its 8 characters", " Tabcdefgh\n",
       {[](fmt_read_stmt* s) { return __f95_L(SFR, s, 33, item, 4); }, show_int(4),
        [](fmt_read_stmt* s) { return __f95_A(SFR, s, 42, item, 8); }, show_text(8),
        end_of_list},
       "1 'abcdefgh'"},
      {"E of REAL(8) 25.16; of INTEGER(2) a REAL(16) of 42, its lowest bytes kept",
       std::string(20, ' ') + "1.5E0" + std::string(40, ' ') + "1.\n",
       {[](fmt_read_stmt* s) { return __f95_E(SFR, s, 42, item, 8); }, show_hex(8),
        [](fmt_read_stmt* s) { return __f95_D(SFR, s, 12, item, 2); }, show_hex(4),
        end_of_list},
       "3FF8000000000000 5A5A0000"},
      {"G of CHARACTER its length, of INTEGER(4) 12", "abc          9\n",
       {[](fmt_read_stmt* s) { return __f95_G(SFR, s, 1, item, 3); }, show_text(3),
        [](fmt_read_stmt* s) { return __f95_G(SFR, s, 13, item, 4); }, show_int(4),
        end_of_list},
       "'abc' 9"},
  });
}

TEST(PerDescriptorRead, FieldsWithAWidth) {
  check({
      {"radix 37 is 10", "   42\n",
       {[](fmt_read_stmt* s) { return __f95_Radix(SFR, s, 37); },
        [](fmt_read_stmt* s) { return __f95_Iwm(SFR, s, 5, 0, 13, item, 4); }, show_int(4),
        end_of_list},
       "42"},
      {"m is not passed to input", "123456123456\n",
       {[](fmt_read_stmt* s) { return __f95_Iwm(SFR, s, 6, 3, 13, item, 4); }, show_int(4),
        [](fmt_read_stmt* s) { return __f95_Iwm(SFR, s, 6, 0, 13, item, 4); }, show_int(4),
        end_of_list},
       "123456 123456"},
      {"Bw, Ow and Zw of an INTERVAL take its bytes", "FF\n",
       {[](fmt_read_stmt* s) { return __f95_Zwm(SFR, s, 2, 9, 51, item, 8); }, show_hex(8),
        end_of_list},
       "00000000000000FF"},
      {"Dw.dEe reads as Dw.d; BZ and DC", "1 21,5\n",
       {[](fmt_read_stmt* s) { return __f95_BZ(SFR, s); },
        [](fmt_read_stmt* s) { return __f95_Dwde(SFR, s, 3, 0, 9, 41, item, 4); }, show_hex(4),
        [](fmt_read_stmt* s) { return __f95_BN(SFR, s); },
        [](fmt_read_stmt* s) { return __f95_DC(SFR, s); },
        [](fmt_read_stmt* s) { return __f95_Fwd(SFR, s, 3, 1, 41, item, 4); }, show_hex(4),
        end_of_list},
       "42CC0000 3FC00000"},
      {"Gw.dEe of INTEGER(2) reads an integer", "  -12\n",
       {[](fmt_read_stmt* s) { return __f95_Gwde(SFR, s, 5, 1, 2, 12, item, 2); }, show_int(2),
        end_of_list},
       "-12"},
      {"a TR before the record start reads from the start", "12345\n",
       {[](fmt_read_stmt* s) { return __f95_TRn(SFR, s, 3); },
        [](fmt_read_stmt* s) { return __f95_TRn(SFR, s, -100); },
        [](fmt_read_stmt* s) { return __f95_Iwm(SFR, s, 2, 1, 13, item, 4); }, show_int(4),
        [](fmt_read_stmt* s) { return __f95_Xn(SFR, s, -9); }, show_column(), end_of_list},
       "12 @1"},
      {"T and TL", "abcdef\n",
       {[](fmt_read_stmt* s) { return __f95_Tn(SFR, s, 4); },
        [](fmt_read_stmt* s) { return __f95_Aw(SFR, s, 2, 1, item, 2); }, show_text(2),
        [](fmt_read_stmt* s) { return __f95_TLn(SFR, s, 9); },
        [](fmt_read_stmt* s) { return __f95_Aw(SFR, s, 1, 1, item, 1); }, show_text(1),
        end_of_list},
       "'de' 'a'"},
  });
}

TEST(PerDescriptorRead, Q) {
  const std::string long_record(200, 'x');
  check({
      {"seven characters left", "1234567\n",
       {[](fmt_read_stmt* s) { return __f95_Q(SFR, s, 13, item, 4); }, show_int(4),
        show_column(), end_of_list},
       "7 @1"},
      {"200 into INTEGER(1)", long_record + "\n",
       {[](fmt_read_stmt* s) { return __f95_Q(SFR, s, 11, item, 1); }}, "rc=1030"},
      {"200 into an unsigned(1)", long_record + "\n",
       {[](fmt_read_stmt* s) { return __f95_Q(SFR, s, 21, item, 1); }, show_int(1, false),
        end_of_list},
       "200"},
      {"into REAL(8)", "1\n", {[](fmt_read_stmt* s) { return __f95_Q(SFR, s, 42, item, 8); }},
       "rc=1215"},
      {"into CHARACTER", "1\n", {[](fmt_read_stmt* s) { return __f95_Q(SFR, s, 1, item, 4); }},
       "rc=1215"},
      {"into an INTERVAL", "1\n", {[](fmt_read_stmt* s) { return __f95_Q(SFR, s, 51, item, 8); }},
       "rc=1215"},
      {"FORTRAN 77: a CHARACTER*4 by its size", "abc\n",
       {[](fmt_read_stmt* s) { return __f95_Q(SFR, s, 1, item, 4); }, show_int(4), end_of_list},
       "3", SF_F77_READ},
  });
}

// Types outside a descriptor's table are refused before anything is read
// or stored, the position unchanged.
TEST(PerDescriptorRead, Refusals) {
  auto refused = [](step s) { return std::vector<step>{show_column(), s, show_column()}; };
  check({
      {"VEwd of an INTEGER(4)", "1.0,2.0\n",
       {show_column(), [](fmt_read_stmt* s) { return __f95_VEwd(SFR, s, 12, 3, 13, item, 4); }},
       "@1 rc=1215"},
      {"I of an INTERVAL", "1\n", refused([](fmt_read_stmt* s) { return __f95_I(SFR, s, 51, item, 8); }),
       "@1 rc=1215"},
      {"Iw, B, O, Z, G and Gwd of unknown types", "1\n",
       {[](fmt_read_stmt* s) { return __f95_Iwm(SFR, s, 1, 1, 99, item, 8); }}, "rc=1215"},
      {"B of an INTERVAL", "1\n", {[](fmt_read_stmt* s) { return __f95_B(SFR, s, 52, item, 16); }},
       "rc=1215"},
      {"G of an INTERVAL", "1\n", {[](fmt_read_stmt* s) { return __f95_G(SFR, s, 51, item, 8); }},
       "rc=1215"},
      {"Gwd of an INTERVAL with REAL(16) bounds", "1\n",
       {[](fmt_read_stmt* s) { return __f95_Gwd(SFR, s, 9, 2, 53, item, 32); }}, "rc=1215"},
      {"L of an INTEGER", " T\n", {[](fmt_read_stmt* s) { return __f95_L(SFR, s, 13, item, 4); }},
       "rc=1215"},
      {"E of a LOGICAL", "1\n", {[](fmt_read_stmt* s) { return __f95_E(SFR, s, 33, item, 4); }},
       "rc=1215"},
      {"F of a CHARACTER", "1\n", {[](fmt_read_stmt* s) { return __f95_F(SFR, s, 1, item, 4); }},
       "rc=1215"},
      {"Aw of width -1", "1\n", {[](fmt_read_stmt* s) { return __f95_Aw(SFR, s, -1, 1, item, 4); }},
       "rc=1072"},
      {"a string", "abc\n", {[](fmt_read_stmt* s) { return __f95_Str(SFR, s, "abc", 3); }},
       "rc=1074"},
      {"nH", "abc\n", {[](fmt_read_stmt* s) { return __f95_H(SFR, s, "abc", 3); }}, "rc=1075"},
  });
}

// The ends of records and of the data transfer.
TEST(PerDescriptorRead, RecordsAndTheEndOfTheList) {
  check({
      {"reversion reads the next record", "12\n34\n",
       {[](fmt_read_stmt* s) { return __f95_Iwm(SFR, s, 2, 1, 13, item, 4); }, show_int(4),
        [](fmt_read_stmt* s) { return __f95_Endfmt(SFR, s, 13); },
        [](fmt_read_stmt* s) { return __f95_Iwm(SFR, s, 2, 1, 13, item, 4); }, show_int(4),
        end_of_list},
       "12 34"},
      {"two reversions with nothing between", "1\n2\n3\n",
       {[](fmt_read_stmt* s) { return __f95_Endfmt(SFR, s, 13); },
        [](fmt_read_stmt* s) { return __f95_Endfmt(SFR, s, 13); }},
       "rc=1216"},
      {"the same in a FORTRAN 77 compatible READ", "1\n2\n3\n",
       {[](fmt_read_stmt* s) { return __f95_Endfmt(SFR, s, 13); },
        [](fmt_read_stmt* s) { return __f95_Endfmt(SFR, s, 13); }},
       "rc=1000", SF_F77_READ},
      {"'/' past the last record", "1\n",
       {[](fmt_read_stmt* s) { return __f95_Slash(SFR, s); }}, "rc=-1"},
      {"FORTRAN 77 strings skip their characters", "abc12\n",
       {[](fmt_read_stmt* s) { return __f95_Str(SFR, s, "abc", 3); }, show_column(),
        [](fmt_read_stmt* s) { return __f95_Iwm(SFR, s, 2, 1, 13, item, 4); }, show_int(4),
        end_of_list},
       "@4 12", SF_F77_READ},
  });
  // The end of the list, by every way it comes: the next READ begins with
  // the next record, or, after a non-advancing one, where it stopped.
  testsupport::ChildResult r = run_with_files({{"in", "1a\n2b\n3c\n4d\n5e\n"}}, [] {
    connect(10, "in");
    const std::function<i32(fmt_read_stmt*)> ends[] = {
        [](fmt_read_stmt* s) { return __f95_Iwm(SFR, s, 1, 1, 0, nullptr, 0); },
        [](fmt_read_stmt* s) { return __f95_Colon(SFR, s, 0); },
        [](fmt_read_stmt* s) { return __f95_Dollar(SFR, s, 0); },
        [](fmt_read_stmt* s) { return __f95_VGwd(SFR, s, 9, 2, 0, nullptr, 0); },
    };
    for (const auto& end : ends) {
      fmt_read_stmt s = block(10, {}, u32{SF_ERR_RETURN} | FMT_PER_DESCRIPTOR);
      i32 v = -1;
      if (__f90_ssfr(&s) || __f95_Iwm(SFR, &s, 1, 1, 13, &v, 4) || __f95_Colon(SFR, &s, 1) ||
          __f95_Dollar(SFR, &s, 1) || end(&s) || __f90_esfr(&s))
        _exit(80);
      printf("%d ", v);
    }
    fmt_read_stmt s = block(10, {}, u32{SF_ERR_RETURN} | FMT_PER_DESCRIPTOR);
    char c = 0;
    i32 v = -1;
    if (__f90_ssfr(&s) || __f90_sfr_advance(&s, "NO", 2) || __f95_Iwm(SFR, &s, 1, 1, 13, &v, 4) ||
        __f95_Endfmt(SFR, &s, 0) || __f90_esfr(&s))
      _exit(81);
    fmt_read_stmt t = block(10, {}, u32{SF_ERR_RETURN} | FMT_PER_DESCRIPTOR);
    if (__f90_ssfr(&t) || __f95_A(SFR, &t, 1, &c, 1) || __f95_Endfmt(SFR, &t, 0) ||
        __f90_esfr(&t))
      _exit(82);
    printf("%d %c\n", v, c);
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.out, "1 2 3 4 5 e\n");
}

// The FORTRAN 77 compatible READ: L, real and G fields by the item's size.
TEST(PerDescriptorRead, FortranSeventySevenItems) {
  check({
      {"L of an INTEGER(4)", " T\n",
       {[](fmt_read_stmt* s) { return __f95_L(SFR, s, 13, item, 4); }, show_int(4), end_of_list},
       "1", SF_F77_READ},
      {"L of three bytes sets the last", "  F\n",
       {[](fmt_read_stmt* s) { return __f95_Lw(SFR, s, 3, 1, item, 3); }, show_hex(3),
        end_of_list},
       "005A5A", SF_F77_READ},
      {"E of a CHARACTER*4 as a REAL(4)", "1.5\n",
       {[](fmt_read_stmt* s) { return __f95_Ewd(SFR, s, 3, 0, 1, item, 4); }, show_hex(4),
        end_of_list},
       "3FC00000", SF_F77_READ},
      {"G of a LOGICAL(8) as a REAL(8)", "2\n",
       {[](fmt_read_stmt* s) { return __f95_Gwd(SFR, s, 1, 0, 34, item, 8); }, show_hex(8),
        end_of_list},
       "4000000000000000", SF_F77_READ},
  });
}

}  // namespace
