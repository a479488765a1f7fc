// Sequential, stream and BINARY unformatted WRITE: the records and markers
// against files gfortran wrote, swapped files, records beyond the unit
// buffer on regular files and on pipes, the record length limit, UNION
// data, and the failures that must leave only whole records in the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "heap_seam.h"
#include "interval16_items.h"
#include "unformatted_files.h"
#include "unit_statement.h"

namespace {
using namespace unf_files;

void write_sample(i64 unit) {
  unf_stmt s = write_stmt(unit);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  ASSERT_EQ(__f90_suw_i4(&s, 1), 0);
  ASSERT_EQ(__f90_suw_r8(&s, 2.0), 0);
  ASSERT_EQ(__f90_esuw(&s), 0);
  s = write_stmt(unit);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  ASSERT_EQ(__f90_esuw(&s), 0);
  s = write_stmt(unit);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  s.flags = block_flags(s.flags, UNF_CHARACTER, 0);
  ASSERT_EQ(__f90_suw_n(&s, "hello", 5), 0);
  ASSERT_EQ(__f90_esuw(&s), 0);
}

TEST(UnformattedWrite, RecordsAsGfortranWritesThem) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_unit(10, dir + "/n.bin", sequential | unformatted), 0);
  write_sample(10);
  close_unit(10);
  const std::string want = bytes(
      "0c 00 00 00 01 00 00 00 00 00 00 00 00 00 00 40 0c 00 00 00 00 00 00 00 00 00 00 00 05 00 "
      "00 00 68 65 6c 6c 6f 05 00 00 00");
  EXPECT_EQ(hex(slurp(dir + "/n.bin")), hex(want));
  EXPECT_EQ(want, fixture("native.bin"));

  // The same in the swapped byte order, and a COMPLEX(4) item by halves.
  ASSERT_EQ(open_unit(11, dir + "/s.bin", sequential | unformatted), 0);
  set_unit(11, true);
  unf_stmt s = write_stmt(11);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  __f90_suw_i4(&s, 1);
  __f90_suw_r8(&s, 2.0);
  ASSERT_EQ(__f90_esuw(&s), 0);
  const float c[2] = {1.0f, 2.0f};
  s = write_stmt(11);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  __f90_suw_c4(&s, c);
  ASSERT_EQ(__f90_esuw(&s), 0);
  close_unit(11);
  EXPECT_EQ(hex(slurp(dir + "/s.bin")),
            "00 00 00 0c 00 00 00 01 40 00 00 00 00 00 00 00 00 00 00 0c "
            "00 00 00 08 3f 80 00 00 40 00 00 00 00 00 00 08");
  EXPECT_EQ(slurp(dir + "/s.bin"), fixture("swapped.bin"));
}

