// PAUSE.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error.h"
#include "report.h"
#include "startup.h"

namespace {
constexpr auto print = varn::diagnostic;

void wait_for_go() {
  print(__f90_psfmt(5));
  if (getchar() != 'g' || getchar() != 'o' || getchar() != '\n') exit(0);
}

void wait_for_interrupt() {
  // SIGINT stays blocked until sigsuspend, so one that arrives after the
  // prompt is neither lost nor taken by the old action.
  sigset_t block, old_mask, wait_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigprocmask(SIG_BLOCK, &block, &old_mask);
  wait_mask = old_mask;
  sigdelset(&wait_mask, SIGINT);

  struct sigaction act, old_act;
  memset(&act, 0, sizeof act);
  act.sa_handler = waitpause;
  sigemptyset(&act.sa_mask);
  sigaction(SIGINT, &act, &old_act);

  print(__f90_psfmt(6), static_cast<int>(getpid()));
  sigsuspend(&wait_mask);

  sigaction(SIGINT, &old_act, nullptr);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}
}  // namespace

extern "C" {

void waitpause(i32) noexcept {}

void __f90_pause(const char* text, i32 length) noexcept {
  // The program goes on after PAUSE: write out pending output but keep its
  // scratch files.
  __f90_flush_all();
  if (text && length > 0)
    print(__f90_psfmt(4), static_cast<int>(length), text);
  else if (text)
    print(__f90_psfmt(4), 0, "");
  else
    print(__f90_psfmt(3));
  if (isatty(0))
    wait_for_go();
  else
    wait_for_interrupt();
  print(__f90_psfmt(7));
}

}  // extern "C"
