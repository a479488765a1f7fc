// A record held in a string, as an input layer for routine tests of the
// editing: past its end a field reads blanks (the direct-access and
// internal-file rule); an offending character is replaced by the next of
// `replacements`, if any, as an input-error handler would.
#pragma once
#include <string>
#include <vector>

#include "error_numbers.h"
#include "formatted.h"
#include "record.h"

namespace testsupport {

using namespace varn;

struct string_record {
  std::string text;
  rec::cursor c{};
  u32 f = 0;
  rec::input_edit_fields e{10, 0};
  rec::format_cursor fc{};
  i64 size = 0;
  i32 failed = 0;
  std::string replacements;
  std::vector<char> offered;
  bool pad_no = false;  // an empty field past the end leaves the item

  explicit string_record(std::string t, u32 flags = 0, i32 radix = 10)
      : text(std::move(t)), f(flags), e{radix, 0} {
    c.start = c.pos = c.high = text.data();
    c.end = text.data() + text.size();
  }
  rec::cursor& record() { return c; }
  i32 advance() { return -1; }
  i32 fail(i32 err, u64) { return failed = err; }
  u32& flags() { return f; }
  rec::input_edit_fields& edit() { return e; }
  rec::format_cursor& format() { return fc; }
  void taken(i64 n) { size += n; }
  void reached(char* p) {
    if (c.high < p) c.high = p;
  }
  // PAD='NO' makes a field past the end an error, as on a unit.
  i32 past_end() { return pad_no ? fail(err::record_exhausted, 0) : 0; }
  bool keeps_item_past_end() { return pad_no; }
  // A handler is installed when there are replacements to offer.
  bool corrects() { return !replacements.empty(); }
  i32 bad_character(char* p, i32 err) {
    offered.push_back(*p);
    if (offered.size() > replacements.size()) return fail(err, 0);
    *p = replacements[offered.size() - 1];
    return 0;
  }
  i64 at() const { return c.pos - text.data(); }
};
static_assert(rec::input_record<string_record>);

}  // namespace testsupport
