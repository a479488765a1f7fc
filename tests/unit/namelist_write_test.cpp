// NAMELIST WRITE: exact records of the default and the FORTRAN 77
// compatible layout, the record breaks, the start and end of the statement
// on its unit, and its errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "child.h"
#include "hand_unit.h"
#include "io.h"
#include "namelist.h"
#include "namelist_builder.h"
#include "namelist_write.h"
#include "refuse_syscall.h"
#include "unit.h"
#include "unit_layer.h"
#include "unit_statement.h"

namespace {

const source_location write_at = {25, 4, "w.f90"};
const char banner[] = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
const char location[] = " Location:  the WRITE statement at line 4 of \"w.f90\"\n";

using hand_unit::slurp;

struct outcome {
  std::string rc;    // the statement's result
  std::string file;  // what reached the file by the end of the child
  std::string path;
  testsupport::ChildResult child;  // err without the path line
};

using unit_hook = std::function<void(unit_block*)>;

// In a child: unit h.unit connected by hand to a fresh file, `before` run
// on it, the group written with the flags (the result printed), `after`
// run; the file once everything is written out.
outcome write_group(const hand_unit::settings& h, nl_builder::group& g, u32 flags = SF_ERR_RETURN,
                    const unit_hook& before = {}, const unit_hook& after = {}) {
  auto r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    const hand_unit::connected c = hand_unit::connect(h);
    if (before) before(c.u);
    fprintf(stderr, "%s\n", c.path.c_str());
    namelist_ctl ctl = {h.unit, flags, &write_at};
    printf("%d", __f90_snw(&ctl, g.descriptor(), g.addresses()));
    if (after) after(c.u);
    __f90_cleanup();
  });
  outcome o{r.out, "", r.err.substr(0, r.err.find('\n')), r};
  o.file = slurp(o.path);
  unlink(o.path.c_str());
  o.child.err = r.err.substr(r.err.find('\n') + 1);
  return o;
}

hand_unit::settings unit_with(u32 extra_flags, i64 recl = 2147483646) {
  hand_unit::settings h;
  h.unit_flags |= extra_flags;
  h.recl = recl;
  return h;
}

TEST(NamelistWrite, GroupOfTheExample) {
  i32 i = 5, k[3] = {1, 2, 3};
  char s[4] = {'i', 't', '\'', 's'};
  nl_builder::group g("NL");
  g.add("I", NL_INTEGER_4, &i)
      .add("K", NL_ARRAY, k, g.array(NL_INTEGER_4, {}, {{1, 3}}))
      .add("S", NL_CHARACTER, s, g.length(4));
  outcome o = write_group(unit_with(UF_DELIM), g);
  EXPECT_EQ(o.rc, "0");
  EXPECT_EQ(o.file, " &NL\n I = 5\n K = 1 2 3\n S = 'it''s'\n /\n");
  EXPECT_EQ(o.file.size(), 39u);
}

struct all_types {
  i8 i1 = -128;
  i16 i2 = -32768;
  i32 i4 = 2147483647;
  i64 i8v = INT64_MIN;
  i8 l1 = 1;
  i16 l2 = 0;
  i32 l4 = -1;
  i64 l8 = i64{1} << 32;
  float r4 = 1.5f;
  double r8 = 0.1;
  __float128 r16 = 0.25Q;
  float c4[2] = {1.0f, -2.5f};
  double c8[2] = {1e10, 0.5};
  __float128 c16[2] = {-1.0Q, 2.0Q};
  u8 u1 = 255;
  u16 u2 = 65535;
  u32 u4 = 4294967295u;
  u64 u8v = UINT64_MAX;
};

// Every type code through its item, with the values that test the widening
// of the small integers.
TEST(NamelistWrite, EveryTypeCode) {
  all_types v;
  nl_builder::group g("T");
  g.add("I1", NL_INTEGER_1, &v.i1).add("I2", NL_INTEGER_2, &v.i2).add("I4", NL_INTEGER_4, &v.i4)
      .add("I8", NL_INTEGER_8, &v.i8v).add("L1", NL_LOGICAL_1, &v.l1).add("L2", NL_LOGICAL_2, &v.l2)
      .add("L4", NL_LOGICAL_4, &v.l4).add("L8", NL_LOGICAL_8, &v.l8).add("R4", NL_REAL_4, &v.r4)
      .add("R8", NL_REAL_8, &v.r8).add("R16", NL_REAL_16, &v.r16).add("C4", NL_COMPLEX_4, v.c4)
      .add("C8", NL_COMPLEX_8, v.c8).add("C16", NL_COMPLEX_16, v.c16)
      .add("U1", NL_UNSIGNED_1, &v.u1).add("U2", NL_UNSIGNED_2, &v.u2)
      .add("U4", NL_UNSIGNED_4, &v.u4).add("U8", NL_UNSIGNED_8, &v.u8v)
      .add("X", static_cast<namelist_type_code>(20), &v.i4)
      .add("N", static_cast<namelist_type_code>(-3), &v.i4)
      .add("Z", NL_ARRAY, &v.i4, g.array(NL_INTEGER_4, {}, {{1, 0}}));
  outcome o = write_group(unit_with(0), g);
  EXPECT_EQ(o.rc, "0");
  EXPECT_EQ(o.file,
            " &T\n I1 = -128\n I2 = -32768\n I4 = 2147483647\n I8 = -9223372036854775808\n"
            " L1 = T\n L2 = F\n L4 = T\n L8 = T\n R4 = 1.5\n R8 = 0.1\n R16 = 0.25\n"
            " C4 = (1.0,-2.5)\n C8 = (1.0E+10,0.5)\n C16 = (-1.0,2.0)\n U1 = 255\n U2 = 65535\n"
            " U4 = 4294967295\n U8 = 18446744073709551615\n X =\n N =\n Z =\n /\n");
}

