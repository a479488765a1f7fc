// Direct-access unformatted READ and WRITE: records of RECL bytes at their
// place, the record numbers refused, the FORTRAN 77 byte-stream mode with
// its copy of the file, and the record window after a byte-stream
// statement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "unformatted_files.h"

namespace {
using namespace unf_files;

i64 next_record(i64 unit) {
  unit_block* u;
  __f90_get_numbered_unit_a(&u, unit, nullptr);
  const i64 n = u->next_record;
  __f90_release_unit(u);
  return n;
}

TEST(UnformattedDirect, RecordsAtTheirPlace) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_unit(10, dir + "/d.bin", direct | unformatted, 8), 0);
  unf_direct_stmt s = direct_stmt(10, 3);
  ASSERT_EQ(__f90_sduw(&s), 0);
  ASSERT_EQ(__f90_duw_i4(&s, 7), 0);
  ASSERT_EQ(__f90_eduw(&s), 0);
  EXPECT_EQ(next_record(10), 4);
  EXPECT_EQ(hex(slurp(dir + "/d.bin")), hex(std::string(16, '\0') + bytes("07 00 00 00 00 00 00 00")));
  EXPECT_EQ(slurp(dir + "/d.bin"), fixture("direct.bin"));

  i32 v[2] = {-1, -1};
  s = direct_stmt(10, 3);
  ASSERT_EQ(__f90_sdur(&s), 0);
  ASSERT_EQ(__f90_dur_4(&s, &v[0]), 0);
  ASSERT_EQ(__f90_dur_4(&s, &v[1]), 0);
  ASSERT_EQ(__f90_edur(&s), 0);
  EXPECT_EQ(v[0], 7);
  EXPECT_EQ(v[1], 0);
  // A gap before the record reads back as zeros.
  s = direct_stmt(10, 1);
  ASSERT_EQ(__f90_sdur(&s), 0);
  ASSERT_EQ(__f90_dur_8(&s, v), 0);
  EXPECT_EQ(v[0] | v[1], 0);
  // The item that passes the record's end gets what is left.
  i64 w = -1;
  EXPECT_EQ(__f90_dur_1(&s, v), 1010);
  s = direct_stmt(10, 3);
  ASSERT_EQ(__f90_sdur(&s), 0);
  ASSERT_EQ(__f90_dur_4(&s, v), 0);
  EXPECT_EQ(__f90_dur_8(&s, &w), 1010);
  EXPECT_EQ(w, 0xffffffff00000000);

  s = direct_stmt(10, 4);
  EXPECT_EQ(__f90_sdur(&s), 1066);
  s = direct_stmt(10, 0);
  EXPECT_EQ(__f90_sdur(&s), 1065);
  s = direct_stmt(10, -1);
  EXPECT_EQ(__f90_sduw(&s), 1065);
  // A ninth byte does not fit, and nothing is written.
  s = direct_stmt(10, 1);
  ASSERT_EQ(__f90_sduw(&s), 0);
  ASSERT_EQ(__f90_duw_i8(&s, 0x0102030405060708), 0);
  EXPECT_EQ(__f90_duw_i1(&s, 9), 1010);
  close_unit(10);
  EXPECT_EQ(slurp(dir + "/d.bin"), fixture("direct.bin"));
}

// A record whose place is past the largest file offset.
TEST(UnformattedDirect, RecordBeyondAnyOffset) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_unit(10, dir + "/o.bin", direct | unformatted, 512), 0);
  unf_direct_stmt s = direct_stmt(10, (i64{1} << 54) + 2);
  EXPECT_EQ(__f90_sduw(&s), EFBIG);
  s = direct_stmt(10, (i64{1} << 54) + 2);
  EXPECT_EQ(__f90_sdur(&s), 1066);
  s = direct_stmt(10, INT64_MAX);
  EXPECT_EQ(__f90_sdur(&s), 1066);
  close_unit(10);
}

TEST(UnformattedDirect, SwappedItems) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_unit(10, dir + "/s.bin", direct | unformatted, 16), 0);
  set_unit(10, true);
  const u8 c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unf_direct_stmt s = direct_stmt(10, 1);
  ASSERT_EQ(__f90_sduw(&s), 0);
  __f90_duw_c4(&s, c);
  __f90_duw_i4(&s, 0x01020304);
  s.flags = block_flags(s.flags, 0, 1);
  __f90_duw_n(&s, c, 4);
  ASSERT_EQ(__f90_eduw(&s), 0);
  EXPECT_EQ(hex(slurp(dir + "/s.bin")), "04 03 02 01 08 07 06 05 01 02 03 04 02 01 04 03");
  u8 got[8];
  s = direct_stmt(10, 1);
  ASSERT_EQ(__f90_sdur(&s), 0);
  s.flags = block_flags(s.flags, UNF_PAIR, 0);
  ASSERT_EQ(__f90_dur_8(&s, got), 0);
  EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(got), 8)), "01 02 03 04 05 06 07 08");
  s.flags = block_flags(s.flags, 0, 0);
  ASSERT_EQ(__f90_dur_4(&s, got), 0);
  EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(got), 4)), "04 03 02 01");
  s.flags = block_flags(s.flags, 0, 2);
  ASSERT_EQ(__f90_dur_n(&s, got, 4), 0);
  EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(got), 4)), "03 04 01 02");
  ASSERT_EQ(__f90_edur(&s), 0);
  close_unit(10);
}

