// The command line and the environment for compiled code. Optional arguments
// come as addresses, null when absent; character lengths come last.
#pragma once
#include "varn.h"

extern "C" {
// The program name is not counted, so a run with two arguments gives 2.
VARN_EXPORT i32 __f2003_command_argument_count(void) noexcept;
// The trailing command_len is the size of the caller's buffer, while *length receives the full
// length of the command, even if the buffer is too short to hold it.
VARN_EXPORT void __f2003_get_command_4(char* command, i32* length, i32* status,
                                       i64 command_len) noexcept;
VARN_EXPORT void __f2003_get_command_8(char* command, i64* length, i64* status,
                                       i64 command_len) noexcept;
// Argument 0 is the program name, so valid numbers run from 0 to the argument count.
VARN_EXPORT void __f2003_get_command_argument_4(const i32* number, char* value, i32* length,
                                                i32* status, i64 value_len) noexcept;
VARN_EXPORT void __f2003_get_command_argument_8(const i64* number, char* value, i64* length,
                                                i64* status, i64 value_len) noexcept;
// Trailing blanks in name are ignored unless trim_name is present and false. The two by-value
// lengths follow the order of their strings, name first.
VARN_EXPORT void __f2003_get_environment_variable_4(const char* name, char* value, i32* length,
                                                    i32* status, const i32* trim_name, i64 name_len,
                                                    i64 value_len) noexcept;
VARN_EXPORT void __f2003_get_environment_variable_8(const char* name, char* value, i64* length,
                                                    i64* status, const i64* trim_name, i64 name_len,
                                                    i64 value_len) noexcept;
}
