// Sequential and stream formatted WRITE driven as compiled code drives it:
// the test lays out the statement block and the parsed format, runs the
// statement in a child process, and compares the bytes of the file after
// the program ends, the return codes and the reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "format_walk.h"
#include "formatted_files.h"
#include "formatted_read.h"
#include "hand_unit.h"
#include "heap_seam.h"
#include "io.h"
#include "record.h"
#include "sfw_record.h"
#include "text_layer.h"
#include "unit.h"

namespace {

using namespace formatted_files;

struct step {
  std::string format;
  bool non_advancing = false;
};

// The statements on unit 10 connected to out.txt (extra: OPEN flags); the
// file after the program's end. Each result must be 0.
std::string run_steps(const std::vector<step>& steps, u32 extra = 0) {
  scratch d;
  ChildResult r = d.run([&] {
    __f90_initio_a(nullptr);
    open_file(10, "out.txt", extra);
    for (size_t i = 0; i < steps.size(); ++i)
      if (i32 rc = write_statement(10, steps[i].format, SF_ERR_RETURN,
                                   steps[i].non_advancing ? "NO" : nullptr))
        printf("statement %zu: %d\n", i, rc);
    __f90_cleanup();
  });
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  return d.file("out.txt");
}

TEST(FormattedWrite, LiteralsPositionsAndOpenRecords) {
  const struct {
    const char* name;
    std::vector<step> steps;
    std::string file;
  } cases[] = {
      {"literals and positions", {{"('abc',T10,'x',/,2X,'yz')"}}, "abc      x\n  yz\n"},
      {"ADVANCE='NO' pair", {{"('ab')", true}, {"('cd')"}}, "abcd\n"},
      {"dollar pair", {{"('ab',$)"}, {"('cd')"}}, "abcd\n"},
      {"three parts of a line", {{"('ab')", true}, {"('cd')", true}, {"('ef')"}}, "abcdef\n"},
      // A continued record's T counts from the statement's first column.
      {"tab in a continued line", {{"('abcd')", true}, {"(T3,'x',T1,'y')"}}, "abcdy x\n"},
      {"slash inside a non-advancing statement", {{"('a',/,'b')", true}, {"('c')"}}, "a\nbc\n"},
      {"no descriptor", {{"()"}}, "\n"},
      {"slashes", {{"(3/)"}}, "\n\n\n\n"},
      {"groups after the last item", {{"('a',2(' ','b'))"}}, "a b b\n"},
      {"colon after the last item", {{"('a',:,'b')"}}, "a\n"},
      {"tab left over written characters", {{"('abcdef',TL4,'XY',TR9)"}}, "abXYef\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_steps(c.steps), c.file) << c.name;
}

// A record longer than the buffer, and a tab far past its end: the buffer
// grows by whole blocks until the field fits at the position.
TEST(FormattedWrite, BufferGrowth) {
  scratch d;
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_file(10, "tab.txt");
    if (write_statement(10, "(T9000,'x')")) _exit(80);
    const unit_block* u = peek_unit(10);
    struct stat sb;
    fstat(u->fd, &sb);
    printf("blksize %ld buffer %ld\n", static_cast<long>(sb.st_blksize),
           static_cast<long>(u->buffer_end - u->buffer_base));
    open_file(11, "long.txt");
    if (write_statement(11, "('" + std::string(5000, 'a') + "')")) _exit(81);
    __f90_cleanup();
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(d.file("tab.txt"), std::string(8999, ' ') + "x\n");
  EXPECT_EQ(d.file("long.txt"), std::string(5000, 'a') + "\n");
  // 4096 and the (n / 4096 + 1) blocks of the field do not reach 9000: two
  // blocks more do.
  if (r.out.rfind("blksize 4096 ", 0) == 0) {
    EXPECT_EQ(r.out, "blksize 4096 buffer 12288\n");
  }
}

// A field that does not fit while completed records wait: they are written
// out, the open record moves to the front, and the buffer keeps its size.
TEST(FormattedWrite, CompletedRecordsLeaveBeforeTheBufferGrows) {
  scratch d;
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_file(10, "out.txt");
    const unit_block* u = peek_unit(10);
    const std::string line = "('" + std::string(99, 'r') + "')";
    long size = 0;
    int n = 0;
    for (; size == 0; ++n) {
      if (write_statement(10, line)) _exit(80);
      size = file_size("out.txt");
      if (n == 0) printf("after the first: %ld; ", size);
    }
    printf("%d records, %ld bytes written, buffer %ld\n", n, size,
           static_cast<long>(u->buffer_end - u->buffer_base));
    fflush(stdout);
    __f90_cleanup();
    printf("%ld\n", file_size("out.txt"));
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  // With a buffer of b bytes, the record that does not fit is the first
  // after floor(b / 100) records.
  long records = 0, written = 0, buffer = 0, total = 0;
  ASSERT_EQ(sscanf(r.out.c_str(), "after the first: 0; %ld records, %ld bytes written, buffer %ld\n%ld",
                   &records, &written, &buffer, &total),
            4)
      << r.out;
  EXPECT_EQ(records, buffer / 100 + 1);
  EXPECT_EQ(written, (records - 1) * 100);
  EXPECT_EQ(total, records * 100);
  EXPECT_EQ(d.file("out.txt"), [&] {
    std::string all;
    for (long i = 0; i < records; ++i) all += std::string(99, 'r') + "\n";
    return all;
  }());
}

TEST(FormattedWrite, CarriageControl) {
  const struct {
    const char* name;
    std::vector<step> steps;
    std::string file;
  } cases[] = {
      {"the four controls, then a continued line",
       {{"(' abc')"}, {"('0def')"}, {"('1ghi')"}, {"('+jkl')"}, {"(' ab')", true}, {"('+cd')"}},
       "abc\n\ndef\n\fghi\rjkl\n abcd\n"},
      {"'+' on the first record of the file", {{"('+xyz')"}}, "xyz\n"},
      {"'+' inside one statement", {{"(' ',/,'+b')"}}, "\rb\n"},
      {"an empty record is an empty line", {{"()"}, {"(' a')"}}, "\na\n"},
      {"other first characters are removed", {{"('xyz')"}, {"('-abc')"}}, "yz\nabc\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_steps(c.steps, OPEN_PRINT), c.file) << c.name;
  // Without print form the first character is the record's own.
  EXPECT_EQ(run_steps({{"(' abc')"}, {"('+x')"}}), " abc\n+x\n");
}

// The previous line's newline has already reached the file: the file steps
// back over it (never over anything else), on a unit with a stdio stream
// after writing out what the stream holds.
TEST(FormattedWrite, CarriageControlOverTheFile) {
  scratch d;
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    // Written out by FLUSH before the '+' record.
    open_file(10, "flushed.txt", OPEN_PRINT);
    write_statement(10, "(' abc')");
    const posn_stmt flush = {10, SF_ERR_RETURN, &write_at};
    __f2003_flush(&flush);
    write_statement(10, "('+xyz')");
    // Written out at every statement end.
    __f90_set_synchronous_flag(1);
    open_file(11, "sync.txt", OPEN_PRINT);
    write_statement(11, "(' abc')");
    write_statement(11, "('+xyz')");
    // A failed statement's part of a record is a record of its own, its
    // first character the line's control: a '+' after it overprints it.
    open_file(12, "partial.txt", OPEN_PRINT);
    for (int unit : {12}) {
      i32* words = static_cast<i32*>(malloc(4 * 10));
      const i32 ops[] = {PF_MAGIC, 4, 6, 1, FOP_STRING, 3, ' ' | 'a' << 8 | 'b' << 16, 99, FOP_END, 4};
      memcpy(words, ops, sizeof ops);
      fmt_stmt s = {unit, u32{SF_ERR_RETURN} | FMT_OWNED_FORMAT, &write_at, {0, words, nullptr}, nullptr, {}};
      if (__f90_ssfw(&s) || __f90_esfw(&s) != err::corrupted_format) _exit(80);
    }
    write_statement(12, "('+cd')");
    __f90_set_synchronous_flag(0);
    __f90_cleanup();
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err << r.out;
  EXPECT_EQ(d.file("flushed.txt"), "abc\rxyz\n");
  EXPECT_EQ(d.file("sync.txt"), "abc\rxyz\n");
  EXPECT_EQ(d.file("partial.txt"), "ab\rcd\n");
}

// Unit 6 on a regular file, in print form: its stdio stream is written out
// before the file steps back, also after stdio has written a block itself;
// a '+' that continues a line begun by an earlier statement, which reached
// the file at its end, changes nothing there.
TEST(FormattedWrite, StandardOutputInPrintForm) {
  for (int mode : {O_RDWR, O_WRONLY}) {
    for (bool long_first : {false, true}) {
      scratch d;
      ChildResult r = d.run([&] {
        int fd = open("stdout.txt", mode | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
        __f90_init(0, nullptr);
        unit_block* u = __f90_get_default_output_unit();
        u->unit_flags |= UF_PRINT;
        __f90_release_unit(u);
        if (long_first && write_statement(-1, "(' " + std::string(5000, 'a') + "')", SF_UNIT_STAR))
          _exit(80);
        if (write_statement(-1, "(' abc')", SF_UNIT_STAR) ||
            write_statement(-1, "('+xyz')", SF_UNIT_STAR))
          _exit(81);
        if (write_statement(-1, "(' ab')", SF_UNIT_STAR, "NO") ||
            write_statement(-1, "('+cd')", SF_UNIT_STAR))
          _exit(82);
        __f90_cleanup();
      });
      ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
      const std::string first = long_first ? std::string(5000, 'a') + "\n" : "";
      const std::string file = d.file("stdout.txt");
      EXPECT_EQ(file.compare(0, first.size(), first), 0) << mode << long_first;
      EXPECT_EQ(file.substr(std::min(first.size(), file.size())), "abc\rxyz\n abcd\n")
          << mode << long_first;
    }
  }
}

// Non-advancing parts on a unit with a stdio stream reach the file at the
// end of their own statements; other units keep whole records in the buffer
// unless the synchronous flag is set.
TEST(FormattedWrite, WriteOutPolicy) {
  scratch d;
  ChildResult r = d.run([] {
    int fd = open("stdout.txt", O_RDWR | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    __f90_init(0, nullptr);
    FILE* log = fopen("log.txt", "w");
    write_statement(-1, "('ab')", SF_UNIT_STAR | SF_ERR_RETURN, "no");
    fflush(stdout);
    fprintf(log, "%ld ", file_size("stdout.txt"));
    write_statement(-1, "('cd')", SF_UNIT_STAR | SF_ERR_RETURN, "no");
    fprintf(log, "column %lld ", static_cast<long long>(__f90_default_output_unit.column));
    write_statement(-1, "('ef')", SF_UNIT_STAR | SF_ERR_RETURN);
    fflush(stdout);
    fprintf(log, "%ld column %lld; ", file_size("stdout.txt"),
            static_cast<long long>(__f90_default_output_unit.column));
    open_file(10, "out.txt");
    write_statement(10, "('one')");
    fprintf(log, "%ld ", file_size("out.txt"));
    __f90_set_synchronous_flag(1);
    write_statement(10, "('two')");
    fprintf(log, "%ld\n", file_size("out.txt"));
    fclose(log);
    __f90_cleanup();
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(d.file("log.txt"), "2 column 4 7 column 0; 0 8\n");
  EXPECT_EQ(d.file("stdout.txt"), "abcdef\n");
  EXPECT_EQ(d.file("out.txt"), "one\ntwo\n");
}

TEST(FormattedWrite, AdvanceSpecifier) {
  scratch d;
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_file(10, "out.txt");
    const char* values[] = {"no", "NO  ", "Yes", "yES ", " NO", "N", "NOT", "YESS", "", "NO x"};
    for (const char* v : values) {
      fmt_stmt s = statement(10, "('x')");
      if (__f90_ssfw(&s)) _exit(80);
      const i32 rc = __f90_sfw_advance(&s, v, static_cast<i64>(strlen(v)));
      printf("[%s] %d %d%s\n", v, rc, (s.flags & FMT_NON_ADVANCING) != 0,
             rc && s.fmt.format ? " kept" : "");
      if (rc == 0) __f90_esfw(&s);
      else if (!other_thread_completes(10)) _exit(81);
    }
    fmt_stmt s = statement(10, "('x')");
    __f90_ssfw(&s);
    printf("null %d\n", __f90_sfw_advance(&s, nullptr, 2));
    if (!other_thread_completes(10)) _exit(82);
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "[no] 0 1\n[NO  ] 0 1\n[Yes] 0 0\n[yES ] 0 0\n[ NO] 1062 0\n[N] 1062 0\n"
            "[NOT] 1062 0\n[YESS] 1062 0\n[] 1062 0\n[NO x] 1062 0\nnull 1061\n");

  // Reported: the bad value names neither unit nor file; the null one both.
  for (bool null_text : {false, true}) {
    scratch e;
    ChildResult a = e.run([&] {
      __f90_initio_a(nullptr);
      open_file(10, "out.txt");
      fmt_stmt s = statement(10, "('x')", 0);
      __f90_ssfw(&s);
      __f90_sfw_advance(&s, null_text ? nullptr : "YESS", 4);
      _exit(0);
    });
    EXPECT_TRUE(a.signaled && a.signal == SIGABRT);
    EXPECT_EQ(a.err, null_text ? banner + " Error 1061:  unassociated ADVANCE specifier\n" + location +
                                     " Unit:  10\n File:  out.txt\n"
                               : banner + " Error 1062:  ADVANCE specifier is not 'YES' or 'NO'\n" +
                                     location);
  }
}

// A function in the output list writes to the same unit from the same
// thread: the inner statement ends normally, the outer one fails.
TEST(FormattedWrite, NestedStatementOnTheUnit) {
  for (bool returns : {true, false}) {
    scratch d;
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      open_file(10, "out.txt");
      fmt_stmt outer = statement(10, "('outer')", returns ? u32{SF_ERR_RETURN} : 0u);
      if (__f90_ssfw(&outer)) _exit(80);
      printf("inner %d\n", write_statement(10, "('inner')"));
      fflush(stdout);
      const i32 rc = __f90_esfw(&outer);
      printf("outer %d %s\n", rc, outer.fmt.format ? "kept" : "freed");
      if (!other_thread_completes(10)) _exit(81);
    });
    if (returns) {
      EXPECT_EQ(r.out, "inner 0\nouter 1024 freed\n");
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "inner 0\n");
      EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
      EXPECT_EQ(r.err, banner + " Error 1024:  reentrant I/O\n" + location +
                           " Unit:  10\n File:  out.txt\n");
    }
  }
}

// The file is cut at the end of the statement instead of its start; a
// write-out that fails there is returned once, or reported.
TEST(FormattedWrite, DelayedTruncation) {
  scratch d;
  d.put("t.txt", std::string(30, '=') + "\n");
  ChildResult cut = d.run([] {
    __f90_initio_a(nullptr);
    __f90_io_delay_ftruncate();
    open_existing(10, "t.txt");
    fmt_stmt s = statement(10, "('x')");
    __f90_ssfw(&s);
    printf("%ld ", file_size("t.txt"));
    __f90_esfw(&s);
    printf("%ld\n", file_size("t.txt"));
  });
  EXPECT_EQ(cut.out, "31 2\n");
  EXPECT_EQ(d.file("t.txt"), "x\n");

  for (bool returns : {true, false}) {
    scratch e;
    ChildResult r = e.run([&] {
      signal(SIGXFSZ, SIG_IGN);
      __f90_initio_a(nullptr);
      __f90_io_delay_ftruncate();
      if (__f90_open(0, 12, nullptr, 0, 0, &open_at, 0)) _exit(80);
      const rlimit small = {8, 8};
      setrlimit(RLIMIT_FSIZE, &small);
      printf("%d\n", write_statement(12, "('0123456789')", returns ? u32{SF_ERR_RETURN} : 0u));
      fflush(stdout);
      if (!other_thread_completes(12)) _exit(81);
      printf("other done\n");
    });
    if (returns) {
      EXPECT_EQ(r.out, "27\nother done\n");
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(r.exited && r.exit_code == 0);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
      EXPECT_EQ(r.err, banner + " Error 27:  File too large\n" + location +
                           " Unit:  12\n File:  fort.12\n");
    }
  }
}

// The write-out before the delayed cut fails with none of the statement's
// bytes sent (a file-size limit of 0 at the file's start): nothing of it
// is written later, and the file is not cut. The next WRITE, once the
// limit is lifted, puts its own record over the file's first bytes.
TEST(FormattedWrite, DelayedTruncationAfterAFailedWriteOut) {
  const struct {
    const char* name;
    std::function<i32(const char*)> write;
    std::string file;
  } cases[] = {
      {"formatted",
       [](const char* t) { return write_statement(10, std::string("('") + t + "')"); },
       std::string("y\n").append(28, '=') + "\n"},
      {"list-directed",
       [](const char* t) {
         list_write_stmt s = {SF_ERR_RETURN, &write_at, 10, nullptr};
         if (i32 rc = __f90_sslw(&s)) return rc;
         if (i32 rc = __f90_slw_ch(&s, t, 1)) return rc;
         return __f90_eslw(&s);
       },
       std::string(" y\n").append(27, '=') + "\n"},
  };
  for (const auto& c : cases) {
    scratch d;
    d.put("t.txt", std::string(30, '=') + "\n");
    ChildResult r = d.run([&] {
      signal(SIGXFSZ, SIG_IGN);
      __f90_initio_a(nullptr);
      __f90_io_delay_ftruncate();
      open_existing(10, "t.txt");
      const rlimit nothing = {0, RLIM_INFINITY}, any = {RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &nothing);
      const i32 x = c.write("x");
      setrlimit(RLIMIT_FSIZE, &any);
      const i32 y = c.write("y");
      printf("%d %d %d", x, y, __f90_close(SF_ERR_RETURN, 10, &write_at));
    });
    EXPECT_EQ(r.out, "27 0 0") << c.name << r.err;
    EXPECT_EQ(d.file("t.txt"), c.file) << c.name;
  }
}

TEST(FormattedWrite, CorruptedFormat) {
  // Words that no parser writes; the statement owns them.
  auto words = [](std::vector<i32> ops) {
    auto* w = static_cast<i32*>(malloc(4 * (ops.size() + 4)));
    const i32 header[4] = {PF_MAGIC, 4, static_cast<i32>(ops.size()), 1};
    memcpy(w, header, sizeof header);
    memcpy(w + 4, ops.data(), 4 * ops.size());
    return w;
  };
  scratch d;
  ChildResult r = d.run([&] {
    __f90_initio_a(nullptr);
    open_file(10, "out.txt");
    fmt_stmt s = {10, u32{SF_ERR_RETURN} | FMT_OWNED_FORMAT, &write_at,
                  {0, words({FOP_STRING, 1, 'a', 99, FOP_END, 4}), nullptr}, nullptr, {}};
    printf("start %d ", __f90_ssfw(&s));
    const i32 rc = __f90_esfw(&s);
    printf("end %d %s\n", rc, s.fmt.format ? "kept" : "freed");
    if (!other_thread_completes(10)) _exit(81);
    // The start checks the header.
    i32* bad_magic = words({FOP_END, 4});
    bad_magic[0] = 0x544D4624;
    alignas(4) static char unaligned[64];
    i32* end_only = words({FOP_END, 4});
    memcpy(unaligned + 2, end_only, 24);
    free(end_only);
    for (i32* f : {static_cast<i32*>(nullptr), bad_magic, reinterpret_cast<i32*>(unaligned + 2)}) {
      fmt_stmt t = {10, SF_ERR_RETURN, &write_at, {0, f, nullptr}, nullptr, {}};
      printf("%d ", __f90_ssfw(&t));
      if (!other_thread_completes(10)) _exit(82);
    }
    // On the per-descriptor path there is no format to check.
    fmt_stmt p = {10, u32{SF_ERR_RETURN} | FMT_PER_DESCRIPTOR, &write_at, {0, nullptr, nullptr}, nullptr, {}};
    const i32 started = __f90_ssfw(&p);
    printf("per descriptor %d %d\n", started, __f90_esfw(&p));
    free(bad_magic);
    __f90_cleanup();
  });
  EXPECT_EQ(r.out, "start 0 end 1067 freed\n1067 1067 1067 per descriptor 0 0\n");
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err << r.signal;
  EXPECT_EQ(r.err, "");
  // What the failed statement had placed stays, as a record of its own;
  // another thread's statement begins the next.
  EXPECT_EQ(d.file("out.txt"), "a\nother\nother\nother\nother\n");

  scratch e;
  ChildResult a = e.run([&] {
    __f90_initio_a(nullptr);
    open_file(10, "out.txt");
    fmt_stmt s = {10, 0, &write_at, {0, words({FOP_TR, 2, 61, FOP_END, 4}), nullptr}, nullptr, {}};
    __f90_ssfw(&s);
    __f90_esfw(&s);
  });
  EXPECT_TRUE(a.signaled && a.signal == SIGABRT);
  EXPECT_EQ(a.err, banner + " Error 1067:  corrupted format\n" + location +
                       " Unit:  10\n File:  out.txt\n");
}

// A formatted WRITE on unit 10: the start, ADVANCE='NO' when asked, then its
// calls in turn; the first nonzero result (the end is left to the calls).
i32 calls_on(fmt_stmt s, bool non_advancing,
             const std::vector<std::function<i32(fmt_stmt*)>>& calls) {
  if (i32 rc = __f90_ssfw(&s)) return rc;
  if (non_advancing)
    if (i32 rc = __f90_sfw_advance(&s, "NO", 2)) return rc;
  for (const auto& call : calls)
    if (i32 rc = call(&s)) return rc;
  return 0;
}

fmt_stmt per_descriptor(i64 unit) {
  return {unit, u32{SF_ERR_RETURN} | FMT_PER_DESCRIPTOR, &write_at, {0, nullptr, nullptr},
          nullptr, {}};
}

char abc[] = "abc", def[] = "def";
i32 a_abc(fmt_stmt* s) { return __f95_A(IO_SEQUENTIAL_WRITE, s, 1, abc, 3); }
i32 ch_abc(fmt_stmt* s) { return __f90_sfw_ch(s, abc, 3); }
// An Aw with a width of -1, as a run-time expression may give it: 1072.
i32 refused_aw(fmt_stmt* s) { return __f95_Aw(IO_SEQUENTIAL_WRITE, s, -1, 1, def, 3); }
// A string on the per-descriptor path.
std::function<i32(fmt_stmt*)> str(const std::string& text) {
  return [text](fmt_stmt* s) {
    return __f95_Str(IO_SEQUENTIAL_WRITE, s, text.data(), static_cast<i64>(text.size()));
  };
}

// A formatted WRITE that fails at its second item keeps what it placed on
// its record, which ends there as a record of its own; the next WRITE's
// record is its own, the unit's column 0 between them. One that placed
// nothing on its record ends the line it would have continued. Each runs
// alone and after a non-advancing WRITE of "pre" that returned 0, whose
// line it continues.
TEST(FormattedWrite, FailedStatementEndsItsRecord) {
  using text_layer_support::format_words;
  const struct {
    const char* name;
    std::function<i32()> failing;
    i32 rc;
    std::string file;  // what it leaves, after the line of "pre"
  } cases[] = {
      {"a refused Aw after an A on the per-descriptor path",
       [] { return calls_on(per_descriptor(10), false, {a_abc, refused_aw}); },
       err::negative_field_width, "abc\n"},
      {"the same, non-advancing",
       [] { return calls_on(per_descriptor(10), true, {a_abc, refused_aw}); },
       err::negative_field_width, "abc\n"},
      {"a corrupted format after a string",
       [] {
         const format_words f(
             std::vector<i32>{FOP_A, 1, FOP_STRING, 2, 'a' | 'b' << 8, 99, FOP_END, 4});
         return calls_on({10, SF_ERR_RETURN, &write_at, {0, f.words, nullptr}, nullptr, {}}, false,
                         {ch_abc, ch_abc});
       },
       err::corrupted_format, "abcab\n"},
      {"an INTEGER under L after a string",
       [] {
         return calls_on(statement(10, "(A,'-',L2)"), false,
                         {ch_abc, [](fmt_stmt* s) { return __f90_sfw_i4(s, 5); }});
       },
       err::item_descriptor_mismatch, "abc-\n"},
      {"no data descriptor in the reverted part, after a reversion",
       [] { return calls_on(statement(10, "(A,('x'))"), false, {ch_abc, ch_abc}); },
       err::item_without_descriptor, "abcx\nx\n"},
      {"a refused real field, non-advancing",
       [] {
         return calls_on(statement(10, "(A,E10.0)"), true,
                         {ch_abc, [](fmt_stmt* s) { return __f90_sfw_r8(s, 1.0); }});
       },
       err::scale_out_of_range, "abc\n"},
      {"nothing placed", [] { return calls_on(per_descriptor(10), false, {refused_aw}); },
       err::negative_field_width, ""},
  };
  for (const auto& c : cases) {
    for (bool after_pre : {false, true}) {
      scratch d;
      ChildResult r = d.run([&] {
        __f90_initio_a(nullptr);
        open_file(10, "out.txt");
        if (after_pre && write_statement(10, "('pre')", SF_ERR_RETURN, "NO")) _exit(80);
        const i32 rc = c.failing();
        const long long column = peek_unit(10)->column;
        printf("%d %lld %d", rc, column, write_statement(10, "('xyz')"));
        __f90_cleanup();
      });
      ASSERT_TRUE(r.exited && r.exit_code == 0) << c.name << r.err;
      EXPECT_EQ(r.out, std::to_string(c.rc) + " 0 0") << c.name << after_pre;
      const std::string left = after_pre && c.file.empty() ? "\n" : c.file;
      EXPECT_EQ(d.file("out.txt"), (after_pre ? "pre" : "") + left + "xyz\n")
          << c.name << after_pre;
    }
  }
}

// In print form the failed statement's record is controlled by its first
// character as any record is, and a '+' after it overprints it.
TEST(FormattedWrite, FailedStatementEndsItsRecordInPrintForm) {
  const struct {
    const char* name;
    std::vector<step> before;
    std::string placed;  // by the failing statement, before its refused Aw
    std::string next;
    std::string file;
  } cases[] = {
      {"a blank", {}, " ab", "(' xyz')", "ab\nxyz\n"},
      {"'0'", {}, "0ab", "(' xyz')", "\nab\nxyz\n"},
      {"'1'", {}, "1ab", "(' xyz')", "\fab\nxyz\n"},
      {"'+' after a record", {{"(' one')"}}, "+ab", "(' xyz')", "one\rab\nxyz\n"},
      {"'+' continuing a line", {{"(' pre')", true}}, "+ab", "(' xyz')", " preab\nxyz\n"},
      {"a '+' record after it", {}, " ab", "('+cd')", "ab\rcd\n"},
  };
  for (const auto& c : cases) {
    scratch d;
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      open_file(10, "out.txt", OPEN_PRINT);
      for (const step& st : c.before)
        if (write_statement(10, st.format, SF_ERR_RETURN, st.non_advancing ? "NO" : nullptr))
          _exit(80);
      printf("%d ", calls_on(per_descriptor(10), false, {str(c.placed), refused_aw}));
      printf("%d", write_statement(10, c.next));
      __f90_cleanup();
    });
    ASSERT_TRUE(r.exited && r.exit_code == 0) << c.name << r.err;
    EXPECT_EQ(r.out, "1072 0") << c.name;
    EXPECT_EQ(d.file("out.txt"), c.file) << c.name;
  }
}

// The record a failed statement ended is an ordinary one for the
// statements after it: READ, BACKSPACE, ENDFILE, CLOSE and non-advancing
// READ and WRITE find the records "one" and "ab" (what it placed) and
// nothing open.
TEST(FormattedWrite, UnitAfterAFailedStatement) {
  const posn_stmt p = {10, SF_ERR_RETURN, &write_at};
  // A READ (A) of up to 8 characters, non-advancing when asked: what it
  // read, or its result.
  auto read_text = [](bool non_advancing) -> std::string {
    const freading::parsed f = freading::parse(non_advancing ? "(A2)" : "(A)");
    fmt_read_stmt s =
        freading::block(10, f, u32{SF_ERR_RETURN} | FR_END_RETURN | FMT_OWNED_FORMAT);
    char text[8];
    memset(text, ' ', sizeof text);
    i32 rc = __f90_ssfr(&s);
    if (rc == 0 && non_advancing) rc = __f90_sfr_advance(&s, "NO", 2);
    if (rc == 0) rc = __f90_sfr_ch(&s, text, non_advancing ? 2 : 8);
    if (rc == 0) rc = __f90_esfr(&s);
    if (rc) return "[" + std::to_string(rc) + "]";
    std::string t(text, sizeof text);
    return t.substr(0, t.find_last_not_of(' ') + 1) + ";";
  };
  auto read = [&] { return read_text(false); };
  // The results of the statements in turn, run in their order.
  auto in_turn = [](std::initializer_list<std::function<std::string()>> statements) {
    std::string out;
    for (const auto& st : statements) out += st();
    return out;
  };
  auto rewind = [&] { return std::to_string(__f90_rewind(&p)); };
  auto result = [](i32 rc) { return std::to_string(rc); };
  const struct {
    const char* name;
    std::function<std::string()> after;
    std::string printed, file;
  } cases[] = {
      {"REWIND and READ", [&] { return in_turn({rewind, read, read, read}); }, "0one;ab;[-1]",
       "one\nab\n"},
      {"BACKSPACE, READ and WRITE",
       [&] {
         return in_turn({[&] { return result(__f90_backspace(&p)); }, read,
                         [&] { return result(write_statement(10, "('xyz')")); }});
       },
       "0ab;0", "one\nab\nxyz\n"},
      {"ENDFILE", [&] { return result(__f90_endfile(&p)); }, "0", "one\nab\n"},
      {"CLOSE", [&] { return result(__f90_close(SF_ERR_RETURN, 10, &write_at)); }, "0",
       "one\nab\n"},
      {"non-advancing WRITE",
       [&] {
         return in_turn({[&] { return result(write_statement(10, "('cd')", SF_ERR_RETURN, "NO")); },
                         [&] { return result(write_statement(10, "('ef')")); }});
       },
       "00", "one\nab\ncdef\n"},
      {"non-advancing READ",
       [&] { return in_turn({rewind, read, [&] { return read_text(true); }, read, read}); },
       "0one;ab;;[-1]", "one\nab\n"},
  };
  for (const auto& c : cases) {
    scratch d;
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      open_file(10, "out.txt");
      if (write_statement(10, "('one')")) _exit(80);
      if (calls_on(per_descriptor(10), false, {str("ab"), refused_aw}) != err::negative_field_width)
        _exit(81);
      printf("%s", c.after().c_str());
      __f90_cleanup();
    });
    ASSERT_TRUE(r.exited && r.exit_code == 0) << c.name << r.err;
    EXPECT_EQ(r.out, c.printed) << c.name;
    EXPECT_EQ(d.file("out.txt"), c.file) << c.name;
  }
}

// A failed statement whose record fills the buffer, which cannot grow for
// its newline: the record stays open, its characters counted in the
// column, and the next statement continues its line.
TEST(FormattedWrite, FailedStatementWithoutMemoryForTheNewline) {
  scratch d;
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_file(10, "out.txt");
    unit_block* u = nullptr;
    if (__f90_get_numbered_unit_r(&u, 10)) _exit(80);
    if (varn::buffer::allocated(u)) varn::buffer::release(u);
    if (!varn::new_unit_buffer(u, 64)) _exit(81);
    u->block_size = u64{1} << 62;  // a growth that no allocator grants
    __f90_release_unit(u);
    const i32 rc = calls_on(per_descriptor(10), false, {str(std::string(64, 'a')), refused_aw});
    const long long column = u->column;
    printf("%d %lld %d", rc, column, write_statement(10, "('xyz')"));
    __f90_cleanup();
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.out, "1072 64 0");
  EXPECT_EQ(d.file("out.txt"), std::string(64, 'a') + "xyz\n");
}