// The byte-stream mode of RECL=1 under the compatibility bit: pieces that
// fill the buffer go to the file as the statement runs.
TEST(UnformattedDirect, ByteStreamWrite) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_unit(10, dir + "/b.bin", direct | unformatted, 1), 0);
  set_unit(10, false, 0, 8192);
  unf_direct_stmt s = direct_stmt(10, 1, 0x1 | SF_F77_WRITE);
  ASSERT_EQ(__f90_sduw(&s), 0);
  std::string want;
  for (i32 k = 0; k < 2500; ++k) {
    ASSERT_EQ(__f90_duw_i4(&s, k), 0);
    want.append(reinterpret_cast<const char*>(&k), 4);
  }
  EXPECT_EQ(slurp(dir + "/b.bin").size(), 8192u);
  ASSERT_EQ(__f90_eduw(&s), 0);
  EXPECT_EQ(s.rec, 8193);
  EXPECT_EQ(next_record(10), 10001);
  EXPECT_TRUE(slurp(dir + "/b.bin") == want);
  // A gap goes the same way as the items.
  set_unit(10, false, 4);
  s = direct_stmt(10, 10001, 0x1 | SF_F77_WRITE);
  ASSERT_EQ(__f90_sduw(&s), 0);
  const i32 pads[8] = {0, 0, 0, 0, 9000, 0, 0, 0};
  ASSERT_EQ(__f90_duw_pad(&s, pads), 0);
  ASSERT_EQ(__f90_duw_i1(&s, 'e'), 0);
  ASSERT_EQ(__f90_eduw(&s), 0);
  EXPECT_EQ(next_record(10), 19002);
  EXPECT_TRUE(slurp(dir + "/b.bin") == want + std::string(9000, '\0') + "e");
  close_unit(10);
}

TEST(UnformattedDirect, ByteStreamRead) {
  const std::string dir = temp_dir();
  spit(dir + "/t.bin", "0123456789");
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_old(10, dir + "/t.bin", direct | unformatted, 1), 0);
  const u32 f77 = 0x1 | 0x2 | SF_F77_READ;
  char two[3] = {};
  unf_direct_stmt s = direct_stmt(10, 9, f77);
  ASSERT_EQ(__f90_sdur(&s), 0);
  ASSERT_EQ(__f90_dur_2(&s, two), 0);
  ASSERT_EQ(__f90_edur(&s), 0);
  EXPECT_STREQ(two, "89");
  EXPECT_EQ(next_record(10), 11);
  memset(two, 0, 2);
  s = direct_stmt(10, 10, f77);
  ASSERT_EQ(__f90_sdur(&s), 0);
  EXPECT_EQ(__f90_dur_2(&s, two), -1);
  EXPECT_STREQ(two, "9");
  EXPECT_EQ(next_record(10), 11);
  // Far past the end: the first item meets the end.
  s = direct_stmt(10, 1000000, f77);
  ASSERT_EQ(__f90_sdur(&s), 0);
  EXPECT_EQ(__f90_dur_1(&s, two), -1);
  EXPECT_EQ(next_record(10), 11);
  // A gap through the end, with the end-of-file report without END=.
  s = direct_stmt(10, 4, f77);
  ASSERT_EQ(__f90_sdur(&s), 0);
  const i32 pads[8] = {20};
  EXPECT_EQ(__f90_dur_pad(&s, pads), -1);
  EXPECT_EQ(next_record(10), 11);
  close_unit(10);

  // An empty file.
  spit(dir + "/e.bin", "");
  ASSERT_EQ(open_old(11, dir + "/e.bin", direct | unformatted, 1), 0);
  s = direct_stmt(11, 1, f77);
  ASSERT_EQ(__f90_sdur(&s), 0);
  EXPECT_EQ(__f90_dur_1(&s, two), -1);
  close_unit(11);
}