TEST(NamelistWrite, EmptyGroup) {
  nl_builder::group g("E");
  EXPECT_EQ(write_group(unit_with(0), g).file, " &E\n /\n");
}

// Components and elements carry no names; every value of a derived-type
// object, nested types and arrays of them included, is on its record.
TEST(NamelistWrite, DerivedTypesAndArrays) {
  struct inner {
    i32 e;
    i32 f;
  };
  struct outer {
    i32 a;
    double b;
    char c[3];
    inner d[2];
  } t = {1, 2.5, {'x', 'y', 'z'}, {{3, 1}, {4, 0}}};
  i32 m[2][3] = {{1, 2, 3}, {4, 5, 6}};  // M(-1:1, 0:1) in array element order
  nl_builder::group g("G");
  auto in = g.record({{"E", offsetof(inner, e), NL_INTEGER_4}, {"F", offsetof(inner, f), NL_LOGICAL_4}});
  auto out = g.record({{"A", offsetof(outer, a), NL_INTEGER_4},
                       {"B", offsetof(outer, b), NL_REAL_8},
                       {"C", offsetof(outer, c), NL_CHARACTER, g.length(3)},
                       {"D", offsetof(outer, d), NL_ARRAY, g.array(NL_RECORD, in, {{1, 2}}, sizeof(inner))}});
  g.add("T", NL_RECORD, &t, out).add("M", NL_ARRAY, m, g.array(NL_INTEGER_4, {}, {{-1, 1}, {0, 1}}));
  EXPECT_EQ(write_group(unit_with(0), g).file, " &G\n T = 1 2.5 xyz 3 T 4 F\n M = 1 2 3 4 5 6\n /\n");
}

TEST(NamelistWrite, CharacterDelimiters) {
  char q[3] = {'a', '"', 'b'};
  char ab[2][2] = {{'a', 'b'}, {'c', 'd'}};
  struct {
    char s[2][2];
    float r;
  } t = {{{'a', 'b'}, {'c', 'd'}}, 1.5f};
  const struct {
    const char* name;
    u32 delim;
    std::string file;
  } cases[] = {
      {"quote", UF_DELIM | UF_DELIM_QUOTE,
       " &G\n Q = \"a\"\"b\"\n S = \"ab\" \"cd\"\n T = \"ab\" \"cd\" 1.5\n E = \"\"\n /\n"},
      {"apostrophe", UF_DELIM, " &G\n Q = 'a\"b'\n S = 'ab' 'cd'\n T = 'ab' 'cd' 1.5\n E = ''\n /\n"},
      // Undelimited values follow each other without a blank; a value of
      // another type gets its blank again.
      {"none", 0, " &G\n Q = a\"b\n S = abcd\n T = abcd 1.5\n E = \n /\n"},
  };
  for (const auto& c : cases) {
    nl_builder::group g("G");
    auto chars = g.array(NL_CHARACTER, g.length(2), {{1, 2}});
    g.add("Q", NL_CHARACTER, q, g.length(3))
        .add("S", NL_ARRAY, ab, chars)
        .add("T", NL_RECORD, &t, g.record({{"S", 0, NL_ARRAY, chars}, {"R", 4, NL_REAL_4}}))
        .add("E", NL_CHARACTER, nullptr, g.length(0));
    EXPECT_EQ(write_group(unit_with(c.delim), g).file, c.file) << c.name;
  }
}

// RECL 20: a delimited value continues at column 0 directly after the last
// character that fitted, an undelimited one after a blank; a doubled
// delimiter is never split from its double.
TEST(NamelistWrite, CharacterValueAcrossRecords) {
  std::string v = "abcdefghijklmnopqrstuvwxyz0123";
  std::string w = "aaaaaaaaaaaaa'bcdef";  // the doubled mark would take columns 20 and 21
  const struct {
    const char* name;
    u32 delim;
    std::string value;
    std::string file;
  } cases[] = {
      {"delimited", UF_DELIM, v, " &G\n S = 'abcdefghijklmn\nopqrstuvwxyz0123'\n /\n"},
      {"undelimited", 0, v, " &G\n S = abcdefghijklmno\n pqrstuvwxyz0123\n /\n"},
      {"doubled mark", UF_DELIM, w, " &G\n S = 'aaaaaaaaaaaaa\n''bcdef'\n /\n"},
      {"closing mark", UF_DELIM, std::string(14, 'c'), " &G\n S = 'cccccccccccccc\n'\n /\n"},
  };
  for (const auto& c : cases) {
    nl_builder::group g("G");
    g.add("S", NL_CHARACTER, c.value.data(), g.length(static_cast<i64>(c.value.size())));
    EXPECT_EQ(write_group(unit_with(c.delim, 20), g).file, c.file) << c.name;
  }
}

