// The FORTRAN 77 compatible start: the at-exit IEEE report and the report of
// fatal signals.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rederor.h"
#include "startup.h"
#include "unit.h"
#include "unit_table.h"

namespace {
// The array sits in a struct because a constexpr function can return a struct but not a plain
// array.
struct signal_names {
  const char* v[34];
};

// Indexed by this host's signal numbers; names the host lacks are left out.
constexpr signal_names build_names() {
  // Slots that get no name stay null, which the handler tests before it prints one.
  signal_names n{};
  auto set = [&n](int sig, const char* name) {
    if (sig > 0 && sig < 34) n.v[sig] = name;
  };
  set(SIGHUP, "SIGHUP");
  set(SIGINT, "SIGINT");
  set(SIGQUIT, "SIGQUIT");
  set(SIGILL, "SIGILL");
  set(SIGTRAP, "SIGTRAP");
  set(SIGABRT, "SIGABRT");
#ifdef SIGEMT
  set(SIGEMT, "SIGEMT");
#endif
  set(SIGFPE, "SIGFPE");
  set(SIGKILL, "SIGKILL");
  set(SIGBUS, "SIGBUS");
  set(SIGSEGV, "SIGSEGV");
  set(SIGSYS, "SIGSYS");
  set(SIGPIPE, "SIGPIPE");
  set(SIGALRM, "SIGALRM");
  set(SIGTERM, "SIGTERM");
  set(SIGUSR1, "SIGUSR1");
  set(SIGUSR2, "SIGUSR2");
  set(SIGCHLD, "SIGCHLD");
  set(SIGPWR, "SIGPWR");
  set(SIGWINCH, "SIGWINCH");
  set(SIGURG, "SIGURG");
  set(SIGPOLL, "SIGPOLL");
  set(SIGSTOP, "SIGSTOP");
  set(SIGTSTP, "SIGTSTP");
  set(SIGCONT, "SIGCONT");
  set(SIGTTIN, "SIGTTIN");
  set(SIGTTOU, "SIGTTOU");
  set(SIGVTALRM, "SIGVTALRM");
  set(SIGPROF, "SIGPROF");
  set(SIGXCPU, "SIGXCPU");
  set(SIGXFSZ, "SIGXFSZ");
#ifdef SIGWAITING
  set(SIGWAITING, "SIGWAITING");
#endif
#ifdef SIGLWP
  set(SIGLWP, "SIGLWP");
#endif
  return n;
}
constexpr signal_names names = build_names();

// Never reset: once one report has begun, a later fatal signal ends the process instead of
// starting another.
i32 report_under_way = 0;
}  // namespace