// A statement's second record fills the buffer to its end once its first
// one has gone to the file; the write-out of the second then fails with
// nothing sent (a file-size limit at the file's size), and the growth for
// its newline is refused. Part of the statement is in the file, so the
// record stays: open, its characters counted in the column and not as a
// record ended, and the next statement continues its line (a list-directed
// one without the blank that begins a record). Without its first record in
// the file, the statement would leave nothing.
TEST(FormattedWrite, WholeRecordWithoutMemoryForItsNewline) {
  const std::string a64(64, 'a');
  const struct {
    const char* name;
    std::function<i32()> next;
  } cases[] = {
      {"formatted", [] { return write_statement(10, "('xyz')"); }},
      {"list-directed",
       [] {
         list_write_stmt s = {SF_ERR_RETURN, &write_at, 10, nullptr};
         if (i32 rc = __f90_sslw(&s)) return rc;
         if (i32 rc = __f90_slw_ch(&s, "xyz", 3)) return rc;
         return __f90_eslw(&s);
       }},
  };
  for (const auto& c : cases) {
    scratch d;
    ChildResult r = d.run([&] {
      signal(SIGXFSZ, SIG_IGN);
      __f90_initio_a(nullptr);
      open_file(10, "out.txt");
      unit_block* u = nullptr;
      if (__f90_get_numbered_unit_r(&u, 10)) _exit(80);
      if (varn::buffer::allocated(u)) varn::buffer::release(u);
      if (!varn::new_unit_buffer(u, 64)) _exit(81);
      u->block_size = 64;
      __f90_release_unit(u);
      const i64 records = u->next_record;
      const rlimit first = {5, RLIM_INFINITY}, any = {RLIM_INFINITY, RLIM_INFINITY};
      i32 rc;
      std::vector<size_t> asked;
      {
        FailingHeap heap(varn::heap_use::unit_buffer);
        setrlimit(RLIMIT_FSIZE, &first);
        rc = write_statement(10, "('bbbb'/'" + a64 + "')");
        setrlimit(RLIMIT_FSIZE, &any);
        asked = FailingHeap::asked();
      }
      printf("%d %lld %lld %zu ", rc, static_cast<long long>(u->column),
             static_cast<long long>(u->next_record - records), asked.empty() ? 0 : asked[0]);
      printf("%d", c.next());
      __f90_cleanup();
    });
    ASSERT_TRUE(r.exited && r.exit_code == 0) << c.name << r.err;
    // EFBIG; the buffer was to grow by a block for the newline.
    EXPECT_EQ(r.out, "27 64 1 128 0") << c.name;
    EXPECT_EQ(d.file("out.txt"), "bbbb\n" + a64 + "xyz\n") << c.name;
  }
}

