// Character assignment, comparison and the character intrinsics as compiled
// code calls them: exact bytes, nothing written outside the result.
#include "character.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "heap_seam.h"

namespace {

// A destination between guard bytes that must survive.
struct Guarded {
  // Four '<' bytes, the n-byte body, then four '>' bytes, so each offset into the body starts at
  // 4. The string is never resized after construction, which keeps the pointer from dst() valid.
  std::string buf;
  // A count of 3 gives "<<<<###>>>>". The count is a size_t, so a negative Fortran length has to
  // be clamped to zero before it gets here.
  explicit Guarded(size_t n, char fill = '#') : buf("<<<<" + std::string(n, fill) + ">>>>") {}
  char* dst() { return buf.data() + 4; }
  std::string body() const { return buf.substr(4, buf.size() - 8); }
  // Notices a stray write that changes any of the four bytes on either side; one that lands
  // further out is beyond what it can see.
  bool guards_intact() const {
    return buf.compare(0, 4, "<<<<") == 0 && buf.compare(buf.size() - 4, 4, ">>>>") == 0;
  }
};

// A CHARACTER assignment cuts a source that is too long and fills a destination that is too long
// with blanks. A negative length on either side counts as zero.
TEST(Character, Assignment) {
  struct Case {
    const char* name;
    i64 dst_len;
    const char* src;
    i64 src_len;
    std::string expected;
  } cases[] = {
      {"padded", 6, "abc", 3, "abc   "},
      {"truncated", 3, "abcdef", 6, "abc"},
      {"empty source", 4, "xyz", 0, "    "},
      {"negative source length", 3, "xyz", -5, "   "},
      {"empty destination", 0, "abc", 3, ""},
      {"negative destination length", -2, "abc", 3, ""},
      {"long padding", 40, "q", 1, "q" + std::string(39, ' ')},
  };
  for (const auto& c : cases) {
    // Only the buffer size is clamped: -2 converted to size_t would be a huge count. The call
    // below still receives the raw negative length.
    Guarded g(c.dst_len > 0 ? c.dst_len : 0);
    __f90_s_copy(g.dst(), c.src, c.dst_len, c.src_len);
    EXPECT_EQ(g.body(), c.expected) << c.name;
    EXPECT_TRUE(g.guards_intact()) << c.name << ": " << g.buf;
  }
}

// The result must look as if the whole source had been read before the first byte was written. For
// s(2:6) = s(1:5) a plain forward byte loop would smear the first letter into "aaaaaag" instead of
// "aabcdeg".
TEST(Character, OverlappingAssignment) {
  struct Case {
    const char* name;
    // The case names use Fortran's 1-based inclusive bounds, so s(2:6) becomes offset 1 with
    // length 5.
    int dst, dst_len, src, src_len;  // 0-based offsets into "abcdefg"
    std::string expected;
  } cases[] = {
      {"s(2:6) = s(1:5)", 1, 5, 0, 5, "aabcdeg"}, {"s(1:5) = s(2:6)", 0, 5, 1, 5, "bcdeffg"},
      {"s(2:7) = s(1:3)", 1, 6, 0, 3, "aabc   "}, {"s(1:6) = s(2:4)", 0, 6, 1, 3, "bcd   g"},
      {"s(3:4) = s(1:6)", 2, 2, 0, 6, "ababefg"},
  };
  for (const auto& c : cases) {
    std::string s = "abcdefg";
    __f90_s_copy(s.data() + c.dst, s.data() + c.src, c.dst_len, c.src_len);
    EXPECT_EQ(s, c.expected) << c.name;
  }
}

// Copies n elements from slots of sl bytes to slots of dl bytes, all three passed by address.
// Unlike __f90_s_copy it adds no blanks: the two bytes left over in each 4-byte slot keep their
// '#'.
TEST(Character, ElementCopyLeavesTails) {
  std::string dst = "########";
  i64 n = 2, dl = 4, sl = 2;
  __f95_repad_a2(dst.data(), "abcd", &n, &dl, &sl);
  EXPECT_EQ(dst, "ab##cd##");

  // With destination slots narrower than the source slots each element loses its end: "abc",
  // "def", "ghi" become "ab", "de", "gh".
  std::string shorter = "######";
  n = 3, dl = 2, sl = 3;
  __f95_repad_a2(shorter.data(), "abcdefghi", &n, &dl, &sl);
  EXPECT_EQ(shorter, "abdegh");

  // A zero or negative element count must copy nothing.
  for (i64 none : {i64{0}, i64{-4}}) {
    std::string untouched = "####";
    n = none, dl = 2, sl = 2;
    __f95_repad_a2(untouched.data(), "abcd", &n, &dl, &sl);
    EXPECT_EQ(untouched, "####");
  }
}

// The shorter operand is compared as if padded with blanks (32), and the result is the difference
// of the first unequal pair of bytes, taken as unsigned. "ab" against "ab!" therefore gives 32 -
// 33 = -1.
TEST(Character, Comparison) {
  // The long strings differ from l300 in one byte each, at index 200 and index 70. A comparison
  // that takes several bytes at a time still has to return the difference of exactly that pair.
  const std::string l300(300, 'm');
  std::string at200 = l300, at70 = l300;
  at200[200] = 'n';
  at70[70] = 'a';
  // 'q' sits at index 103, after 100 blanks that equal the padding of "abc", so the scan of the
  // tail may not stop early.
  const std::string trailing = "abc" + std::string(100, ' ') + "q";
  struct Case {
    const char* name;
    std::string a;
    i64 la;
    std::string b;
    i64 lb;
    // The exact difference is checked, not just its sign.
    i32 expected;
  } cases[] = {
      {"padding blanks", "ab", 2, "ab  ", 4, 0},
      {"padding of the first", "ab  ", 4, "ab", 2, 0},
      {"longer second", "ab", 2, "ab!", 3, 32 - '!'},
      {"longer first", "ab!", 3, "ab", 2, '!' - 32},
      {"trailing tab sorts below the blank", "ab", 2, "ab\t", 3, 32 - 9},
      {"tab first", "ab\t", 3, "ab", 2, 9 - 32},
      {"last byte", "abc", 3, "abd", 3, -1},
      {"bytes are unsigned", "\xe9", 1, "z", 1, 0xe9 - 'z'},
      {"empty and blanks", "", 0, "   ", 3, 0},
      {"negative length is empty", "zzz", -3, " ", 1, 0},
      {"both empty", "", 0, "", 0, 0},
      {"difference at 200", l300, 300, at200, 300, 'm' - 'n'},
      {"difference at 70", at70, 300, l300, 300, 'a' - 'm'},
      {"far non-blank in the padding", "abc", 3, trailing, static_cast<i64>(trailing.size()),
       32 - 'q'},
      {"far non-blank in the first", trailing, static_cast<i64>(trailing.size()), "abc", 3,
       'q' - 32},
  };
  for (const auto& c : cases)
    EXPECT_EQ(__s_cmp(c.a.data(), c.b.data(), c.la, c.lb), c.expected) << c.name;
}

// Blank padding makes "ab" and "ab " equal, so the strict comparisons give 0 and the inclusive
// ones 1.
TEST(Character, LexicalIntrinsicsAndLengths) {
  EXPECT_EQ(__l_lt("ab", "ab ", 2, 3), 0);
  EXPECT_EQ(__l_le("ab", "ab ", 2, 3), 1);
  EXPECT_EQ(__l_ge("ab", "ab ", 2, 3), 1);
  EXPECT_EQ(__l_gt("", " ", 0, 1), 0);
  EXPECT_EQ(__l_gt("b", "a", 1, 1), 1);
  EXPECT_EQ(__l_lt("a", "b", 1, 1), 1);
  EXPECT_EQ(__ll_lt("ab", "ab ", 2, 3), 0);
  EXPECT_EQ(__ll_le("ab", "ab ", 2, 3), 1);
  EXPECT_EQ(__ll_ge("a", "b", 1, 1), 0);
  // 0xe9 is above '~' (0x7e) only when bytes are compared as unsigned; as a signed char it would
  // be negative.
  EXPECT_EQ(__ll_gt("\xe9", "~", 1, 1), 1);

  // The length argument comes back as it is, without a look at the text: 7 for a three-letter
  // literal.
  EXPECT_EQ(__i_len("abc", 7), 7);
  // 2^40 would become 0 if the value passed through 32 bits on its way.
  EXPECT_EQ(__il_len("abc", i64{1} << 40), i64{1} << 40);

  const std::string long_one = std::string(33, 'x') + std::string(7, ' ');
  struct Case {
    const char* s;
    i64 len;
    i64 expected;
  } cases[] = {
      {"  a  ", 5, 3}, {"     ", 5, 0}, {"", 0, 0}, {"abc", -1, 0}, {long_one.c_str(), 40, 33},
      {"a\t ", 3, 2},
  };
  // Only blanks are trimmed, so "a\t " keeps its tab and has length 2. A negative length gives 0.
  for (const auto& c : cases) {
    EXPECT_EQ(__f90_len_trim_(c.s, static_cast<i32>(c.len)), c.expected) << c.s;
    EXPECT_EQ(__f90_len_trim_a(c.s, c.len), c.expected) << c.s;
    EXPECT_EQ(__f90_llen_trim_(c.s, c.len), c.expected) << c.s;
  }
}

// ADJUSTL drops leading blanks and ADJUSTR trailing ones; the rest is then fitted to a result
// whose length may differ from the source. The left form cuts and pads at the right end, the right
// form at the left end: "abcdef  " into three bytes gives "def".
TEST(Character, Adjust) {
  struct Case {
    const char* name;
    bool right;
    std::string s;
    i64 result_len;
    std::string expected;
  } cases[] = {
      {"left", false, "  ab ", 5, "ab   "},
      {"right", true, " ab  ", 5, "   ab"},
      {"left of blanks", false, "    ", 4, "    "},
      {"right of blanks", true, "    ", 4, "    "},
      {"left into a shorter result", false, "  abcdef", 3, "abc"},
      {"right into a shorter result", true, "abcdef  ", 3, "def"},
      {"left into a longer result", false, "ab", 5, "ab   "},
      {"right into a longer result", true, "ab", 5, "   ab"},
      {"right keeps leading blanks", true, " a b ", 5, "  a b"},
  };
  for (const auto& c : cases) {
    // Both widths of each entry must give the same bytes; the _8 forms take the lengths as i64,
    // the others are handed i32 values.
    for (bool wide : {false, true}) {
      Guarded g(c.result_len);
      const i64 n = static_cast<i64>(c.s.size());
      if (c.right) {
        wide ? _F90_ADJUSTR_8(g.dst(), c.s.data(), c.result_len, n)
             : _F90_ADJUSTR(g.dst(), c.s.data(), static_cast<i32>(c.result_len),
                            static_cast<i32>(n));
      } else {
        wide ? _F90_ADJUSTL_8(g.dst(), c.s.data(), c.result_len, n)
             : _F90_ADJUSTL(g.dst(), c.s.data(), static_cast<i32>(c.result_len),
                            static_cast<i32>(n));
      }
      EXPECT_EQ(g.body(), c.expected) << c.name << (wide ? " _8" : "");
      EXPECT_TRUE(g.guards_intact()) << c.name;
    }
  }
  // A negative source length counts as empty, so the result is all blanks although the pointer
  // leads to text.
  Guarded g(3);
  _F90_ADJUSTL(g.dst(), "abc", 3, -1);
  EXPECT_EQ(g.body(), "   ");
}

// Positions are 1-based and 0 means not found. An empty substring matches before the first
// character going forward and after the last one going backward, so "abc" gives 1 and 4, and an
// empty string gives 1 and 1.
TEST(Character, Index) {
  struct Case {
    const char* s;
    i64 len;
    const char* sub;
    i64 sublen;
    i64 forward, backward;
  } cases[] = {
      {"abcabc", 6, "bc", 2, 2, 5},  {"abc", 3, "", 0, 1, 4},       {"ab", 2, "abc", 3, 0, 0},
      {"aaa", 3, "aa", 2, 1, 2},     {"abcabc", 6, "cab", 3, 3, 3}, {"abcabc", 6, "x", 1, 0, 0},
      {"abcabd", 6, "abd", 3, 4, 4}, {"abc", 3, "zz", -1, 1, 4},  // a negative length is the empty
                                                                  // substring
      {"abc", -2, "", 0, 1, 1},      {"abc", -2, "a", 1, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(__f_index(c.s, static_cast<i32>(c.len), c.sub, static_cast<i32>(c.sublen), 0),
              c.forward)
        << c.s << " " << c.sub;
    EXPECT_EQ(__f_index(c.s, static_cast<i32>(c.len), c.sub, static_cast<i32>(c.sublen), 1),
              c.backward)
        << c.s << " " << c.sub;
    // Any nonzero direction flag asks for the last match, not only 1.
    EXPECT_EQ(__f_index_8(c.s, c.len, c.sub, static_cast<i32>(c.sublen), 7), c.backward);
    EXPECT_EQ(__f_index_8a(c.s, c.len, c.sub, c.sublen, 0), c.forward);
    // The low 32 bits of 2^40 are zero, so this flag selects the backward search only if all 64
    // bits are tested.
    EXPECT_EQ(__f_index_a(c.s, c.len, c.sub, c.sublen, i64{1} << 40), c.backward);
    // These two take both strings first, then both lengths, and have no direction argument: they
    // search forward.
    EXPECT_EQ(__il_indx(c.s, c.sub, c.len, c.sublen), c.forward);
    EXPECT_EQ(__i_indx(c.s, c.sub, c.len, c.sublen), c.forward);
  }
}

// SCAN finds a character that is in the set, VERIFY one that is not. In "fortran" the set "tr" is
// first met at the 'r' in position 3 and last at the 'r' in position 5. The literal with \xff is
// split in two because a following 'b' would be read as another hex digit.
TEST(Character, ScanAndVerify) {
  struct Case {
    const char* s;
    i64 len;
    const char* set;
    i64 setlen;
    i64 forward, backward;
  } scans[] = {
      {"fortran", 7, "tr", 2, 3, 5},
      {"fortran", 7, "r", 1, 3, 5},
      {"fortran", 7, "", 0, 0, 0},
      {"", 0, "abc", 3, 0, 0},
      {"fortran", -7, "f", 1, 0, 0},
      {"fortran", 7, "xyz", 3, 0, 0},
      {"a\xff"
       "b\xff",
       4, "\xff\x01", 2, 2, 4},
  };
  for (const auto& c : scans) {
    EXPECT_EQ(__f_scan(c.s, c.len, c.set, c.setlen, 0), c.forward) << c.s << " " << c.set;
    EXPECT_EQ(__f_scan(c.s, c.len, c.set, c.setlen, 1), c.backward) << c.s << " " << c.set;
    EXPECT_EQ(__f_scan_8(c.s, c.len, c.set, c.setlen, 1), c.backward);
  }
  // An empty set contains nothing, so every character fails the test: "abc" gives 1 forward and 3
  // backward. An empty string has no character to fail and gives 0.
  const Case verifies[] = {
      {"aabc", 4, "a", 1, 3, 4},
      {"aaa", 3, "a", 1, 0, 0},
      {"abc", 3, "", 0, 1, 3},
      {"", 0, "a", 1, 0, 0},
      {"abc", -3, "", 0, 0, 0},
      {"abcaa", 5, "a", 1, 2, 3},
      {"\xff\x80 x", 4, "\xff\x80 ", 3, 4, 4},
  };
  for (const auto& c : verifies) {
    EXPECT_EQ(__f_verify(c.s, static_cast<i32>(c.len), c.set, static_cast<i32>(c.setlen), 0),
              c.forward)
        << c.s << " " << c.set;
    EXPECT_EQ(__f_verify(c.s, static_cast<i32>(c.len), c.set, static_cast<i32>(c.setlen), 1),
              c.backward)
        << c.s << " " << c.set;
    EXPECT_EQ(__f_verify_8(c.s, c.len, c.set, c.setlen, 0), c.forward);
    EXPECT_EQ(__f_verify_a(c.s, c.len, c.set, c.setlen, 1), c.backward);
  }
}

TEST(Character, Trim) {
  struct Case {
    const char* s;
    i32 len;
    i32 expected_len;
    // Size of the single heap request expected. A result of length zero still asks for 2 bytes,
    // since the caller gets a real block and not a null pointer.
    size_t block;
  } cases[] = {
      {"ab  ", 4, 2, 2}, {"    ", 4, 0, 2}, {"", 0, 0, 2}, {"ab", -2, 0, 2}, {" a", 2, 2, 2},
  };
  for (const auto& c : cases) {
    // Set up anew for each case, because asked() is compared with a list of exactly one size.
    FailingHeap sizes(varn::heap_use::result, FailingHeap::never);
    char* result = nullptr;
    i32 len = -99;
    __f_trim(&result, c.s, c.len, &len);
    EXPECT_EQ(len, c.expected_len) << c.s;
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(FailingHeap::asked(), std::vector<size_t>{c.block}) << c.s;
    // An empty result must start with a NUL byte.
    if (len > 0)
      EXPECT_EQ(std::string(result, len), std::string(c.s, len));
    else
      EXPECT_EQ(result[0], 0);
    // The caller owns the block and releases it with free().
    free(result);
  }
}

TEST(Character, Repeat) {
  char* result = nullptr;
  i32 len = 0;
  i32 n = 3;
  __f_repeat(&result, "ab", &n, 2, &len);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(std::string(result, len), "ababab");
  free(result);

  i64 n8 = 1000, len8 = 0;
  __f_repeat_8(&result, "xyz", &n8, 3, &len8);
  ASSERT_EQ(len8, 3000);
  std::string expected;
  for (int k = 0; k < 1000; ++k) expected += "xyz";
  EXPECT_EQ(std::string(result, len8), expected);
  free(result);

  // The value 2 stands for the zero-count case, with a valid length; 0 and -4 are paired with five
  // copies. Either factor being empty gives length 0.
  for (i32 empty_len : {2, 0, -4}) {
    // Starts as a non-null pointer, so the null checked below must have been stored by the call.
    result = reinterpret_cast<char*>(&n);
    n = empty_len == 2 ? 0 : 5;
    __f_repeat(&result, "ab", &n, empty_len, &len);
    EXPECT_EQ(len, 0) << empty_len;
    EXPECT_EQ(result, nullptr) << empty_len;
  }
}

struct EndCase {
  const char* name;
  std::function<void()> body;
  int status;
};

// Each body is expected to end its process: status 42 for a negative count, 11 for a length that
// cannot be represented or memory that cannot be had. Nothing may be printed in either case.
TEST(Character, RepeatAndTrimEndTheProcess) {
  const EndCase cases[] = {
      {"negative copies",
       [] {
         char* r;
         i32 len, n = -1;
         __f_repeat(&r, "ab", &n, 2, &len);
       },
       42},
      {"negative copies, 8-byte",
       [] {
         char* r;
         i64 len, n = -1;
         __f_repeat_8(&r, "ab", &n, 2, &len);
       },
       42},
      {"length beyond 2^31 - 1",
       [] {
         char* r;
         // 2^30 copies of 3 bytes are 3221225472, above the 2147483647 an i32 length can hold.
         i32 len, n = 1 << 30;
         __f_repeat(&r, "abc", &n, 3, &len);
       },
       11},
      {"2^61 + 1 copies of 8 bytes",
       [] {
         char* r;
         // The product is 2^64 + 8, which wraps to 8 in 64 bits. A check made after multiplying
         // would see a small, valid length and the copies would run far past the block.
         i64 len, n = (i64{1} << 61) + 1;
         __f_repeat_8(&r, "abcdefgh", &n, 8, &len);
       },
       11},
      {"2^60 copies of 8 bytes",
       [] {
         char* r;
         // Here the product is 2^63, one more than the largest i64.
         i64 len, n = i64{1} << 60;
         __f_repeat_8(&r, "abcdefgh", &n, 8, &len);
       },
       11},
      {"REPEAT out of memory",
       [] {
         FailingHeap heap(varn::heap_use::result);
         char* r;
         i32 len, n = 2;
         __f_repeat(&r, "ab", &n, 2, &len);
       },
       11},
      {"TRIM out of memory",
       [] {
         FailingHeap heap(varn::heap_use::result);
         char* r;
         i32 len;
         __f_trim(&r, "ab ", 3, &len);
       },
       11},
      {"empty TRIM out of memory",
       [] {
         // Even a blank argument asks for a block, so running out of memory reaches the empty
         // result too.
         FailingHeap heap(varn::heap_use::result);
         char* r;
         i32 len;
         __f_trim(&r, "   ", 3, &len);
       },
       11},
  };
  for (const auto& c : cases) {
    // The child process takes the exit, so the remaining cases still run.
    auto r = testsupport::run_in_child([&c] {
      c.body();
      // Reached only if the entry comes back; the text then breaks the check for empty error
      // output.
      fputs("returned", stderr);
    });
    EXPECT_TRUE(r.exited && r.exit_code == c.status) << c.name << ": " << r.exit_code;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

}  // namespace