// The default layout breaks at RECL: a value that does not fit begins the
// next record with its separating blank, as do " =" and " /".
TEST(NamelistWrite, RecordBreaksAtRecl) {
  i32 big = 123456;
  nl_builder::group g("G");
  g.add("ABCDEFGH", NL_INTEGER_4, &big);
  EXPECT_EQ(write_group(unit_with(0, 10), g).file, " &G\n ABCDEFGH\n = 123456\n /\n");
  EXPECT_EQ(write_group(unit_with(0, 11), g).file, " &G\n ABCDEFGH =\n 123456\n /\n");
}

// Standard output with RECL 81: no record is longer than 81 and each
// continuation begins with the separating blank of its first value.
TEST(NamelistWrite, LongArrayOnStandardOutput) {
  i32 x[30];
  for (int j = 0; j < 30; ++j) x[j] = 1000000 + j;
  nl_builder::group g("G");
  g.add("X", NL_ARRAY, x, g.array(NL_INTEGER_4, {}, {{1, 30}}));
  auto r = testsupport::run_in_child([&] {
    namelist_ctl ctl = {0, SF_UNIT_STAR, &write_at};
    if (__f90_snw(&ctl, g.descriptor(), g.addresses())) _exit(90);
    // The line width of the compatible layout is stored at every start.
    printf("%lld\n", static_cast<long long>(__f90_default_output_unit.line_width));
  });
  std::string expect = " &G\n X =";
  for (int j = 0; j < 30; ++j) expect += (j == 9 || j == 19 || j == 29 ? "\n " : " ") + std::to_string(x[j]);
  expect += "\n /\n79\n";
  EXPECT_EQ(r.out, expect);
  EXPECT_EQ(expect.find('\n', 4) - 4, 76u);
}

// FORTRAN 77 compatible layout, in fresh processes: the introducer is '&'
// until a NAMELIST READ stores '$'.
TEST(NamelistWrite, CompatibleLayout) {
  i32 i = 5, j[3] = {1, 2, 3};
  char s[4] = {'i', 't', '\'', 's'};
  for (char introducer : {'&', '$'}) {
    nl_builder::group g("NL");
    g.add("I", NL_INTEGER_4, &i)
        .add("S", NL_CHARACTER, s, g.length(4))
        .add("J", NL_ARRAY, j, g.array(NL_INTEGER_4, {}, {{1, 3}}));
    outcome o = write_group(unit_with(0), g, SF_ERR_RETURN | SF_F77_WRITE, [&](unit_block*) {
      if (introducer == '$') set_namelist_introducer('$');
    });
    EXPECT_EQ(o.rc, "0");
    EXPECT_EQ(o.file, std::string(" ") + introducer + "nl  i=  5, s='it''s', j=  1  2  3\n " +
                          introducer + "end\n");
  }
  auto fresh = testsupport::run_in_child([] { printf("%c", namelist_introducer()); });
  EXPECT_EQ(fresh.out, "&");
}

TEST(NamelistWrite, CompatibleLayoutCases) {
  i32 a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  i32 one = 1;
  i8 flag = 1;
  char quote[2] = {'x', 'y'};
  std::string longer(90, 'q');
  const std::string long_name(50, 'B');
  const std::string gap(72, 'p');
  struct {
    i32 a;
    char b[2], c[2];
    i32 d;
    char e[2];
  } mixed = {3, {'a', 'b'}, {'c', 'd'}, 4, {'e', 'f'}};
  struct {
    const char* name;
    std::function<void(nl_builder::group&)> objects;
    std::string file;
  } cases[] = {
      {"empty group", [](auto&) {}, " &g_1x \n &end\n"},
      // A later name that does not fit opens a record with a blank, a comma and a blank.
      {"name on a new record",
       [&](nl_builder::group& g) {
         g.add("A", NL_ARRAY, a, g.array(NL_INTEGER_4, {}, {{1, 8}})).add(long_name, NL_INTEGER_4, &one);
       },
       " &g_1x  a=  1  2  3  4  5  6  7  8\n , " + std::string(50, 'b') + "=  1\n &end\n"},
      // LOGICAL(1) is written as its integer value.
      {"logical of one byte", [&](nl_builder::group& g) { g.add("L", NL_LOGICAL_1, &flag); },
       " &g_1x  l=  1\n &end\n"},
      // Consecutive CHARACTER values keep the blank between them; the last
      // one's goes.
      {"character array",
       [&](nl_builder::group& g) {
         g.add("C", NL_ARRAY, quote, g.array(NL_CHARACTER, g.length(1), {{1, 2}}));
       },
       " &g_1x  c='x' 'y'\n &end\n"},
      // A CHARACTER component after one of another type gets a blank of its own.
      {"mixed components",
       [&](nl_builder::group& g) {
         auto two = g.length(2);
         g.add("T", NL_RECORD, &mixed,
               g.record({{"A", 0, NL_INTEGER_4}, {"B", 4, NL_CHARACTER, two}, {"C", 6, NL_CHARACTER, two},
                         {"D", 8, NL_INTEGER_4}, {"E", 12, NL_CHARACTER, two}}));
       },
       " &g_1x  t=  3 'ab' 'cd'   4 'ef'\n &end\n"},
      // A value that would pass the line width + 1 starts a new record after
      // a blank; one longer than the line is written whole.
      {"character value on a new record",
       [&](nl_builder::group& g) {
         g.add("P", NL_CHARACTER, gap.data(), g.length(72)).add("Q", NL_CHARACTER, longer.data(), g.length(90));
       },
       " &g_1x  p=\n '" + gap + "', q=\n '" + longer + "'\n &end\n"},
  };
  for (auto& c : cases) {
    nl_builder::group g("G_1X");
    c.objects(g);
    EXPECT_EQ(write_group(unit_with(UF_DELIM | UF_DELIM_QUOTE), g, SF_ERR_RETURN | SF_F77_WRITE).file,
              c.file)
        << c.name;
  }
}