extern "C" {

pthread_mutex_t __f90_signal_pv = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t __f90_stderr_pv = PTHREAD_MUTEX_INITIALIZER;

// Slot 0 is null, since no signal has number 0.
const char* const f90_signals_name[34] = {
    names.v[0],  names.v[1],  names.v[2],  names.v[3],  names.v[4],  names.v[5],  names.v[6],
    names.v[7],  names.v[8],  names.v[9],  names.v[10], names.v[11], names.v[12], names.v[13],
    names.v[14], names.v[15], names.v[16], names.v[17], names.v[18], names.v[19], names.v[20],
    names.v[21], names.v[22], names.v[23], names.v[24], names.v[25], names.v[26], names.v[27],
    names.v[28], names.v[29], names.v[30], names.v[31], names.v[32], names.v[33],
};

// The closing 0 ends the loop in __f90_init_f77compat, so an entry added after it would get no
// handler.
const int f90_signals_id[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,
#ifdef SIGEMT
    SIGEMT,
#endif
    SIGBUS,  SIGSEGV, SIGSYS,  SIGPIPE, SIGTERM, SIGXCPU, SIGXFSZ, 0,
};

void __f90_exit_f77compat(void) noexcept { ieee_retrospective_(); }

// Writes out the units, reports the signal on descriptor 2, then raises it again under its default
// action, so that the parent sees the process killed by that signal.
void __f90_signals_f77compat(i32 sig, siginfo_t* info, void*) noexcept {
  pid_t pid = getpid();
  // Never wait in here: the interrupted code may hold any lock. A lock that
  // is busy means another fatal signal is being reported.
  if (pthread_mutex_trylock(&__f90_signal_pv) != 0) kill(pid, SIGKILL);
  // The lock is free again after a report, but the process is still on its way out: the flag
  // catches a signal in that gap.
  if (report_under_way) {
    pthread_mutex_unlock(&__f90_signal_pv);
    kill(pid, SIGKILL);
  }
  report_under_way = 1;

  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);

  // Scratch files are deleted too; the second true makes the walk pass over busy locks instead of
  // waiting.
  varn::walk_units(true, true);

  // The program name goes out as it is: a path of any length must not push
  // the signal line out of a fixed buffer.
  auto put = [](const char* p, size_t len) {
    // write may take only part of the bytes, so the rest is offered again until all are out or a
    // call fails.
    while (len > 0) {
      ssize_t k = write(2, p, len);
      if (k <= 0) return;
      p += k;
      len -= static_cast<size_t>(k);
    }
  };
  char line[96];
  int n;
  // SEGV_ACCERR means the address is mapped but the access is not permitted, as with a store into
  // read-only data.
  if (sig == SIGSEGV && info && info->si_code == SEGV_ACCERR)
    n = snprintf(line, sizeof line, "*** Received signal %d\nPOSSIBLE ATTEMPT TO MODIFY CONSTANT\n",
                 sig);
  else if (sig >= 1 && sig <= 33 && f90_signals_name[sig])
    n = snprintf(line, sizeof line, "*** Received signal %d %s\n", sig, f90_signals_name[sig]);
  else
    n = snprintf(line, sizeof line, "*** Received signal %d\n", sig);
  // If the lock is busy the report goes out regardless, and only a lock taken here is released
  // below.
  bool have_stderr_lock = pthread_mutex_trylock(&__f90_stderr_pv) == 0;
  if (__xargv && __xargv[0]) {
    put("\n*** TERMINATING  ", 18);
    put(__xargv[0], strlen(__xargv[0]));
    put("\n", 1);
  } else {
    put("\n*** TERMINATING\n", 17);
  }
  if (n > 0) put(line, static_cast<size_t>(n));
  if (have_stderr_lock) pthread_mutex_unlock(&__f90_stderr_pv);
  pthread_mutex_unlock(&__f90_signal_pv);

  if (sig < 1 || sig > 48) abort();
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // The signal is still blocked from the sigfillset above, so it must be unblocked for kill to
  // take effect. abort is reached if the default action does not end the process.
  if (sigaction(sig, &dfl, nullptr) == 0) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    if (sigprocmask(SIG_UNBLOCK, &one, nullptr) == 0) kill(pid, sig);
  }
  abort();
}

// __f90_init comes first: it sets __xargv, which the handler prints, and prepares the units that
// it walks.
void __f90_init_f77compat(i32 argc, char** argv) noexcept {
  __f90_init(argc, argv);
  atexit(__f90_exit_f77compat);
  struct sigaction act;
  memset(&act, 0, sizeof act);
  act.sa_sigaction = __f90_signals_f77compat;
  act.sa_flags = SA_SIGINFO;
  sigfillset(&act.sa_mask);
  for (const int* s = f90_signals_id; *s; ++s) {
    struct sigaction cur;
    // Only a signal still at its default action gets the handler: one ignored since before the
    // start, such as SIGHUP under nohup, stays ignored.
    if (sigaction(*s, nullptr, &cur) == 0 && !(cur.sa_flags & SA_SIGINFO) &&
        cur.sa_handler == SIG_DFL)
      sigaction(*s, &act, nullptr);
  }
}

}  // extern "C"
