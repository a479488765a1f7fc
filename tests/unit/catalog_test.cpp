// Finding the message catalog through NLSPATH and vetting its formats.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "child.h"
#include "error.h"
#include "io.h"
#include "report.h"

namespace {

const std::string cat = "VELD_KORT_QM_libf90";

struct Recorder {
  std::vector<std::string> paths;
  size_t succeed_at = SIZE_MAX;
};

bool record(const char* path, void* ctx) {
  auto* r = static_cast<Recorder*>(ctx);
  r->paths.push_back(path);
  return r->paths.size() == r->succeed_at;
}

std::vector<std::string> paths(const char* nlspath, const char* locale) {
  Recorder r;
  varn::for_each_catalog_path(nlspath, locale, cat.c_str(), record, &r);
  return r.paths;
}

TEST(Catalog, NlspathTemplates) {
  const struct {
    const char* nlspath;
    const char* locale;
    std::vector<std::string> expected;
  } cases[] = {
      {":%N.cat", "C", {"./" + cat, "./" + cat + ".cat"}},
      {"/opt/msg/%L/%N", "de_DE.ISO8859-1", {"/opt/msg/de_DE.ISO8859-1/" + cat}},
      {"/m/%l/%t/%c/%N", "de_DE.ISO8859-1@euro", {"/m/de/DE/ISO8859-1/" + cat}},
      {"/m/%l|%t|%c", "C.UTF-8", {"/m/C.UTF-8||"}},
      {"/m/%l|%t|%c", "de_DE@euro", {"/m/de|DE@euro|"}},
      {"%%%N", "C", {"./%" + cat}},
      {"a:", "C", {"./a"}},
      {"a::b", "C", {"./a", "./" + cat, "./b"}},
      {"abc%", "C", {"./abc"}},
      {"%x%N", "C", {"./x" + cat}},
      {"%:%N", "C", {"./:" + cat}},
      // A '/' from the template or the locale makes the path stand as it is.
      {"%l/%N", "de_DE", {"de/" + cat}},
      {"%L%N", "a/b", {"a/b" + cat}},
      {"%N", "C", {"./" + cat}},
      {"", "C", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(paths(c.nlspath, c.locale), c.expected) << c.nlspath;
}

TEST(Catalog, LongTemplateIsCutAndTheNextOneTried) {
  std::string nlspath(2000, 'x');
  nlspath += "%N:/b";
  auto p = paths(nlspath.c_str(), "C");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], "./" + std::string(1022, 'x'));
  EXPECT_EQ(p[1], "/b");
}

TEST(Catalog, FirstSuccessEndsTheSearch) {
  Recorder r;
  r.succeed_at = 2;
  EXPECT_TRUE(varn::for_each_catalog_path("/a:/b:/c", "C", cat.c_str(), record, &r));
  EXPECT_EQ(r.paths, (std::vector<std::string>{"/a", "/b"}));
}

TEST(Catalog, LocaleVariables) {
  using E = std::map<std::string, std::optional<std::string>>;
  const struct {
    E env;
    const char* expected;
  } cases[] = {
      {{{"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", std::nullopt}}, "C"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE.ISO8859-1"}, {"LANG", "fr_FR"}}, "de_DE.ISO8859-1"},
      {{{"LC_ALL", "it_IT"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "fr_FR"}}, "it_IT"},
      {{{"LC_ALL", std::nullopt}, {"LC_MESSAGES", ""}, {"LANG", "fr_FR"}}, "fr_FR"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}}, "C"},
  };
  for (const auto& c : cases) {
    testsupport::ChildOptions opt;
    opt.env = c.env;
    auto r = testsupport::run_in_child([] { fputs(varn::catalog_locale(), stdout); }, opt);
    EXPECT_EQ(r.out, c.expected);
  }
}