// Under the compatibility bit the item routines break at the line width:
// 79 on a file, the record length less 2 on standard output.
TEST(NamelistWrite, CompatibleLineWidth) {
  i32 x[20];
  for (int j = 0; j < 20; ++j) x[j] = 1000000 + j;
  nl_builder::group g("G");
  g.add("X", NL_ARRAY, x, g.array(NL_INTEGER_4, {}, {{1, 20}}));
  auto expect = [&](int first) {
    std::string e = " &g  x=";
    int col = 7;
    for (int j = 0; j < 20; ++j) {
      if (col + 9 > first) {
        e += "\n ";
        col = 1;
      }
      e += "  " + std::to_string(x[j]);
      col += 9;
    }
    return e + "\n &end\n";
  };
  EXPECT_EQ(write_group(unit_with(0), g, SF_ERR_RETURN | SF_F77_WRITE).file, expect(79));
  auto r = testsupport::run_in_child([&] {
    __f90_stdout_reclen = 101;
    namelist_ctl ctl = {0, SF_UNIT_STAR | SF_F77_WRITE, &write_at};
    if (__f90_snw(&ctl, g.descriptor(), g.addresses())) _exit(90);
  });
  EXPECT_EQ(r.out, expect(99));
}

TEST(NamelistWrite, DecimalComma) {
  double r = 1.5;
  double z[2] = {1.0, 2.5};
  nl_builder::group g("G");
  g.add("R", NL_REAL_8, &r).add("Z", NL_COMPLEX_8, z);
  EXPECT_EQ(write_group(unit_with(0), g, SF_ERR_RETURN | SF_DECIMAL_COMMA).file,
            " &G\n R = 1,5\n Z = (1,0;2,5)\n /\n");
  EXPECT_EQ(write_group(unit_with(UF_DECIMAL_COMMA), g).file, " &G\n R = 1,5\n Z = (1,0;2,5)\n /\n");
  EXPECT_EQ(write_group(unit_with(UF_DECIMAL_COMMA), g, SF_ERR_RETURN | SF_DECIMAL_POINT).file,
            " &G\n R = 1.5\n Z = (1.0,2.5)\n /\n");
}

// INTERVAL objects: each value "[lower,upper]" rounded outward, "[EMPTY]"
// for two NaN bounds, placed as a first part and a second one.
TEST(NamelistWrite, IntervalObjects) {
  float x[2] = {1.0f, 2.0f};
  double y[2] = {0.1, 0.1};
  float e[2];
  const u32 empty_bits = 0x7faaaaaa;
  memcpy(&e[0], &empty_bits, 4);
  memcpy(&e[1], &empty_bits, 4);
  float a[6] = {1.0f, 2.0f, e[0], e[1], 0.1f, 0.1f};
  struct {
    i32 i;
    float v[2];
  } t = {7, {-0.1f, 0.0f}};
  nl_builder::group g("G");
  g.add("X", NL_INTERVAL_4, x)
      .add("Y", NL_INTERVAL_8, y)
      .add("E", NL_INTERVAL_4, e)
      .add("A", NL_ARRAY, a, g.array(NL_INTERVAL_4, {}, {{1, 3}}))
      .add("T", NL_RECORD, &t, g.record({{"I", 0, NL_INTEGER_4}, {"V", 4, NL_INTERVAL_4}}));
  outcome o = write_group(unit_with(0), g);
  EXPECT_EQ(o.rc, "0");
  EXPECT_EQ(o.file,
            " &G\n X = [1.0,2.0]\n Y = [0.1,0.10000000000000001]\n E = [EMPTY]\n"
            " A = [1.0,2.0] [EMPTY] [0.1,0.10000001]\n T = 7 [-0.10000001,0.0E+0]\n /\n");

  nl_builder::group one("G");
  float zero_one[2] = {0.0f, 1.0f};
  one.add("X", NL_INTERVAL_4, zero_one);
  EXPECT_EQ(write_group(unit_with(0), one, SF_ERR_RETURN | SF_DECIMAL_COMMA).file,
            " &G\n X = [0,0E+0;1,0]\n /\n");
  EXPECT_EQ(write_group(unit_with(UF_DECIMAL_COMMA), one).file, " &G\n X = [0,0E+0;1,0]\n /\n");
  // The second part starts a record of its own when it does not fit RECL.
  EXPECT_EQ(write_group(unit_with(0, 16), one).file, " &G\n X = [0.0E+0,\n 1.0]\n /\n");
  EXPECT_EQ(write_group(unit_with(0, 17), one).file, " &G\n X = [0.0E+0,1.0]\n /\n");
  // The first part too.
  EXPECT_EQ(write_group(unit_with(0, 12), one).file, " &G\n X =\n [0.0E+0,\n 1.0]\n /\n");
  // No record of RECL 8 holds the first part and its blank.
  EXPECT_EQ(write_group(unit_with(0, 8), one).rc, "1010");
  // The compatible layout places it in the same way.
  EXPECT_EQ(write_group(unit_with(0), one, SF_ERR_RETURN | SF_F77_WRITE).file,
            " &g  x= [0.0E+0,1.0]\n &end\n");
}

