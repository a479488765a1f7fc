// Start-up and shut-down: the entries of compiled main programs, the
// clean-up at exit, STOP, PAUSE and the report of fatal signals.
#pragma once
#include <pthread.h>

#include <csignal>

#include "error.h"
#include "varn.h"

extern "C" {
VARN_EXPORT extern i32 __xargc;
VARN_EXPORT extern char** __xargv;
VARN_EXPORT extern i64 __f90_start_time;
VARN_EXPORT extern i32 __f90_io_delay_ftrunc;
VARN_EXPORT extern pthread_mutex_t __f90_signal_pv;
VARN_EXPORT extern pthread_mutex_t __f90_stderr_pv;
VARN_EXPORT extern const char* const f90_signals_name[34];
// The bound is left open, so sizeof does not work on this array through the header, while
// f90_signals_name carries its 34 entries in its type.
VARN_EXPORT extern const int f90_signals_id[];

VARN_EXPORT void __f90_init(i32 argc, char** argv) noexcept;
VARN_EXPORT void __f90_init_f77compat(i32 argc, char** argv) noexcept;
VARN_EXPORT void f_init(void) noexcept;
VARN_EXPORT void f90_init(void) noexcept;
VARN_EXPORT void f_exit(void) noexcept;
VARN_EXPORT void __f90_io_delay_ftruncate(void) noexcept;
VARN_EXPORT void __f90_exit_f77compat(void) noexcept;
// Has the three-argument form that sigaction calls under SA_SIGINFO; without that flag info and
// context would not be passed. It does not return, so the interrupted code is not resumed.
VARN_EXPORT VARN_NORETURN void __f90_signals_f77compat(i32 sig, siginfo_t* info,
                                                        void* context) noexcept;
VARN_EXPORT i32 __f90_flush_all(void) noexcept;

VARN_EXPORT VARN_NORETURN void __f90_stop(void) noexcept;
// The length travels with the text because a Fortran CHARACTER value has no terminating null.
VARN_EXPORT VARN_NORETURN void __f90_stop_char(const char* text, i32 length) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_stop_int(const i32* code) noexcept;
VARN_EXPORT VARN_NORETURN void __f90_stop_nostatus(const i32* code) noexcept;
// Unlike the STOP entries this one may return, so the caller must be able to continue after it.
VARN_EXPORT void __f90_pause(const char* text, i32 length) noexcept;
// Takes the signal number alone, the handler form used without SA_SIGINFO.
VARN_EXPORT void waitpause(i32 sig) noexcept;
}
