// The pieces every statement on a unit shares: the two error exits, and the
// statement start for each statement kind.
#include "unit_statement.h"

#include <gtest/gtest.h>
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

const std::string banner = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
const source_location write_at_3 = {25, 3, "s.f90"};
const std::string location = " Location:  the WRITE statement at line 3 of \"s.f90\"\n";

// A unit of this process connected to a new file; the path in *path.
unit_block* held_unit(i64 n, std::string* path) {
  __f90_initio_a(nullptr);
  hand_unit::settings h;
  h.unit = n;
  const hand_unit::connected c = hand_unit::connect(h);
  *path = c.path;
  unit_block* u;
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
         varn::unit_error(0, -1, &write_at_3, u, err::default_input_closed, 0,
                          {.file = varn::file_line::none});
       },
       " Error 1051:  default input unit closed\n" + location + " Unit:  *\n"},
      {"no unit held",
       [](unit_block*) {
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
    auto r = testsupport::run_in_child([&] {
      unit_block* u = held_unit(31, &path);
      fprintf(stdout, "%s", path.c_str());
      fflush(stdout);
      c.fail(u);
    });
    std::string expected = c.expected;
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, r.out);
    EXPECT_EQ(r.err, banner + expected) << c.name;
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.name;
    unlink(r.out.c_str());
  }
}

// The preconnected units have a name for reports but none of their own.
TEST(UnitExit, NameOfAPreconnectedUnit) {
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
  struct {
    u32 flags;
    i32 err;
  } cases[] = {
      {SF_ERR_RETURN, err::writing_not_allowed}, {0x2, -1}, {0x4, -2}, {SF_ERR_RETURN, 12}};
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      std::string path;
      unit_block* u = held_unit(32, &path);
      __f90_get_numbered_unit_a(&u, 32, nullptr);  // two holds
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
  auto returned = testsupport::run_in_child(
      [] { printf("%d", varn::internal_error(SF_ERR_RETURN, &write_at_3, err::record_too_long)); });
  EXPECT_EQ(returned.out, "1010");
  EXPECT_EQ(returned.err, "");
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
