// NAMELIST READ: the search for the group's header, object designators and
// their errors, values assigned to scalars, arrays, sections, element runs
// and derived types, the reports, the character window over the unit's
// buffer, and groups that NAMELIST WRITE wrote read back.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "formatted_read.h"
#include "hand_unit.h"
#include "heap_seam.h"
#include "interrupted_fifo.h"
#include "namelist.h"
#include "namelist_builder.h"
#include "namelist_read.h"
#include "refuse_syscall.h"
#include "unit.h"
#include "unit_statement.h"

namespace {

using freading::run_with_files;
using testsupport::ChildResult;

const source_location read_at = {20, 9, "n.f90"};
const std::string banner = freading::banner;
const char location[] = " Location:  the READ statement at line 9 of \"n.f90\"\n";

i32 snr(i64 unit, nl_builder::group& g, u32 flags = SF_ERR_RETURN) {
  namelist_ctl c{unit, flags, &read_at};
  return __f90_snr(&c, g.descriptor(), g.addresses());
}

// The objects most tests read into, each preset to a known value.
struct objects {
  i32 a[5] = {-1, -1, -1, -1, -1};
  i32 b = -1;
  i32 m[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};  // M(2,3) in array element order
  struct {
    i32 i;
    i32 l;
    char c;
  } t = {-1, -1, '-'};
  char s[5] = {'-', '-', '-', '-', '-'};
  u32 u4 = 7;
  i8 i1 = -1;
  i64 i8v = -1;
  i32 l4 = -1;
  char e[1] = {'-'};
  nl_builder::group g{"G"};

  objects() {
    auto trec = g.record({{"I", 0, NL_INTEGER_4}, {"L", 4, NL_LOGICAL_4},
                          {"C", 8, NL_CHARACTER, nl_builder::group::length(1)}});
    g.add("A", NL_ARRAY, a, g.array(NL_INTEGER_4, {}, {{1, 5}}))
        .add("B", NL_INTEGER_4, &b)
        .add("M", NL_ARRAY, m, g.array(NL_INTEGER_4, {}, {{1, 2}, {1, 3}}))
        .add("T", NL_RECORD, &t, trec)
        .add("S", NL_CHARACTER, s, g.length(5))
        .add("U4", NL_UNSIGNED_4, &u4)
        .add("I1", NL_INTEGER_1, &i1)
        .add("I8", NL_INTEGER_8, &i8v)
        .add("L4", NL_LOGICAL_4, &l4)
        .add("E", NL_CHARACTER, e, g.length(0))
        .add("X", static_cast<namelist_type_code>(20), &b);
  }

  std::string dump() const {
    std::string r = "A=";
    for (i32 v : a) r += std::to_string(v) + ",";
    r += " B=" + std::to_string(b) + " M=";
    for (auto& col : m)
      for (i32 v : col) r += std::to_string(v) + ",";
    r += " T=" + std::to_string(t.i) + "," + std::to_string(t.l) + "," + t.c;
    r += " S=" + std::string(s, 5) + " U4=" + std::to_string(u4) + " I1=" + std::to_string(i1) +
         " I8=" + std::to_string(i8v) + " L4=" + std::to_string(l4) + " E=" + e[0];
    return r;
  }
};

// In a child: unit 20 on a file holding input, one READ of group G into
// fresh objects; "rc" and the objects after it.
std::string read_objects(const std::string& input, u32 flags = SF_ERR_RETURN) {
  auto r = run_with_files({{"in", input}}, [&] {
    freading::connect(20, "in");
    objects o;
    const i32 rc = snr(20, o.g, flags);
    printf("%d %s", rc, o.dump().c_str());
  });
  EXPECT_TRUE(r.exited) << r.err;
  return r.out;
}

const std::string fresh = objects().dump();

// The objects of a fresh fixture with some changed.
std::string with(std::initializer_list<std::pair<const char*, const char*>> changes,
                 const char* rc = "0") {
  std::string d = fresh;
  for (auto [key, value] : changes) {
    const std::string k = std::string(" ") + key + "=";
    size_t at = (" " + d).find(k);
    EXPECT_NE(at, std::string::npos) << key;
    size_t from = at + k.size() - 1;
    size_t to = d.find(' ', from);
    if (to == std::string::npos) to = d.size();
    d.replace(from, to - from, value);
  }
  return std::string(rc) + " " + d;
}

TEST(NamelistRead, HeaderSearch) {
  const struct {
    const char* input;
    u32 flags;
    const char* expected;
  } cases[] = {
      // Text before the header and whole other groups are skipped; a longer
      // name does not match.
      {"x=1\n&OTHER a=1 /\n&gx\n&g b=2 /\n", 0, "0 2"},
      {"&g b=2 /\n", 0, "0 2"},
      {"$G b=2 /\n", 0, "0 2"},
      {" &G\nb=2\n/\n", 0, "0 2"},
      // The name ends at the end of its record.
      {"&G\n b=2 /\n", 0, "0 2"},
      // A shorter header differs at its newline; the search goes on.
      {"&\n&G b=2/\n", 0, "0 2"},
      // Names compared with their case kept.
      {"&g b=2 /\n", NL_KEEP_CASE | NL_END, "-1 -1"},
      {"&G B=2 /\n", NL_KEEP_CASE | NL_END, "0 2"},
      {"$G B=2 /\n", NL_KEEP_CASE | NL_END, "0 2"},
      {"&G B=2 /\n", NL_KEEP_CASE | NL_END, "0 2"},
      {"", NL_END, "-1 -1"},
      {"&OTHER\n", NL_END, "-1 -1"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", c.input}}, [&] {
      freading::connect(20, "in");
      objects o;
      const i32 rc = snr(20, o.g, SF_ERR_RETURN | c.flags);
      printf("%d %d", rc, o.b);
    });
    EXPECT_EQ(r.out, c.expected) << c.input << " flags " << c.flags;
  }
}

// The one in the issue's own words: a group GRP.
TEST(NamelistRead, HeaderOfGroupGrp) {
  const struct {
    const char* input;
    u32 flags;
    const char* expected;
  } cases[] = {
      {"x=1\n&OTHER a=1 /\n&grpx\n&grp /\n", 0, "0"},
      {"x=1\n&OTHER a=1 /\n&grpx\n&grp /\n", NL_KEEP_CASE | NL_END, "-1"},
      {"&Grp /\n", 0, "0"},
      {"$GRP /\n", 0, "0"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", c.input}}, [&] {
      freading::connect(20, "in");
      nl_builder::group g("GRP");
      printf("%d", snr(20, g, SF_ERR_RETURN | c.flags));
    });
    EXPECT_EQ(r.out, c.expected) << c.input;
  }
}

