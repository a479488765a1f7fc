// The three grammars of INTERVAL input side by side: each text read as a
// formatted field (Fw.0, w its length), as a list-directed value from a
// character variable and from a unit, and as the value of a NAMELIST
// object. The columns differ where the grammars do: EMPTY in parentheses,
// NAN, which characters are blanks, repeat counts, a '/' inside the
// brackets, exponents without digits or letter.
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formatted_read.h"
#include "interval_bits.h"
#include "list_read_fixture.h"
#include "namelist.h"
#include "namelist_builder.h"

namespace {

std::string shown(const u8* p, i32 rc) {
  return rc ? "rc=" + std::to_string(rc) : interval_bits::shown(p, 4);
}

struct row {
  std::string text;
  const char* formatted;
  const char* list_internal;
  const char* list_unit;
  const char* namelist;
};

constexpr const char* one_two = "3F800000/40000000";
constexpr const char* widened_one_five = "3FB33333/3FCCCCCD";
constexpr const char* widened_1500 = "44AF0000/44C80000";

const std::vector<row> rows = {
    // the same in all
    {"[1.5,2.5]", "3FC00000/40200000", "3FC00000/40200000", "3FC00000/40200000", "3FC00000/40200000"},
    {"(1,2]", one_two, one_two, one_two, one_two},
    {"[1.5]", "3FC00000/3FC00000", "3FC00000/3FC00000", "3FC00000/3FC00000", "3FC00000/3FC00000"},
    {"1.5", widened_one_five, widened_one_five, widened_one_five, widened_one_five},
    {"0", "BF800000/3F800000", "BF800000/3F800000", "BF800000/3F800000", "BF800000/3F800000"},
    {"[EMPTY]", "7FAAAAAA/7FAAAAAA", "7FAAAAAA/7FAAAAAA", "7FAAAAAA/7FAAAAAA", "7FAAAAAA/7FAAAAAA"},
    {"[-INF,1]", "FF800000/3F800000", "FF800000/3F800000", "FF800000/3F800000", "FF800000/3F800000"},
    {"[2,1]", "rc=1211", "rc=1211", "rc=1211", "rc=1211"},
    {"[1,2", "rc=1210", "rc=-1", "rc=-1", "rc=1090"},
    {"[,2]", "rc=1210", "rc=1210", "rc=1210", "rc=1210"},
    {"[1,2,3]", "rc=1210", "rc=1210", "rc=1210", "rc=1210"},
    // EMPTY in parentheses: its letters are no bound
    {"(EMPTY)", "rc=1081", "rc=1210", "rc=1210", "rc=1210"},
    // NAN: a bad character, or a bound without value
    {"NAN", "rc=1081", "rc=1211", "rc=1211", "rc=1211"},
    // exponents: a bare sign; a letter without digits
    {"1.5+3", widened_1500, "rc=1210", widened_1500, widened_1500},
    {"1.5E", widened_one_five, "rc=1210", "rc=1210", "rc=1210"},
    {".", "BF800000/3F800000", "rc=1210", "rc=1210", "rc=1210"},
    // blanks: inside a bound, the tab, brackets holding nothing else
    {"[1 .5,2]", "3FC00000/40000000", "rc=1210", "rc=1210", "rc=1090"},
    {"[1,\t2]", "rc=1081", one_two, one_two, one_two},
    {"[ ]", "00000000/00000000", "rc=-1", "rc=-1", "rc=1090"},
    // repeat counts
    {"3*[1,2]", "rc=1210", one_two, one_two, one_two},
    // a slash inside the brackets ends a list-directed value only
    {"[1/2]", "rc=1081", "rc=1210", "rc=1210", "rc=1210"},
    {"[1,2 /", "rc=1210", "rc=1210", "rc=1210", "rc=1090"},
};

TEST(IntervalGrammars, OneTextThreeWays) {
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < rows.size(); ++i) {
    files["f" + std::to_string(i)] = rows[i].text + "\n";
    files["n" + std::to_string(i)] = "&G X = " + rows[i].text + " /\n";
  }
  const auto r = freading::run_with_files(files, [] {
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string& text = rows[i].text;
      const std::string n = std::to_string(i);
      alignas(8) u8 item[24];
      // formatted
      freading::connect(40, ("f" + n).c_str());
      freading::parsed p = freading::parse("(F" + std::to_string(text.size()) + ".0)");
      fmt_read_stmt fs = freading::block(40, p, SF_ERR_RETURN);
      memset(item, 0x5a, sizeof item);
      i32 rc = __f90_ssfr(&fs);
      if (!rc) rc = __f90_sfr_ia8(&fs, item);
      if (!rc) __f90_esfr(&fs);
      free(p.words);
      printf("%s|", shown(item, rc).c_str());
      // list-directed, internal
      std::string record = text;
      lreading::internal_file f(record.data(), static_cast<i32>(record.size()), -1, 0,
                                SF_ERR_RETURN | LR_END_RETURN);
      memset(item, 0x5a, sizeof item);
      rc = __f90_silr(&f);
      if (!rc) rc = __f90_ilr_ia8(&f, item);
      if (!rc) __f90_eilr(&f);
      printf("%s|", shown(item, rc).c_str());
      // list-directed, unit
      freading::connect(41, ("f" + n).c_str());
      list_read_stmt ls{};
      ls.unit = 41;
      ls.flags = SF_ERR_RETURN | LR_END_RETURN;
      ls.loc = &lreading::read_at;
      memset(item, 0x5a, sizeof item);
      rc = __f90_sslr(&ls);
      if (!rc) rc = __f90_slr_ia8(&ls, item);
      if (!rc) __f90_eslr(&ls);
      printf("%s|", shown(item, rc).c_str());
      // NAMELIST: X(1) of three
      freading::connect(42, ("n" + n).c_str());
      memset(item, 0x5a, sizeof item);
      nl_builder::group g{"G"};
      g.add("X", NL_ARRAY, item, g.array(NL_INTERVAL_4, {}, {{1, 3}}));
      namelist_ctl c{42, SF_ERR_RETURN, &lreading::read_at};
      rc = __f90_snr(&c, g.descriptor(), g.addresses());
      printf("%s\n", shown(item, rc).c_str());
    }
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  std::istringstream lines(r.out);
  for (const row& w : rows) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, std::string(w.formatted) + "|" + w.list_internal + "|" + w.list_unit + "|" +
                        w.namelist)
        << "'" << w.text << "': formatted|list, internal|list, unit|NAMELIST";
  }
}

}  // namespace