// The pieces of an INTERVAL value: the first with its blank, the second
// glued to it, each on a new record when it does not fit RECL.
TEST(NamelistWrite, BufferBlocks) {
  const struct {
    i64 column;
    std::string file;
  } cases[] = {
      {0, " [1.0,2.0]\n"},
      {10, "..........\n [1.0,2.0]\n"},   // the first piece does not fit: 10 + 1 + 5 > 15
      {6, "...... [1.0,\n 2.0]\n"},         // the second does not: 12 + 4 > 15
      {5, "..... [1.0,2.0]\n"},             // both fit: 15
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      hand_unit::settings h;
      h.recl = 15;
      const hand_unit::connected f = hand_unit::connect(h);
      list_write_stmt s = {SF_ERR_RETURN, &write_at, h.unit, nullptr};
      if (varn::start_on_unit(varn::listed::statement(&s), varn::namelist_write_kind)) _exit(80);
      u64 bytes;
      varn::listed::ensure_buffer(s.ub, 1, &bytes);
      const std::string dots(static_cast<size_t>(c.column), '.');
      memcpy(s.ub->data_end, dots.data(), dots.size());
      s.ub->data_end += dots.size();
      s.ub->column = c.column;
      i32 rc = varn::namelist::buffer_block(&s, "[1.0,", 5);
      if (rc == 0) rc = varn::namelist::buffer_block2(&s, "2.0]", 4);
      if (rc == 0) rc = varn::namelist::end_record(&s);
      printf("%d %s", rc, f.path.c_str());
      __f90_release_unit(s.ub);
      __f90_cleanup();
    });
    EXPECT_EQ(r.out.substr(0, 2), "0 ") << c.column;
    EXPECT_EQ(slurp(r.out.substr(2)), c.file) << c.column;
    unlink(r.out.substr(2).c_str());
  }
  // No record of RECL 4 holds a piece of 4 and its blank.
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    hand_unit::settings h;
    h.recl = 4;
    hand_unit::connect(h);
    list_write_stmt s = {SF_ERR_RETURN, &write_at, h.unit, nullptr};
    varn::start_on_unit(varn::listed::statement(&s), varn::namelist_write_kind);
    u64 bytes;
    varn::listed::ensure_buffer(s.ub, 1, &bytes);
    const i32 rc = varn::namelist::buffer_block2(&s, "2.0]", 4);
    printf("%d %u", rc, s.ub->hold_count);
  });
  EXPECT_EQ(r.out, "1010 0");
}

// A named unit too short for the header; a preconnected unit without a name
// is refused only at the first "=" (and the group's bytes go with the
// failed statement).
TEST(NamelistWrite, RecordTooLong) {
  i32 i = 1;
  nl_builder::group g("G");
  g.add("I", NL_INTEGER_4, &i);
  outcome o = write_group(unit_with(0, 1), g);
  EXPECT_EQ(o.rc, "1010");
  EXPECT_EQ(o.file, "");
  o = write_group(unit_with(0, 1), g, 0);
  EXPECT_EQ(o.child.err, std::string(banner) + " Error 1010:  record too long\n" + location +
                             " Unit:  30\n File:  " + o.path + "\n");
  EXPECT_TRUE(o.child.signaled && o.child.signal == SIGABRT);

  auto r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    __f90_default_output_unit.recl = 1;
    namelist_ctl ctl = {0, SF_UNIT_STAR | SF_ERR_RETURN, &write_at};
    fprintf(stderr, "%d", __f90_snw(&ctl, g.descriptor(), g.addresses()));
    __f90_default_output_unit.recl = 81;
    ctl.flags = SF_UNIT_STAR;
    __f90_snw(&ctl, g.descriptor(), g.addresses());
  });
  EXPECT_EQ(r.err, "1010");
  EXPECT_EQ(r.out, " &G\n I = 1\n /\n");
}

