// Output to a FIFO that a slow reader drains, for the tests in which a
// signal cuts write-outs short: the FIFO and the file its reader copies it
// to, the reader, and the check that the copy holds whole records.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace slow_fifo {

// A FIFO and the file its reader copies it to, in a directory of their own
// that goes with them.
struct files {
  std::string dir, fifo, copy;
  bool made = false;
  explicit files(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    fifo = dir + "/f";
    copy = dir + "/copy";
    made = mkfifo(fifo.c_str(), 0600) == 0;
  }
  ~files() {
    unlink(copy.c_str());
    unlink(fifo.c_str());
    rmdir(dir.c_str());
  }
};

// In a process of its own: copies the FIFO to the file, starting 20 ms
// after the first bytes arrive, on a pipe of two pages, full before the
// first read, and then 256 bytes at a time with a pause after each, so that
// the writer waits in nearly every write-out. Exits 0 at the FIFO's end.
[[noreturn]] inline void read_slowly(const files& f) {
  const int in = open(f.fifo.c_str(), O_RDONLY);
  const int to = open(f.copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  fcntl(in, F_SETPIPE_SZ, 8192);
  int held = 0;
  for (int waited = 0; waited < 5000 && ioctl(in, FIONREAD, &held) == 0 && held == 0; ++waited)
    usleep(1000);
  usleep(20000);
  char buf[256];
  ssize_t n;
  while ((n = read(in, buf, sizeof buf)) > 0) {
    if (write(to, buf, static_cast<size_t>(n)) != n) _exit(1);
    usleep(300);
  }
  _exit(n < 0 ? 2 : 0);
}

struct run_result {
  std::string statuses;  // one character per statement: '0', 'I' (EINTR) or '?'
  std::string tail;      // the results of the statements after them, and how it all ended
  std::string file;      // what the reader got
};

// The file is the texts of the statements in order: of every one that
// returned 0 all of it, once, and of those that failed each whole or
// nothing; some failed.
inline void expect_whole_records(const run_result& r, int statements,
                                 const std::function<std::string(int)>& text,
                                 const std::string& tail) {
  ASSERT_EQ(r.statuses.size(), static_cast<size_t>(statements)) << r.statuses;
  EXPECT_EQ(r.tail, tail);
  EXPECT_EQ(r.statuses.find('?'), std::string::npos) << r.statuses;
  EXPECT_NE(r.statuses.find('I'), std::string::npos) << "no write-out was interrupted";
  size_t pos = 0;
  for (int k = 0; k < statements; ++k) {
    const std::string t = text(k);
    if (r.file.compare(pos, t.size(), t) == 0)
      pos += t.size();
    else if (r.statuses[static_cast<size_t>(k)] == '0')
      FAIL() << "statement " << k << " is not at byte " << pos << " of " << r.file.size() << ": "
             << r.file.substr(pos, t.size() + 40);
  }
  EXPECT_EQ(pos, r.file.size()) << r.file.substr(pos, 80);
}

}  // namespace slow_fifo
