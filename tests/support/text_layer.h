// A formatted record layer over a string, for the tests of the walk and of
// the editing: records end into `out`, every failure is kept, and a field
// that does not fit the buffer is 1010.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format.h"
#include "formatted.h"
#include "record.h"

namespace text_layer_support {

inline const source_location walk_at = {25, 1, "walk.f90"};

// A format compiled from its text; freed with the case.
struct format_words {
  i32* words = nullptr;
  i32* counters = nullptr;
  explicit format_words(const std::string& text, bool compat = false) {
    auto parse = compat ? __f90_parse_format_f77compat : __f90_parse_format;
    const i32 rc =
        parse(&words, &counters, 1, &walk_at, text.data(), static_cast<i32>(text.size()), 0);
    EXPECT_EQ(rc, 0) << text;
    if (rc) *this = format_words(std::vector<i32>{FOP_END, 4});
  }
  // Hand-built op words after the header, and no counters.
  format_words& operator=(format_words&& o) noexcept {
    std::swap(words, o.words);
    std::swap(counters, o.counters);
    return *this;
  }
  explicit format_words(std::vector<i32> ops) {
    words = static_cast<i32*>(malloc(4 * (ops.size() + 4)));
    const i32 header[4] = {PF_MAGIC, 4, static_cast<i32>(ops.size()), 1};
    std::copy(header, header + 4, words);
    std::copy(ops.begin(), ops.end(), words + 4);
  }
  ~format_words() { free(words); }
};

// Records in a string: advance appends the record and its newline to out.
struct text_layer {
  std::string buf;
  varn::rec::cursor c;
  std::string out;
  u32 f = 0;
  varn::rec::edit_fields e{10, 0, 2};
  varn::rec::format_cursor fc{};
  std::vector<i32> failures;

  explicit text_layer(u32 flags = 0, size_t size = 200) : buf(size, '#'), f(flags) { reset(); }
  explicit text_layer(const format_words& fw, u32 flags = 0, size_t size = 200)
      : text_layer(flags, size) {
    fc = {fw.words[1], fw.words, fw.counters};
  }
  void reset() { c = {buf.data(), buf.data(), buf.data(), buf.data() + buf.size()}; }
  std::string open_record() const { return std::string(c.start, c.high); }

  varn::rec::cursor& record() { return c; }
  char* limit() { return buf.data() + buf.size(); }
  i32 make_room(u64) { return fail(err::record_too_long, 0); }
  i32 advance() {
    out += open_record() + "\n";
    reset();
    return 0;
  }
  i32 fail(i32 err, u64) {
    failures.push_back(err);
    return err;
  }
  u32& flags() { return f; }
  varn::rec::edit_fields& edit() { return e; }
  varn::rec::format_cursor& format() { return fc; }
};
static_assert(varn::rec::formatted_record<text_layer>);

}  // namespace text_layer_support