// The copy of the file is used again only while no statement may have
// changed the file: a WRITE of the same size, a REWIND.
TEST(UnformattedDirect, ByteStreamCopyOfTheFile) {
  const std::string dir = temp_dir();
  spit(dir + "/c.bin", "abcdefgh");
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_old(10, dir + "/c.bin", direct | unformatted, 1), 0);
  const u32 f77 = 0x1 | 0x2 | SF_F77_READ;
  auto read_at = [&](i64 rec) {
    char c = 0;
    unf_direct_stmt s = direct_stmt(10, rec, f77);
    __f90_sdur(&s);
    __f90_dur_1(&s, &c);
    __f90_edur(&s);
    return c;
  };
  EXPECT_EQ(read_at(2), 'b');
  unf_direct_stmt w = direct_stmt(10, 2);
  ASSERT_EQ(__f90_sduw(&w), 0);
  ASSERT_EQ(__f90_duw_i1(&w, 'X'), 0);
  ASSERT_EQ(__f90_eduw(&w), 0);
  EXPECT_EQ(read_at(2), 'X');
  const int other = open((dir + "/c.bin").c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(other, "Y", 1, 2), 1);
  close(other);
  EXPECT_EQ(read_at(3), 'c');  // the copy, as nothing of the unit changed
  posn_stmt rw = {10, 0x1, nullptr};
  ASSERT_EQ(__f90_rewind(&rw), 0);
  EXPECT_EQ(read_at(3), 'Y');
  close_unit(10);
}

// Record mode on a RECL=1 unit after the byte-stream mode left a larger
// buffer: the record is one byte, in both directions.
TEST(UnformattedDirect, RecordWindowAfterByteStream) {
  const std::string dir = temp_dir();
  spit(dir + "/w.bin", "0123456789");
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_old(10, dir + "/w.bin", direct | unformatted, 1), 0);
  char got[4] = {};
  unf_direct_stmt s = direct_stmt(10, 1, 0x1 | 0x2 | SF_F77_READ);
  ASSERT_EQ(__f90_sdur(&s), 0);
  ASSERT_EQ(__f90_edur(&s), 0);
  s = direct_stmt(10, 3);
  ASSERT_EQ(__f90_sdur(&s), 0);
  EXPECT_EQ(__f90_dur_4(&s, got), 1010);
  EXPECT_STREQ(got, "2");
  s = direct_stmt(10, 1, 0x1 | SF_F77_WRITE);
  ASSERT_EQ(__f90_sduw(&s), 0);
  ASSERT_EQ(__f90_eduw(&s), 0);
  s = direct_stmt(10, 4);
  ASSERT_EQ(__f90_sduw(&s), 0);
  EXPECT_EQ(__f90_duw_i4(&s, 0x41414141), 1010);
  s = direct_stmt(10, 4);
  ASSERT_EQ(__f90_sduw(&s), 0);
  ASSERT_EQ(__f90_duw_i1(&s, 'Z'), 0);
  ASSERT_EQ(__f90_eduw(&s), 0);
  close_unit(10);
  EXPECT_EQ(slurp(dir + "/w.bin"), "012Z456789");
}

TEST(UnformattedDirect, ConnectionRefusals) {
  const std::string dir = temp_dir();
  auto r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    unf_direct_stmt s = direct_stmt(-1, 1, 0x1 | 0x8);
    printf("%d ", __f90_sduw(&s));
    s = direct_stmt(-1, 1, 0x1 | 0x8);
    printf("%d ", __f90_sdur(&s));
    s = direct_stmt(12, 1);
    printf("%d ", __f90_sduw(&s));
    s = direct_stmt(12, 1);
    printf("%d ", __f90_sdur(&s));
    open_unit(13, dir + "/q.bin", sequential | unformatted);
    s = direct_stmt(13, 1);
    printf("%d ", __f90_sduw(&s));
    // What a closed default output unit looks like.
    fflush(stdout);
    unit_block* u = __f90_get_default_output_unit();
    u->unit_flags &= ~UF_CONNECTED;
    __f90_release_unit(u);
    s = direct_stmt(-1, 1, 0x8);
    __f90_sduw(&s);
  });
  EXPECT_EQ(r.out, "1004 1004 1054 1053 1004 ");
  EXPECT_EQ(r.err, "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 1054:  direct-access WRITE to "
                   "unconnected unit\n Location:  the WRITE statement at line 2 of \"u.f90\"\n Unit:  "
                   "*\n File:  standard output\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

// A statement on the unit inside a direct WRITE: the end refuses, and the
// record is not written.
TEST(UnformattedDirect, NestedStatement) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_unit(10, dir + "/n.bin", direct | unformatted, 4), 0);
  unf_direct_stmt s = direct_stmt(10, 1);
  ASSERT_EQ(__f90_sduw(&s), 0);
  ASSERT_EQ(__f90_duw_i4(&s, 1), 0);
  unf_direct_stmt inner = direct_stmt(10, 2);
  EXPECT_EQ(__f90_sdur(&inner), 1024);
  EXPECT_EQ(__f90_eduw(&s), 1024);
  close_unit(10);
  EXPECT_EQ(slurp(dir + "/n.bin"), "");
}

}  // namespace
