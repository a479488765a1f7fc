// A program one of whose constructors starts a thread that runs the first
// I/O statement, while main then starts the library as a compiled main
// program does.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "io.h"
#include "statements.h"
#include "unit.h"

namespace {

std::atomic<bool> printed{false};
pthread_t printer;

void print(const char* text, i32 line) {
  const source_location at = {25, line, "ctor.f90"};
  list_write_stmt s = {0, &at, 6, nullptr};
  __f90_sslw(&s);
  __f90_slw_ch(&s, text, static_cast<i64>(strlen(text)));
  __f90_eslw(&s);
}

__attribute__((constructor)) void start_printer() {
  pthread_create(
      &printer, nullptr,
      [](void*) -> void* {
        print("from the constructor's thread", 1);
        printed.store(true, std::memory_order_relaxed);
        return nullptr;
      },
      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // A relaxed wait orders nothing: the start below meets the other thread's
  // initialisation as a compiled program's start would.
  while (!printed.load(std::memory_order_relaxed)) usleep(1000);
  __f90_init(argc, argv);
  print("from main", 2);
  pthread_join(printer, nullptr);
  return 0;
}
