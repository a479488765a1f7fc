// The command line as the start entry stores it, and the environment, read
// by compiled code into its character variables.
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "heap_seam.h"
#include "scoped_state.h"
#include "startup.h"

namespace {

// Puts an argument vector where the start entry would, for one test.
class CommandLine : public ::testing::Test {
 protected:
  // The count is given apart from the vector so that a test can make the two disagree, as with a
  // null entry before the end or a negative count.
  void set(int argc, std::initializer_list<const char*> argv) {
    args_.assign(argv.begin(), argv.end());
    __xargc = argc;
    __xargv = const_cast<char**>(args_.data());
  }
  // Resets the globals while args_ still exists; otherwise they would point into a destroyed
  // vector.
  void TearDown() override {
    __xargc = 0;
    __xargv = nullptr;
  }
  // Holds the pointer array that __xargv refers to, so it has to live as long as the test body.
  std::vector<const char*> args_;
};

TEST_F(CommandLine, Command) {
  set(3, {"prog", "-x", "file", nullptr});
  // The program name is not counted.
  EXPECT_EQ(__f2003_command_argument_count(), 2);

  std::string cmd(20, '#');
  i32 length = -9, status = -9;
  // The arguments are joined with single blanks: 4 + 1 + 2 + 1 + 4 = 12. The length reported is
  // that of the whole command, however short the variable, and a cut value gives status -1.
  __f2003_get_command_4(cmd.data(), &length, &status, 20);
  EXPECT_EQ(cmd, "prog -x file        ");
  EXPECT_EQ(length, 12);
  EXPECT_EQ(status, 0);

  std::string shorter(6, '#');
  __f2003_get_command_4(shorter.data(), &length, &status, 6);
  EXPECT_EQ(shorter, "prog -");
  EXPECT_EQ(length, 12);
  EXPECT_EQ(status, -1);

  // Cut right after an argument: no blank beyond the variable.
  std::string four = "####!";
  // The variable is four bytes long and the '!' behind it is a guard.
  i64 length8 = 0, status8 = 9;
  __f2003_get_command_8(four.data(), &length8, &status8, 4);
  EXPECT_EQ(four, "prog!");
  EXPECT_EQ(length8, 12);
  EXPECT_EQ(status8, -1);

  // Without a variable nothing is cut, so the status is 0 and not -1, and the length is still
  // delivered.
  __f2003_get_command_8(nullptr, &length8, &status8, 0);
  EXPECT_EQ(length8, 12);
  EXPECT_EQ(status8, 0);
}

// Number 0 is the program name and 1 and 2 the arguments; a number outside that range gives a
// blank value, length 0 and status 3.
TEST_F(CommandLine, Arguments) {
  set(3, {"prog", "-x", "file", nullptr});
  struct Case {
    i32 number;
    std::string value;
    i32 length, status;
  } cases[] = {
      {0, "prog  ", 4, 0},
      {2, "file  ", 4, 0},
      {3, "      ", 0, 3},
      {-1, "      ", 0, 3},
  };
  for (const auto& c : cases) {
    std::string v(6, '#');
    i32 length = -9, status = -9;
    __f2003_get_command_argument_4(&c.number, v.data(), &length, &status, 6);
    EXPECT_EQ(v, c.value) << c.number;
    EXPECT_EQ(length, c.length) << c.number;
    EXPECT_EQ(status, c.status) << c.number;

    const i64 n8 = c.number;
    i64 length8 = -9, status8 = -9;
    __f2003_get_command_argument_8(&n8, nullptr, &length8, &status8, 0);
    EXPECT_EQ(length8, c.length) << c.number;
    EXPECT_EQ(status8, c.status) << c.number;
  }

  std::string cut(3, '#');
  i32 number = 2, length = 0, status = 0;
  __f2003_get_command_argument_4(&number, cut.data(), &length, &status, 3);
  EXPECT_EQ(cut, "fil");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(status, -1);
}

// The null at index 2 ends the list although argc says 5, so "b" and "c" are out of reach.
TEST_F(CommandLine, NullEntryEndsTheArguments) {
  set(5, {"prog", "a", nullptr, "b", "c"});
  EXPECT_EQ(__f2003_command_argument_count(), 1);
  std::string cmd(10, '#');
  i32 length = 0, status = 9;
  __f2003_get_command_4(cmd.data(), &length, &status, 10);
  EXPECT_EQ(cmd, "prog a    ");
  EXPECT_EQ(length, 6);
  // Number 3 lies below argc but behind the null entry, which has its own status, 2.
  i32 number = 3;
  __f2003_get_command_argument_4(&number, nullptr, &length, &status, 0);
  EXPECT_EQ(status, 2);
}

// A count of zero or less, or a null program name, means there is no command line. The whole
// command is then blank with status 0, while asking for argument 0 gives status 1.
TEST_F(CommandLine, NoCommandLine) {
  for (int argc : {0, -1, 2}) {
    if (argc == 2)
      set(2, {nullptr, "a"});
    else
      set(argc, {"prog"});
    EXPECT_EQ(__f2003_command_argument_count(), 0) << argc;
    std::string cmd(4, '#');
    i32 length = 9, status = 9;
    __f2003_get_command_4(cmd.data(), &length, &status, 4);
    EXPECT_EQ(cmd, "    ");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(status, 0);
    i32 number = 0;
    std::string v(3, '#');
    __f2003_get_command_argument_4(&number, v.data(), &length, &status, 3);
    EXPECT_EQ(v, "   ");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(status, 1) << argc;
  }
}

struct EnvCase {
  const char* name;
  std::string variable;
  // Null stands for an absent TRIM_NAME argument, which acts like a true one.
  const i32* trim;
  std::string value;
  i32 length, status;
};

TEST(Environment, Lookup) {
  const testsupport::scoped_env home("HOME", "/home/user");
  // A second variable whose name really ends in two blanks shows whether the blanks were kept or
  // trimmed in the lookup.
  const testsupport::scoped_env spaced("HOME  ", "spaced");
  const testsupport::scoped_env none("VARN_NO_SUCH_VARIABLE", std::nullopt);
  const std::string long_name(300, 'N');
  const testsupport::scoped_env long_variable(long_name, "long");
  const i32 no = 0, yes = 1;
  const EnvCase cases[] = {
      {"trailing blanks trimmed", "HOME  ", nullptr, "/home/user  ", 10, 0},
      {"trimmed on request", "HOME  ", &yes, "/home/user  ", 10, 0},
      {"blanks kept", "HOME  ", &no, "spaced      ", 6, 0},
      {"name up to a NUL", std::string("HOME\0xx", 7), &no, "/home/user  ", 10, 0},
      {"no such variable", "VARN_NO_SUCH_VARIABLE", nullptr, std::string(12, ' '), 0, 1},
      {"empty name", "", nullptr, std::string(12, ' '), 0, 1},
      {"blank name", "   ", nullptr, std::string(12, ' '), 0, 1},
      {"300-byte name", long_name, nullptr, "long        ", 4, 0},
      {"value cut", "HOME", nullptr, "", 10, -1},
  };
  for (const auto& c : cases) {
    // Status -1 marks the one row that gets a 5-byte variable: "/home/user" is cut to "/home"
    // while the length stays 10. That row's value field is not used.
    const bool cut = c.status == -1;
    const i64 room = cut ? 5 : 12;
    std::string v(room, '#');
    i32 length = -9, status = -9;
    __f2003_get_environment_variable_4(c.variable.data(), v.data(), &length, &status, c.trim,
                                       static_cast<i64>(c.variable.size()), room);
    EXPECT_EQ(v, cut ? "/home" : c.value) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
    EXPECT_EQ(status, c.status) << c.name;

    const i64 trim8 = c.trim ? *c.trim : 1;
    i64 length8 = -9, status8 = -9;
    __f2003_get_environment_variable_8(c.variable.data(), nullptr, &length8, &status8,
                                       c.trim ? &trim8 : nullptr,
                                       static_cast<i64>(c.variable.size()), 0);
    EXPECT_EQ(length8, c.length) << c.name;
    // This call passes no value variable, so nothing can be cut and the -1 row expects 0.
    EXPECT_EQ(status8, cut ? 0 : c.status) << c.name;
  }
}

// When the copy of a long name cannot be allocated, the value is blank, the length 0 and the
// status 3. The request is 301 bytes: 300 for the name and one for the NUL.
TEST(Environment, LongNameWithoutMemory) {
  const std::string long_name(300, 'N');
  const testsupport::scoped_env long_variable(long_name, "long");
  FailingHeap heap(varn::heap_use::name);
  std::string v(4, '#');
  i32 length = -9, status = -9;
  __f2003_get_environment_variable_4(long_name.data(), v.data(), &length, &status, nullptr, 300, 4);
  EXPECT_EQ(v, "    ");
  EXPECT_EQ(length, 0);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(FailingHeap::asked(), std::vector<size_t>{301});
  // A name below 256 bytes needs no heap.
  const testsupport::scoped_env home("HOME", "/h");
  // The failing heap is still in force here, so success shows that the short name did not ask it
  // for memory.
  __f2003_get_environment_variable_4("HOME", v.data(), &length, &status, nullptr, 4, 4);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(v, "/h  ");
}

}  // namespace