TEST(FormattedWrite, StartOnTheUnit) {
  // CLOSE leaves the default output unit on standard output, and unit 6
  // names nothing: FORTRAN 77 compatible UNIT=* is unit 6, opened as fort.6.
  scratch d;
  ChildResult closed = d.run([] {
    __f90_initio_a(nullptr);
    __f90_close(SF_ERR_RETURN, 6, &open_at);
    printf("%d ", write_statement(-1, "('star')", SF_UNIT_STAR | SF_ERR_RETURN));
    printf("%d\n", write_statement(-1, "('f77')", SF_UNIT_STAR | SF_ERR_RETURN | SF_F77_WRITE));
    __f90_cleanup();
  });
  EXPECT_EQ(closed.out, "star\n0 0\n");
  EXPECT_EQ(d.file("fort.6"), "f77\n");
  // A default output unit not connected: no unit and no file line.
  for (bool returns : {true, false}) {
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      __f90_default_output_unit.unit_flags &= ~UF_CONNECTED;
      printf("%d\n", write_statement(-1, "('x')", SF_UNIT_STAR | (returns ? u32{SF_ERR_RETURN} : 0u)));
    });
    if (returns) {
      EXPECT_EQ(r.out, "1052\n");
    } else {
      EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
      EXPECT_EQ(r.err, banner + " Error 1052:  default output unit closed\n" + location);
    }
  }

  // An unconnected unit is opened as fort.N; RECL as INQUIRE reports it.
  scratch e;
  ChildResult opened = e.run([] {
    __f90_initio_a(nullptr);
    write_statement(12, "('twelve')");
    write_statement(13, "('thirteen')", SF_ERR_RETURN | SF_F77_WRITE);
    for (i64 n : {12, 13}) {
      const unit_block* u = peek_unit(n);
      printf("%lld %lld %d\n", static_cast<long long>(u->recl),
             static_cast<long long>(u->inquire_recl),
             (u->unit_flags & (UF_SEQUENTIAL | UF_FORMATTED)) == (UF_SEQUENTIAL | UF_FORMATTED));
    }
    __f90_cleanup();
  });
  EXPECT_EQ(opened.out, "2147483646 2147483646 1\n2147483646 0 1\n");
  EXPECT_EQ(e.file("fort.12"), "twelve\n");
}