// A failed statement none of whose bytes reached the file leaves nothing of
// itself in the buffer; once part of them has, all it placed follows, its
// last line ended. The file holds what earlier statements wrote, and the
// next statement starts a record of its own.
TEST(NamelistWrite, FailedStatementDropsItsBytes) {
  i32 i = 5, j = 6, k = 7, one = 1;
  i64 i8 = -1234567890123;
  nl_builder::group a("A");
  a.add("J", NL_INTEGER_4, &one);
  nl_builder::group g("G");
  g.add("I", NL_INTEGER_4, &i).add("J", NL_INTEGER_4, &j).add("K", NL_INTEGER_4, &k).add("I8", NL_INTEGER_8, &i8);
  const std::string first = " &A\n J = 1\n /\n";
  for (u64 block : {u64{4096}, u64{16}}) {
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      hand_unit::settings h;
      h.recl = 10;
      h.block_size = block;
      const hand_unit::connected c = hand_unit::connect(h);
      namelist_ctl ctl = {h.unit, SF_ERR_RETURN, &write_at};
      printf("%d ", __f90_snw(&ctl, a.descriptor(), a.addresses()));
      printf("%d ", __f90_snw(&ctl, g.descriptor(), g.addresses()));
      printf("%d %s", __f90_snw(&ctl, a.descriptor(), a.addresses()), c.path.c_str());
      __f90_close(0, h.unit, &write_at);
    });
    const std::string path = r.out.substr(r.out.find('/'));
    EXPECT_EQ(r.out.substr(0, r.out.find('/')), "0 1010 0 ") << block;
    // With a buffer of 16 bytes the group's first records reached the file
    // with the buffers written out before the failure.
    const std::string group = " &G\n I = 5\n J = 6\n K = 7\n I8 =\n";
    EXPECT_EQ(slurp(path), block == 16 ? first + group + first : first + first) << block;
    unlink(path.c_str());
  }
  // Under abort the report's clean-up writes out only the earlier output.
  auto r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    hand_unit::settings h;
    h.recl = 10;
    const hand_unit::connected c = hand_unit::connect(h);
    printf("%s", c.path.c_str());
    fflush(stdout);
    namelist_ctl ctl = {h.unit, 0, &write_at};
    __f90_snw(&ctl, a.descriptor(), a.addresses());
    __f90_snw(&ctl, g.descriptor(), g.addresses());
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(slurp(r.out), first);
  unlink(r.out.c_str());
}

// A default output unit whose connection is gone (CLOSE of unit 6 only
// unnames it).
TEST(NamelistWrite, DefaultOutputUnitClosed) {
  nl_builder::group g("G");
  auto r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    unit_block* u = __f90_get_default_output_unit();
    u->unit_flags &= ~UF_CONNECTED;
    __f90_release_unit(u);
    namelist_ctl ctl = {6, SF_UNIT_STAR | SF_ERR_RETURN, &write_at};
    printf("%d", __f90_snw(&ctl, g.descriptor(), g.addresses()));
    fflush(stdout);
    ctl.flags = SF_UNIT_STAR;
    __f90_snw(&ctl, g.descriptor(), g.addresses());
  });
  EXPECT_EQ(r.out, "1052");
  EXPECT_EQ(r.err, std::string(banner) + " Error 1052:  default output unit closed\n" + location);
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

// The checks of the start, each with its unit given back once.
TEST(NamelistWrite, StartErrors) {
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    hand_unit::settings h;
    h.unit = 40;
    hand_unit::connect(h);
    nl_builder::group g("G");
    constexpr i64 no_pos = INT64_MIN;  // __f90_snw
    const struct {
      u32 clear, set, stmt_flags;
      i64 pos;
    } cases[] = {
        {UF_WRITE, 0, 0, no_pos},                        // 1028
        {UF_SEQUENTIAL, 0, 0, no_pos},                   // 1005
        {UF_FORMATTED, 0, 0, no_pos},                    // 1059
        {UF_FORMATTED, UF_PRINT, 0, no_pos},             // print form: 0
        {0, 0, SF_ASYNC, no_pos},                        // 1214
        {0, 0, 0, 1},                                    // 1168
        {UF_SEQUENTIAL, UF_STREAM, 0, 0},                // 1171
        {UF_SEQUENTIAL, UF_STREAM, 0, 2},                // 1171: the file is empty
        {UF_SEQUENTIAL | UF_FORMATTED, UF_STREAM, 0, 1},  // 1059
    };
    for (const auto& c : cases) {
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 40, nullptr);
      u->unit_flags = (h.unit_flags | c.set) & ~c.clear;
      __f90_release_unit(u);
      namelist_ctl ctl = {40, SF_ERR_RETURN | c.stmt_flags, &write_at};
      i32 rc = c.pos != no_pos ? __f90_snw_pos(&ctl, g.descriptor(), g.addresses(), c.pos)
                               : __f90_snw(&ctl, g.descriptor(), g.addresses());
      printf("%d/%u ", rc, u->hold_count);
    }
    namelist_ctl ctl = {41, SF_ERR_RETURN, &write_at};
    printf("%d ", __f90_snw_pos(&ctl, g.descriptor(), g.addresses(), 1));
    ctl.flags |= SF_ASYNC;
    printf("%d ", __f90_snw(&ctl, g.descriptor(), g.addresses()));
    ctl.flags = SF_ERR_RETURN | SF_UNIT_STAR;
    printf("%d", __f90_snw_pos(&ctl, g.descriptor(), g.addresses(), 1));
  });
  EXPECT_EQ(r.out, "1028/0 1005/0 1059/0 0/0 1214/0 1168/0 1171/0 1171/0 1059/0 1169 1213 1153");
}

