// COMMAND_ARGUMENT_COUNT, GET_COMMAND, GET_COMMAND_ARGUMENT and
// GET_ENVIRONMENT_VARIABLE.
#include "command_line.h"

#include <cstdlib>
#include <cstring>

#include "character.h"
#include "heap.h"
#include "startup.h"

namespace {

// The arguments in use: the leading non-null entries among the first
// __xargc, the command name included; none without a command name.
i64 arguments_in_use() noexcept {
  // These tests come before the loop so that a missing argument vector is not read.
  if (__xargc < 1 || !__xargv || !__xargv[0]) return 0;
  i64 c = 0;
  while (c < __xargc && __xargv[c]) ++c;
  return c;
}

// VALUE gets the text cut or blank-padded to its length; true when cut.
bool deliver(char* value, i64 value_len, const char* text, size_t len) noexcept {
  // A null value skips the copy, yet the return still compares len with room. Callers therefore
  // test value as well before reporting a cut. An empty text turns the whole of value into blanks.
  const i64 room = value_len > 0 ? value_len : 0;
  if (value) __f90_s_copy(value, text, room, static_cast<i64>(len));
  return static_cast<u64>(len) > static_cast<u64>(room);
}

// Either pointer may be null for an optional argument that was left out. Both numbers are narrowed
// to the width of the caller's integers.
template <class Int>
void store(Int* length, Int* status, i64 len, i64 st) noexcept {
  if (length) *length = static_cast<Int>(len);
  if (status) *status = static_cast<Int>(st);
}

template <class Int>
void get_command(char* command, Int* length, Int* status, i64 command_len) noexcept {
  const i64 c = arguments_in_use();
  u64 total = 0;
  // total is the full length with one blank between arguments, whether or not it fits. "prog", "x"
  // and "yy" give 4 + 2 + 3 = 9.
  for (i64 k = 0; k < c; ++k) total += (k ? 1 : 0) + strlen(__xargv[k]);
  i64 st = 0;
  if (command) {
    const size_t room = command_len > 0 ? static_cast<size_t>(command_len) : 0;
    size_t at = 0;
    // at < room guarantees space for the separator. The separator may take the last byte, and then
    // m is 0 and the loop ends.
    for (i64 k = 0; k < c && at < room; ++k) {
      if (k) command[at++] = ' ';
      const size_t n = strlen(__xargv[k]);
      const size_t m = n < room - at ? n : room - at;
      memcpy(command + at, __xargv[k], m);
      at += m;
    }
    memset(command + at, ' ', room - at);
    // The status becomes -1 only when a command buffer was passed and the text did not fit; a
    // request for the length alone keeps 0.
    if (total > room) st = -1;
  }
  // The 4-byte member keeps the length in 32 bits.
  store(length, status, static_cast<i64>(static_cast<Int>(total)), st);
}

template <class Int>
void get_command_argument(const Int* number, char* value, Int* length, Int* status,
                          i64 value_len) noexcept {
  const i64 n = *number;
  const i64 c = arguments_in_use();
  // Number 0 is the command name, so valid numbers run from 0 to c - 1. With three arguments in
  // use, number 3 or -1 gives blanks, length 0 and status 3; with none in use the status is 1.
  if (c == 0 || n < 0 || n >= c) {
    deliver(value, value_len, "", 0);
    store(length, status, 0, c == 0 ? 1 : c);
    return;
  }
  const size_t len = strlen(__xargv[n]);
  const bool cut = deliver(value, value_len, __xargv[n], len);
  // The length reported is that of the whole argument, even when value received just part of it.
  store(length, status, static_cast<i64>(len), value && cut ? -1 : 0);
}

template <class Int>
void get_environment_variable(const char* name, char* value, Int* length, Int* status,
                              const Int* trim_name, i64 name_len, i64 value_len) noexcept {
  // Trailing blanks of the name are trimmed unless trim_name is present and zero.
  const bool trim = trim_name ? *trim_name != 0 : true;
  const size_t n = name_len > 0 ? static_cast<size_t>(name_len) : 0;
  size_t k = 0;
  if (n > 0 && name[0] != 0) {
    // A zero byte ends the name early, and blanks before it are kept whatever trim says. Without
    // one, "HOME  " gives k = 4 when trimming and 6 when not.
    if (const void* nul = memchr(name, 0, n))
      k = static_cast<size_t>(static_cast<const char*>(nul) - name);
    else
      k = trim ? static_cast<size_t>(__f90_len_trim_a(name, static_cast<i64>(n))) : n;
  }
  char local[256];
  char* key = local;
  // The terminating zero needs a byte too, so names of up to 255 bytes fit in local and longer
  // ones go to the heap.
  if (k >= sizeof local) {
    key = static_cast<char*>(varn::heap_alloc(varn::heap_use::name, k + 1));
    // Running out of memory is reported to the caller as status 3 with a blank value, not by
    // ending the program.
    if (!key) {
      deliver(value, value_len, "", 0);
      store(length, status, 0, 3);
      return;
    }
  }
  memcpy(key, name, k);
  key[k] = 0;
  const char* found = getenv(key);
  // The key is needed just for the lookup; found points into the environment, not into key, so it
  // stays usable after the free.
  if (key != local) free(key);
  // Status 1 means the variable does not exist. One that exists with an empty value goes on below
  // and gives length 0 and status 0.
  if (!found) {
    deliver(value, value_len, "", 0);
    store(length, status, 0, 1);
    return;
  }
  const size_t len = strlen(found);
  const bool cut = deliver(value, value_len, found, len);
  store(length, status, static_cast<i64>(len), value && cut ? -1 : 0);
}

}  // namespace

extern "C" {

// The command name is not counted, so "prog x yy" gives 2. The test keeps the result at 0 instead
// of -1 when nothing is in use.
i32 __f2003_command_argument_count(void) noexcept {
  const i64 c = arguments_in_use();
  return c ? static_cast<i32>(c - 1) : 0;
}

// The integer width of the template comes from the pointer types, so the _4 and _8 entries share
// one body. The character length has 8 bytes in both.
void __f2003_get_command_4(char* command, i32* length, i32* status, i64 command_len) noexcept {
  get_command(command, length, status, command_len);
}
void __f2003_get_command_8(char* command, i64* length, i64* status, i64 command_len) noexcept {
  get_command(command, length, status, command_len);
}

void __f2003_get_command_argument_4(const i32* number, char* value, i32* length, i32* status,
                                    i64 value_len) noexcept {
  get_command_argument(number, value, length, status, value_len);
}
void __f2003_get_command_argument_8(const i64* number, char* value, i64* length, i64* status,
                                    i64 value_len) noexcept {
  get_command_argument(number, value, length, status, value_len);
}

void __f2003_get_environment_variable_4(const char* name, char* value, i32* length, i32* status,
                                        const i32* trim_name, i64 name_len,
                                        i64 value_len) noexcept {
  get_environment_variable(name, value, length, status, trim_name, name_len, value_len);
}
void __f2003_get_environment_variable_8(const char* name, char* value, i64* length, i64* status,
                                        const i64* trim_name, i64 name_len,
                                        i64 value_len) noexcept {
  get_environment_variable(name, value, length, status, trim_name, name_len, value_len);
}

}  // extern "C"