TEST(NamelistRead, Values) {
  const struct {
    const char* input;
    std::string expected;
  } cases[] = {
      {"&G A = 1, 2 B = 3 /\n", with({{"A", "1,2,-1,-1,-1,"}, {"B", "3"}})},
      {"&G A = 3*7 /\n", with({{"A", "7,7,7,-1,-1,"}})},
      {"&G A = , , 4 /\n", with({{"A", "-1,-1,4,-1,-1,"}})},
      {"&G A(1:5:2) = 1, 2, 3 /\n", with({{"A", "1,-1,2,-1,3,"}})},
      {"&G A(2:4) = 9, 8, 7 /\n", with({{"A", "-1,9,8,7,-1,"}})},
      {"&G A(5:1:-2) = 1, 2, 3 /\n", with({{"A", "3,-1,2,-1,1,"}})},
      {"&G A(3) = 1, 2, 3 /\n", with({{"A", "-1,-1,1,2,3,"}})},
      {"&G A(3:3) = 1 /\n", with({{"A", "-1,-1,1,-1,-1,"}})},
      {"&G M(2,1) = 1, 2, 3 /\n", with({{"M", "-1,1,2,3,-1,-1,"}})},
      {"&G M(1,2:3) = 5, 6 /\n", with({{"M", "-1,-1,5,-1,6,-1,"}})},
      {"&G M(:,2) = 5, 6 /\n", with({{"M", "-1,-1,5,6,-1,-1,"}})},
      {"&G T = 1, T, 'x' /\n", with({{"T", "1,1,x"}})},
      {"&G T = 2*, 'z' /\n", with({{"T", "-1,-1,z"}})},
      {"&G T%L = .false. T%C='q' /\n", with({{"T", "-1,0,q"}})},
      {"&G S = 'ab\ncd' /\n", with({{"S", "abcd "}})},
      {"&G S = 'it''s' /\n", with({{"S", "it's "}})},
      {"&G S = 'abcdefg' /\n", with({{"S", "abcde"}})},
      {"&G S = abc /\n", with({{"S", "abc  "}})},
      {"&G S(2:3) = 'xyz' /\n", with({{"S", "-xy--"}})},
      {"&G S = \"a'b\" /\n", with({{"S", "a'b  "}})},
      {"&G A = 1 ! c\n 2 /\n", with({{"A", "1,2,-1,-1,-1,"}})},
      {"&G A = 1\n,2 /\n", with({{"A", "1,2,-1,-1,-1,"}})},
      {"&G A = 1,\n,2 /\n", with({{"A", "1,-1,2,-1,-1,"}})},
      {"&G A = 3*\n B=1 /\n", with({{"B", "1"}})},
      {"&G A = 2*,5 /\n", with({{"A", "-1,-1,5,-1,-1,"}})},
      {"&G A = 0*7 3 /\n", with({{"A", "3,-1,-1,-1,-1,"}})},
      {"&G A = 1/ B = 5\n", with({{"A", "1,-1,-1,-1,-1,"}})},
      {"&G A = 1 &END\n", with({{"A", "1,-1,-1,-1,-1,"}})},
      {"&G A=1 $end\n", with({{"A", "1,-1,-1,-1,-1,"}})},
      {"&G U4 = +5 I1 = -128 I8 = -9223372036854775808 /\n",
       with({{"U4", "5"}, {"I1", "-128"}, {"I8", "-9223372036854775808"}})},
      {"&G L4 = .true. /\n", with({{"L4", "1"}})},
      {"&G L4 = f /\n", with({{"L4", "0"}})},
      {"&G L4 = Tuesday /\n", with({{"L4", "1"}})},
      {"&G E = 'abc' B = 4 /\n", with({{"B", "4"}})},
      // A designator is found across blank and comment lines, with
      // blanks before '(' and inside the subscripts.
      {"&G\n\n ! note\n  a (\n 2 ) = 5 /\n", with({{"A", "-1,5,-1,-1,-1,"}})},
      {"&G b\n\n! note\n = 5 /\n", with({{"B", "5"}})},
      // Type code 20 takes no value: its value text is read as a
      // designator.
      {"&G X = B = 6 /\n", with({{"B", "6"}})},
      // A designator is recognised only where a value begins.
      {"&G S = 5x=1 /\n", with({{"S", "5x=1 "}})},
      {"&G S = 'x=1' /\n", with({{"S", "x=1  "}})},
      // An empty group.
      {"&G /\n", with({})},
      {"&G\n/\n", with({})},
  };
  for (const auto& c : cases) EXPECT_EQ(read_objects(c.input), c.expected) << c.input;
}