TEST(NamelistWrite, StreamPositionErrorsReported) {
  nl_builder::group g("G");
  auto unconnected = testsupport::run_in_child([&] {
    namelist_ctl ctl = {41, 0, &write_at};
    __f90_snw_pos(&ctl, g.descriptor(), g.addresses(), 1);
  });
  EXPECT_EQ(unconnected.err, std::string(banner) + " Error 1169:  stream-access to unconnected unit\n" +
                                 location + " Unit:  41\n");
  auto star = testsupport::run_in_child([&] {
    namelist_ctl ctl = {0, SF_UNIT_STAR, &write_at};
    __f90_snw_pos(&ctl, g.descriptor(), g.addresses(), 1);
  });
  EXPECT_EQ(star.err, std::string(banner) + " Error 1153:  stream-access to default unit\n" +
                          location + " Unit:  *\n");
  EXPECT_TRUE(star.signaled && star.signal == SIGABRT);
}

// POS= one past the last byte appends the group; a start within the file
// replaces bytes from there.
TEST(NamelistWrite, StreamPosition) {
  i32 i = 5;
  nl_builder::group g("G");
  g.add("I", NL_INTEGER_4, &i);
  for (i64 pos : {4, 2}) {
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      hand_unit::settings h;
      h.unit_flags = (h.unit_flags & ~UF_SEQUENTIAL) | UF_STREAM;
      const hand_unit::connected c = hand_unit::connect(h);
      if (write(c.u->fd, "abc", 3) != 3) _exit(80);
      namelist_ctl ctl = {h.unit, SF_ERR_RETURN, &write_at};
      printf("%d %s", __f90_snw_pos(&ctl, g.descriptor(), g.addresses(), pos), c.path.c_str());
      __f90_cleanup();
    });
    const std::string path = r.out.substr(2);
    EXPECT_EQ(r.out.substr(0, 2), "0 ");
    EXPECT_EQ(slurp(path), (pos == 4 ? "abc" : "a") + std::string(" &G\n I = 5\n /\n"));
    unlink(path.c_str());
  }
}

// An implicit open: fort.N, sequential and formatted, RECL 2147483646,
// which INQUIRE reports unless a compatibility bit is set.
TEST(NamelistWrite, ImplicitOpen) {
  char tmpl[] = "/tmp/varn-nl-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  testsupport::ChildOptions o;
  o.cwd = dir;
  i32 i = 5;
  nl_builder::group g("G");
  g.add("I", NL_INTEGER_4, &i);
  auto r = testsupport::run_in_child(
      [&] {
        i64 unit = 17;
        for (u32 flags : {0u, u32{SF_F77_READ}, u32{SF_F77_WRITE}}) {
          namelist_ctl ctl = {unit, SF_ERR_RETURN | flags, &write_at};
          i32 rc = __f90_snw(&ctl, g.descriptor(), g.addresses());
          unit_block* u;
          __f90_get_numbered_unit_a(&u, unit++, nullptr);
          printf("%d %#x %lld %lld %s;", rc, u->unit_flags & (UF_SEQUENTIAL | UF_FORMATTED),
                 static_cast<long long>(u->recl), static_cast<long long>(u->inquire_recl),
                 u->file_name);
          __f90_release_unit(u);
        }
        __f90_cleanup();
      },
      o);
  EXPECT_EQ(r.out,
            "0 0x3000 2147483646 2147483646 fort.17;0 0x3000 2147483646 0 fort.18;"
            "0 0x3000 2147483646 0 fort.19;");
  for (const char* f : {"fort.17", "fort.18", "fort.19"}) {
    EXPECT_EQ(slurp(dir + "/" + f),
              f[6] == '9' ? " &g  i=  5\n &end\n" : " &G\n I = 5\n /\n") << f;
    unlink((dir + "/" + f).c_str());
  }
  rmdir(dir.c_str());
}

// After the first record of a two-record file was read, the group follows
// that record and the file is cut after the group, at once or, under the
// delayed-truncation setting, at the end of the statement.
TEST(NamelistWrite, WriteAfterReadTruncates) {
  i32 i = 5;
  nl_builder::group g("G");
  g.add("I", NL_INTEGER_4, &i);
  for (i32 delayed : {0, 1}) {
    outcome o = write_group(unit_with(0), g, SF_ERR_RETURN, [&](unit_block* u) {
      __f90_io_delay_ftrunc = delayed;
      if (write(u->fd, "line1\nline2 is longer than the group\n", 37) != 37) _exit(80);
      lseek(u->fd, 0, SEEK_SET);
      list_write_stmt r = {SF_ERR_RETURN, &write_at, 30, nullptr};
      if (varn::start_on_unit(varn::listed::statement(&r), varn::formatted_read_kind) ||
          __f90_read_sf_record(r.ub, SF_ERR_RETURN, 30, &write_at))
        _exit(81);
      __f90_release_unit(r.ub);
    });
    EXPECT_EQ(o.rc, "0") << delayed;
    EXPECT_EQ(o.file, "line1\n &G\n I = 5\n /\n") << delayed;
  }
}

