// Structure padding: the gap of the unit's alignment kind, zeros on output
// and skipped on input, in sequential, stream and direct transfers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unformatted_files.h"

namespace {
using namespace unf_files;

const i32 pads[8] = {0, 0, 0, 0, 3, 0, 0, 0};

// INTEGER(1), the gap, INTEGER(4): each alignment kind its own column.
TEST(UnformattedPadding, SequentialByKind) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  struct kind_case {
    u32 kind;
    const char* file;
  };
  const kind_case cases[] = {
      {4, "08 00 00 00 01 00 00 00 02 00 00 00 08 00 00 00"},
      {0, "05 00 00 00 01 02 00 00 00 05 00 00 00"},
  };
  i64 unit = 10;
  for (const kind_case& c : cases) {
    const std::string name = dir + "/k" + std::to_string(c.kind);
    ASSERT_EQ(open_unit(unit, name, sequential | unformatted), 0);
    set_unit(unit, false, c.kind);
    unf_stmt s = write_stmt(unit);
    ASSERT_EQ(__f90_ssuw(&s), 0);
    ASSERT_EQ(__f90_suw_i1(&s, 1), 0);
    ASSERT_EQ(__f90_suw_pad(&s, pads), 0);
    ASSERT_EQ(__f90_suw_i4(&s, 2), 0);
    ASSERT_EQ(__f90_esuw(&s), 0);
    posn_stmt rw = {unit, 0x1, nullptr};
    ASSERT_EQ(__f90_rewind(&rw), 0);
    EXPECT_EQ(hex(slurp(name)), c.file);
    unf_read_stmt r = read_stmt(unit);
    i8 a = 0;
    i32 b = 0;
    ASSERT_EQ(__f90_ssur(&r), 0);
    ASSERT_EQ(__f90_sur_1(&r, &a), 0);
    ASSERT_EQ(__f90_sur_pad(&r, pads), 0);
    ASSERT_EQ(__f90_sur_4(&r, &b), 0);
    EXPECT_EQ(r.bytes_left, 0);
    ASSERT_EQ(__f90_esur(&r), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    close_unit(unit++);
  }
}

// Counts below 1 are no gap; a gap past the record's end is refused as an
// item there is, and the next READ finds the next record.
TEST(UnformattedPadding, CountsAndRecordEnd) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_unit(10, dir + "/c.bin", sequential | unformatted), 0);
  const i32 negative[8] = {-5, -1, -7, 0, 0, 0, 0, 0};
  unf_stmt s = write_stmt(10);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  ASSERT_EQ(__f90_suw_pad(&s, negative), 0);
  EXPECT_EQ(s.count, 0u);
  ASSERT_EQ(__f90_suw_i1(&s, 'a'), 0);
  ASSERT_EQ(__f90_esuw(&s), 0);
  s = write_stmt(10);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  ASSERT_EQ(__f90_suw_i1(&s, 'b'), 0);
  ASSERT_EQ(__f90_esuw(&s), 0);
  posn_stmt rw = {10, 0x1, nullptr};
  ASSERT_EQ(__f90_rewind(&rw), 0);
  const i32 gap[8] = {2, 0, 0, 0, 0, 0, 0, 0};
  unf_read_stmt r = read_stmt(10);
  ASSERT_EQ(__f90_ssur(&r), 0);
  ASSERT_EQ(__f90_sur_pad(&r, negative), 0);
  EXPECT_EQ(r.bytes_left, 1);
  EXPECT_EQ(__f90_sur_pad(&r, gap), 1010);
  r = read_stmt(10);
  char c = 0;
  ASSERT_EQ(__f90_ssur(&r), 0);
  ASSERT_EQ(__f90_sur_1(&r, &c), 0);
  EXPECT_EQ(c, 'b');
  ASSERT_EQ(__f90_esur(&r), 0);
  close_unit(10);
  EXPECT_EQ(slurp(dir + "/c.bin"), marker(1) + "a" + marker(1) + marker(1) + "b" + marker(1));
}

// Zeros that meet the end of the unit buffer continue in the secondary
// storage and are counted in the markers; on a stream unit they are data.
TEST(UnformattedPadding, AcrossTheBufferEnd) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  const i32 wide[8] = {5000, 0, 0, 0, 0, 0, 0, 0};
  for (u32 how : {sequential, stream}) {
    const std::string name = dir + (how == stream ? "/s" : "/q");
    ASSERT_EQ(open_unit(10, name, how | unformatted), 0);
    set_unit(10, false, 0, 1024);
    unf_stmt s = write_stmt(10);
    ASSERT_EQ(__f90_ssuw(&s), 0);
    ASSERT_EQ(__f90_suw_i1(&s, 'x'), 0);
    ASSERT_EQ(__f90_suw_pad(&s, wide), 0);
    ASSERT_EQ(__f90_suw_i1(&s, 'y'), 0);
    ASSERT_EQ(__f90_esuw(&s), 0);
    close_unit(10);
    const std::string data = "x" + std::string(5000, '\0') + "y";
    EXPECT_EQ(slurp(name), how == stream ? data : marker(5002) + data + marker(5002));
  }
}

TEST(UnformattedPadding, DirectRecord) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_unit(10, dir + "/d.bin", direct | unformatted, 8), 0);
  set_unit(10, false, 4);
  unf_direct_stmt s = direct_stmt(10, 1);
  ASSERT_EQ(__f90_sduw(&s), 0);
  ASSERT_EQ(__f90_duw_i1(&s, 1), 0);
  ASSERT_EQ(__f90_duw_pad(&s, pads), 0);
  ASSERT_EQ(__f90_duw_i4(&s, 2), 0);
  // The record is full: one byte of gap more does not fit.
  const i32 one[8] = {0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(__f90_duw_pad(&s, one), 1010);
  s = direct_stmt(10, 1);
  ASSERT_EQ(__f90_sduw(&s), 0);
  ASSERT_EQ(__f90_duw_i1(&s, 1), 0);
  ASSERT_EQ(__f90_duw_pad(&s, pads), 0);
  ASSERT_EQ(__f90_duw_i4(&s, 2), 0);
  ASSERT_EQ(__f90_eduw(&s), 0);
  EXPECT_EQ(hex(slurp(dir + "/d.bin")), "01 00 00 00 02 00 00 00");

  i8 a = 0;
  i32 b = 0;
  s = direct_stmt(10, 1);
  ASSERT_EQ(__f90_sdur(&s), 0);
  ASSERT_EQ(__f90_dur_1(&s, &a), 0);
  ASSERT_EQ(__f90_dur_pad(&s, pads), 0);
  ASSERT_EQ(__f90_dur_4(&s, &b), 0);
  // Exactly at the record's end is accepted, past it refused.
  const i32 none[8] = {-3, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(__f90_dur_pad(&s, none), 0);
  EXPECT_EQ(__f90_dur_pad(&s, one), 1010);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  close_unit(10);
}

}  // namespace