// How the values' texts end and what comes after them: the end of the
// input inside a value loses it, comments and blank lines stand between
// values, a delimited value goes on after digits, the rest of a line after
// the group's end is not read.
TEST(NamelistRead, ValueTexts) {
  const struct {
    const char* input;
    u32 flags;
    std::string expected;
  } cases[] = {
      {"&G B=1", NL_END, with({}, "-1")},
      {"&G B=1 ", NL_END, with({{"B", "1"}}, "-1")},
      {"&G B=1,", NL_END, with({{"B", "1"}}, "-1")},
      {"&G S='ab'", NL_END, with({}, "-1")},
      {"&G S='ab' ", NL_END, with({{"S", "ab   "}}, "-1")},
      {"&G A=3*", NL_END, with({}, "-1")},
      {"&G A=3* ", NL_END, with({}, "-1")},
      {"&G A=2*5", NL_END, with({}, "-1")},
      {"&G S='ab", NL_END, with({}, "-1")},
      {"&G S=12'a b' /\n", 0, with({{"S", "12'a "}})},
      {"&G S=2*'a''b' T%C='''' /\n", 0, with({{"S", "a'b  "}}, "1090")},
      {"&G S='a\n! no comment\nb' /\n", 0, with({{"S", "a! no"}})},
      {"&G S='abc'\n'd' /\n", 0, with({{"S", "abc  "}}, "1090")},
      {"&G A=1,\n\n ! note\n ,2 /\n", 0, with({{"A", "1,-1,2,-1,-1,"}})},
      {"&G A=1 ! note\n,2 /\n", 0, with({{"A", "1,2,-1,-1,-1,"}})},
      {"&G A=1!2 /\n", 0, with({}, "1083")},
      {"&G A=4*\n/\n", 0, with({})},
      {"&G A=2*/ B=1\n", 0, with({})},
      {"&G A=1 2&end\n", 0, with({{"A", "1,-1,-1,-1,-1,"}}, "1083")},
      {"&G A=1 2 $\n", 0, with({{"A", "1,2,-1,-1,-1,"}})},
      {"&G A=1\t2\t/\n", 0, with({{"A", "1,2,-1,-1,-1,"}})},
      {"&G A=1 2/3\n", 0, with({{"A", "1,2,-1,-1,-1,"}})},
      {"&G A=,,3 /\n", 0, with({{"A", "-1,-1,3,-1,-1,"}})},
      {"&G A=1,,\n,3 /\n", 0, with({{"A", "1,-1,-1,3,-1,"}})},
      {"&G A=1;2 /\n", SF_DECIMAL_COMMA, with({{"A", "1,2,-1,-1,-1,"}})},
      {"&G A=1,2 /\n", SF_DECIMAL_COMMA, with({}, "1083")},
      {"&G A=2*1 3*2 /\n", 0, with({{"A", "1,1,2,2,2,"}})},
      {"&G A=2*1 4*2 /\n", 0, with({{"A", "1,1,2,2,2,"}}, "1090")},
      // FORTRAN 77 compatible input: the rest read again after a sign
      // alone is the separator that ended it.
      {"&G I1=-, B=5 /\n", SF_F77_READ, with({{"I1", "0"}}, "1090")},
      {"&G I1=12abc /\n", SF_F77_READ, with({{"I1", "12"}}, "1090")},
      {"&G S=1 /\n", SF_F77_READ, with({}, "1009")},
      {"&G S=1'a' /\n", SF_F77_READ, with({}, "1009")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_objects(c.input, SF_ERR_RETURN | c.flags), c.expected) << c.input;
}

// The rest of the line after the group's end is not read: the next READ
// starts on the next line.
TEST(NamelistRead, RestOfTheLineAfterTheGroup) {
  for (const char* input : {"&G B=1 / B=7\n&G B=2 /\n", "&G B=1 &END B=7\n&G B=2 /\n",
                            "&G B=1 /\n&G B=2 /\n"}) {
    auto r = run_with_files({{"in", input}}, [&] {
      freading::connect(20, "in");
      objects o;
      const i32 first = snr(20, o.g);
      const i32 b = o.b;
      const i32 second = snr(20, o.g);
      printf("%d %d %d %d", first, b, second, o.b);
    });
    EXPECT_EQ(r.out, "0 1 0 2") << input;
  }
  // After 1009 the next READ goes on past the character after the digits.
  auto r = run_with_files({{"in", "&G S=12 &G S='x' /\n"}}, [&] {
    freading::connect(20, "in");
    objects o;
    const i32 first = snr(20, o.g, SF_ERR_RETURN | SF_F77_READ);
    const i32 second = snr(20, o.g, SF_ERR_RETURN | SF_F77_READ);
    printf("%d %d %s", first, second, std::string(o.s, 5).c_str());
  });
  EXPECT_EQ(r.out, "1009 0 x    ");
}

TEST(NamelistRead, DesignatorErrors) {
  const struct {
    const char* input;
    int rc;
  } cases[] = {
      {"&G A(0)=1\n", 1097},
      {"&G A(6)=1\n", 1097},
      {"&G A(1:6)=1\n", 1097},
      {"&G A(1,2)=1\n", 1093},
      {"&G M(1)=1\n", 1094},
      {"&G A(1:5:0)=1\n", 1095},
      {"&G A(5:1)=1\n", 1096},
      {"&G A(1:5:-1)=1\n", 1096},
      {"&G S(0:2)='x'\n", 1099},
      {"&G S(2:6)='x'\n", 1099},
      {"&G S(3:2)='x'\n", 1098},
      {"&G S(2)='x'\n", 1090},
      {"&G S(1:2:3)='x'\n", 1090},
      {"&G T%Q=1\n", 1100},
      {"&G T %I=1\n", 1090},
      {"&G B(1)=1\n", 1090},
      {"&G B%I=1\n", 1090},
      {"&G T(1)=1\n", 1090},
      {"&G ZZ=1\n", 1092},
      {"&G AB=1\n", 1092},
      {"&G A(9223372036854775808)=1\n", 1030},
      {"&G A(-9223372036854775808)=1\n", 1097},
      {"&G A(1=1\n", 1090},
      {"&G A()=1\n", 1090},
      {"&G A(+)=1\n", 1090},
      {"&G A 1\n", 1090},
      {"&G 1=1\n", 1090},
  };
  for (const auto& c : cases) {
    // After the error the next READ starts on the next line.
    auto r = run_with_files({{"in", std::string(c.input) + "&G B=8 /\n"}}, [&] {
      freading::connect(20, "in");
      objects o;
      const i32 rc = snr(20, o.g);
      const i32 next = snr(20, o.g);
      printf("%d %d %d", rc, next, o.b);
    });
    EXPECT_EQ(r.out, std::to_string(c.rc) + " 0 8") << c.input;
  }
}

TEST(NamelistRead, CaseKept) {
  EXPECT_EQ(read_objects("&G b = 1 /\n", u32{SF_ERR_RETURN} | NL_KEEP_CASE), with({}, "1092"));
}

TEST(NamelistRead, ValueErrors) {
  const struct {
    const char* input;
    std::string expected;
  } cases[] = {
      {"&G B = 2147483648 /\n", with({}, "1030")},
      {"&G B = -2147483649 /\n", with({}, "1030")},
      {"&G B = 99999999999999999999x /\n", with({}, "1083")},
      {"&G I1 = 128 /\n", with({}, "1030")},
      {"&G I8 = 99999999999999999999 /\n", with({}, "1030")},
      {"&G U4 = 4294967296 /\n", with({}, "1033")},
      {"&G U4 = -1 /\n", with({}, "1102")},
      {"&G U4 = + /\n", with({}, "1102")},
      {"&G B = + /\n", with({}, "1083")},
      {"&G B = 12x /\n", with({}, "1083")},
      {"&G L4 = . /\n", with({}, "1086")},
      {"&G L4 = yes /\n", with({}, "1086")},
      {"&G B = 18446744073709551616*1 /\n", with({}, "1030")},
      {"&G A = 18446744073709551615*1 /\n", with({{"A", "1,1,1,1,1,"}}, "1090")},
      // Copies of a repeated value that the object has no room for.
      {"&G A = 6*7 B = 1 /\n", with({{"A", "7,7,7,7,7,"}}, "1090")},
      {"&G T(1)=1\n", with({}, "1090")},
  };
  for (const auto& c : cases) EXPECT_EQ(read_objects(c.input), c.expected) << c.input;
}

TEST(NamelistRead, CompatibleInput) {
  const struct {
    const char* input;
    std::string expected;
  } cases[] = {
      {"&G L4 = 5 /\n", with({{"L4", "5"}})},
      {"&G L4 = 2147483648 /\n", with({}, "1030")},
      {"&G L4 = x /\n", with({}, "1086")},
      {"&G I1 = T /\n", with({{"I1", "1"}})},
      {"&G I1 = .f /\n", with({{"I1", "0"}})},
      {"&G I1 = . /\n", with({{"I1", "0"}})},
      {"&G I1 = .x /\n", with({}, "1083")},
      {"&G I1 = x /\n", with({}, "1083")},
      {"&G I1 = 128 /\n", with({}, "1030")},
      // The rest of a value after digits, or after a sign alone, is read
      // again as input.
      {"&G I1 = 12B = 5 /\n", with({{"I1", "12"}, {"B", "5"}})},
      {"&G I1 = -B=5 /\n", with({{"I1", "0"}, {"B", "5"}})},
      {"&G I1 = 2*12B = 5 /\n", with({{"I1", "12"}}, "1090")},
      {"&G S = 12 /\n", with({}, "1009")},
      {"&G S = 2*'ab' /\n", with({{"S", "ab   "}}, "1090")},
      {"&G A = 6*7 B = 1 /\n", with({{"A", "7,7,7,7,7,"}}, "1090")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_objects(c.input, SF_ERR_RETURN | SF_F77_READ), c.expected) << c.input;
}

// FORTRAN 77 compatible LOGICAL values that are integers: the range of the
// element's width, however many digits the text has.
TEST(NamelistRead, CompatibleLogicalRange) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"&G L8 = 9223372036854775807 /\n", "0 9223372036854775807 -1"},
      {"&G L8 = 9223372036854775808 /\n", "1030 -1 -1"},
      // past 2^64 after a digit that still fits: no wrapped value
      {"&G L8 = 20000000000000000000 /\n", "1030 -1 -1"},
      {"&G L8 = 99999999999999999999999 /\n", "1030 -1 -1"},
      {"&G L2 = 32767 /\n", "0 -1 32767"},
      {"&G L2 = 32768 /\n", "1030 -1 -1"},
      {"&G L1 = -128 L2 = 7 /\n", "0 -1 7"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", c.input}}, [&] {
      freading::connect(20, "in");
      i64 l8 = -1;
      i16 l2 = -1;
      i8 l1 = -1;
      nl_builder::group g("G");
      g.add("L8", NL_LOGICAL_8, &l8).add("L2", NL_LOGICAL_2, &l2).add("L1", NL_LOGICAL_1, &l1);
      const i32 rc = snr(20, g, SF_ERR_RETURN | SF_F77_READ);
      printf("%d %lld %d", rc, static_cast<long long>(l8), l2);
    });
    EXPECT_EQ(r.out, c.expected) << c.input;
  }
}

