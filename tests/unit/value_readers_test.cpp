// One value read by list-directed READ on a unit and on an internal file
// and by NAMELIST READ, which convert its text alike: the value stored, or
// the error each reader reports its own way (the unit and file lines, the
// value with the caret under its bad character), and where the rules of
// the readers differ, each reader's outcome.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "child.h"
#include "formatted_read.h"
#include "list_read_fixture.h"
#include "namelist.h"
#include "namelist_builder.h"

namespace {

const source_location at = {20, 4, "v.f90"};
const std::string location = " Location:  the READ statement at line 4 of \"v.f90\"\n";
const std::string unit_lines = " Unit:  10\n File:  in\n";

struct kind {
  lreading::unit_entry on_unit;
  lreading::internal_entry internal;
  namelist_type_code code;
  int size;
  bool is_signed;
};
constexpr kind int1{__f90_slr_i1, __f90_ilr_i1, NL_INTEGER_1, 1, true};
constexpr kind int4{__f90_slr_i4, __f90_ilr_i4, NL_INTEGER_4, 4, true};
constexpr kind uint4{__f90_slr_u4, __f90_ilr_u4, NL_UNSIGNED_4, 4, false};
constexpr kind log1{__f90_slr_l1, __f90_ilr_l1, NL_LOGICAL_1, 1, true};
constexpr kind log4{__f90_slr_l4, __f90_ilr_l4, NL_LOGICAL_4, 4, true};

enum class reader { unit, internal, namelist };

// In a child, the text read into one item preset to -1: "0 value" under
// error return, else the report the statement ends with.
testsupport::ChildResult read_one(reader r, const std::string& text, const kind& k, u32 flags) {
  const std::string input = r == reader::namelist ? "&G V = " + text + " /\n" : text + "\n";
  return freading::run_with_files({{"in", input}}, [&] {
    unsigned char item[8];
    memset(item, 0xff, sizeof item);
    i32 rc = 0;
    if (r == reader::unit) {
      freading::connect(10, "in");
      list_read_stmt s{10, flags, &at, nullptr, {}};
      rc = __f90_sslr(&s);
      if (!rc) rc = k.on_unit(&s, item);
      if (!rc) rc = __f90_eslr(&s);
    } else if (r == reader::internal) {
      std::string record = text;
      lreading::internal_file f(record.data(), static_cast<i32>(record.size()), -1, 0, flags);
      f.b.s.loc = &at;
      list_internal_read_stmt* s = &f;
      rc = __f90_silr(s);
      if (!rc) rc = k.internal(s, item);
      if (!rc) rc = __f90_eilr(s);
    } else {
      freading::connect(10, "in");
      nl_builder::group g("G");
      g.add("V", k.code, item);
      const namelist_ctl c{10, flags, &at};
      rc = __f90_snr(&c, g.descriptor(), g.addresses());
    }
    printf("%d %s", rc, freading::item_text(item, k.size, k.is_signed).c_str());
  });
}

// The report of err (with its message) for text, the caret under offset
// caret (none below 0); a unit's reports name the unit and its file.
std::string report(reader r, i32 err, const std::string& text, i64 caret) {
  const char* message = err == 1083   ? "unexpected character in integer value"
                        : err == 1102 ? "unexpected character in unsigned integer value"
                        : err == 1086 ? "unexpected character in logical value"
                        : err == 1030 ? "integer overflow on input"
                                      : "unsigned integer overflow on input";
  std::string s = std::string(freading::banner) + " Error " + std::to_string(err) + ":  " +
                  message + "\n" + location + (r == reader::internal ? "" : unit_lines);
  if (caret >= 0) s += " Input:  " + text + "\n" + std::string(9 + static_cast<size_t>(caret), ' ') + "^\n";
  return s;
}

// An outcome: a value stored ("=v"), or an error with the caret at an
// offset ("1083^2") or without one ("1030").
void expect(reader r, const std::string& text, const kind& k, u32 flags, const std::string& outcome) {
  const char* name = r == reader::unit ? "unit" : r == reader::internal ? "internal" : "namelist";
  if (outcome[0] == '=') {
    const auto c = read_one(r, text, k, flags | SF_ERR_RETURN);
    EXPECT_EQ(c.out, "0 " + outcome.substr(1)) << text << " " << name << c.err;
    return;
  }
  const i32 err = std::stoi(outcome);
  const size_t hat = outcome.find('^');
  const i64 caret = hat == std::string::npos ? -1 : std::stoll(outcome.substr(hat + 1));
  const auto c = read_one(r, text, k, flags);
  EXPECT_TRUE(c.signaled && c.signal == SIGABRT) << text << " " << name;
  EXPECT_EQ(c.err, report(r, err, text, caret)) << text << " " << name;
}

TEST(ValueReaders, SameValueThroughEveryReader) {
  const struct {
    const char* text;
    kind k;
    u32 flags;
    const char* list;      // on a unit and on an internal file
    const char* namelist;
  } cases[] = {
      {"-42", int4, 0, "=-42", "=-42"},
      {"12x4", int4, 0, "1083^2", "1083^2"},
      // a sign alone: the caret past it
      {"+", int4, 0, "1083^1", "1083^1"},
      {"2147483648", int4, 0, "1030", "1030"},
      {"-7", uint4, 0, "1102^0", "1102^0"},
      {"4294967296", uint4, 0, "1033", "1033"},
      {"300", int1, 0, "1030", "1030"},
      {".TRUE.", log4, 0, "=1", "=1"},
      {"yes", log4, 0, "1086^0", "1086^0"},
      {".", log4, 0, "1086^1", "1086^1"},
      // FORTRAN 77 compatible input
      {"-128", log1, SF_F77_READ, "=-128", "=-128"},
      {"200", log1, SF_F77_READ, "1030", "1030"},
      {"+", log1, SF_F77_READ, "=0", "=0"},
      {"X", int1, SF_F77_READ, "1083^0", "1083^0"},
      {".X", int1, SF_F77_READ, "1083^1", "1083^1"},
      {".t", int1, SF_F77_READ, "=1", "=1"},
      // Where the readers' rules differ: NAMELIST takes the whole text of
      // a LOGICAL value as the integer, and a sign only at LOGICAL(1).
      {".x", log4, SF_F77_READ, "1086^1", "1086^0"},
      {".5", log4, SF_F77_READ, "=5", "1086^0"},
      {"-5", log4, SF_F77_READ, "=-5", "1086^0"},
  };
  for (const auto& c : cases) {
    expect(reader::unit, c.text, c.k, c.flags, c.list);
    expect(reader::internal, c.text, c.k, c.flags, c.list);
    expect(reader::namelist, c.text, c.k, c.flags, c.namelist);
  }
}

}  // namespace
