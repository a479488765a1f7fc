// A program that calls libvarn.so.1 as compiled code would, one scenario per
// run: argv[1] names it. Tests run it in a fresh process and check its exact
// output and how it ends.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error.h"
#include "io.h"
#include "statements.h"
#include "unit.h"

namespace {

void show_unit(const char* name, const unit_block& u) {
  fprintf(stderr, "%s flags=%#x recl=%lld width=%lld block=%llu stream=%d fd=%d\n", name,
          static_cast<u32>(u.unit_flags), static_cast<long long>(u.recl), static_cast<long long>(u.line_width),
          static_cast<unsigned long long>(u.block_size), u.stream != nullptr, u.fd);
}

// Connects unit n to a file by hand, as an OPEN would, with pending output in
// its buffer.
unit_block* connect_by_hand(i64 n, const char* path, const char* pending, u32 extra) {
  unit_block* u;
  __f90_get_numbered_unit_a(&u, n, nullptr);
  u->fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  u->file_name = strdup(path);
  u->unit_flags = UF_CONNECTED | UF_WRITE | UF_SEQUENTIAL | UF_FORMATTED | UF_LAST_WRITE | extra;
  u->block_size = 1024;
  u->buffer_base = static_cast<u8*>(malloc(1024));
  u->buffer_end = u->buffer_base + 1024;
  size_t len = strlen(pending);
  memcpy(u->buffer_base, pending, len);
  u->flush_ptr = u->buffer_base;
  u->data_ptr = u->buffer_base;
  u->data_end = u->buffer_base + len;
  return u;
}

__attribute__((no_sanitize("address", "undefined"))) int read_null() {
  volatile int* p = nullptr;
  asm volatile("" : "+r"(p));
  return *p;
}

__attribute__((no_sanitize("address", "undefined"))) void write_read_only() {
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  volatile int* p = static_cast<volatile int*>(page);
  *p = 1;
}

std::atomic<bool> locked{false};
void* hold_master(void*) {
  pthread_mutex_lock(&__f90_io_master_lock);
  locked = true;
  pause();
  return nullptr;
}

void own_sigint(int) { write(2, "own handler\n", 12); }

// A statement that another thread leaves unfinished: unit 6 or 0 in the
// middle of a list-directed WRITE with a record in its buffer, or unit 5
// held as a READ holds it. Returns once the hold is taken.
void hold_unit_in_other_thread(int unit) {
  static std::atomic<bool> held{false};
  static int which;
  which = unit;
  pthread_t t;
  pthread_create(
      &t, nullptr,
      [](void*) -> void* {
        if (which == 5) {
          __f90_get_default_input_unit();
        } else {
          static const source_location at = {25, 3, "other.f90"};
          static list_write_stmt s = {0, &at, which, nullptr};
          __f90_sslw(&s);
          __f90_slw_ch(&s, "unfinished", 10);
        }
        held = true;
        for (;;) pause();
      },
      nullptr);
  while (!held) usleep(1000);
}

}  // namespace