// The reports: the caret under the offending character of the value.
TEST(NamelistRead, Reports) {
  const struct {
    const char* input;
    std::string tail;
  } cases[] = {
      {"&G U4 = -1 /\n",
       " Error 1102:  unexpected character in unsigned integer value\n" + std::string(location) +
           " Unit:  20\n File:  in\n Input:  -1\n         ^\n"},
      {"&G B = 12x4 /\n",
       " Error 1083:  unexpected character in integer value\n" + std::string(location) +
           " Unit:  20\n File:  in\n Input:  12x4\n           ^\n"},
      {"&G B = + /\n",
       " Error 1083:  unexpected character in integer value\n" + std::string(location) +
           " Unit:  20\n File:  in\n Input:  +\n          ^\n"},
      {"&G L4 = yes /\n",
       " Error 1086:  unexpected character in logical value\n" + std::string(location) +
           " Unit:  20\n File:  in\n Input:  yes\n         ^\n"},
      {"&G ZZ=1\n",
       " Error 1092:  variable not in NAMELIST group\n" + std::string(location) +
           " Unit:  20\n File:  in\n"},
      {"&G B=1\n", " End-of-file:  -1\n" + std::string(location) + " Unit:  20\n File:  in\n"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", c.input}}, [&] {
      freading::connect(20, "in");
      objects o;
      snr(20, o.g, 0);
    });
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.input;
    EXPECT_EQ(r.err, banner + c.tail) << c.input;
  }
}

TEST(NamelistRead, EndOfFile) {
  // -1 under END=, also with the error return bit; the buffer is gone.
  auto r = run_with_files({{"in", "&G B=1\n"}}, [&] {
    unit_block* u = freading::connect(20, "in");
    objects o;
    const i32 rc = snr(20, o.g, u32{SF_ERR_RETURN} | NL_END);
    printf("%d %d %d", rc, o.b, u->buffer_base == nullptr);
  });
  EXPECT_EQ(r.out, "-1 1 1");
}

// The two mends of the statement's frame, beside what gfortran's run-time
// library does with the same input.
TEST(NamelistRead, Mends) {
  // Copies of a repeated value left when the object is full.
  {
    auto r = run_with_files({{"in", "&G a=3*7, b=1 /\n"}}, [&] {
      freading::connect(20, "in");
      i32 a[2] = {-1, -1}, b = -1;
      nl_builder::group g("G");
      g.add("A", NL_ARRAY, a, g.array(NL_INTEGER_4, {}, {{1, 2}})).add("B", NL_INTEGER_4, &b);
      const i32 rc = snr(20, g);
      printf("%d %d %d %d", rc, a[0], a[1], b);
    });
    EXPECT_EQ(r.out, "1090 7 7 -1");
  }
  // A terminator directly after the group name is the group's end.
  {
    auto r = run_with_files({{"in", "&E/\n&F j=7 /\n"}}, [&] {
      freading::connect(20, "in");
      i32 j = -1;
      nl_builder::group e("E"), f("F");
      f.add("J", NL_INTEGER_4, &j);
      const i32 first = snr(20, e);
      const i32 second = snr(20, f);
      printf("%d %d %d", first, second, j);
    });
    EXPECT_EQ(r.out, "0 0 7");
  }
}

// The '?' listing of FORTRAN 77 compatible input on standard input.
TEST(NamelistRead, QuestionMarkListing) {
  const struct {
    const char* input;
    const char* out;
  } cases[] = {
      {"?\n&NL I=1 /\n", " $nl\n i\n k\n s\n $end"},
      {"?\n?\n &NL I=1 /\n", " $nl\n i\n k\n s\n $end $nl\n i\n k\n s\n $end"},
      {"?\n ?\n&NL I=1 /\n", " $nl\n i\n k\n s\n $end"},
      {" ?\n&NL I=1 /\n", " $nl\n i\n k\n s\n $end"},
      {"  ?\n&NL I=1 /\n", ""},
  };
  for (const auto& c : cases) {
    testsupport::ChildOptions opt;
    opt.stdin_data = c.input;
    auto r = testsupport::run_in_child(
        [&] {
          i32 i = -1, k = -1;
          char s[2] = {'-', '-'};
          nl_builder::group g("NL");
          g.add("I", NL_INTEGER_4, &i).add("K", NL_INTEGER_4, &k).add("S", NL_CHARACTER, s, g.length(2));
          namelist_ctl ctl{0, SF_ERR_RETURN | SF_UNIT_STAR | SF_F77_READ, &read_at};
          const i32 rc = __f90_snr(&ctl, g.descriptor(), g.addresses());
          fprintf(stderr, "%d %d", rc, i);
        },
        opt);
    EXPECT_EQ(r.out, c.out) << c.input;
    EXPECT_EQ(r.err, "0 1") << c.input;
  }
}

// A pipe that already holds the bytes and is closed for writing, so that
// every read takes what the buffer's tail has room for.
int filled_pipe(const std::string& bytes) {
  int p[2];
  if (pipe(p) != 0) _exit(3);
  if (write(p[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(4);
  close(p[1]);
  return p[0];
}

// Unit 20 on the descriptor, with block size 1024: B 1024, S 2048.
unit_block* pipe_unit(int fd) {
  unit_block* u;
  __f90_get_numbered_unit_a(&u, 20, nullptr);
  u->fd = fd;
  u->unit_flags = UF_CONNECTED | UF_READ | UF_SEQUENTIAL | UF_FORMATTED;
  u->recl = 2147483646;
  u->block_size = 1024;
  return u;
}

std::string long_value() {
  std::string v(5000, 'a');
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<char>(i % 251 == 0 ? 0xff : 'a' + i % 26);
  return v;
}

// The window on a pipe: reads interleaved with look-aheads of every length
// up to past the buffer deliver every byte in order, 0xFF as a byte.
TEST(NamelistRead, CharacterWindow) {
  const std::string bytes = long_value() + "\n";
  auto r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    unit_block* u = pipe_unit(filled_pipe(bytes));  // held
    varn::nlr::state s{};
    s.unit = u;
    s.flags = u32{SF_ERR_RETURN} | NL_END;
    s.block_size = 1024;
    s.normal_size = 2048;
    if (!varn::new_unit_buffer(u, 2048)) _exit(5);
    i32 st = 0;
    u64 grown = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i % 97 == 0) {
        s.look_ahead = 0;
        const size_t n = (i * 37) % 3500;
        for (size_t k = 0; k < n && i + k < bytes.size(); ++k)
          if (varn::nlr::peek_ahead(&s, &st) != static_cast<u8>(bytes[i + k])) _exit(10);
        if (i + n >= bytes.size() && varn::nlr::peek_ahead(&s, &st) != -1) _exit(11);
        const u64 cap = static_cast<u64>(u->buffer_end - u->buffer_base);
        if (cap > grown) grown = cap;
      }
      if (varn::nlr::read_character(&s, &st) != static_cast<u8>(bytes[i])) _exit(12);
    }
    printf("%d %d %d", varn::nlr::read_irrelevant_character(&s, &st), st, grown > 2048);
    __f90_release_unit(u);
  });
  EXPECT_EQ(r.out, "10 0 1") << r.err << r.exit_code;
}