// POS= on a stream-access file: within the file or just past its end; the
// file is written there and not cut.
TEST(FormattedWrite, StartAtPosition) {
  scratch d;
  d.put("s.txt", "abcdefgh");
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_existing(10, "s.txt", OPEN_STREAM | OPEN_FORMATTED);
    open_file(11, "seq.txt");
    auto at = [](i64 unit, i64 pos, u32 flags = SF_ERR_RETURN) {
      fmt_stmt s = statement(unit, "('XY')", flags);
      i32 rc = __f90_ssfw_pos(&s, pos);
      if (rc == 0) rc = __f90_esfw(&s);
      printf("%d%s ", rc, rc && s.fmt.format ? " kept" : "");
    };
    at(10, 0);
    at(10, 10);
    at(-1, 1, SF_UNIT_STAR | SF_ERR_RETURN);
    at(77, 1);
    at(11, 1);
    at(10, 9);  // one past the end
    at(10, 3);
    printf("\n");
    __f90_cleanup();
  });
  EXPECT_EQ(r.out, "1171 1171 1153 1169 1168 0 0 \n");
  EXPECT_EQ(d.file("s.txt"), "abXY\nfghXY\n");
}

// The first WRITE after reading: the file steps back over what was read
// ahead, and what the reading side knew of its records is dropped with the
// buffer it grew.
TEST(FormattedWrite, TurnFromReading) {
  scratch d;
  d.put("r.txt", "0123456789abcdefghi\n");
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_existing(10, "r.txt");
    unit_block* u = nullptr;
    __f90_get_numbered_unit_r(&u, 10);
    // As a READ leaves it: 20 bytes read, 5 consumed.
    u->buffer_base = static_cast<u8*>(malloc(64));
    u->buffer_end = u->buffer_base + 64;
    memcpy(u->buffer_base, "0123456789abcdefghi\n", 20);
    u->flush_ptr = u->buffer_base;
    u->data_ptr = u->buffer_base + 5;
    u->data_end = u->buffer_base + 20;
    lseek(u->fd, 20, SEEK_SET);
    u->unit_flags = (u->unit_flags & ~UF_LAST_WRITE) | UF_LAST_READ | UF_RECORD_IN_BUFFER |
                    UF_EOF_SEEN;
    __f90_release_unit(u);
    write_statement(10, "('X')");
    const u32 input_state = UF_LAST_READ | UF_RECORD_IN_BUFFER | UF_EOF_SEEN;
    printf("%#x ", u->unit_flags & input_state);
    // A buffer the reading side grew is replaced.
    __f90_get_numbered_unit_r(&u, 10);
    __f90_flush_unit_r(u);
    u->flush_ptr = u->data_ptr = u->data_end = u->buffer_base;
    u->unit_flags |= UF_BUFFER_GROWN | UF_RECORD_IN_BUFFER | UF_EOF_SEEN;
    __f90_release_unit(u);
    write_statement(10, "('Y')");
    printf("%#x %d\n", u->unit_flags & (input_state | UF_BUFFER_GROWN),
           u->buffer_end - u->buffer_base >= 256);
    __f90_cleanup();
  });
  EXPECT_EQ(r.out, "0 0 1\n");
  EXPECT_EQ(d.file("r.txt"), "01234X\nY\n");
}

}  // namespace

