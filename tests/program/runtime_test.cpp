// Programs that call libvarn.so.1 as compiled programs do, each in a fresh
// process: preconnected units, clean-up at exit, STOP, PAUSE, the compatible
// start and the message catalog.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "child.h"
#include "statements.h"

namespace {

using testsupport::ChildOptions;
using testsupport::run_program;

std::string temp_dir() {
  char tmpl[] = "/tmp/varn-test-XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "/tmp";
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Sanitizer runtimes install their own handlers of fatal signals; these
// programs must see the host's defaults.
ChildOptions plain_signals() {
  ChildOptions o;
  o.env["ASAN_OPTIONS"] = "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:detect_leaks=0";
  o.env["UBSAN_OPTIONS"] = "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0";
  return o;
}

TEST(Preconnected, ThreeUnitsFromTheStreams) {
  ChildOptions o;
  o.stdin_data = "";
  auto r = run_program({DRIVER, "preconnect"}, o);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  // Pipes: unit 0 and 6 write only with a write pending, unit 5 read only.
  EXPECT_NE(r.err.find("unit0 flags=0x40003a11 recl=81 width=80"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("unit5 flags=0x40003511 recl=81 width=80"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("unit6 flags=0x40003a11 recl=81 width=80"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("table0=1\ntable5=1\ntable6=1\n"), std::string::npos) << r.err;
}

// A thread that a constructor of the program started runs the first
// statement while main starts the library: the initialisation happens once,
// and the start's look at it is ordered with the other thread's.
TEST(Preconnected, ThreadOfAConstructorRunsTheFirstStatement) {
  auto r = run_program({CONSTRUCTOR_THREAD});
  EXPECT_EQ(r.out, " from the constructor's thread\n from main\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
}

TEST(Preconnected, ClosedStandardInputLeavesUnit5Unconnected) {
  ChildOptions o;
  o.stdin_closed = true;
  auto r = run_program({DRIVER, "preconnect"}, o);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_NE(r.err.find("unit5 flags=0 recl=0 width=0 block=0 stream=0"), std::string::npos)
      << r.err;
}

TEST(Preconnected, AppendingStandardOutputIsAtItsEnd) {
  std::string dir = temp_dir();
  std::string file = dir + "/out.txt";
  { std::ofstream(file) << "0123456789"; }
  auto r = run_program({DRIVER, "preconnect-append", file});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_NE(r.err.find("unit6 flags=0x40203a11"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("pos=10\n"), std::string::npos) << r.err;
}

TEST(Preconnected, ProgramDefinedLineLength) {
  auto r = run_program({RECLEN133});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.err, "recl=133 width=132 err=81\n");
  EXPECT_EQ(r.out, " " + std::string(132, 'x') + "\n " + std::string(68, 'x') + "\n");
}

TEST(CleanUp, AtUnloadWritesUnitsAndDeletesScratch) {
  std::string dir = temp_dir();
  std::string f17 = dir + "/fort.17", scratch = dir + "/tmp.Fscratch";
  auto r = run_program({DRIVER, "unload", f17, scratch});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(slurp(f17), "first record\nsecond record\n");
  EXPECT_FALSE(exists(scratch));
}

TEST(CleanUp, FlushAllWritesScratchUnitsAndDeletesNothing) {
  std::string dir = temp_dir();
  std::string scratch = dir + "/tmp.Fkept";
  auto r = run_program({DRIVER, "flush-all", scratch});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(slurp(scratch), "scratch kept\n");
}

TEST(CleanUp, SkipsUnitHeldByAnotherThread) {
  std::string dir = temp_dir();
  std::string file = dir + "/held.txt";
  auto r = run_program({DRIVER, "held-by-other", file});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(slurp(file), "");
}

// Records that a file cannot take are still in their units' buffers when
// the program ends without CLOSE: the clean-up at exit writes every other
// unit out, reports each unit it could not write out once, in the report
// form without a location, and the program does not end as a success.
class UnwrittenAtExit : public ::testing::Test {
 protected:
  static std::string lost(const std::string& error, int unit, const std::string& file) {
    return "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error " + error + "\n Unit:  " +
           std::to_string(unit) + "\n File:  " + file + "\n";
  }
  static inline const std::string no_space = "28:  No space left on device";
  static inline const std::string too_large = "27:  File too large";
  static inline const std::string other_records = " the other unit 0\n the other unit 1\n";
  static inline const char* const kinds[] = {"formatted", "list", "unformatted", "namelist"};

  testsupport::ChildResult run(const char* kind, const std::string& file, long limit = 0,
                               const char* end = "return") {
    return run_program({UNWRITTEN_AT_EXIT, kind, file, other, std::to_string(limit), end});
  }
  std::string dir = temp_dir();
  std::string other = dir + "/other.txt";
};

TEST_F(UnwrittenAtExit, FullDevice) {
  for (const char* kind : kinds) {
    auto r = run(kind, "/dev/full");
    EXPECT_EQ(r.err, lost(no_space, 10, "/dev/full")) << kind;
    EXPECT_TRUE(r.exited && r.exit_code == 1) << kind;
    EXPECT_EQ(slurp(other), other_records) << kind;
  }
}

// The file size limit lets the first bytes in: the file keeps them, as far
// as the limit goes, of what the unit had pending.
TEST_F(UnwrittenAtExit, FileSizeLimit) {
  constexpr long limit = 100;
  for (const char* kind : kinds) {
    const std::string whole = dir + "/" + kind + ".whole", cut = dir + "/" + kind + ".cut";
    auto r = run(kind, whole);
    ASSERT_TRUE(r.exited && r.exit_code == 0) << kind << r.err;
    ASSERT_EQ(r.err, "") << kind;
    ASSERT_GT(slurp(whole).size(), static_cast<size_t>(limit)) << kind;

    r = run(kind, cut, limit);
    EXPECT_EQ(r.err, lost(too_large, 10, cut)) << kind;
    EXPECT_TRUE(r.exited && r.exit_code == 1) << kind;
    EXPECT_EQ(slurp(cut), slurp(whole).substr(0, limit)) << kind;
    EXPECT_EQ(slurp(other), other_records) << kind;
  }
}

TEST_F(UnwrittenAtExit, EveryUnitThatFailsInUnitOrder) {
  other = "/dev/full";
  auto r = run("formatted", "/dev/full");
  EXPECT_EQ(r.err, lost(no_space, 10, "/dev/full") + lost(no_space, 11, "/dev/full"));
  EXPECT_TRUE(r.exited && r.exit_code == 1);
}

// A library unloaded by dlclose writes its units out as at exit, but the
// program goes on: nothing is reported, and it is not ended there.
TEST_F(UnwrittenAtExit, UnloadByDlcloseLeavesTheProgramRunning) {
  auto r = testsupport::run_in_child([] {
    void* lib = dlopen(LIBVARN, RTLD_NOW | RTLD_LOCAL);
    if (!lib) _exit(80);
    auto open_unit = reinterpret_cast<decltype(&__f90_open)>(dlsym(lib, "__f90_open"));
    auto start = reinterpret_cast<decltype(&__f90_sslw)>(dlsym(lib, "__f90_sslw"));
    auto item = reinterpret_cast<decltype(&__f90_slw_ch)>(dlsym(lib, "__f90_slw_ch"));
    auto end = reinterpret_cast<decltype(&__f90_eslw)>(dlsym(lib, "__f90_eslw"));
    if (!open_unit || !start || !item || !end) _exit(81);
    static const source_location at = {25, 1, "d.f90"};
    if (open_unit(0x3, 10, "/dev/full", 9, 0, &at, 0)) _exit(82);
    list_write_stmt s = {0x1, &at, 10, nullptr};
    if (start(&s) || item(&s, "lost", 4) || end(&s)) _exit(83);
    if (dlclose(lib)) _exit(84);
    printf("still running\n");
  });
  EXPECT_EQ(r.out, "still running\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.exited && r.exit_code == 0);
}

// A failed statement's record on standard output is in unit 6's buffer, not
// yet in stdio's: the clean-up at exit, and STOP's, write it out.
TEST_F(UnwrittenAtExit, FailedStatementOnStandardOutput) {
  const std::string out = dir + "/stdout.txt";
  for (const char* end : {"return", "stop"}) {
    close(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    auto r = run("failed-print", out, 0, end);
    EXPECT_EQ(r.err, std::string(end) == "stop" ? "STOP: done\n" : "") << end;
    EXPECT_TRUE(r.exited && r.exit_code == 0) << end << " " << r.exit_code;
    EXPECT_EQ(slurp(out), "placed before the failure\n") << end;
    EXPECT_EQ(slurp(other), other_records) << end;
  }
}

// STOP writes the units out before its text and exits: what could not go
// then is tried again at exit and reported there. Standard output is unit 6,
// whose records stdio holds until it flushes them.
TEST_F(UnwrittenAtExit, AfterStopAndOnStandardOutput) {
  const struct {
    const char* kind;
    const char* end;
    std::string err;
    int status;  // a STOP code stays; a status of 0 becomes 1
  } cases[] = {
      {"formatted", "stop", "STOP: done\n" + lost(no_space, 10, "/dev/full"), 1},
      {"unformatted", "stop3", "STOP: 3\n" + lost(no_space, 10, "/dev/full"), 3},
      {"print", "return", lost(no_space, 6, "standard output"), 1},
      {"print", "stop", "STOP: done\n" + lost(no_space, 6, "standard output"), 1},
  };
  for (const auto& c : cases) {
    auto r = run(c.kind, "/dev/full", 0, c.end);
    EXPECT_EQ(r.err, c.err) << c.kind << " " << c.end;
    EXPECT_TRUE(r.exited && r.exit_code == c.status) << c.kind << " " << c.end << " " << r.exit_code;
    EXPECT_EQ(slurp(other), other_records) << c.kind << " " << c.end;
  }
}

// Another thread is in the middle of a statement on a preconnected unit and
// never ends it: a report, exit and STOP still end the program at once, with
// their exact texts; what that statement has not written stays unwritten.
TEST(CleanUp, EndsWhileAnotherThreadHoldsAPreconnectedUnit) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's own exit code flushes standard output, waiting for its lock";
#endif
  const std::string report =
      "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n"
      " Error 1001:  illegal unit number\n"
      " Location:  the WRITE statement at line 7 of \"main.f90\"\n"
      " Unit:  -3\n";
  const struct {
    const char* unit;
    const char* how;
    std::string err;
    int signal;  // 0: exit status 0
  } cases[] = {
      {"6", "report", report, SIGABRT}, {"0", "report", report, SIGABRT},
      {"5", "report", report, SIGABRT}, {"6", "exit", "", 0},
      {"0", "exit", "", 0},             {"6", "stop", "STOP: done\n", 0},
      {"0", "stop", "STOP: done\n", 0},
  };
  for (const auto& c : cases) {
    ChildOptions o;
    o.timeout_seconds = 1.0;
    auto child = testsupport::Child::start_program({DRIVER, "end-while-held", c.unit, c.how}, o);
    ASSERT_TRUE(child.wait_for_out("held\n")) << c.unit << " " << c.how;
    // From here the program has one second to end.
    auto r = child.finish();
    EXPECT_FALSE(r.timed_out) << c.unit << " " << c.how;
    EXPECT_EQ(r.err, c.err) << c.unit << " " << c.how;
    EXPECT_EQ(r.out, "held\n") << c.unit << " " << c.how;
    if (c.signal) {
      EXPECT_TRUE(r.signaled && r.signal == c.signal) << c.unit << " " << c.how;
    } else {
      EXPECT_TRUE(r.exited && r.exit_code == 0) << c.unit << " " << c.how;
    }
  }
}

TEST(Stop, CodesTextsAndStatuses) {
  const struct {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"stop-int", "3"}, "STOP: 3\n", 3},
      {{"stop-int", "0"}, "STOP: 0\n", 0},
      {{"stop-int", "-1"}, "STOP: -1\n", 255},
      {{"stop-int", "258"}, "STOP: 258\n", 2},
      {{"stop-nostatus", "3"}, "STOP: 3\n", 0},
      {{"stop-char", "done"}, "STOP: done\n", 0},
      {{"stop"}, "", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {DRIVER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run_program(argv);
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_TRUE(r.exited) << c.args[0];
    EXPECT_EQ(r.exit_code, c.status) << c.args[0];
  }
}

TEST(Pause, WaitsForInterruptOffTerminal) {
  auto child = testsupport::Child::start_program({DRIVER, "pause", "now"});
  std::string prompt =
      "To continue execution, type Control-C or \"kill -2 " + std::to_string(child.pid()) + "\"\n";
  ASSERT_TRUE(child.wait_for_err(prompt));
  usleep(100000);  // still waiting
  child.send_signal(SIGINT);
  auto r = child.finish();
  EXPECT_EQ(r.err, "PAUSE: now\n" + prompt +
                       "Execution resumed after PAUSE.\nafter pause\n");
  // The SIGINT action in force before PAUSE (the default) is back.
  EXPECT_TRUE(r.signaled && r.signal == SIGINT);
}

TEST(Pause, ProgramHandlerIsRestored) {
  auto child = testsupport::Child::start_program({DRIVER, "pause-own-handler"});
  ASSERT_TRUE(child.wait_for_err("kill -2"));
  child.send_signal(SIGINT);
  auto r = child.finish();
  EXPECT_NE(r.err.find("Execution resumed after PAUSE.\nown handler\n"), std::string::npos) << r.err;
  EXPECT_TRUE(r.exited && r.exit_code == 0);
}

TEST(Pause, KeepsScratchFiles) {
  std::string dir = temp_dir();
  std::string scratch = dir + "/tmp.Fpause";
  auto child = testsupport::Child::start_program({DRIVER, "pause-scratch", scratch});
  ASSERT_TRUE(child.wait_for_err("kill -2"));
  EXPECT_EQ(slurp(scratch), "before pause\n");
  child.send_signal(SIGINT);
  auto r = child.finish();
  EXPECT_NE(r.err.find("exists=1\n"), std::string::npos) << r.err;
}

TEST(Pause, TerminalGoResumes) {
  ChildOptions o;
  o.stdin_pty = true;
  auto child = testsupport::Child::start_program({DRIVER, "pause"}, o);
  ASSERT_TRUE(child.wait_for_err("To continue execution, type \"go\"\n"));
  child.write_stdin("go\n");
  auto r = child.finish();
  EXPECT_EQ(r.err.rfind("PAUSE\nTo continue execution, type \"go\"\n"
                        "Execution resumed after PAUSE.\nafter pause\n",
                        0),
            0u)
      << r.err;
}

TEST(Pause, TerminalOtherAnswerEndsProgram) {
  for (const char* answer : {"stop\n", "gone\n", "g\n"}) {
    ChildOptions o;
    o.stdin_pty = true;
    auto child = testsupport::Child::start_program({DRIVER, "pause"}, o);
    ASSERT_TRUE(child.wait_for_err("type \"go\"\n"));
    child.write_stdin(answer);
    auto r = child.finish();
    EXPECT_EQ(r.err, "PAUSE\nTo continue execution, type \"go\"\n") << answer;
    EXPECT_TRUE(r.exited && r.exit_code == 0) << answer;
  }
}

TEST(F77Compat, NullPointerReadIsReported) {
  auto r = run_program({DRIVER, "f77-null"}, plain_signals());
  EXPECT_EQ(r.err, std::string("\n*** TERMINATING  ") + DRIVER + "\n*** Received signal 11 SIGSEGV\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGSEGV);
}

TEST(F77Compat, StoreIntoConstant) {
  auto r = run_program({DRIVER, "f77-constant"}, plain_signals());
  EXPECT_EQ(r.err, std::string("\n*** TERMINATING  ") + DRIVER +
                       "\n*** Received signal 11\nPOSSIBLE ATTEMPT TO MODIFY CONSTANT\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGSEGV);
}

// A program started under a long path still gets the whole report.
TEST(F77Compat, LongProgramNameKeepsSignalLine) {
  std::string path = temp_dir();
  for (char c : {'a', 'b', 'c'}) {
    path += "/" + std::string(200, c);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  }
  path += "/driver";
  ASSERT_EQ(symlink(DRIVER, path.c_str()), 0);
  auto r = run_program({path, "f77-null"}, plain_signals());
  EXPECT_EQ(r.err, "\n*** TERMINATING  " + path + "\n*** Received signal 11 SIGSEGV\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGSEGV);
}

TEST(F77Compat, FatalSignalWhileMasterLockHeld) {
  ChildOptions o = plain_signals();
  o.timeout_seconds = 5;
  auto start = std::chrono::steady_clock::now();
  auto r = run_program({DRIVER, "f77-master-held"}, o);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(r.timed_out);
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_NE(r.err.find("*** Received signal 11 SIGSEGV\n"), std::string::npos) << r.err;
  EXPECT_TRUE(r.signaled && r.signal == SIGSEGV);
}

TEST(F77Compat, ProgramHandlersAreKept) {
  auto r = run_program({DRIVER, "f77-own-sigint"}, plain_signals());
  EXPECT_EQ(r.err, "own handler\nkept\n");
  EXPECT_TRUE(r.exited && r.exit_code == 0);
}

TEST(F77Compat, ExceptionNoteAtExit) {
  auto r = run_program({DRIVER, "f77-exit"}, plain_signals());
  EXPECT_TRUE(r.exited && r.exit_code == 0);
  EXPECT_NE(r.err.find("overflow"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("inexact"), std::string::npos) << r.err;
}

// A catalog built with gencat translates the texts; a translated format that
// takes other arguments than the built-in one is not used.
class Catalog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp_dir();
    std::string locale_dir = dir + "/de_DE.ISO8859-1";
    mkdir(locale_dir.c_str(), 0755);
    std::ofstream(dir + "/m.msg") << "$quote \"\n"
                                     "$set 1\n"
                                     "1001 \"ungueltige Einheitennummer\"\n"
                                     "$set 2\n"
                                     "25 \" Ort:  WRITE-Anweisung, Zeile %ld in \\\"%s\\\"\\n\"\n"
                                     "$set 3\n"
                                     "5 \" Fehler %d:  %s\\n\"\n"
                                     "8 \" Einheit:  %s\\n\"\n"
                                     "$set 4\n"
                                     "2 \"HALT: %d\\n\"\n";
    std::string cmd = std::string(GENCAT) + " " + locale_dir + "/VELD_KORT_QM_libf90.cat " + dir +
                      "/m.msg";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string dir;
};

const char* translated =
    " Fehler 1001:  ungueltige Einheitennummer\n"
    " Fehler 1002:  formatted I/O on unformatted unit\n"
    " Unit:  12\n"
    " Ort:  WRITE-Anweisung, Zeile 7 in \"a.f90\"\n"
    "HALT: 4\n";

TEST_F(Catalog, FoundThroughEachLocaleVariable) {
  using Env = std::map<std::string, std::optional<std::string>>;
  const Env envs[] = {
      {{"LC_ALL", "de_DE.ISO8859-1"}, {"LC_MESSAGES", "C"}, {"LANG", "C"}},
      {{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE.ISO8859-1"}, {"LANG", "C"}},
      {{"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", "de_DE.ISO8859-1"}},
  };
  for (const auto& env : envs) {
    ChildOptions o;
    o.env = env;
    o.env["NLSPATH"] = "/nonexistent/%N:" + dir + "/%L/%N.cat";
    auto r = run_program({DRIVER, "catalog"}, o);
    EXPECT_EQ(r.err, translated);
    EXPECT_TRUE(r.exited && r.exit_code == 4);
  }
}

TEST_F(Catalog, NotOpenedWithoutNlspath) {
  ChildOptions o;
  o.env["NLSPATH"] = std::nullopt;
  o.env["LC_ALL"] = "de_DE.ISO8859-1";
  o.cwd = dir + "/de_DE.ISO8859-1";  // ./VELD_KORT_QM_libf90.cat is there
  auto r = run_program({DRIVER, "catalog"}, o);
  EXPECT_EQ(r.err,
            " Error 1001:  illegal unit number\n"
            " Error 1002:  formatted I/O on unformatted unit\n"
            " Unit:  12\n"
            " Location:  the WRITE statement at line 7 of \"a.f90\"\n"
            "STOP: 4\n");
}

// Reads of the file that return a few bytes at a time: BACKSPACE still
// steps back over one record.
TEST(Backspace, ShortReadsOfTheFile) {
  const std::string file = temp_dir() + "/short.txt";
  { std::ofstream(file) << "one\ntwo\nthree\nfour\n"; }
  auto r = run_program({SHORT_READS, file});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.out, "[one][two][three] 0 [three] 0 0 [two]\n");
}

}  // namespace
