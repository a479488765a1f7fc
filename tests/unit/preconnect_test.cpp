// Setting up a preconnected unit from a stream and its descriptor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "io.h"
#include "unit.h"
#include "unit_table.h"

namespace {

int failing_getfl(int) {
  errno = EBADF;
  return -1;
}
int real_getfl(int fd) { return fcntl(fd, F_GETFL); }

struct Block {
  unit_block u;
  Block() { memset(&u, 0, sizeof u); }
};

TEST(Preconnect, WritableStream) {
  FILE* f = tmpfile();
  Block b;
  varn::setup_preconnected(&b.u, f, -1, 81, real_getfl);
  EXPECT_EQ(b.u.unit_flags, 0x3C11u | UF_REGULAR | UF_BLANK_NULL);
  EXPECT_EQ(b.u.stream, f);
  EXPECT_EQ(b.u.fd, fileno(f));
  EXPECT_GE(b.u.block_size, 1024u);
  EXPECT_EQ(b.u.recl, 81);
  EXPECT_EQ(b.u.line_width, 80);
  fclose(f);
}

// A failing fcntl leaves the unit either fully set up or unconnected, never
// connected with a zero block size or record length.
TEST(Preconnect, FailingFcntl) {
  FILE* f = tmpfile();
  Block b;
  varn::setup_preconnected(&b.u, f, -1, 133, failing_getfl);
  EXPECT_EQ(b.u.unit_flags & UF_CONNECTED, UF_CONNECTED);
  EXPECT_GE(b.u.block_size, 1024u);
  EXPECT_EQ(b.u.recl, 133);
  EXPECT_EQ(b.u.line_width, 132);
  fclose(f);

  // A stream closed for stdio falls back to the raw descriptor, which needs
  // its status flags: without them the unit stays unconnected.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* dead = fopen("/dev/null", "r");
  ASSERT_NE(dead, nullptr);
  dead->_flags |= 0x4 | 0x8;  // glibc's marks of a stream that neither reads nor writes
  Block c;
  varn::setup_preconnected(&c.u, dead, fds[1], 81, failing_getfl);
  EXPECT_EQ(c.u.unit_flags, 0u);
  EXPECT_EQ(c.u.stream, nullptr);
  varn::setup_preconnected(&c.u, dead, fds[1], 81, real_getfl);
  EXPECT_EQ(c.u.unit_flags, 0x3811u | UF_BLANK_NULL);
  EXPECT_EQ(c.u.fd, fds[1]);
  EXPECT_EQ(c.u.stream, nullptr);
  EXPECT_GE(c.u.block_size, 1024u);
  fclose(dead);
  close(fds[0]);
  close(fds[1]);
}

TEST(SignalNames, FollowHostNumbers) {
  EXPECT_EQ(f90_signals_name[0], nullptr);
  EXPECT_STREQ(f90_signals_name[SIGSEGV], "SIGSEGV");
  EXPECT_STREQ(f90_signals_name[SIGBUS], "SIGBUS");
  EXPECT_STREQ(f90_signals_name[SIGPWR], "SIGPWR");
  EXPECT_STREQ(f90_signals_name[SIGCHLD], "SIGCHLD");
  EXPECT_STREQ(f90_signals_name[SIGPOLL], "SIGPOLL");
  for (int i = 1; i < 34; ++i)
    if (f90_signals_name[i]) {
      EXPECT_EQ(strncmp(f90_signals_name[i], "SIG", 3), 0);
    }
}

}  // namespace