namespace {

// An item entry as the editing builds them on the unit's layer: the walk to
// the item's descriptor, a field of the descriptor's width (the item's
// number right-justified), the walk past it.
i32 item(fmt_stmt* s, int n) {
  varn::sfw::unit_record l{s};
  return varn::rec::edit_next_item(l, [&](const i32* op) {
    const std::string text = std::to_string(n);
    const i64 width = op[0] == FOP_IW ? op[1] : static_cast<i64>(text.size());
    if (i32 err = varn::rec::allocate_field(l, width)) return err;
    varn::rec::fill(l, static_cast<u64>(width) - text.size());
    return varn::rec::put(l, text.data(), text.size());
  });
}

TEST(FormattedWrite, ItemsOverTheUnitsRecord) {
  scratch d;
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_file(10, "out.txt");
    // Reversion ends the records of the items; the statement's end the last.
    fmt_stmt s = statement(10, "(I5)");
    __f90_ssfw(&s);
    for (int n : {1, 2, 3})
      if (item(&s, n)) _exit(80);
    if (__f90_esfw(&s)) _exit(81);
    // A field past a long tab in a later record of the statement.
    fmt_stmt t = statement(10, "(T5000,I3,/,'x',I1)");
    __f90_ssfw(&t);
    if (item(&t, 42) || item(&t, 7) || __f90_esfw(&t)) _exit(82);
    // No data descriptor in the reverted part: the pending item fails, and
    // the unit is given up.
    fmt_stmt u = statement(10, "('abc')");
    __f90_ssfw(&u);
    const i32 rc = item(&u, 1);
    printf("%d %s ", rc, u.fmt.format ? "kept" : "freed");
    if (!other_thread_completes(10)) _exit(83);
    fmt_stmt v = statement(10, "('abc')", u32{SF_ERR_RETURN} | SF_F77_WRITE);
    __f90_ssfw(&v);
    printf("%d ", item(&v, 1));
    if (!other_thread_completes(10)) _exit(84);
    // An editor that fails has freed the format before the walk steps past
    // its descriptor.
    fmt_stmt w = statement(10, "(I5,'after')");
    __f90_ssfw(&w);
    varn::sfw::unit_record l{&w};
    const i32 rc_negative =
        varn::rec::edit_next_item(l, [&](const i32*) { return varn::rec::allocate_field(l, -1); });
    printf("%d %s\n", rc_negative, w.fmt.format ? "kept" : "freed");
    if (!other_thread_completes(10)) _exit(85);
    __f90_cleanup();
  });
  EXPECT_EQ(r.out, "1216 freed 1000 1072 freed\n");
  EXPECT_EQ(d.file("out.txt"), "    1\n    2\n    3\n" + std::string(4999, ' ') + " 42\nx7\n" +
                                   "abc\nabc\nother\nabc\nabc\nother\nother\n");
}

}  // namespace