// Every writer's bytes in both byte orders.
TEST(UnformattedWrite, ItemWritersByteOrder) {
  struct item {
    const char* name;
    i32 (*write)(unf_stmt*);
    const char* native;
    const char* swapped;
  };
  static const u8 b16[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  static u8 b32[32];
  for (int i = 0; i < 32; ++i) b32[i] = static_cast<u8>(i + 1);
  const item items[] = {
      {"i1", [](unf_stmt* s) { return __f90_suw_i1(s, 0x1ff); }, "ff", "ff"},
      {"i2", [](unf_stmt* s) { return __f90_suw_i2(s, 0x30102); }, "02 01", "01 02"},
      {"i4", [](unf_stmt* s) { return __f90_suw_i4(s, 0x01020304); }, "04 03 02 01", "01 02 03 04"},
      {"i8", [](unf_stmt* s) { return __f90_suw_i8(s, 0x0102030405060708); },
       "08 07 06 05 04 03 02 01", "01 02 03 04 05 06 07 08"},
      {"r4", [](unf_stmt* s) { return __f90_suw_r4(s, 1.0f); }, "00 00 80 3f", "3f 80 00 00"},
      {"r8", [](unf_stmt* s) { return __f90_suw_r8(s, -2.0); }, "00 00 00 00 00 00 00 c0",
       "c0 00 00 00 00 00 00 00"},
      {"r16", [](unf_stmt* s) { return __f90_suw_r16(s, 0x0807060504030201, 0x100f0e0d0c0b0a09); },
       "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10",
       "10 0f 0e 0d 0c 0b 0a 09 08 07 06 05 04 03 02 01"},
      {"r16_ref", [](unf_stmt* s) { return __f90_suw_r16_ref(s, b16); },
       "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10",
       "10 0f 0e 0d 0c 0b 0a 09 08 07 06 05 04 03 02 01"},
      {"c4", [](unf_stmt* s) { return __f90_suw_c4(s, b16); }, "01 02 03 04 05 06 07 08",
       "04 03 02 01 08 07 06 05"},
      {"c8", [](unf_stmt* s) { return __f90_suw_c8(s, b16); },
       "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10",
       "08 07 06 05 04 03 02 01 10 0f 0e 0d 0c 0b 0a 09"},
      {"ia8", [](unf_stmt* s) { return __f90_suw_ia8(s, b16); }, "01 02 03 04 05 06 07 08",
       "04 03 02 01 08 07 06 05"},
      {"ia16", [](unf_stmt* s) { return __f90_suw_ia16(s, b16); },
       "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10",
       "08 07 06 05 04 03 02 01 10 0f 0e 0d 0c 0b 0a 09"},
      {"c16", [](unf_stmt* s) { return __f90_suw_c16(s, b32); },
       "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e "
       "1f 20",
       "10 0f 0e 0d 0c 0b 0a 09 08 07 06 05 04 03 02 01 20 1f 1e 1d 1c 1b 1a 19 18 17 16 15 14 13 "
       "12 11"},
      {"ia32", [](unf_stmt* s) { return __f90_suw_ia32(s, b32); },
       "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e "
       "1f 20",
       "10 0f 0e 0d 0c 0b 0a 09 08 07 06 05 04 03 02 01 20 1f 1e 1d 1c 1b 1a 19 18 17 16 15 14 13 "
       "12 11"},
  };
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  i64 unit = 20;
  for (const item& it : items) {
    for (bool swapped : {false, true}) {
      const std::string name = dir + "/" + it.name + (swapped ? "s" : "n");
      ASSERT_EQ(open_unit(unit, name, stream | unformatted), 0);
      set_unit(unit, swapped);
      unf_stmt s = write_stmt(unit);
      ASSERT_EQ(__f90_ssuw(&s), 0);
      ASSERT_EQ(it.write(&s), 0);
      ASSERT_EQ(__f90_esuw(&s), 0);
      close_unit(unit++);
      EXPECT_EQ(hex(slurp(name)), swapped ? it.swapped : it.native) << it.name << swapped;
    }
  }
  // The caller's item is never reversed in place.
  EXPECT_EQ(b16[0], 1);
}

// Blocks: reversed per element by the element size of the flags, whatever
// it is; CHARACTER data and single bytes as they are.
TEST(UnformattedWrite, SwappedBlocks) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  std::vector<u8> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7 + i / 251);
  struct block_case {
    u32 cls, log2;
    u64 n;
    u64 element;  // 0: unchanged
  };
  const block_case cases[] = {
      {0, 2, 100000, 4}, {0, 5, 64, 32}, {0, 7, 256, 128}, {0, 3, 20, 8},
      {UNF_CHARACTER, 2, 64, 0}, {0, 0, 64, 0}, {UNF_PAIR, 4, 48, 16},
  };
  i64 unit = 30;
  for (const block_case& c : cases) {
    const std::string name = dir + "/b" + std::to_string(unit);
    ASSERT_EQ(open_unit(unit, name, sequential | unformatted), 0);
    set_unit(unit, true);
    unf_stmt s = write_stmt(unit);
    ASSERT_EQ(__f90_ssuw(&s), 0);
    s.flags = block_flags(s.flags, c.cls, c.log2);
    ASSERT_EQ(__f90_suw_n(&s, data.data(), c.n), 0);
    EXPECT_EQ(s.count, c.n);
    ASSERT_EQ(__f90_esuw(&s), 0);
    close_unit(unit++);
    std::string want(reinterpret_cast<const char*>(data.data()), c.n);
    if (c.element) {
      const u64 whole = c.n / c.element * c.element;
      for (u64 i = 0; i < whole; i += c.element)
        for (u64 j = 0; j < c.element; ++j) want[i + j] = static_cast<char>(data[i + c.element - 1 - j]);
    }
    const std::string file = slurp(name);
    EXPECT_EQ(file, marker(static_cast<u32>(c.n), true) + want + marker(static_cast<u32>(c.n), true))
        << c.n << " " << c.element;
  }
}