// A statement on a pipe with a 5000-character value and a look-ahead that
// spans more than the buffer: the value whole, and the buffer-grown flag
// set at the end of the statement.
TEST(NamelistRead, LongValueOnAPipe) {
  const std::string value = long_value();
  const std::string input =
      "&G S = '" + value + "'\n A = 1, 2\n B" + std::string(3000, '\n') + "= 3 /\n";
  auto r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    unit_block* u = pipe_unit(filled_pipe(input));
    __f90_release_unit(u);
    std::string got(5000, '-');
    i32 a[3] = {-1, -1, -1}, b = -1;
    nl_builder::group g("G");
    g.add("S", NL_CHARACTER, got.data(), g.length(5000))
        .add("A", NL_ARRAY, a, g.array(NL_INTEGER_4, {}, {{1, 3}}))
        .add("B", NL_INTEGER_4, &b);
    const i32 rc = snr(20, g);
    printf("%d %d %d %d %d %d", rc, got == value, a[1], a[2], b,
           (u->unit_flags & UF_BUFFER_GROWN) != 0);
  });
  EXPECT_EQ(r.out, "0 1 2 -1 3 1") << r.err;
}

// The text of a value over lines that cannot be had: 12 with the size
// asked for, the rest of its first line skipped, so that the next READ
// starts on the line after it.
TEST(NamelistRead, ValueOverLinesOutOfMemory) {
  auto r = run_with_files({{"in", "&G S='ab\ncd' B=1 /\n&G B=3 /\n"}}, [] {
    freading::connect(20, "in");
    objects o;
    i32 rc;
    {
      FailingHeap heap(varn::heap_use::value_text);
      rc = snr(20, o.g);
    }
    const i32 next = snr(20, o.g);
    printf("%d %d %d %s", rc, next, o.b, std::string(o.s, 5).c_str());
    {
      FailingHeap heap(varn::heap_use::value_text);
      freading::connect(21, "in");
      snr(21, o.g, 0);
    }
  });
  EXPECT_EQ(r.out, "12 0 3 -----");
  EXPECT_EQ(r.err, banner + " Error 12:  " + strerror(ENOMEM) + "\n" + location +
                       " Unit:  21\n File:  in\n Bytes requested:  4\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

// A line of 3000 values on a pipe, longer than the window: every value
// in order.
TEST(NamelistRead, LongLineOnAPipe) {
  std::string input = "&G A = ";
  for (int i = 0; i < 3000; ++i) input += std::to_string(i % 7) + ", ";
  input += "\n B = 4 /\n";
  auto r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    unit_block* u = pipe_unit(filled_pipe(input));
    __f90_release_unit(u);
    std::vector<i32> a(3000, -1);
    i32 b = -1;
    nl_builder::group g("G");
    g.add("A", NL_ARRAY, a.data(), g.array(NL_INTEGER_4, {}, {{1, 3000}})).add("B", NL_INTEGER_4, &b);
    const i32 rc = snr(20, g);
    int right = 0;
    for (int i = 0; i < 3000; ++i) right += a[i] == i % 7;
    printf("%d %d %d", rc, right, b);
  });
  EXPECT_EQ(r.out, "0 3000 4") << r.err;
}

// The chains of var_info records that designators resolve into.
TEST(NamelistRead, DesignatorChains) {
  nl_builder::group g("G");
  i32 x[10], m[12];
  struct {
    i32 a;
    char c[5];
  } t;
  g.add("X", NL_ARRAY, x, g.array(NL_INTEGER_4, {}, {{1, 10}}))
      .add("M", NL_ARRAY, m, g.array(NL_INTEGER_4, {}, {{1, 3}, {1, 4}}))
      .add("T", NL_RECORD, &t, g.record({{"A", 0, NL_INTEGER_4}, {"C", 4, NL_CHARACTER, g.length(5)}}));
  const struct {
    const char* text;
    const char* chain;  // stride:count per dimension record, then offset/type/info
    bool run;
  } cases[] = {
      {"X(10:1:-3)", "-12:4 36/3", false},
      {"M(:,2)", "4:3 12/3", false},
      {"M(2,1)", "12:4 4:2 4/3", true},
      {"X(3)", "4:8 8/3", true},
      {"X(3:3)", "8/3", false},
      {"X", "0/16", false},
      {"M(1:3:2,2:4)", "12:3 8:2 12/3", false},
      {"T%C(2:3)", "5/15:2", false},
      {"T", "0/17", false},
  };
  for (const auto& c : cases) {
    varn::nlr::state s{};
    std::string text = c.text;
    s.name = text.data();
    s.flags = 0;
    ASSERT_EQ(varn::nlr::parse_name(&s, g.descriptor()), 0) << c.text;
    std::string chain;
    for (varn::nlr::var_link* r = s.top; r; r = r->next) {
      if (!chain.empty()) chain += ' ';
      if (r->next) {
        auto* d = static_cast<varn::nlr::var_dim*>(r);
        chain += std::to_string(d->stride) + ":" + std::to_string(d->count);
      } else {
        auto* f = static_cast<varn::nlr::var_final*>(r);
        chain += std::to_string(f->offset) + "/" + std::to_string(f->type_code);
        if (f->type_code == NL_CHARACTER) chain += ":" + std::to_string(f->info.length);
        EXPECT_EQ(r, s.last);
      }
    }
    EXPECT_EQ(chain, c.chain) << c.text;
    EXPECT_EQ((s.flags & varn::nlr::ELEMENT_RUN) != 0, c.run) << c.text;
    varn::nlr::free_owned(&s);
  }
}

}  // namespace

namespace {

// Objects of every type NAMELIST WRITE and READ share, laid out without
// padding between them so that two sets compare bytewise.
struct round_trip_objects {
  i8 i1;
  i16 i2;
  i32 i4;
  i64 i8v;
  i8 l1;
  i16 l2;
  i32 l4;
  i64 l8;
  u8 u1;
  u16 u2;
  u32 u4;
  u64 u8v;
  char s[7];
  char q[3];
  i32 m[3][2];
  struct element {
    i32 e;
    char c[2];
    i16 f[2];
  } t[2];

