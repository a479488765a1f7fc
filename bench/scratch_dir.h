// The benchmarks that open files by name work in a directory of their source
// file under one scratch directory of the process, removed with all in it at
// exit. A benchmark enters it at every run, since any other may have run in
// between; the files of one source file's benchmarks differ by unit number,
// and its data files, written once, stay where all of them look.
#pragma once
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>

namespace bench_scratch {

// An array, not a string: the exit handler runs after the destructors of
// statics made later.
inline char root[] = "/tmp/varn-bench-XXXXXX";

inline int remove_entry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

inline void make_root() {
  static const bool made = [] {
    if (!mkdtemp(root)) abort();
    atexit([] { nftw(root, remove_entry, 16, FTW_DEPTH | FTW_PHYS); });
    return true;
  }();
  (void)made;
}

}  // namespace bench_scratch

// The directory is named after the calling source file, direct_read_bench
// for direct_read_bench.cpp; the threads of one benchmark may all enter it.
inline void enter_scratch_dir(std::source_location caller = std::source_location::current()) {
  bench_scratch::make_root();
  std::string name = caller.file_name();
  name = name.substr(name.rfind('/') + 1);
  name = name.substr(0, name.rfind('.'));
  const std::string dir = std::string(bench_scratch::root) + "/" + name;
  if ((mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) || chdir(dir.c_str()) != 0) abort();
}