// A megabyte block on a regular file passes the file from the caller's
// memory; the leading marker is zero in the file until the end fills it in.
TEST(UnformattedWrite, LongRecordOnRegularFile) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  std::vector<u8> data(1000000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i % 253);
  ASSERT_EQ(open_unit(10, dir + "/l.bin", sequential | unformatted), 0);
  set_unit(10, false, 0, 4096);
  unf_stmt s = write_stmt(10);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  ASSERT_EQ(__f90_suw_n(&s, data.data(), data.size()), 0);
  const std::string before = slurp(dir + "/l.bin");
  ASSERT_GE(before.size(), 900000u);
  EXPECT_EQ(hex(before.substr(0, 4)), "00 00 00 00");
  ASSERT_EQ(__f90_esuw(&s), 0);
  close_unit(10);
  const std::string m = bytes("40 42 0f 00");
  EXPECT_TRUE(slurp(dir + "/l.bin") ==
              m + std::string(reinterpret_cast<const char*>(data.data()), data.size()) + m);
}

// On a pipe nothing of the record arrives before the end.
TEST(UnformattedWrite, LongRecordOnPipe) {
  const std::string dir = temp_dir();
  const std::string fifo = dir + "/p";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto r = testsupport::run_in_child([&] {
    int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    __f90_initio_a(nullptr);
    if (open_old(10, fifo, sequential | unformatted) != 0) _exit(3);
    std::vector<u8> data(1000000, 0x5a);
    unf_stmt s = write_stmt(10);
    __f90_ssuw(&s);
    __f90_suw_n(&s, data.data(), data.size());
    char c;
    printf("%zd ", read(rd, &c, 1));  // nothing yet: -1 (EAGAIN)
    std::string got;
    std::thread reader([&] {
      fcntl(rd, F_SETFL, 0);
      char buf[65536];
      ssize_t n;
      while ((n = read(rd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    });
    printf("%d ", __f90_esuw(&s));
    close_unit(10);
    reader.join();
    const std::string m = bytes("40 42 0f 00");
    printf("%zu %d", got.size(), got == m + std::string(1000000, 0x5a) + m);
  });
  EXPECT_EQ(r.out, "-1 0 1000008 1") << r.err;
}

// Records whose leading marker is split by the end of a 1024-byte buffer
// are written whole, and BACKSPACE then READ finds the last of them.
TEST(UnformattedWrite, MarkerSplitAtBufferEnd) {
  for (u64 before_end : {1, 2, 3}) {
    const std::string dir = temp_dir();
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      open_unit(10, dir + "/m.bin", sequential | unformatted);
      set_unit(10, false, 0, 1024);
      std::string want;
      // A first record that leaves before_end bytes of the buffer.
      std::string first(1024 - before_end - 8, 'a');
      std::string second(3000, 'b');
      for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>('a' + i % 26);
      for (const std::string* rec : {&first, &second}) {
        unf_stmt s = write_stmt(10);
        __f90_ssuw(&s);
        __f90_suw_n(&s, rec->data(), rec->size());
        if (__f90_esuw(&s)) _exit(4);
        want += marker(static_cast<u32>(rec->size())) + *rec + marker(static_cast<u32>(rec->size()));
      }
      posn_stmt b = {10, 0x1, nullptr};
      if (__f90_backspace(&b)) _exit(5);
      unf_read_stmt rs = read_stmt(10);
      std::string back(3000, '\0');
      if (__f90_ssur(&rs) || __f90_sur_n(&rs, back.data(), 3000) || __f90_esur(&rs)) _exit(6);
      close_unit(10);
      printf("%d %d", slurp(dir + "/m.bin") == want, back == second);
    });
    EXPECT_EQ(r.out, "1 1") << before_end << r.err;
  }
}

TEST(UnformattedWrite, StreamAtPositions) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_unit(10, dir + "/st.bin", stream | unformatted), 0);
  unf_stmt s = write_stmt(10);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  __f90_suw_i4(&s, 1);
  s.flags = block_flags(s.flags, UNF_CHARACTER, 0);
  __f90_suw_n(&s, "hello", 5);
  ASSERT_EQ(__f90_esuw(&s), 0);
  // No markers, and no record with no items.
  s = write_stmt(10);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  ASSERT_EQ(__f90_esuw(&s), 0);
  s = write_stmt(10);
  ASSERT_EQ(__f90_ssuw_pos(&s, 2), 0);
  __f90_suw_i1(&s, -1);
  ASSERT_EQ(__f90_esuw(&s), 0);
  s = write_stmt(10);
  EXPECT_EQ(__f90_ssuw_pos(&s, 0), 1171);
  close_unit(10);
  EXPECT_EQ(hex(slurp(dir + "/st.bin")), "01 ff 00 00 68 65 6c 6c 6f");
  EXPECT_EQ(slurp(dir + "/st.bin"), fixture("stream.bin"));
}