  void fill() {
    memset(static_cast<void*>(this), 0, sizeof *this);
    i1 = -128, i2 = 32767, i4 = INT32_MIN, i8v = INT64_MAX;
    l1 = 1, l2 = 0, l4 = 1, l8 = 0;
    u1 = 255, u2 = 65535, u4 = 4000000000u, u8v = UINT64_MAX;
    memcpy(s, "it's \"x", 7);
    memcpy(q, "a/b", 3);
    for (int k = 0; k < 6; ++k) m[k / 2][k % 2] = k * 11 - 20;
    // field by field: a whole element assigned would bring its padding
    const element e[2] = {{5, {'p', '\''}, {-1, 2}}, {-6, {'!', ','}, {3, -4}}};
    for (int k = 0; k < 2; ++k) {
      t[k].e = e[k].e;
      memcpy(t[k].c, e[k].c, 2);
      memcpy(t[k].f, e[k].f, sizeof t[k].f);
    }
  }

  void describe(nl_builder::group& g) {
    auto inner = g.record({{"E", offsetof(element, e), NL_INTEGER_4},
                           {"C", offsetof(element, c), NL_CHARACTER, g.length(2)},
                           {"F", offsetof(element, f), NL_ARRAY,
                            g.array(NL_INTEGER_2, {}, {{0, 1}})}});
    g.add("I1", NL_INTEGER_1, &i1).add("I2", NL_INTEGER_2, &i2).add("I4", NL_INTEGER_4, &i4)
        .add("I8", NL_INTEGER_8, &i8v).add("L1", NL_LOGICAL_1, &l1).add("L2", NL_LOGICAL_2, &l2)
        .add("L4", NL_LOGICAL_4, &l4).add("L8", NL_LOGICAL_8, &l8).add("U1", NL_UNSIGNED_1, &u1)
        .add("U2", NL_UNSIGNED_2, &u2).add("U4", NL_UNSIGNED_4, &u4).add("U8", NL_UNSIGNED_8, &u8v)
        .add("S", NL_CHARACTER, s, g.length(7)).add("Q", NL_CHARACTER, q, g.length(3))
        .add("M", NL_ARRAY, m, g.array(NL_INTEGER_4, {}, {{-1, 0}, {1, 3}}))
        .add("T", NL_ARRAY, t, g.array(NL_RECORD, inner, {{1, 2}}, sizeof(element)));
  }
};

// What NAMELIST WRITE writes with DELIM='APOSTROPHE' (and with the
// quotation mark) reads back to the same bytes, also with a short RECL
// that splits the values over records.
TEST(NamelistRead, RoundTrip) {
  const struct {
    u32 delim;
    i64 recl;
  } cases[] = {{UF_DELIM, 2147483646}, {UF_DELIM | UF_DELIM_QUOTE, 2147483646}, {UF_DELIM, 24}};
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      hand_unit::settings h;
      h.unit_flags |= c.delim;
      h.recl = c.recl;
      const hand_unit::connected out = hand_unit::connect(h);
      round_trip_objects w, back;
      w.fill();
      // zero padding as in w; every field differs
      memset(static_cast<void*>(&back), 0, sizeof back);
      back.l2 = back.l8 = 1;
      nl_builder::group gw("RT"), gr("RT");
      w.describe(gw);
      back.describe(gr);
      namelist_ctl ctl{h.unit, SF_ERR_RETURN, &read_at};
      const i32 wrote = __f90_snw(&ctl, gw.descriptor(), gw.addresses());
      __f90_cleanup();
      freading::connect(31, out.path.c_str());
      const i32 read = snr(31, gr);
      printf("%d %d %d\n", wrote, read, memcmp(&w, &back, sizeof w) == 0);
      fputs(hand_unit::slurp(out.path).c_str(), stderr);
      unlink(out.path.c_str());
    });
    EXPECT_EQ(r.out, "0 0 1\n") << r.err;
  }
}

// gfortran's run-time library reads the inputs of the mends the same way.
TEST(NamelistRead, MendsBesideGfortran) {
#ifndef NAMELIST_PEER
  GTEST_SKIP() << "no Fortran compiler: gfortran's reading is not compared";
#else
  const struct {
    const char* group;
    const char* input;
    const char* peer;
  } cases[] = {
      {"gr", "&GR ia=3*7, ib=1 /\n", "T 7 7 -1\n"},
      {"ef", "&E/\n&F jf=7 /\n", "7\n"},
  };
  for (const auto& c : cases) {
    freading::directory d(std::map<std::string, std::string>{{"in", c.input}});
    auto peer = testsupport::run_program({NAMELIST_PEER, c.group, d.path + "/in"});
    EXPECT_EQ(peer.out, c.peer) << c.group << peer.err;
  }
#endif
}

}  // namespace

namespace {

// REAL and COMPLEX objects, their bits shown in hexadecimal.
struct real_objects {
  float r4 = -1;
  double r8 = -1;
  __float128 r16 = -1;
  float ra[5] = {-1, -1, -1, -1, -1};
  double z[2] = {-1, -1};
  __float128 zq[2] = {-1, -1};
  struct {
    i32 i;
    double r;
    char c;
  } t = {-1, -1, '-'};
  nl_builder::group g{"G"};

