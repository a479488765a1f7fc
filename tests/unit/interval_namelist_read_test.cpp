// NAMELIST READ of INTERVAL objects: the value forms of list-directed input,
// repeat counts and null values, values over lines and comment lines, the
// look-ahead for the next object, and the errors of a bracketed value.
// Bounds are shown as their bits, lower/upper; an element left unchanged as
// "-".
#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "formatted_read.h"
#include "interval_bits.h"
#include "namelist.h"
#include "namelist_builder.h"

namespace {

using interval_bits::shown;

const source_location read_at = {20, 9, "n.f90"};


// &G with X, an INTERVAL array of three elements with REAL(4) bounds, Y an
// INTEGER and Z an INTERVAL with REAL(8) bounds, read in a child from a
// file holding input: "rc X(1) X(2) X(3) Y Z".
std::string read_group(const std::string& input, u32 flags = SF_ERR_RETURN) {
  const auto r = freading::run_with_files({{"in", input}}, [&] {
    freading::connect(20, "in");
    u8 x[24], z[16];
    i32 y = -1;
    memset(x, 0x5a, sizeof x);
    memset(z, 0x5a, sizeof z);
    nl_builder::group g{"G"};
    g.add("X", NL_ARRAY, x, g.array(NL_INTERVAL_4, {}, {{1, 3}}))
        .add("Y", NL_INTEGER_4, &y)
        .add("Z", NL_INTERVAL_8, z);
    namelist_ctl c{20, flags, &read_at};
    const i32 rc = __f90_snr(&c, g.descriptor(), g.addresses());
    printf("%d %s %s %s %d %s", rc, shown(x, 4).c_str(), shown(x + 8, 4).c_str(),
           shown(x + 16, 4).c_str(), y, shown(z, 8).c_str());
  });
  EXPECT_TRUE(r.exited) << r.err;
  return r.out;
}

TEST(IntervalNamelistRead, ValueForms) {
  const struct {
    const char* input;
    const char* expected;
  } rows[] = {
      {"&G X = [1.5, 2.5] /", "0 3FC00000/40200000 - - -1 -"},
      {"&G X = (1.5,2.5) /", "0 3FC00000/40200000 - - -1 -"},
      {"&G X = [EMPTY] /", "0 7FAAAAAA/7FAAAAAA - - -1 -"},
      {"&G X = 1.5 /", "0 3FB33333/3FCCCCCD - - -1 -"},
      {"&G X = [1.5], [-INF,INF] INF /", "0 3FC00000/3FC00000 FF800000/7F800000 7F7FFFFF/7F800000 -1 -"},
      {"&G Z = 1.5+12 /", "0 - - - -1 42745F680B000000/42774876E8000000"},
      {"&G Z = [1.5E0,2.5] X(2) = [3,4] /", "0 - 40400000/40800000 - -1 3FF8000000000000/4004000000000000"},
      {"&G X = [1,2] Y = 5 /", "0 3F800000/40000000 - - 5 -"},
      {"&G X = 3*[1,2] /", "0 3F800000/40000000 3F800000/40000000 3F800000/40000000 -1 -"},
      {"&G X = 3* Y = 5 /", "0 - - - 5 -"},
      {"&G X = 3*, Y = 5 /", "0 - - - 5 -"},
      {"&G X = 0*[1,2] [3,4] /", "0 40400000/40800000 - - -1 -"},
      {"&G X = [1,2],,[3,4] /", "0 3F800000/40000000 - 40400000/40800000 -1 -"},
      {"&G X = [1.5,\n! a comment line\n  2.5] /", "0 3FC00000/40200000 - - -1 -"},
      {"&G X = [\n1.5\n,\n2.5\n] /", "0 3FC00000/40200000 - - -1 -"},
      {"&G X = [1,2]/", "0 3F800000/40000000 - - -1 -"},
  };
  for (const auto& r : rows) EXPECT_EQ(read_group(r.input), r.expected) << r.input;
  EXPECT_EQ(read_group("&G X = [1,5;2,5] /", SF_ERR_RETURN | SF_DECIMAL_COMMA),
            "0 3FC00000/40200000 - - -1 -");
}

TEST(IntervalNamelistRead, Errors) {
  const struct {
    const char* input;
    const char* expected;
  } rows[] = {
      {"&G X = [1.5 2.5] /", "1090 - - - -1 -"},
      {"&G X = [1,2 /", "1090 - - - -1 -"},
      {"&G X = [1.5, ! not a comment\n2.5] /", "1090 - - - -1 -"},
      {"&G X = [1 x] /", "1090 - - - -1 -"},
      {"&G X = [1x] /", "1210 - - - -1 -"},
      {"&G X = (EMPTY) /", "1210 - - - -1 -"},
      {"&G X = 1.5E /", "1210 - - - -1 -"},
      {"&G X = [2,1] /", "1211 FF800000/7F800000 - - -1 -"},
      {"&G X = NAN /", "1211 FF800000/7F800000 - - -1 -"},
      {"&G X = 18446744073709551616*[1,2] /", "1030 - - - -1 -"},
  };
  for (const auto& r : rows) EXPECT_EQ(read_group(r.input), r.expected) << r.input;
}

TEST(IntervalNamelistRead, Reports) {
  const std::string head = std::string(freading::banner);
  const char location[] = " Location:  the READ statement at line 9 of \"n.f90\"\n";
  const auto run = [](const char* input) {
    return freading::run_with_files({{"in", input}}, [] {
      freading::connect(20, "in");
      u8 x[24];
      nl_builder::group g{"G"};
      g.add("X", NL_ARRAY, x, g.array(NL_INTERVAL_4, {}, {{1, 3}}));
      namelist_ctl c{20, 0, &read_at};
      __f90_snr(&c, g.descriptor(), g.addresses());
    });
  };
  const auto r = run("&G X = [1x] /\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, head + " Error 1210\n" + location +
                       " Unit:  20\n File:  in\n Input:  [1x]\n           ^\n");
  const auto q = run("&G X = [2,\n1] /\n");
  EXPECT_TRUE(q.signaled && q.signal == SIGABRT);
  EXPECT_EQ(q.err, head + " Error 1211:  unexpected form of interval value\n\n" + location +
                       " Unit:  20\n File:  in\n Input:  [2,?1]\n         ^\n");
}

}  // namespace