// A WRITE after a READ begins at the first unread byte, and the file ends
// with it.
TEST(UnformattedWrite, AfterReadCutsTheFile) {
  const std::string dir = temp_dir();
  spit(dir + "/r.bin", marker(2) + "ab" + marker(2) + marker(3) + "cde" + marker(3));
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_old(10, dir + "/r.bin", sequential | unformatted), 0);
  unf_read_stmt rs = read_stmt(10);
  ASSERT_EQ(__f90_ssur(&rs), 0);
  ASSERT_EQ(__f90_esur(&rs), 0);
  unf_stmt s = write_stmt(10);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  __f90_suw_i1(&s, 'z');
  ASSERT_EQ(__f90_esuw(&s), 0);
  close_unit(10);
  EXPECT_EQ(slurp(dir + "/r.bin"), marker(2) + "ab" + marker(2) + marker(1) + "z" + marker(1));
}

// Reading to the end of the file and then writing appends a record.
TEST(UnformattedWrite, AfterEndOfFileAppends) {
  const std::string dir = temp_dir();
  spit(dir + "/a.bin", marker(2) + "ab" + marker(2));
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_old(10, dir + "/a.bin", sequential | unformatted), 0);
  unf_read_stmt rs = read_stmt(10);
  ASSERT_EQ(__f90_ssur(&rs), 0);
  ASSERT_EQ(__f90_esur(&rs), 0);
  rs = read_stmt(10, 0x3);
  ASSERT_EQ(__f90_ssur(&rs), -1);
  unf_stmt s = write_stmt(10);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  __f90_suw_i1(&s, 'c');
  ASSERT_EQ(__f90_esuw(&s), 0);
  close_unit(10);
  EXPECT_EQ(slurp(dir + "/a.bin"), marker(2) + "ab" + marker(2) + marker(1) + "c" + marker(1));
}

TEST(UnformattedWrite, RecordLengthLimit) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  ASSERT_EQ(open_unit(10, dir + "/x.bin", sequential | unformatted), 0);
  unf_stmt s = write_stmt(10);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  __f90_suw_i1(&s, 'k');
  ASSERT_EQ(__f90_esuw(&s), 0);
  // A count that reaches the largest length exactly is accepted, one byte
  // more is refused and the record goes.
  s = write_stmt(10);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  s.count = 2147483647 - 4;
  EXPECT_EQ(__f90_suw_i4(&s, 1), 0);
  EXPECT_EQ(s.count, 2147483647u);
  EXPECT_EQ(__f90_suw_i1(&s, 1), 1010);
  s = write_stmt(10);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  EXPECT_EQ(__f90_suw_n(&s, "", u64{2147483648}), 1010);
  close_unit(10);
  EXPECT_EQ(slurp(dir + "/x.bin"), marker(1) + "k" + marker(1));

  // Stream units count nothing.
  ASSERT_EQ(open_unit(11, dir + "/y.bin", stream | unformatted), 0);
  s = write_stmt(11);
  ASSERT_EQ(__f90_ssuw(&s), 0);
  s.count = 2147483647;
  EXPECT_EQ(__f90_suw_i4(&s, 1), 0);
  EXPECT_EQ(__f90_esuw(&s), 0);
  close_unit(11);
}