  real_objects() {
    g.add("R4", NL_REAL_4, &r4).add("R8", NL_REAL_8, &r8).add("R16", NL_REAL_16, &r16)
        .add("RA", NL_ARRAY, ra, g.array(NL_REAL_4, {}, {{1, 5}}))
        .add("Z", NL_COMPLEX_8, z).add("ZQ", NL_COMPLEX_16, zq)
        .add("T", NL_RECORD, &t,
             g.record({{"I", 0, NL_INTEGER_4}, {"R", 8, NL_REAL_8}, {"C", 16, NL_CHARACTER, g.length(1)}}));
  }
};

// In a child: one READ of group G; rc, then the values (%g) of the
// objects a test names.
std::string read_reals(const std::string& input, const char* which, u32 flags = SF_ERR_RETURN) {
  auto r = run_with_files({{"in", input}}, [&] {
    freading::connect(20, "in");
    real_objects o;
    const i32 rc = snr(20, o.g, flags);
    std::string out = std::to_string(rc);
    char b[128];
    auto add = [&](double v) {
      snprintf(b, sizeof b, " %.17g", v);
      out += b;
    };
    const std::string w = which;
    if (w == "r4") {
      u32 bits;
      memcpy(&bits, &o.r4, 4);
      snprintf(b, sizeof b, " %08x", bits);
      out += b;
    } else if (w == "r8") {
      u64 bits;
      memcpy(&bits, &o.r8, 8);
      snprintf(b, sizeof b, " %016llx", static_cast<unsigned long long>(bits));
      out += b;
    } else if (w == "ra") {
      for (float v : o.ra) add(v);
    } else if (w == "z") {
      add(o.z[0]);
      add(o.z[1]);
    } else if (w == "t") {
      snprintf(b, sizeof b, " %d", o.t.i);
      out += b;
      add(o.t.r);
      out += std::string(" ") + o.t.c;
    }
    printf("%s", out.c_str());
  });
  EXPECT_TRUE(r.exited) << r.err;
  return r.out;
}

TEST(NamelistRead, RealAndComplexValues) {
  const struct {
    const char* input;
    const char* which;
    u32 flags;
    const char* expected;
  } cases[] = {
      {"&G RA(3) = 1, 2, 3 /\n", "ra", 0, "0 -1 -1 1 2 3"},
      {"&G T = 1, 2.5, 'x' /\n", "t", 0, "0 1 2.5 x"},
      {"&G T = 2*3 /\n", "t", 0, "0 3 3 -"},
      {"&G RA = 1,5; 2,5 /\n", "ra", SF_DECIMAL_COMMA, "0 1.5 2.5 -1 -1 -1"},
      {"&G R4 = 1E400 /\n", "r4", 0, "0 7f800000"},
      {"&G R4 = 1E400 /\n", "r4", NL_OVERFLOW_ERROR, "1031 7f800000"},
      {"&G R4 = -0 /\n", "r4", 0, "0 80000000"},
      // the NaN of REAL(4) widened, with its sign
      {"&G R8 = -nan /\n", "r8", 0, "0 ffffffffe0000000"},
      {"&G R8 = 1.5x /\n", "r8", 0, "1084 bff0000000000000"},
      {"&G R8 = 1.5x /\n", "r8", SF_F77_READ, "1084 bff0000000000000"},
      {"&G R8 = 1.5E2x /\n", "r8", SF_F77_READ, "0 4062c00000000000"},
      {"&G R8 = 1.5E /\n", "r8", SF_F77_READ, "1084 bff0000000000000"},
      {"&G R8 = 1.5Ex /\n", "r8", SF_F77_READ, "0 3ff8000000000000"},
      {"&G R8 = infinityx /\n", "r8", SF_F77_READ, "0 7ff0000000000000"},
      {"&G R8 = 1.5E2x /\n", "r8", 0, "1084 bff0000000000000"},
      {"&G Z = (1.0, 2.0) /\n", "z", 0, "0 1 2"},
      {"&G Z = (1.0,\n! note\n 2.0) /\n", "z", 0, "0 1 2"},
      {"&G Z = (1.0\n , 2.0) /\n", "z", 0, "0 1 2"},
      {"&G Z = (1.0E,2.0) /\n", "z", 0, "0 1 2"},
      {"&G Z = (INF,NAN) /\n", "z", 0, "0 inf nan"},
      {"&G Z = (1,5;2,5) /\n", "z", SF_DECIMAL_COMMA, "0 1.5 2.5"},
      {"&G Z = 2*(1.0, 2.0) RA = 4 /\n", "z", 0, "1090 1 2"},
      {"&G Z = (1.0 2.0) /\n", "z", 0, "1090 -1 -1"},
      {"&G Z = 1.0 /\n", "z", 0, "1085 -1 -1"},
      {"&G Z = (1.0,) /\n", "z", 0, "1085 -1 -1"},
      {"&G Z = , /\n", "z", 0, "0 -1 -1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_reals(c.input, c.which, SF_ERR_RETURN | c.flags), c.expected) << c.input;
}

// The texts of parenthesised values: blanks, lines and comment lines
// between the parts, their shape checked (1090), the conversion's 1085.
TEST(NamelistRead, ComplexTexts) {
  const struct {
    const char* input;
    u32 flags;
    const char* expected;
  } cases[] = {
      {"&G Z = ( 1.0 , 2.0 ) /\n", 0, "0 1 2"},
      {"&G Z=(1\n! note\n,2) /\n", 0, "0 1 2"},
      {"&G Z=(1,2\n) /\n", 0, "0 1 2"},
      {"&G Z=(\n1,2) /\n", 0, "0 1 2"},
      {"&G Z=(1;2) /\n", SF_DECIMAL_COMMA, "0 1 2"},
      {"&G Z=(1,2)", NL_END, "-1 1 2"},
      {"&G Z=(1,2", NL_END, "-1 -1 -1"},
      {"&G Z=12(1,2) /\n", 0, "1085 -1 -1"},
      {"&G Z=(1/2,3) /\n", 0, "1085 -1 -1"},
      {"&G Z=(,2) /\n", 0, "1085 -1 -1"},
      {"&G Z=(1.0) /\n", 0, "1090 -1 -1"},
      {"&G Z=(1,2 /\n", 0, "1090 -1 -1"},
      {"&G Z=(1,2)x /\n", 0, "1090 1 2"},
      {"&G Z=3*(1,2) /\n", 0, "1090 1 2"},
      {"&G Z=2*x(1,2) /\n", 0, "1085 -1 -1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_reals(c.input, "z", SF_ERR_RETURN | c.flags), c.expected) << c.input;
}

// A real value of 600 integer digits keeps 511 of them.
TEST(NamelistRead, LongRealValue) {
  const std::string digits = "1" + std::string(599, '0');
  EXPECT_EQ(read_reals("&G R8 = " + digits + " /\n", "r8"), "0 7ff0000000000000");
  EXPECT_EQ(read_reals("&G R8 = " + digits + "E-590 /\n", "r8"), "0 41cdcd6500000000");
}

// REAL and COMPLEX values written by NAMELIST WRITE read back to the same
// bits.
TEST(NamelistRead, RealRoundTrip) {
  auto r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    hand_unit::settings h;
    h.unit_flags |= UF_DELIM;
    const hand_unit::connected out = hand_unit::connect(h);
    std::vector<float> f(64);
    std::vector<double> d(64), z(64);
    std::vector<__float128> q(16), zq(16);
    u64 x = 0x9e3779b97f4a7c15ull;
    auto next = [&] { return x = x * 6364136223846793005ull + 1442695040888963407ull; };
    for (auto& v : f) {
      u32 b = static_cast<u32>(next() >> 32) & 0xbfffffffu;  // finite
      memcpy(&v, &b, 4);
    }
    for (auto* vec : {&d, &z})
      for (auto& v : *vec) {
        u64 b = next() & 0xbfffffffffffffffull;
        memcpy(&v, &b, 8);
      }
    for (auto* vec : {&q, &zq})
      for (auto& v : *vec) {
        u64 b[2] = {next(), next() & 0xbfffffffffffffffull};
        memcpy(&v, b, 16);
      }
    auto describe = [](nl_builder::group& g, float* f, double* d, double* z, __float128* q,
                       __float128* zq) {
      g.add("F", NL_ARRAY, f, g.array(NL_REAL_4, {}, {{1, 64}}))
          .add("D", NL_ARRAY, d, g.array(NL_REAL_8, {}, {{1, 64}}))
          .add("Z", NL_ARRAY, z, g.array(NL_COMPLEX_8, {}, {{1, 32}}))
          .add("Q", NL_ARRAY, q, g.array(NL_REAL_16, {}, {{1, 16}}))
          .add("ZQ", NL_ARRAY, zq, g.array(NL_COMPLEX_16, {}, {{1, 8}}));
    };
    std::vector<float> f2(64);
    std::vector<double> d2(64), z2(64);
    std::vector<__float128> q2(16), zq2(16);
    nl_builder::group gw("RR"), gr("RR");
    describe(gw, f.data(), d.data(), z.data(), q.data(), zq.data());
    describe(gr, f2.data(), d2.data(), z2.data(), q2.data(), zq2.data());
    namelist_ctl ctl{h.unit, SF_ERR_RETURN, &read_at};
    const i32 wrote = __f90_snw(&ctl, gw.descriptor(), gw.addresses());
    __f90_cleanup();
    freading::connect(31, out.path.c_str());
    const i32 read = snr(31, gr);
    const bool same = memcmp(f.data(), f2.data(), 64 * 4) == 0 &&
                      memcmp(d.data(), d2.data(), 64 * 8) == 0 &&
                      memcmp(z.data(), z2.data(), 64 * 8) == 0 &&
                      memcmp(q.data(), q2.data(), 16 * 16) == 0 &&
                      memcmp(zq.data(), zq2.data(), 16 * 16) == 0;
    printf("%d %d %d", wrote, read, same);
    unlink(out.path.c_str());
  });
  EXPECT_EQ(r.out, "0 0 1") << r.err;
}

// gfortran's run-time library reads the same values.
TEST(NamelistRead, RealsBesideGfortran) {
#ifndef NAMELIST_PEER
  GTEST_SKIP() << "no Fortran compiler: gfortran's reading is not compared";
#else
  freading::directory d(std::map<std::string, std::string>{{"in", "&NLA ra(3) = 1, 2, 3 /\n"}});
  auto peer = testsupport::run_program({NAMELIST_PEER, "nla", d.path + "/in"});
  EXPECT_EQ(peer.out, "-1.0 -1.0 1.0 2.0 3.0\n") << peer.err;
  EXPECT_EQ(read_reals("&G RA(3) = 1, 2, 3 /\n", "ra"), "0 -1 -1 1 2 3");
#endif
}

// With the unit's retry flag a refill that a signal interrupts is repeated,
// the bytes already read kept; without it the READ fails with EINTR.
TEST(NamelistRead, InterruptedRefill) {
  for (const bool retry : {true, false}) {
    auto r = interrupted_fifo::run(retry ? u32{UF_RETRY_EINTR} : 0u, "&G B = 12", "345 /\n", [] {
      objects o;
      const i32 rc = snr(20, o.g);
      printf("%d %d", rc, o.b);
    });
    EXPECT_EQ(r.out, retry ? "0 12345" : std::to_string(EINTR) + " -1");
  }
}

// One NAMELIST READ of G tried again while it fails with EINTR, into
// objects preset before every try: "A(1),A(2),...,B" as it assigned them,
// or "rc=N".
std::string read_group_retried(i64 unit, long* interrupted) {
  objects o;
  const i32 rc = interrupted_fifo::retried(
      [&] {
        for (i32& v : o.a) v = -1;
        o.b = -1;
        return snr(unit, o.g);
      },
      interrupted);
  if (rc) return "rc=" + std::to_string(rc);
  std::string r;
  for (i32 v : o.a) r += std::to_string(v) + ",";
  return r + std::to_string(o.b);
}

// A group that a signal interrupts halfway is read again whole by the
// READ tried again after IOSTAT=4, also when it began on an earlier line,
// and the next READ gets the next group; on a descriptor and on the stdio
// stream of standard input.
TEST(NamelistRead, ReadTriedAgainAfterAnInterruption) {
  const struct {
    const char* first;
    const char* second;
    const char* expected;
  } cases[] = {
      {"&G B = 1", "3 /\n&G B = 14 /\n", "-1,-1,-1,-1,-1,13 -1,-1,-1,-1,-1,14"},
      {"\n&G A = 1, 2,\n B = 1", "3 /\n&G A = 3 B = 14 /\n", "1,2,-1,-1,-1,13 3,-1,-1,-1,-1,14"},
  };
  for (const auto& c : cases)
    for (const bool on_stdin : {false, true}) {
      auto r = interrupted_fifo::run_fed(
          {.on_stdin = on_stdin},
          [&](int fd) {
            const std::string first = c.first, second = c.second;
            if (write(fd, first.data(), first.size()) != static_cast<ssize_t>(first.size())) _exit(1);
            usleep(300000);
            if (write(fd, second.data(), second.size()) != static_cast<ssize_t>(second.size()))
              _exit(1);
          },
          [&] {
            long interrupted = 0;
            const std::string one = read_group_retried(on_stdin ? 5 : 20, &interrupted);
            const std::string two = read_group_retried(on_stdin ? 5 : 20, &interrupted);
            printf("%s %s %d", one.c_str(), two.c_str(), interrupted > 0);
          });
      EXPECT_EQ(r.out, std::string(c.expected) + " 1") << c.first << " stdin " << on_stdin << "\n"
                                                      << r.err;
    }
}

// Group i of the storm: A = i, i+1 and B = i, every other one over two
// lines.
std::string storm_group(int i) {
  return "&G A = " + std::to_string(i) + ", " + std::to_string(i + 1) + (i % 2 ? "\n" : "") +
         " B = " + std::to_string(i) + " /\n";
}
std::string storm_values(int i) {
  return std::to_string(i) + "," + std::to_string(i + 1) + ",-1,-1,-1," + std::to_string(i);
}

// Under a signal every 50 microseconds, with the groups arriving in
// pieces: the READs tried again after IOSTAT=4 get every value of every
// group, in order.
TEST(NamelistRead, EveryValueUnderASignalStorm) {
  constexpr int groups = 3000;
  std::string input;
  for (int i = 0; i < groups; ++i) input += storm_group(i);
  for (const bool on_stdin : {false, true}) {
    auto r = interrupted_fifo::storm({.on_stdin = on_stdin}, input, [&] {
      long interrupted = 0;
      int i = 0;
      for (; i < groups; ++i) {
        const std::string t = read_group_retried(on_stdin ? 5 : 20, &interrupted);
        if (t != storm_values(i)) {
          printf("group %d: %s", i, t.c_str());
          break;
        }
      }
      if (i == groups) printf("all %d", groups);
      fprintf(stderr, "%ld READs interrupted\n", interrupted);
    });
    EXPECT_EQ(r.out, "all 3000") << "stdin " << on_stdin << "\n" << r.err;
  }
}

// A read of a regular file that fails (as on a file system whose reads a
// signal interrupts) in a group longer than the window: the file goes back
// to where the READ began, and once it is read through another descriptor
// at the same offset, the READ tried again gets the whole group; through
// the descriptor and through a stdio stream.
TEST(NamelistRead, FailedReadOfAFileReadsTheGroupAgain) {
  const std::string file = "&G B = 1 /\n&G A = 1, 2," + std::string(5000, ' ') +
                           "3, 4, 5\n B = 2 /\n&G B = 3 /\n";
  for (const bool stream : {false, true}) {
    auto r = run_with_files({{"in", file}}, [&] {
      unit_block* u = freading::connect(20, "in", 0, 1024);
      if (stream) u->stream = fdopen(u->fd, "r");
      long interrupted = 0;
      const std::string one = read_group_retried(20, &interrupted);
      testsupport::refuse_syscall_on(__NR_read, u->fd, EINTR);
      objects o;
      const i32 rc = snr(20, o.g);
      const int fd = dup(u->fd);
      u->fd = fd;
      if (stream) u->stream = fdopen(fd, "r");
      const std::string two = read_group_retried(20, &interrupted);
      const std::string three = read_group_retried(20, &interrupted);
      printf("%s %d %s %s", one.c_str(), rc, two.c_str(), three.c_str());
    });
    EXPECT_EQ(r.out, "-1,-1,-1,-1,-1,1 4 1,2,3,4,5,2 -1,-1,-1,-1,-1,3")
        << "stream " << stream << "\n" << r.err;
  }
}

}  // namespace