int main(int argc, char** argv) {
  std::string s = argc > 1 ? argv[1] : "";
  if (s == "preconnect-append") {
    // Standard output appends to argv[2].
    int fd = open(argv[2], O_WRONLY | O_APPEND);
    dup2(fd, 1);
    close(fd);
    __f90_init(argc, argv);
    show_unit("unit6", __f90_default_output_unit);
    fprintf(stderr, "pos=%lld\n", static_cast<long long>(ftello(stdout)));
    return 0;
  }
  if (s == "preconnect") {
    __f90_init(argc, argv);
    show_unit("unit0", __f90_default_error_unit);
    show_unit("unit5", __f90_default_input_unit);
    show_unit("unit6", __f90_default_output_unit);
    for (int n : {0, 5, 6})
      fprintf(stderr, "table%d=%d\n", n,
              __f90_small_unit_pointer_table[n] == (n == 0   ? &__f90_default_error_unit
                                                    : n == 5 ? &__f90_default_input_unit
                                                             : &__f90_default_output_unit));
    return 0;
  }
  if (s == "unload") {
    // No CLOSE, no STOP: the library's unload clean-up writes unit 17 out and
    // deletes the scratch file of unit 18 without writing its output.
    __f90_init(argc, argv);
    unit_block* u = connect_by_hand(17, argv[2], "first record\nsecond record\n", 0);
    __f90_release_unit(u);
    u = connect_by_hand(18, argv[3], "scratch output\n", UF_SCRATCH);
    __f90_release_unit(u);
    return 0;
  }
  if (s == "flush-all") {
    // flush_all writes out scratch units too and deletes nothing; the report
    // goes out with the process killed so that no other clean-up runs.
    __f90_init(argc, argv);
    unit_block* u = connect_by_hand(19, argv[2], "scratch kept\n", UF_SCRATCH);
    __f90_release_unit(u);
    __f90_flush_all();
    _exit(0);
  }
  if (s == "pause-scratch") {
    __f90_init(argc, argv);
    unit_block* u = connect_by_hand(20, argv[2], "before pause\n", UF_SCRATCH);
    __f90_release_unit(u);
    __f90_pause(nullptr, 0);
    fprintf(stderr, "exists=%d\n", access(argv[2], F_OK) == 0);
    _exit(0);
  }
  if (s == "held-by-other") {
    // A unit that another thread holds is skipped by the clean-up walk.
    __f90_init(argc, argv);
    unit_block* u = connect_by_hand(21, argv[2], "held\n", 0);
    std::atomic<bool> got{false};
    pthread_t t;
    struct arg_t {
      unit_block* u;
      std::atomic<bool>* got;
    } arg{u, &got};
    __f90_release_unit(u);
    pthread_create(
        &t, nullptr,
        [](void* p) -> void* {
          auto* a = static_cast<arg_t*>(p);
          unit_block* v;
          __f90_get_numbered_unit_a(&v, 21, nullptr);
          *a->got = true;
          pause();
          return nullptr;
        },
        &arg);
    while (!got) usleep(1000);
    __f90_cleanup();
    _exit(0);
  }
  if (s == "end-while-held") {
    // argv[2]: the unit another thread holds; argv[3]: how this thread ends
    // the program (a report, exit, STOP with a text).
    __f90_init(argc, argv);
    hold_unit_in_other_thread(atoi(argv[2]));
    write(1, "held\n", 5);
    std::string how = argv[3];
    if (how == "report") {
      static const source_location at = {25, 7, "main.f90"};
      unit_block* u;
      __f90_get_numbered_unit_a(&u, -3, &at);
    }
    if (how == "stop") __f90_stop_char("done", 4);
    exit(0);
  }
  if (s == "stop-int") {
    __f90_init(argc, argv);
    i32 code = atoi(argv[2]);
    __f90_stop_int(&code);
  }
  if (s == "stop-nostatus") {
    __f90_init(argc, argv);
    i32 code = atoi(argv[2]);
    __f90_stop_nostatus(&code);
  }
  if (s == "stop-char") {
    __f90_init(argc, argv);
    __f90_stop_char(argv[2], static_cast<i32>(strlen(argv[2])));
  }
  if (s == "stop") {
    __f90_init(argc, argv);
    __f90_stop();
  }
  if (s == "pause") {
    __f90_init(argc, argv);
    if (argc > 2)
      __f90_pause(argv[2], static_cast<i32>(strlen(argv[2])));
    else
      __f90_pause(nullptr, 0);
    fprintf(stderr, "after pause\n");
    raise(SIGINT);  // the program's own SIGINT action is back in force
    fprintf(stderr, "still running\n");
    return 0;
  }
  if (s == "pause-own-handler") {
    signal(SIGINT, own_sigint);
    __f90_init(argc, argv);
    __f90_pause(nullptr, 0);
    raise(SIGINT);
    return 0;
  }
  if (s == "f77-null") {
    __f90_init_f77compat(argc, argv);
    return read_null();
  }
  if (s == "f77-constant") {
    __f90_init_f77compat(argc, argv);
    write_read_only();
    return 0;
  }
  if (s == "f77-master-held") {
    __f90_init_f77compat(argc, argv);
    pthread_t t;
    pthread_create(&t, nullptr, hold_master, nullptr);
    while (!locked) usleep(1000);
    return read_null();
  }
  if (s == "f77-own-sigint") {
    signal(SIGINT, own_sigint);
    __f90_init_f77compat(argc, argv);
    raise(SIGINT);
    fprintf(stderr, "kept\n");
    return 0;
  }
  if (s == "f77-exit") {
    __f90_init_f77compat(argc, argv);
    volatile double x = 1e308;
    x = x * 10.0;  // overflow and inexact
    return 0;
  }
  if (s == "catalog") {
    // The catalog translates whatever is written after the start.
    __f90_init(argc, argv);
    __f90_write_message(1001);
    __f90_write_message(1002);
    __f90_write_unit_number(12);
    static const source_location where = {25, 7, "a.f90"};
    __f90_write_loc(&where);
    i32 code = 4;
    __f90_stop_int(&code);
  }
  fprintf(stderr, "unknown scenario %s\n", s.c_str());
  return 100;
}