TEST(UnformattedWrite, UnionData) {
  const std::string dir = temp_dir();
  __f90_initio_a(nullptr);
  struct union_case {
    bool swap;
    u32 kind;
    i32 result;
  };
  i64 unit = 10;
  for (union_case c : {union_case{false, 4, 0}, union_case{false, 0, 1221},
                       union_case{true, 4, 1221}}) {
    const std::string name = dir + "/u" + std::to_string(unit);
    ASSERT_EQ(open_unit(unit, name, sequential | unformatted), 0);
    set_unit(unit, c.swap, c.kind);
    unf_stmt s = write_stmt(unit);
    ASSERT_EQ(__f90_ssuw(&s), 0);
    __f90_suw_i4(&s, 5);
    s.flags = block_flags(s.flags, UNF_UNION, 2);
    EXPECT_EQ(__f90_suw_n(&s, "abcd", 4), c.result);
    if (c.result == 0) {
      EXPECT_EQ(__f90_esuw(&s), 0);
    }
    close_unit(unit++);
    // A refused record leaves nothing.
    EXPECT_EQ(slurp(name).size(), c.result ? 0u : 16u);
  }
}

// The report of an error without IOSTAT=, after which nothing of the
// record reached the file.
TEST(UnformattedWrite, ReportedErrors) {
  const std::string dir = temp_dir();
  auto r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    open_unit(10, dir + "/e.bin", sequential | unformatted);
    unf_stmt s = write_stmt(10, 0);
    __f90_ssuw(&s);
    __f90_suw_i4(&s, 3);
    s.flags = block_flags(s.flags, UNF_UNION, 0);
    __f90_suw_n(&s, "ab", 2);
  });
  EXPECT_EQ(r.err, "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 1221:  data in a UNION cannot "
                   "be read from or written to an incompatible file type\n Location:  the WRITE "
                   "statement at line 2 of \"u.f90\"\n Unit:  10\n File:  " +
                       dir + "/e.bin\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(slurp(dir + "/e.bin"), "");

  // A formatted unit and UNIT=* (the formatted standard output).
  r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    unf_stmt s = write_stmt(-1, 0x1 | 0x8);
    printf("%d ", __f90_ssuw(&s));
    s = write_stmt(-1, 0x8);
    __f90_ssuw(&s);
  });
  EXPECT_EQ(r.out, "1003 ");
  EXPECT_EQ(r.err, "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 1003:  unformatted I/O on "
                   "formatted unit\n Location:  the WRITE statement at line 2 of \"u.f90\"\n Unit:  "
                   "*\n File:  standard output\n");
}

// A WRITE whose record cannot all reach the file (the file size limit here)
// leaves the file with the records before it.
TEST(UnformattedWrite, FailureCutsBackToTheRecord) {
  const std::string dir = temp_dir();
  auto r = testsupport::run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &lim);
    __f90_initio_a(nullptr);
    open_unit(10, dir + "/f.bin", sequential | unformatted);
    set_unit(10, false, 0, 4096);
    for (int i = 0; i < 3; ++i) {
      unf_stmt s = write_stmt(10);
      __f90_ssuw(&s);
      __f90_suw_i4(&s, i);
      __f90_esuw(&s);
    }
    std::vector<u8> big(200000, 7);
    unf_stmt s = write_stmt(10);
    __f90_ssuw(&s);
    printf("%d ", __f90_suw_n(&s, big.data(), big.size()));
    // The unit goes on where the failed record began.
    s = write_stmt(10);
    __f90_ssuw(&s);
    __f90_suw_i4(&s, 9);
    printf("%d", __f90_esuw(&s));
    close_unit(10);
  });
  EXPECT_EQ(r.out, "27 0") << r.err;
  std::string want;
  for (int i : {0, 1, 2, 9}) want += marker(4) + std::string(reinterpret_cast<char*>(&i), 4) + marker(4);
  EXPECT_EQ(hex(slurp(dir + "/f.bin")), hex(want));
}