TEST(Catalog, FormatsMustHaveTheBuiltInShape) {
  const struct {
    const char* fmt;
    const char* def;
    bool same;
  } cases[] = {
      {" Fehler %d:  %s\n", " Error %d:  %s\n", true},
      {"HALT: %.*s\n", "STOP: %.*s\n", true},
      {" Einheit:  %5lld\n", " Unit:  %lld\n", true},
      {"100%% %d", "%d", true},
      {"kein Wert", " Unit:  *\n", true},
      {"%s %d", "%d %s", false},
      {"%d", "%d %s", false},
      {"%d %s %s", "%d %s", false},
      {"%s", "%.*s", false},
      {" Einheit:  %s\n", " Unit:  %lld\n", false},
      {"%d", "%lld", false},
      {"%n%d", "%d", false},
      {"%1$d", "%d", false},
      {"%ls", "%s", false},
      {"%d %", "%d", false},
      {"%Lf", "%f", false},
      // 'L' widens integers to long long and makes 'c' and 's' wide.
      {"%Ls", "%s", false},
      {"%Lc", "%c", false},
      {"%Ld", "%d", false},
      {"%Ld", "%lld", true},
      {"%qu", "%llu", true},
      // The shape of each conversion, not only what it reads: a '*' only
      // where the built-in one has it, the same letter and length, and no
      // field wider than 64.
      {"STOP: %*s\n", "STOP: %.*s\n", false},
      {"STOP: %.*s %d\n", "STOP: %.*s\n", false},
      {" Error %*s\n", " Error %d:  %s\n", false},
      {" Error %999999999d:  %s\n", " Error %d:  %s\n", false},
      {" Error %4294967297d:  %s\n", " Error %d:  %s\n", false},
      {"%64d|%-64s", "%d%s", true},
      {"%65d", "%d", false},
      {"%.64s", "%s", true},
      {"%.65s", "%s", false},
      {"%000000000000064d", "%d", true},
      {"%.5s", "%.*s", false},
      {"%-8.*s", "%.*s", true},
      {"%*d", "%d", false},
      {"%x", "%d", false},
      {"%hd", "%d", false},
      {"%hhd", "%hd", false},
      {"%ld", "%lld", false},
      {"%lf", "%f", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(varn::same_conversions(c.fmt, c.def), c.same) << c.fmt << " / " << c.def;
}

TEST(Catalog, BuiltInTextsWithoutCatalog) {
  EXPECT_STREQ(__f90_rmsg(1000), "format error");
  EXPECT_STREQ(__f90_rmsg(1221),
               "data in a UNION cannot be read from or written to an incompatible file type");
  EXPECT_EQ(__f90_rmsg(1035), nullptr);
  EXPECT_STREQ(__f90_rmsg(1219), "");
  EXPECT_EQ(__f90_rmsg(999), nullptr);
  EXPECT_EQ(__f90_rmsg(1222), nullptr);
  EXPECT_STREQ(__f90_pmsg(2023), "lock not set");
  EXPECT_EQ(__f90_pmsg(2024), nullptr);
  EXPECT_EQ(__f90_lfmt(0), nullptr);
  EXPECT_EQ(__f90_lfmt(61), nullptr);
  EXPECT_STREQ(__f90_lfmt(36), " Location:  the library routine \"ttynam\"\n");
  EXPECT_STREQ(__f90_mfmt(13), " Unknown error");
  EXPECT_EQ(__f90_mfmt(30), nullptr);
  EXPECT_STREQ(__f90_psfmt(6), "To continue execution, type Control-C or \"kill -2 %d\"\n");
  EXPECT_EQ(__f90_psfmt(8), nullptr);
}

// Translated formats reach printf only when they read what the built-in
// ones read; glibc's 'L' makes "%Ls" a wide string and "%Ld" a long long.
TEST(Catalog, TranslatedFormatsAreVettedWhenUsed) {
  char tmpl[] = "/tmp/varn-cat-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/m.msg") << "$quote \"\n"
                                   "$set 1\n"
                                   "1001 \"Einheit %s ungueltig\"\n"
                                   "$set 3\n"
                                   "4 \" Fehler %Ld\\n\"\n"
                                   "11 \" Zustand:  %s\\n\"\n"
                                   "12 \" Datei:  %Ls\\n\"\n";
  std::string cmd = "gencat " + dir + "/" + cat + ".cat " + dir + "/m.msg";
  ASSERT_EQ(system(cmd.c_str()), 0);
  testsupport::ChildOptions opt;
  opt.env["NLSPATH"] = dir + "/%N.cat";
  auto r = testsupport::run_in_child(
      [] {
        __f90_opencat();
        __f90_write_message(1001);
        __f90_write_message(1034);
        __f90_write_status("NEW");
        __f90_write_filename("x");
      },
      opt);
  EXPECT_EQ(r.err,
            " Error 1001:  Einheit %s ungueltig\n"
            " Error 1034\n"
            " Zustand:  NEW\n"
            " File:  x\n");
}

// Catalogs with hostile formats, each built with gencat and found through
// NLSPATH: STOP's text has no NUL after its length, so a width in place of
// the precision would read past it; a huge width would write a field of that
// size; a '*' would take the error number for a width. Every one falls back
// to the built-in text; formats of the same shape are still used.
TEST(Catalog, FormatsOfAnotherShapeFallBack) {
  const struct {
    const char* entries;
    const char* err;
  } cases[] = {
      {"$set 4\n1 \"STOP: %*s\\n\"\n", " Error 1001:  illegal unit number\nSTOP: done\n"},
      // (A width of 100000 rather than a gigabyte keeps a failure cheap.)
      {"$set 3\n5 \" Error %99999d:  %s\\n\"\n",
       " Error 1001:  illegal unit number\nSTOP: done\n"},
      {"$set 3\n5 \" Error %*s\\n\"\n", " Error 1001:  illegal unit number\nSTOP: done\n"},
      {"$set 3\n5 \" Fehler %-6d|%.3s|\\n\"\n$set 4\n1 \"HALT: %-6.*s|\\n\"\n",
       " Fehler 1001  |ill|\nHALT: done  |\n"},
  };
  for (const auto& c : cases) {
    char tmpl[] = "/tmp/varn-cat-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::ofstream(dir + "/m.msg") << "$quote \"\n" << c.entries;
    std::string cmd = "gencat " + dir + "/" + cat + ".cat " + dir + "/m.msg";
    ASSERT_EQ(system(cmd.c_str()), 0) << c.entries;
    testsupport::ChildOptions opt;
    opt.env["NLSPATH"] = dir + "/%N.cat";
    auto r = testsupport::run_in_child(
        [] {
          __f90_opencat();
          __f90_write_message(1001);
          // Exactly the text's bytes, with nothing readable after them.
          char* text = static_cast<char*>(malloc(4));
          memcpy(text, "done", 4);
          __f90_stop_char(text, 4);
        },
        opt);
    EXPECT_EQ(r.err, c.err) << c.entries;
    EXPECT_TRUE(r.exited && r.exit_code == 0) << c.entries;
  }
}

}  // namespace