// A truncation delayed to the end of the statement that fails is returned
// by that statement alone.
TEST(NamelistWrite, DelayedTruncationFailsOnce) {
  i32 i = 5;
  nl_builder::group g("G");
  g.add("I", NL_INTEGER_4, &i);
  auto r = testsupport::run_in_child([&] {
    testsupport::refuse_syscall(__NR_ftruncate, EPERM);
    __f90_initio_a(nullptr);
    __f90_io_delay_ftrunc = 1;
    hand_unit::settings h;
    const hand_unit::connected c = hand_unit::connect(h);
    if (write(c.u->fd, "old content, longer than the group\n", 35) != 35) _exit(80);
    lseek(c.u->fd, 0, SEEK_SET);
    namelist_ctl ctl = {h.unit, SF_ERR_RETURN, &write_at};
    printf("%d ", __f90_snw(&ctl, g.descriptor(), g.addresses()));
    printf("%d", __f90_snw(&ctl, g.descriptor(), g.addresses()));
    unlink(c.path.c_str());
  });
  EXPECT_EQ(r.out, "1 0");
}

// A buffer that a READ grew is freed at the start and its flag cleared; the
// group reaches the file.
TEST(NamelistWrite, GrownBufferIsReplaced) {
  i32 i = 5;
  nl_builder::group g("G");
  g.add("I", NL_INTEGER_4, &i);
  outcome o = write_group(
      unit_with(0), g, SF_ERR_RETURN,
      [](unit_block* u) {
        u->buffer_base = static_cast<u8*>(malloc(100000));
        u->buffer_end = u->buffer_base + 100000;
        u->flush_ptr = u->data_ptr = u->data_end = u->buffer_base;
        u->unit_flags |= UF_BUFFER_GROWN;
      },
      [](unit_block* u) {
        fprintf(stderr, "%d %td", !!(u->unit_flags & UF_BUFFER_GROWN), u->buffer_end - u->buffer_base);
      });
  EXPECT_EQ(o.file, " &G\n I = 5\n /\n");
  EXPECT_EQ(o.child.err, "0 4096");
}

}  // namespace

namespace {

// gfortran's run-time library reads the groups back to the values written:
// the default layout, delimited values continued across records (with a
// doubled delimiter at the record's end), and the compatible layout.
TEST(NamelistWrite, PeerReadsTheGroupsBack) {
#ifndef NAMELIST_PEER
  GTEST_SKIP() << "no Fortran compiler";
#else
  i32 i = 5, k[3] = {1, 2, 3};
  char s[4] = {'i', 't', '\'', 's'};
  std::string v = "abcdefghijklmnopqrstuvwxyz0123";
  std::string w = "aaaaaaaaaaaaa'bcdef";
  nl_builder::group nl("NL");
  nl.add("I", NL_INTEGER_4, &i)
      .add("K", NL_ARRAY, k, nl.array(NL_INTEGER_4, {}, {{1, 3}}))
      .add("S", NL_CHARACTER, s, nl.length(4));
  nl_builder::group g("G");
  g.add("LONG", NL_CHARACTER, v.data(), g.length(30)).add("W", NL_CHARACTER, w.data(), g.length(19));
  nl_builder::group f77("NL77");
  f77.add("I", NL_INTEGER_4, &i)
      .add("S", NL_CHARACTER, s, f77.length(4))
      .add("J", NL_ARRAY, k, f77.array(NL_INTEGER_4, {}, {{1, 3}}));
  const struct {
    const char* group;
    nl_builder::group* descriptor;
    hand_unit::settings unit;
    u32 flags;
    std::string values;
  } cases[] = {
      {"nl", &nl, unit_with(UF_DELIM), SF_ERR_RETURN, "5 1 2 3 it's\n"},
      {"nl", &nl, unit_with(UF_DELIM | UF_DELIM_QUOTE, 12), SF_ERR_RETURN, "5 1 2 3 it's\n"},
      {"g", &g, unit_with(UF_DELIM, 20), SF_ERR_RETURN, v + "|" + w + "\n"},
      {"g", &g, unit_with(UF_DELIM | UF_DELIM_QUOTE, 17), SF_ERR_RETURN, v + "|" + w + "\n"},
      {"nl77", &f77, unit_with(0), SF_ERR_RETURN | SF_F77_WRITE, "5 1 2 3 it's\n"},
  };
  for (const auto& c : cases) {
    const outcome o = write_group(c.unit, *c.descriptor, c.flags);
    char tmpl[] = "/tmp/varn-nl-peer-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_EQ(write(fd, o.file.data(), o.file.size()), static_cast<ssize_t>(o.file.size()));
    close(fd);
    auto r = testsupport::run_program({NAMELIST_PEER, c.group, tmpl});
    EXPECT_EQ(r.out, c.values) << c.group << "\n" << o.file << r.err;
    unlink(tmpl);
  }
#endif
}

}  // namespace