// The records of such a file as their bytes and lengths ("A3000 F100"),
// after a run of filler bytes 'x' ("x100"); "torn" where the rest is not a
// whole record of one byte repeated.
std::string records_of(const std::string& f) {
  std::string out;
  size_t at = f.find_first_not_of('x');
  if (at == std::string::npos) at = f.size();
  if (at) out = 'x' + std::to_string(at);
  while (at < f.size()) {
    if (!out.empty()) out += ' ';
    u32 n = 0;
    if (f.size() - at < 8 || (memcpy(&n, f.data() + at, 4), f.size() - at - 8 < n) ||
        f.compare(at + 4 + n, 4, f, at, 4) != 0 ||
        (n && f.find_first_not_of(f[at + 4], at + 4) < at + 4 + n))
      return out + "torn";
    out += (n ? std::string(1, f[at + 4]) : "") + std::to_string(n);
    at += 8 + n;
  }
  return out;
}

i32 write_record(i64 unit, size_t n, char c) {
  const std::string data(n, c);
  unf_stmt s = write_stmt(unit);
  if (i32 rc = __f90_ssuw(&s)) return rc;
  if (i32 rc = __f90_suw_n(&s, data.data(), data.size())) return rc;
  return __f90_esuw(&s);
}

// Records A, B and C of 3,000 bytes flushed; under a file size limit a
// record D that stays in the buffer and a record E whose write-out fails;
// the limit lifted, a record F. E leaves nothing of itself to be written
// later, and D goes once: whether the limit cuts D, falls between D and E,
// or lets part of E in (a regular file cuts it back out), E held in the
// unit buffer or partly in secondary storage, the buffer written out at
// each statement's end or as it fills, and when the buffer cannot grow to
// hold E either.
TEST(UnformattedWrite, FailedWriteOutLeavesNoRecordBehind) {
  const struct {
    const char* name;
    rlim_t limit;
    size_t e;
    bool at_end, no_memory;
  } cases[] = {
      {"D cut", 10500, 3000, false, false},
      {"between D and E", 12032, 3000, false, false},
      {"part of E in", 12100, 3000, false, false},
      {"E beyond the buffer, D cut", 10500, 6000, false, false},
      {"E beyond the buffer, part of E in", 12100, 6000, false, false},
      {"written out at the end, between D and E", 12032, 3000, true, false},
      {"written out at the end, part of E in", 12100, 3000, true, false},
      {"D cut, no memory", 10500, 3000, false, true},
      {"E beyond the buffer, D cut, no memory", 10500, 6000, false, true},
  };
  for (const auto& c : cases) {
    const std::string dir = temp_dir();
    auto r = testsupport::run_in_child([&] {
      signal(SIGXFSZ, SIG_IGN);
      __f90_initio_a(nullptr);
      open_unit(10, dir + "/f.bin", sequential | unformatted);
      set_unit(10, false, 0, 4096);
      if (c.at_end) {
        unit_block* u;
        __f90_get_numbered_unit_a(&u, 10, nullptr);
        u->unit_flags |= UF_FLUSH_AT_END;
        __f90_release_unit(u);
      }
      for (char ch : {'A', 'B', 'C'}) write_record(10, 3000, ch);
      const posn_stmt flush = {10, 0x1, &write_at};
      __f2003_flush(&flush);
      const rlimit small = {c.limit, RLIM_INFINITY}, none = {RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &small);
      printf("%d ", write_record(10, 3000, 'D'));
      {
        std::optional<FailingHeap> heap;
        if (c.no_memory) heap.emplace(varn::heap_use::unit_buffer);
        printf("%d ", write_record(10, c.e, 'E'));
      }
      setrlimit(RLIMIT_FSIZE, &none);
      printf("%d", write_record(10, 100, 'F'));
      close_unit(10);
    });
    EXPECT_EQ(r.out, "0 27 0") << c.name << r.err;
    EXPECT_EQ(records_of(slurp(dir + "/f.bin")), "A3000 B3000 C3000 D3000 F100") << c.name;
  }
}

// A stream WRITE whose write-out at its end fails (the unit writes out at
// every statement's end) leaves what reached the file and nothing more of
// its bytes, whether none of them or some got in.
TEST(UnformattedWrite, FailedStreamWriteOut) {
  for (rlim_t limit : {3000, 3050}) {
    const std::string dir = temp_dir();
    auto r = testsupport::run_in_child([&] {
      signal(SIGXFSZ, SIG_IGN);
      __f90_initio_a(nullptr);
      open_unit(10, dir + "/f.bin", stream | unformatted);
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 10, nullptr);
      u->unit_flags |= UF_FLUSH_AT_END;
      __f90_release_unit(u);
      printf("%d ", write_record(10, 3000, 'A'));
      const rlimit small = {limit, RLIM_INFINITY}, none = {RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &small);
      printf("%d ", write_record(10, 100, 'E'));
      setrlimit(RLIMIT_FSIZE, &none);
      printf("%d", write_record(10, 10, 'F'));
      close_unit(10);
    });
    EXPECT_EQ(r.out, "0 27 0") << limit << r.err;
    EXPECT_EQ(slurp(dir + "/f.bin"),
              std::string(3000, 'A') + std::string(limit - 3000, 'E') + std::string(10, 'F'))
        << limit;
  }
}

// On a pipe, which cannot take bytes back, open without blocking, so that
// a full pipe fails the write (EAGAIN): a record none of which got in goes,
// one that got in in part follows whole, and the record before it waiting
// in the buffer goes once. The pipe holds 8 KiB; what is in it before the
// statement, the record and the buffer choose how much of the record gets
// in, which each case checks.
TEST(UnformattedWrite, FailedWriteOutOnAPipe) {
  enum reach { none, part };
  const struct {
    const char* name;
    u64 buffer;
    size_t before;   // bytes in the pipe before the records
    size_t d;        // a record before E on the unit, or none
    size_t e;
    bool at_end;
    reach reached;
  } cases[] = {
      {"a full pipe", 4096, 8192, 0, 3000, true, none},
      {"a full pipe, D waiting", 4096, 8192, 2000, 3000, false, none},
      {"E beyond the buffer, a full pipe", 4096, 8192, 0, 10000, true, none},
      {"part of E in", 20000, 100, 0, 10000, true, part},
      {"part of E in, D waiting", 20000, 100, 3000, 18000, false, part},
      {"E beyond the buffer, its head in", 4096, 100, 0, 10000, true, part},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      int p[2];
      if (pipe(p) != 0 || fcntl(p[0], F_SETPIPE_SZ, 8192) < 0) _exit(70);
      fcntl(p[0], F_SETFL, O_NONBLOCK);
      fcntl(p[1], F_SETFL, O_NONBLOCK);
      const std::string x(c.before, 'x');
      if (c.before && write(p[1], x.data(), x.size()) != static_cast<ssize_t>(x.size())) _exit(71);
      __f90_initio_a(nullptr);
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 20, nullptr);
      u->fd = p[1];
      u->unit_flags = UF_CONNECTED | UF_WRITE | UF_SEQUENTIAL | (c.at_end ? UF_FLUSH_AT_END : 0u);
      u->recl = 2147483647;
      u->block_size = c.buffer;
      if (!varn::new_unit_buffer(u, c.buffer)) _exit(72);
      __f90_release_unit(u);
      std::string got;
      auto drain = [&] {
        char b[4096];
        ssize_t n;
        while ((n = read(p[0], b, sizeof b)) > 0) got.append(b, static_cast<size_t>(n));
      };
      const posn_stmt flush = {20, SF_ERR_RETURN, &write_at};
      auto settle = [&] {
        for (int tries = 0; tries < 100; ++tries) {
          drain();
          if (__f2003_flush(&flush) == 0) break;
        }
        drain();
      };
      if (c.d) printf("%d ", write_record(20, c.d, 'D'));
      const i32 rc = write_record(20, c.e, 'E');
      int held = 0;
      ioctl(p[0], FIONREAD, &held);
      // D's bytes go before any of E's.
      const size_t ahead = c.before + (c.d ? c.d + 8 : 0);
      printf("%d %s ", rc, static_cast<size_t>(held) > ahead ? "part" : "none");
      settle();
      printf("%d", write_record(20, 100, 'F'));
      settle();
      __f90_close(SF_ERR_RETURN, 20, &write_at);
      drain();
      fwrite(got.data(), 1, got.size(), stderr);
    });
    ASSERT_TRUE(r.exited && r.exit_code == 0) << c.name;
    const std::string d = c.d ? "0 " : "";
    EXPECT_EQ(r.out, d + "11 " + (c.reached == part ? "part" : "none") + " 0") << c.name;
    const std::string d_in = c.d ? " D" + std::to_string(c.d) : "";
    const std::string e_in = c.reached == part ? " E" + std::to_string(c.e) : "";
    EXPECT_EQ(records_of(r.err), 'x' + std::to_string(c.before) + d_in + e_in + " F100") << c.name;
  }
}

// A statement on the unit inside a WRITE's I/O list: the inner start is
// refused at once, the outer end too, and its record never reaches the
// file; reported, the inner refusal drops the outer record first.
TEST(UnformattedWrite, NestedStatementOnTheUnit) {
  const std::string dir = temp_dir();
  auto r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    open_unit(10, dir + "/n.bin", sequential | unformatted);
    set_unit(10, false, 0, 1024);
    unf_stmt s = write_stmt(10);
    __f90_ssuw(&s);
    __f90_suw_i4(&s, 1);
    __f90_esuw(&s);
    s = write_stmt(10);
    __f90_ssuw(&s);
    std::vector<u8> long_part(5000, 3);
    __f90_suw_n(&s, long_part.data(), long_part.size());
    unf_stmt inner = write_stmt(10);
    printf("%d ", __f90_ssuw(&inner));
    unf_read_stmt inner_read = read_stmt(10);
    printf("%d ", __f90_ssur(&inner_read));
    __f90_suw_i4(&s, 2);
    printf("%d", __f90_esuw(&s));
    close_unit(10);
  });
  EXPECT_EQ(r.out, "1024 1024 1024") << r.err;
  EXPECT_EQ(hex(slurp(dir + "/n.bin")), hex(marker(4) + bytes("01 00 00 00") + marker(4)));

  r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    open_unit(11, dir + "/a.bin", sequential | unformatted);
    unf_stmt s = write_stmt(11);
    __f90_ssuw(&s);
    __f90_suw_i4(&s, 1);
    __f90_esuw(&s);
    s = write_stmt(11);
    __f90_ssuw(&s);
    __f90_suw_i4(&s, 2);
    unf_stmt inner = write_stmt(11, 0);
    __f90_ssuw(&inner);
  });
  EXPECT_EQ(r.err, "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 1024:  reentrant I/O\n "
                   "Location:  the WRITE statement at line 2 of \"u.f90\"\n Unit:  11\n File:  " +
                       dir + "/a.bin\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(hex(slurp(dir + "/a.bin")), hex(marker(4) + bytes("01 00 00 00") + marker(4)));
}

// Under the delayed truncation the file is cut when the WRITE ends, not
// when it starts.
TEST(UnformattedWrite, DelayedTruncation) {
  const std::string dir = temp_dir();
  spit(dir + "/d.bin", std::string(100, 'x'));
  auto r = testsupport::run_in_child([&] {
    __f90_io_delay_ftrunc = 1;
    __f90_initio_a(nullptr);
    open_old(10, dir + "/d.bin", sequential | unformatted);
    unf_stmt s = write_stmt(10);
    __f90_ssuw(&s);
    printf("%zu ", slurp(dir + "/d.bin").size());
    __f90_suw_i1(&s, 'q');
    const i32 rc = __f90_esuw(&s);
    printf("%d %zu", rc, slurp(dir + "/d.bin").size());
    close_unit(10);
  });
  EXPECT_EQ(r.out, "100 0 9") << r.err;
  EXPECT_EQ(slurp(dir + "/d.bin"), marker(1) + "q" + marker(1));
}

}  // namespace
