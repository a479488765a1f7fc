// FORMAT text compiled at run time: the exact words of the parsed_format,
// the reader over scalars and character arrays, and the reports of bad
// formats.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "format.h"

// Every malloc, realloc and free of the thread that asks for it, recorded
// by pass-through definitions at the end of this file. The sanitizers bring
// allocators of their own; there the log stays empty.
namespace alloc_log {
// One entry per logged call. A realloc is a single entry with both addresses, so whoever reads the
// log has to take it as the end of `in` and the start of `out`, even when the block did not move.
struct Event {
  char kind;  // 'm' malloc, 'r' realloc, 'f' free
  size_t size;
  void* in;   // realloc and free: the block given
  void* out;  // malloc and realloc: the block returned
};
// Size of a fixed array, so that logging from inside malloc needs no memory of its own. Once the
// log is full, further calls go through without an entry, and record() then fails its check on
// count.
constexpr int kMax = 1 << 16;
extern Event events[kMax];
extern int count;
// Recording is switched per thread, but events and count belong to the whole process and have no
// lock. Two threads recording at once would race on them, so one thread at a time may do it.
extern thread_local bool recording;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The malloc, realloc and free at the end of the file are compiled under the opposite condition.
// The two tests of these macros must stay in step, or the allocation tests would run on an empty
// log.
constexpr bool available = false;
#else
constexpr bool available = true;
#endif
}  // namespace alloc_log

namespace {

const std::string banner = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
const source_location write_at_7 = {25, 7, "a.f90"};
// Takes its line number and file name from write_at_7, so the two have to change together.
const std::string location_line = " Location:  the WRITE statement at line 7 of \"a.f90\"\n";

using entry_fn = i32 (*)(i32**, i32**, i32, const source_location*, const void*, i32, i32);
// Both entry points have one signature, which lets the helpers below take the mode as a flag and
// run the same checks on either.
entry_fn entry(bool compat) { return compat ? __f90_parse_format_f77compat : __f90_parse_format; }

// Bytes laid against an inaccessible page, so that reading one byte past
// them (or, with at_end false, one byte before them) faults.
class Guarded {
 public:
  // Copies bytes between two inaccessible pages. With at_end the start lies wherever the length
  // puts it, so it need not be aligned. An empty string with at_end yields the address of the
  // inaccessible page itself, so reading even one byte there faults.
  explicit Guarded(const std::string& bytes, bool at_end = true) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up and adds a spare page, so that an empty text still has a page between the guards.
    // With pages of 4096 bytes, a text of 3 gives 1 + 1 data pages, and size_ becomes four pages.
    size_t data_pages = (bytes.size() + page - 1) / page + 1;
    size_ = (data_pages + 2) * page;
    void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) abort();
    map_ = static_cast<char*>(m);
    mprotect(map_, page, PROT_NONE);
    mprotect(map_ + size_ - page, page, PROT_NONE);
    data_ = at_end ? map_ + size_ - page - bytes.size() : map_ + page;
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~Guarded() { munmap(map_, size_); }
  // A copy would unmap the same pages a second time.
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
  char* data() const { return data_; }

 private:
  char* map_;
  char* data_;
  size_t size_;
};

// What a successful parse handed back, taken apart by the header words and
// the counter pointer.
struct Parsed {
  i32 status = -1;
  // Word indexes stored in the program, such as loop bodies and the reversion, count from the
  // start of the block, so block word i is element i - 4 here.
  std::vector<i32> program;  // words 4 .. E-1
  i32 slots = 0;             // S
  std::string text;          // saved text without its NUL
};

// A made-up address that is not null. Outputs that still equal it after a failed parse show that
// neither pointer was written, which a null start value could not tell from a pointer cleared on
// failure.
i32* const untouched = reinterpret_cast<i32*>(0x5a5a5a5a5a5a5a50);

// Checks a block for consistency and copies its parts out; the caller still owns the block. The
// header gives program and slots only as a sum, so the end E has to come from the counter pointer:
// for "(2(I5,A),F10.3)" fmt[2] is 18 and E is 21, hence S = 18 - (21 - 4) = 1.
Parsed take_apart(i32* fmt, i32* counters) {
  Parsed p;
  p.status = 0;
  EXPECT_EQ(fmt[0], 0x544D4623);
  EXPECT_EQ(std::memcmp(fmt, "#FMT", 4), 0);
  EXPECT_EQ(fmt[1], 4);
  const i32 end = static_cast<i32>(counters - fmt);
  p.slots = fmt[2] - (end - 4);
  const i32 t = fmt[3];
  EXPECT_GE(p.slots, 0);
  // t includes the NUL, so the shortest valid text, "()", gives 3.
  EXPECT_GE(t, 3);
  p.program.assign(fmt + 4, fmt + end);
  const char* text = reinterpret_cast<const char*>(fmt + end + p.slots);
  EXPECT_EQ(text[t - 1], '\0');
  p.text.assign(text, static_cast<size_t>(t - 1));

  // The program walks op by op to its single end op, and every position word
  // names the letter its descriptor starts with. Counted repeats pair up,
  // each slot being the number of repeats around it, and the reversion
  // index names the start of an op.
  struct Open {
    i32 at, slot;
  };
  // Stack of the repeats not yet closed. Its size is the current depth, and therefore the slot
  // that the next repeat must carry; a slot is free again once its repeat has ended.
  std::vector<Open> open;
  std::vector<i32> starts;
  i32 deepest = 0;
  i32 i = 4;
  for (;;) {
    // The length is checked before any operand is used. A length of 0 would keep i in place for
    // ever, and one that reaches past end would take the walk into the counter slots and the text.
    const i32 len = format_op_length(fmt + i);
    EXPECT_GT(len, 0) << "op " << fmt[i] << " at " << i;
    if (len <= 0 || i + len > end) {
      ADD_FAILURE() << "program does not end at word " << end;
      break;
    }
    const i32 code = fmt[i];
    starts.push_back(i);
    EXPECT_FALSE(format_op_rejected(code)) << "op " << code << " at " << i;
    if (code == FOP_END) {
      EXPECT_EQ(i + len, end);
      // The target must be the start of an op already passed, since an index into the middle of
      // one would make an operand run as an op. In "(I2,2(I3))" it is 7, the repeat itself and not
      // its body, so the count applies again after reversion.
      EXPECT_GE(fmt[i + 1], 4);
      EXPECT_LT(fmt[i + 1], end);
      EXPECT_NE(std::find(starts.begin(), starts.end(), fmt[i + 1]), starts.end())
          << "reversion to " << fmt[i + 1];
      EXPECT_TRUE(open.empty()) << open.size() << " repeats left open";
      EXPECT_EQ(p.slots, deepest);
      break;
    }
    if (code == FOP_REPEAT) {
      EXPECT_EQ(fmt[i + 1], static_cast<i32>(open.size())) << "slot of the repeat at " << i;
      // A count of 1 compiles to no repeat at all, as "(I2,1(I3))" shows, so 1 may not appear
      // here. A count of 0 is kept in front of a descriptor, as in "(0I5)".
      EXPECT_TRUE(fmt[i + 2] == 0 || fmt[i + 2] >= 2) << "count " << fmt[i + 2];
      open.push_back({i, fmt[i + 1]});
      deepest = std::max(deepest, static_cast<i32>(open.size()));
    } else if (code == FOP_REPEAT_END) {
      EXPECT_FALSE(open.empty()) << "repeat end at " << i;
      if (!open.empty()) {
        EXPECT_EQ(fmt[i + 1], open.back().slot);
        // A repeat takes three words, so its body starts at at + 3: in "(3I5)" the repeat is at
        // word 4 and its end op points back to 7.
        EXPECT_EQ(fmt[i + 2], open.back().at + 3);
        open.pop_back();
      }
    }
    // Q has code 21, just below FOP_A, so its position is not compared with a letter.
    if (code >= FOP_A && code <= FOP_YWDE) {
      // A V form without ".d" compiles to the plain op.
      static const char first[] = "AABBBDDDDEEEEEEEEEEEEFFFGGGGIIILLOOOZZZ";
      // The string holds one letter for each code from FOP_A to FOP_ZWM, in code order, and sizeof
      // also counts its NUL, hence the 2: codes 22 to 60 are 39 letters in 40 bytes. An op added
      // in that range stops the build until its letter is added too.
      static_assert(sizeof first == FOP_ZWM - FOP_A + 2);
      const char want = code >= FOP_VD ? (code >= FOP_YWD ? 'Y' : 'V') : first[code - FOP_A];
      const i32 pos = fmt[i + len - 1];
      // Positions count from 1 in the saved text, so the last valid one is t - 1. The same test
      // guards the lookup below, because EXPECT_TRUE does not stop the function.
      EXPECT_TRUE(pos >= 1 && pos <= t - 1) << "op " << code << " p " << pos;
      if (pos >= 1 && pos <= t - 1) {
        const int at = std::toupper(static_cast<unsigned char>(text[pos - 1]));
        // "(VE10)" compiles to code 32, the op of E10, while its position 2 points at the V. V is
        // therefore accepted for the codes from FOP_E to FOP_GWDE next to the letter in the table;
        // the D ops lie below that range.
        const bool v_plain = at == 'V' && code >= FOP_E && code <= FOP_GWDE;
        EXPECT_TRUE(at == want || v_plain) << "op " << code << " p " << pos << " in " << p.text;
      }
    }
    i += len;
  }
  return p;
}

// With rank 0, fmt is the text itself; otherwise it is an array descriptor. The third argument of
// the entry point, 1 here, has an error number returned; with 0 the same error prints its report
// and aborts.
Parsed parse_descriptor(const void* fmt, i32 len, i32 rank, bool compat = false) {
  i32* f = untouched;
  i32* c = untouched;
  Parsed p;
  p.status = entry(compat)(&f, &c, 1, &write_at_7, fmt, len, rank);
  if (p.status != 0) {
    EXPECT_EQ(f, untouched);
    EXPECT_EQ(c, untouched);
    return p;
  }
  p = take_apart(f, c);
  // Header, program, slots and text are one allocation, and take_apart has copied what the tests
  // need, so a single free ends it.
  std::free(f);
  return p;
}

// The text is handed over without a NUL and with an inaccessible page right behind it, so a parser
// that relied on a terminator or looked past len would fault.
Parsed parse(const std::string& text, bool compat = false) {
  Guarded g(text);
  return parse_descriptor(g.data(), static_cast<i32>(text.size()), 0, compat);
}

// Four characters packed as an op word packs them.
i32 W(const char* s) {
  // Bytes without a character stay zero, as in the last word of a string op: W("e") is an 'e'
  // followed by three zero bytes. The loop stops at a NUL, so this helper cannot build a word that
  // has characters after one.
  unsigned char b[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && s[i]; ++i) b[i] = static_cast<unsigned char>(s[i]);
  i32 w;
  std::memcpy(&w, b, 4);
  return w;
}

// A text with its expected program, from word 4 through the end op. same_in_compat asks for a
// second parse in compatibility mode with equal results; it has no effect in a table that already
// runs in that mode.
struct Case {
  const char* text;
  std::vector<i32> program;
  i32 slots;
  bool same_in_compat;
};

void check_cases(const std::vector<Case>& cases, bool compat) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = parse(c.text, compat);
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.program, c.program);
    EXPECT_EQ(p.slots, c.slots);
    std::string t = c.text;
    // Blanks before the parenthesis are not saved, and the saved text stops at the matching one:
    // "(I5)X'Y" leaves "(I5)". The comparison below therefore takes a prefix as long as the saved
    // text and does not check that length itself.
    t = t.substr(t.find('('));
    EXPECT_EQ(p.text, t.substr(0, p.text.size()));
    if (!compat && c.same_in_compat) {
      Parsed q = parse(c.text, true);
      EXPECT_EQ(q.program, p.program);
      EXPECT_EQ(q.slots, p.slots);
      EXPECT_EQ(q.text, p.text);
    }
  }
}

TEST(FormatParser, WholeBlocks) {
  {
    Guarded g("(A)");
    i32* f = nullptr;
    i32* c = nullptr;
    ASSERT_EQ(__f90_parse_format(&f, &c, 1, &write_at_7, g.data(), 3, 0), 0);
    // "(A)" in full: the magic word, program start 4, 4 words of program and slots, 4 bytes of
    // text with the NUL. Then A (22) at position 2, and the end op (1) with reversion to word 4.
    const i32 words[] = {0x544D4623, 4, 4, 4, 22, 2, 1, 4};
    EXPECT_EQ(std::vector<i32>(f, f + 8), std::vector<i32>(std::begin(words), std::end(words)));
    EXPECT_EQ(c, f + 8);
    EXPECT_EQ(std::memcmp(f + 8, "(A)", 4), 0);
    std::free(f);
  }
  {
    const std::string text = "(2(I5,A),F10.3)";
    Guarded g(text);
    i32* f = nullptr;
    i32* c = nullptr;
    ASSERT_EQ(__f90_parse_format(&f, &c, 1, &write_at_7, g.data(), 15, 0), 0);
    // The header has 17 program words + 1 slot = 18 and 15 characters + NUL = 16. The repeat is at
    // word 4 (slot 0, count 2), I5 at 7, A at 10, the repeat end at 12 pointing back to 7, F10.3
    // at 15 and the end op at 19.
    const i32 words[] = {0x544D4623, 4, 18, 16, 2, 0, 2, 51, 5, 4, 22,
                         7, 3, 0, 7, 45, 10, 3, 10, 1, 4};
    EXPECT_EQ(std::vector<i32>(f, f + 21), std::vector<i32>(std::begin(words), std::end(words)));
    EXPECT_EQ(c, f + 21);  // one counter slot, then the text at word 22
    EXPECT_EQ(std::memcmp(f + 22, text.c_str(), 16), 0);
    std::free(f);
  }
}

// Plain groups leave no op, and repeats side by side share a slot: "(2I1,2I2)" needs one,
// "(2(3(I1)))" two. F takes no exponent, so "(F10.3E2)" is F10.3 at position 2 and then E2 at
// position 7. The rows marked false contain a bare B, T, TL or TR, which compatibility mode
// compiles differently.
TEST(FormatParser, StandardMode) {
  check_cases(
      {
          {"()", {1, 4}, 0, true},
          {"(3I5)", {2, 0, 3, 51, 5, 3, 3, 0, 7, 1, 4}, 1, true},
          {"(0I5)", {2, 0, 0, 51, 5, 3, 3, 0, 7, 1, 4}, 1, true},
          {"(2BN)", {2, 0, 2, 6, 3, 0, 7, 1, 4}, 1, true},
          // Reversion: the last group directly inside the outer parentheses.
          {"(I2,(I3),I4,(I5))", {51, 2, 2, 51, 3, 6, 51, 4, 10, 51, 5, 14, 1, 13}, 0, true},
          {"(I2,2(I3))", {51, 2, 2, 2, 0, 2, 51, 3, 7, 3, 0, 10, 1, 7}, 1, true},
          {"(I2,1(I3))", {51, 2, 2, 51, 3, 7, 1, 7}, 0, true},
          {"(2(3(I1)))", {2, 0, 2, 2, 1, 3, 51, 1, 6, 3, 1, 10, 3, 0, 7, 1, 4}, 2, true},
          {"(I1,2(I2,(I3,2(I4))),I5)",
           {51, 1, 2, 2, 0, 2, 51, 2, 7, 51, 3, 11, 2, 1, 2, 51, 4, 16, 3, 1, 19, 3, 0, 10, 51, 5,
            22, 1, 7},
           2, true},
          {"(2I1,2I2)", {2, 0, 2, 51, 1, 3, 3, 0, 7, 2, 0, 2, 51, 2, 7, 3, 0, 16, 1, 4}, 1, true},
          // Strings and Hollerith fields.
          {"('abcd')", {19, 4, W("abcd"), 1, 4}, 0, true},
          {"('abcde')", {19, 5, W("abcd"), W("e"), 1, 4}, 0, true},
          {"('')", {19, 0, 1, 4}, 0, true},
          {"('it''s')", {19, 4, W("it's"), 1, 4}, 0, true},
          {"(\"a'b\")", {19, 3, W("a'b"), 1, 4}, 0, true},
          {"('a\"b')", {19, 3, W("a\"b"), 1, 4}, 0, true},
          {"(\"x\"\"y\")", {19, 3, W("x\"y"), 1, 4}, 0, true},
          {"('ab'I2)", {19, 2, W("ab"), 51, 2, 6, 1, 4}, 0, true},
          {"('a b,)')", {19, 5, W("a b,"), W(")"), 1, 4}, 0, true},
          {"(3H A,I2)", {20, 3, W(" A,"), 51, 2, 7, 1, 4}, 0, true},
          {"(4Habcd)", {20, 4, W("abcd"), 1, 4}, 0, true},
          {"(5Habcde)", {20, 5, W("abcd"), W("e"), 1, 4}, 0, true},
          {"(2H()I1)", {20, 2, W("()"), 51, 1, 6, 1, 4}, 0, true},
          {"(4H(')\"X)", {20, 4, W("(')\""), 17, 1, 1, 4}, 0, true},
          {"(1h )", {20, 1, W(" "), 1, 4}, 0, true},
          // Items without separators, separators in excess.
          {"(I5I3)", {51, 5, 2, 51, 3, 4, 1, 4}, 0, true},
          {"(,I5,,I3,)", {51, 5, 3, 51, 3, 7, 1, 4}, 0, true},
          {"(L I5)", {53, 2, 51, 5, 4, 1, 4}, 0, true},
          {"(F10.3E2)", {45, 10, 3, 2, 32, 2, 7, 1, 4}, 0, true},
          {"(E10.3E2)", {34, 10, 3, 2, 2, 1, 4}, 0, true},
          {"(D10.3E2)", {30, 10, 3, 2, 2, 1, 4}, 0, true},
          {"(VE10.3)", {67, 10, 3, 2, 1, 4}, 0, true},
          {"(VE10)", {32, 10, 2, 1, 4}, 0, true},
          {"(Y10.3)", {84, 10, 3, 2, 1, 4}, 0, true},
          {"(Y10.3E2)", {85, 10, 3, 2, 2, 1, 4}, 0, true},
          {"(F0.3,F0)", {45, 0, 3, 2, 44, 0, 7, 1, 4}, 0, true},
          // Control and position descriptors.
          {"(-3X,+2P)", {17, -3, 8, 2, 1, 4}, 0, true},
          {"(1PE10.3)", {8, 1, 33, 10, 3, 4, 1, 4}, 0, true},
          {"(-2PF8.2)", {8, -2, 45, 8, 2, 5, 1, 4}, 0, true},
          {"(T)", {14, 1, 1, 4}, 0, false},
          {"(TL)", {15, 1, 1, 4}, 0, false},
          {"(TR)", {16, 1, 1, 4}, 0, false},
          {"(T5,TL3,TR2,4X,X,0X)", {14, 5, 15, 3, 16, 2, 17, 4, 17, 1, 17, 0, 1, 4}, 0, true},
          {"(BN,BZ)", {6, 7, 1, 4}, 0, true},
          {"(SP,SS,S,SU)", {11, 12, 12, 13, 1, 4}, 0, true},
          {"(RU,RD,RZ,RN,RC,RP)", {88, 89, 90, 91, 92, 93, 1, 4}, 0, true},
          {"(DC,DP)", {86, 87, 1, 4}, 0, true},
          {"(I1:/3/$)", {51, 1, 2, 4, 18, 1, 18, 3, 5, 1, 4}, 0, true},
          {"(2147483647X,-2147483647X)", {17, 2147483647, 17, -2147483647, 1, 4}, 0, true},
          // Blanks inside numbers and between the letters of a descriptor.
          {"( 1 0 X)", {17, 10, 1, 4}, 0, true},
          {"(T L5,R N,S P,D C,E N10.3)", {15, 5, 91, 11, 86, 37, 10, 3, 19, 1, 4}, 0, true},
          {"(I 5 . 3,F 1 0 . 3,E10.3 E 2)",
           {52, 5, 3, 2, 45, 10, 3, 10, 34, 10, 3, 2, 20, 1, 4}, 0, true},
          // Every data descriptor form.
          {"(Q,A,A5,B,B5,B5.3,I,I5,I5.3,O,O5,O5.3,Z,Z5,Z5.3,L,L2)",
           {21, 1,  22, 4,  23, 5, 6,  24, 9,  25, 5, 11, 26, 5, 3, 14, 50, 19, 51, 5,
            21, 52, 5,  3,  24, 55, 29, 56, 5,  31, 57, 5,  3, 34, 58, 39, 59, 5,  41, 60,
            5,  3,  44, 53, 49, 54, 2,  51, 1,  4},
           0, false},
          {"(D,D5,D5.2,D5.2E3,E,E5,E5.2,E5.2E3,EN,EN5,EN5.2,EN5.2E3,ES,ES5,ES5.2,ES5.2E3,F,F5,"
           "F5.2,G,G5,G5.2,G5.2E3)",
           {27, 2,  28, 5, 4,  29, 5, 2, 7,  30, 5, 2, 3, 12, 31, 19, 32, 5, 21, 33,
            5,  2,  24, 34, 5, 2,  3, 29, 35, 36, 36, 5, 39, 37, 5, 2,  43, 38, 5,  2,
            3,  49, 39, 57, 40, 5, 60, 41, 5,  2,  64, 42, 5, 2,  3, 70, 43, 78, 44, 5,
            80, 45, 5,  2,  83, 46, 88, 47, 5,  90, 48, 5,  2, 93, 49, 5,  2,  3,  98, 1, 4},
           0, true},
          {"(VE,VE5,VE5.2,VE5.2E3,VEN,VEN5,VEN5.2,VEN5.2E3,VES,VES5,VES5.2,VES5.2E3,VF,VF5,VF5.2,"
           "VG,VG5,VG5.2,VG5.2E3)",
           {31, 2,  32, 5,  5,  67, 5, 2,  9,  68, 5, 2, 3,  15, 35, 23, 36, 5,  27, 71,
            5,  2,  32, 72, 5,  2,  3, 39, 39, 48, 40, 5, 52, 75, 5,  2,  57, 76, 5,  2,
            3,  64, 43, 73, 44, 5,  76, 79, 5,  2,  80, 46, 86, 47, 5,  89, 82, 5,  2,  93,
            83, 5,  2,  3,  99, 1,  4},
           0, true},
          // Letters in either case; the saved text keeps them as written.
          {"(2(i5,a),f10.3)", {2, 0, 2, 51, 5, 4, 22, 7, 3, 0, 7, 45, 10, 3, 10, 1, 4}, 1, true},
          {"(ve10.3e2,es5.2,tl4,rn,sp,bz,dc,3ha'b,x,l3)",
           {68, 10, 3, 2, 2, 41, 5, 2, 11, 15, 4, 91, 11, 7, 86, 20, 3, W("a'b"), 17, 1, 54, 3, 41,
            1, 4},
           0, true},
          // What precedes "(" is skipped and what follows its match never read.
          {"  \t(I5)", {51, 5, 2, 1, 4}, 0, true},
          {"(I5)X'Y", {51, 5, 2, 1, 4}, 0, true},
      },
      false);
}

// Missing and zero numbers have values of their own here: bare P gives 0, bare R gives 10, bare T
// and T0 both give 9, and bare TL and TR give 0 where standard mode gives 1. Bare B becomes the op
// of BN, D, E and G accept width 0, and a second point starts the exponent, so "(E10.3.2)"
// compiles as E10.3E2 does.
TEST(FormatParser, CompatibilityMode) {
  check_cases(
      {
          {"(P)", {8, 0, 1, 4}, 0, false},
          {"(T)", {14, 9, 1, 4}, 0, false},
          {"(T0,TL,TR,TL0,TR0,TR3)", {14, 9, 15, 0, 16, 0, 15, 0, 16, 0, 16, 3, 1, 4}, 0, false},
          {"(0H)", {20, 0, 1, 4}, 0, false},
          {"(16R,2R,36R)", {9, 16, 9, 2, 9, 36, 1, 4}, 0, false},
          {"(R)", {9, 10, 1, 4}, 0, false},
          {"(R,I5)", {9, 10, 51, 5, 4, 1, 4}, 0, false},
          {"(RN,RP)", {91, 93, 1, 4}, 0, false},
          {"(-P,+X,-X,+2R)", {8, -1, 17, 1, 17, -1, 9, 2, 1, 4}, 0, false},
          {"(B,I5)", {6, 51, 5, 4, 1, 4}, 0, false},
          {"(B I5)", {6, 51, 5, 4, 1, 4}, 0, false},
          {"(BN,BZ)", {6, 7, 1, 4}, 0, false},
          {"(E10.3.2)", {34, 10, 3, 2, 2, 1, 4}, 0, false},
          {"(D10.3.2,G10.3.2,VE10.3.2,VG10.3.2)",
           {30, 10, 3, 2, 2, 49, 10, 3, 2, 10, 68, 10, 3, 2, 18, 83, 10, 3, 2, 27, 1, 4}, 0, false},
          {"(D0,E0.0,G0,VE0.1,VG0)",
           {28, 0, 2, 33, 0, 0, 5, 47, 0, 10, 67, 0, 1, 13, 47, 0, 19, 1, 4}, 0, false},
      },
      true);
}

// A descriptor is the base address, the extents, then the strides in bytes; len is the element
// length. For "A)5,(I" with base 4, extents 1 and 3, strides 99 and -2, the elements lie at
// offsets 4, 2 and 0 and read "(I", "5,", "A)". The stride 99 belongs to an extent of 1 and so is
// never stepped.
TEST(FormatParser, CharacterArrays) {
  struct ArrayCase {
    const char* name;
    std::string storage;
    i64 base;  // offset of the first element in storage
    std::vector<i64> extents, strides;
    i32 len;
  };
  const std::vector<i32> i5a = {51, 5, 2, 22, 5, 1, 4};
  const ArrayCase cases[] = {
      {"two elements", "(I5,A)  ", 0, {2}, {4}, 4},
      {"negative stride", "A)  (I5,", 4, {2}, {-4}, 4},
      {"three pairs", "(I5,A)", 0, {3}, {2}, 2},
      {"gaps between elements", "(I5#,A)#", 0, {2}, {4}, 3},
      {"rank 2, first subscript fastest", "(IA)5,  ", 0, {2, 2}, {4, 2}, 2},
      {"rank 2, downwards", "A)5,(I", 4, {1, 3}, {99, -2}, 2},
      {"rank 2, second dimension downwards", ",A)(I5", 3, {3, 2}, {1, -3}, 1},
      {"element lengths of 1", "(I5,A)", 0, {6}, {1}, 1},
  };
  for (const ArrayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Against the upper page a read behind the storage faults, against the lower page a read
    // before it, such as one step too many with a negative stride.
    for (bool at_end : {true, false}) {
      Guarded g(c.storage, at_end);
      std::vector<i64> head = {reinterpret_cast<i64>(g.data() + c.base)};
      head.insert(head.end(), c.extents.begin(), c.extents.end());
      head.insert(head.end(), c.strides.begin(), c.strides.end());
      Parsed p = parse_descriptor(head.data(), c.len, static_cast<i32>(c.extents.size()));
      ASSERT_EQ(p.status, 0);
      EXPECT_EQ(p.program, i5a);
      EXPECT_EQ(p.text, "(I5,A)");
    }
  }
}

// Formats nested far deeper than any program writes them compile in full.
TEST(FormatParser, DeepNesting) {
  const int n = 20000;
  {
    std::string t = "(" + std::string(n, '(') + "I1" + std::string(n + 1, ')');
    Parsed p = parse(t);
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.program, (std::vector<i32>{51, 1, n + 2, 1, 4}));
    EXPECT_EQ(p.text, t);
  }
  for (const char* unit : {"2(", "(2("}) {
    SCOPED_TRACE(unit);
    const int m = 3000;
    // All but one of a unit's characters are parentheses, so it needs u - 1 closing ones: one for
    // "2(", two for "(2(".
    const int u = static_cast<int>(std::strlen(unit));
    std::string t = "(";
    for (int k = 0; k < m; ++k) t += unit;
    t += "I1" + std::string(static_cast<size_t>(m * (u - 1)), ')') + ")";
    std::vector<i32> want;
    for (int k = 0; k < m; ++k) want.insert(want.end(), {2, k, 2});
    want.insert(want.end(), {51, 1, 1 + u * m + 1});
    // Repeats close innermost first. The repeat of level k is at word 4 + 3 * k and its end op
    // points to the word behind it: 7 for level 0, 10 for level 1.
    for (int k = m - 1; k >= 0; --k) want.insert(want.end(), {3, k, 4 + 3 * k + 3});
    want.insert(want.end(), {1, 4});
    Parsed p = parse(t);
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.program, want);
    EXPECT_EQ(p.slots, m);
    EXPECT_EQ(p.text, t);
  }
  // Plain groups inside counted ones inside plain ones: each counted group
  // closes with the slot and the body index it opened with.
  {
    const int m = 3000;
    std::string t = "(";
    std::vector<i32> want, closes;
    i32 depth = 0;
    for (int k = 0; k < m; ++k) {
      if (k % 3 == 1) {
        // Block index of the repeat about to be appended, with the 4 header words included. It has
        // to be taken before the insert, which changes want.size().
        const i32 at = 4 + static_cast<i32>(want.size());
        want.insert(want.end(), {2, depth, 7});
        closes.insert(closes.end(), {3, depth, at + 3});
        ++depth;
        t += "7(";
      } else {
        // A placeholder keeps closes at three entries per level, so that level k is found at 3 *
        // k. The loop below passes over it because its first entry is not 3.
        closes.insert(closes.end(), {-1, -1, -1});
        t += "(";
      }
    }
    // t holds just the opening part at this point, so its size + 1 is the position of the I; the
    // rest of the text is appended further down.
    want.insert(want.end(), {51, 1, static_cast<i32>(t.size()) + 1});
    for (int k = m - 1; k >= 0; --k)
      if (closes[3 * k] == 3) want.insert(want.end(), closes.begin() + 3 * k, closes.begin() + 3 * k + 3);
    want.insert(want.end(), {1, 4});  // the first group is plain and holds everything
    t += "I1" + std::string(m + 1, ')');
    Parsed p = parse(t);
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.program, want);
    // One level in three is counted, so 3000 levels need 1000 slots.
    EXPECT_EQ(p.slots, depth);
  }
  // Unclosed, and failing deep inside.
  EXPECT_EQ(parse(std::string(n, '(')).status, 1000);
  // The unknown letter W is met with 23001 parentheses open, one of them counted. The failure
  // there returns the same number as one at the top level.
  EXPECT_EQ(parse(std::string(n, '(') + "2(" + std::string(3000, '(') + "W").status, 1000);
}

TEST(FormatParser, LargeFormats) {
  // Enough ops and text to grow both buffers many times.
  std::string t = "(";
  std::vector<i32> want;
  // Each pass adds 15 characters and 8 words, 45000 and 24000 in all, against first buffers of
  // 1024 bytes and 1024 words. p is taken before the text grows, so it is the position of this
  // pass's I.
  for (int k = 0; k < 3000; ++k) {
    const i32 p = static_cast<i32>(t.size()) + 1;
    t += "I5,'abcdefghi',";
    want.insert(want.end(), {51, 5, p, 19, 9, W("abcd"), W("efgh"), W("i")});
  }
  t += "7Hhollert)";
  want.insert(want.end(), {20, 7, W("holl"), W("ert"), 1, 4});
  Parsed p = parse(t);
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(p.program, want);
  EXPECT_EQ(p.text, t);
}

TEST(FormatParser, ParsesOnManyThreads) {
  const std::string text = "(1X,2(I5,'ab',F10.3),3(A,:,L2),ES12.4E3,TR2)";
  const Parsed ref = parse(text);
  ASSERT_EQ(ref.status, 0);
  std::vector<std::thread> threads;
  // Each thread writes its own element, so no lock is needed; the main thread reads them after the
  // joins. The text and ref are shared but only read.
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 500; ++k) {
        i32* f = nullptr;
        i32* c = nullptr;
        if (__f90_parse_format(&f, &c, 1, &write_at_7, text.data(), static_cast<i32>(text.size()),
                               0) != 0) {
          ++bad[t];
          continue;
        }
        // The words from f + 4 up to c are the program without header, slots and text, which is
        // the form that ref.program has.
        if (std::vector<i32>(f + 4, c) != ref.program) ++bad[t];
        std::free(f);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad, std::vector<int>(8, 0));
}

// A string or Hollerith op takes two words plus its characters rounded up to whole words: 4
// characters give 3 words, 5 give 4. A length of 0 marks a code that is no op. Having a length
// does not make an op acceptable: 61, 62, 78 and 81 have one, yet OpClasses lists them as
// rejected.
TEST(FormatParser, OpLengths) {
  const struct {
    std::vector<i32> op;
    i32 len;
  } cases[] = {
      {{0}, 0},           {{94}, 0},          {{-1}, 0},         {{10}, 1},
      {{61, 2}, 2},       {{62, 5, 2}, 3},    {{64, 1, 2, 3, 4}, 5}, {{78, 5, 2}, 3},
      {{81, 5, 2}, 3},    {{19, 0}, 2},       {{19, 4}, 3},      {{19, 5}, 4},
      {{20, 8}, 4},       {{21, 1}, 2},       {{85, 1, 2, 3, 4}, 5}, {{93}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(format_op_length(c.op.data()), c.len) << c.op[0];
}

TEST(FormatParser, OpClasses) {
  // Data ops stop the engine for an item; rejected ops are a corrupted format.
  std::vector<i32> data, rejected;
  // The range runs past both ends of the op codes, so values outside it are shown to be rejected
  // and not taken for data. Codes in neither list, such as 1 to 20, are the ops that need no item.
  for (i32 code = -2; code <= 96; ++code) {
    if (format_op_is_data(code)) data.push_back(code);
    if (format_op_rejected(code)) rejected.push_back(code);
  }
  std::vector<i32> want_data;
  for (i32 code = 21; code <= 60; ++code) want_data.push_back(code);
  want_data.insert(want_data.end(), {63, 64, 67, 68, 71, 72, 75, 76, 79, 82, 83, 84, 85});
  EXPECT_EQ(data, want_data);
  EXPECT_EQ(rejected, (std::vector<i32>{-2, -1, 0, 61, 62, 65, 66, 69, 70, 73, 74, 77, 78, 80,
                                        81, 94, 95, 96}));
}

// ---- errors ----

struct BadCase {
  const char* name;
  // A std::string because some rows contain NUL characters, at which a C string would end.
  std::string text;
  bool compat;
  std::string excerpt;
  int blanks;  // before the caret
};

// Both lines have 20 characters before the excerpt and the caret, so blanks is the offset of the
// faulty character within the excerpt: 4 for the W in "(I5,W3)".
std::string excerpt_detail(const std::string& excerpt, int blanks) {
  return " Format string:    \"" + excerpt + "\"\n Incorrect symbol:  " +
         std::string(static_cast<size_t>(blanks), ' ') + "^\n";
}
const std::string no_paren = " Format string has no right parenthesis!\n";
const std::string empty = " Format string is empty!\n";

// Runs body in a child process because the report ends in SIGABRT. The comparison with r.err is
// exact, so any other output on standard error fails it as well.
void expect_report(const std::function<void()>& body, const std::string& detail, i32 err = 1000,
                   const std::string& name = "") {
  auto r = testsupport::run_in_child(body);
  // Knows two numbers: an err other than 1000 is taken as 1118. The report for error 12 has a
  // different form and is checked in OutOfMemory.
  const std::string message =
      err == 1000 ? " Error 1000:  format error\n" : " Error 1118:  unassociated FMT specifier\n";
  EXPECT_EQ(r.err, banner + message + location_line + detail) << name;
  EXPECT_EQ(r.out, "") << name;
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << name;
}

// Parses under both error conventions: the number returned with the outputs
// untouched, and the report with abort.
void expect_bad(const std::string& name, const void* fmt, i32 len, i32 rank, bool compat,
                const std::string& detail, i32 err = 1000) {
  // The returning call comes first, in this process; the aborting one follows in the child with
  // fresh outputs and the same arguments.
  i32* f = untouched;
  i32* c = untouched;
  EXPECT_EQ(entry(compat)(&f, &c, 1, &write_at_7, fmt, len, rank), err) << name;
  EXPECT_EQ(f, untouched) << name;
  EXPECT_EQ(c, untouched) << name;
  expect_report(
      [&] {
        i32* f2 = untouched;
        i32* c2 = untouched;
        entry(compat)(&f2, &c2, 0, &write_at_7, fmt, len, rank);
        // Appears in r.out if the call comes back instead of aborting.
        std::fputs("returned\n", stdout);
      },
      detail, err, name);
}

TEST(FormatParserErrors, CaretUnderTheFault) {
  // The W is at offset 22. The excerpt begins 15 characters before it, at offset 7, where I3
  // starts, and goes on for 31 characters, so the caret stands after 15 blanks.
  const std::string l1 = "(I1,I2,I3,I4,I5,I6,I7,W8,I9,I10,I11,I12,I13,I14)";
  const std::string l2 = "(W,I1,I2,I3,I4,I5,I6,I7,I8,I9,I10,I11,I12,I13)";
  // The W is at offset 32, so the excerpt begins at 17, in the middle of I6, and stops with the
  // text after 17 characters instead of 31.
  const std::string l3 = "(I1,I2,I3,I4,I5,I6,I7,I8,I9,I10,W)";
  const BadCase cases[] = {
      {"unknown letter", "(I5,W3)", false, "(I5,W3)", 4},
      {"no parenthesis", "I5", false, "I5", 0},
      {"blanks before the first character", "  X(I5)", false, "X(I5)", 0},
      {"A then blank", "(A I5)", false, "(A I5)", 3},
      {"A then a string", "(A'x')", false, "(A'x')", 2},
      {"VD", "(VD10.3)", false, "(VD10.3)", 2},
      {"blank after V", "(V E10.3)", false, "(V E10.3)", 2},
      {"Y without d", "(Y10)", false, "(Y10)", 4},
      {"Y alone", "(Y)", false, "(Y)", 2},
      {"Y0", "(Y0.1)", false, "(Y0.1)", 3},
      {"zero group count", "(0(I5))", false, "(0(I5))", 2},
      {"zero slash count", "(0/)", false, "(0/)", 2},
      {"F without d", "(F10.)", false, "(F10.)", 5},
      {"I without m", "(I5.)", false, "(I5.)", 4},
      {"I5.X", "(I5.X)", false, "(I5.X)", 4},
      {"exponent letter without digits", "(E10.3E)", false, "(E10.3E)", 7},
      {"signed count of a descriptor", "(-2I5)", false, "(-2I5)", 3},
      {"plus count of a descriptor", "(+2I5)", false, "(+2I5)", 3},
      {"number before a point", "(1.5X)", false, "(1.5X)", 2},
      {"number before a sign", "(2-X)", false, "(2-X)", 2},
      {"count beyond 31 bits", "(2147483648X)", false, "(2147483648X)", 10},
      {"count far beyond 31 bits", "(99999999999X)", false, "(99999999999X)", 10},
      {"signed beyond 31 bits", "(0I5,-2147483648X)", false, "(0I5,-2147483648X)", 15},
      {"second point", "(E10.3.2)", false, "(E10.3.2)", 6},
      {"bare P", "(P)", false, "(P)", 1},
      {"T0", "(T0)", false, "(T0)", 3},
      {"TL0", "(TL0)", false, "(TL0)", 4},
      {"0H", "(0H)", false, "(0H)", 2},
      {"radix", "(16R)", false, "(16R)", 3},
      {"bare R", "(R)", false, "(R)", 2},
      {"sign without digits", "(-P)", false, "(-P)", 2},
      {"EN0", "(EN0.3)", false, "(EN0.3)", 4},
      {"ES0", "(ES0)", false, "(ES0)", 4},
      {"D0", "(D0)", false, "(D0)", 3},
      {"E0", "(E0.1)", false, "(E0.1)", 3},
      {"G0", "(G0)", false, "(G0)", 3},
      {"radix 37", "(37R)", true, "(37R)", 3},
      {"radix 1", "(1R)", true, "(1R)", 2},
      {"negative radix", "(-2R)", true, "(-2R)", 3},
      {"compat B then a number", "(B5)", true, "(B5)", 3},
      {"compat EN0", "(EN0.3)", true, "(EN0.3)", 4},
      {"compat Y0", "(Y0.1)", true, "(Y0.1)", 3},
      // The excerpt: at most 16 characters up to the fault, 31 in all.
      {"long, fault in the middle", l1, false, "I3,I4,I5,I6,I7,W8,I9,I10,I11,I1", 15},
      {"long, fault at the start", l2, false, "(W,I1,I2,I3,I4,I5,I6,I7,I8,I9,I", 1},
      {"long, fault near the end", l3, false, "6,I7,I8,I9,I10,W)", 15},
      {"only blanks", "  \t ", false, "", 0},
      // Control characters stand as they are; NUL and 0x90 become "?".
      {"control character", "(I5,\x01X)", false, "(I5,\x01X)", 4},
      {"newline", "(I5,\nX)", false, "(I5,\nX)", 4},
      {"NUL", std::string("(I5,\0X)", 7), false, "(I5,?X)", 4},
      {"0x90", "(\x90)", false, "(?)", 1},
      {"NUL after the fault", std::string("(W\0\x90)", 5), false, "(W?" "?)", 1},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded g(c.text);
    // The length comes from size() so that rows with a NUL are parsed to their end.
    expect_bad(c.name, g.data(), static_cast<i32>(c.text.size()), 0, c.compat,
               excerpt_detail(c.excerpt, c.blanks));
  }
}

TEST(FormatParserErrors, EndOfTextAndEmptyText) {
  // Whatever is being read when the text ends, be it a number, a string or a group, the report is
  // the missing parenthesis and has no caret. "(2147483647Hab" promises far more characters than
  // the two that are left, so the copy has to stop at the end of the text.
  const char* unclosed[] = {"(I5",    "(I5,",    "(2(I5)", "('abc",  "('abc'", "(3Hab", "(F10",
                            "(I5.",   "(E10.3E", "(A",     "(VE",    "(T",     "(1 2",  "(+",
                            "(\"x\"\"", "(((((((", "(2147483647Hab", "(2(3(I5)"};
  for (const char* t : unclosed) {
    Guarded g(t);
    expect_bad(t, g.data(), static_cast<i32>(std::strlen(t)), 0, false, no_paren);
  }
  // An empty text lies on the inaccessible page, so both lengths must be refused before the first
  // read. A negative length counts as empty.
  Guarded g("");
  expect_bad("length 0", g.data(), 0, 0, false, empty);
  expect_bad("negative length", g.data(), -5, 0, false, empty);
}

TEST(FormatParserErrors, BadArrays) {
  Guarded elems("(I5,A   ");
  Guarded blank("      ");
  Guarded nothing("");
  // Each head is a base address, the extents and the strides. An extent of 2^32 is reported as
  // empty just as 0 is, so it must not lead to a read at the base address, which lies on the
  // inaccessible page.
  struct {
    const char* name;
    std::vector<i64> head;
    i32 len;
    std::string detail;
  } cases[] = {
      {"unclosed across elements", {reinterpret_cast<i64>(elems.data()), 2, 4}, 4, no_paren},
      // The end, once met, stays the end: the excerpt does not start over.
      {"only blanks", {reinterpret_cast<i64>(blank.data()), 3, 2}, 2, excerpt_detail("", 0)},
      {"elements of length 0", {reinterpret_cast<i64>(elems.data()), 4, 2}, 0, empty},
      // No element to read: the base address is never touched.
      {"extent 0", {reinterpret_cast<i64>(nothing.data()), 0, 4}, 4, empty},
      {"extent 0 in dimension 2",
       {reinterpret_cast<i64>(nothing.data()), 3, 0, 4, 12}, 4, empty},
      {"negative extent", {reinterpret_cast<i64>(nothing.data()), -3, 4}, 4, empty},
      {"extent whose low 32 bits are 0", {reinterpret_cast<i64>(nothing.data()), i64{1} << 32, 4},
       4, empty},
  };
  for (auto& c : cases) {
    // The rank follows from the size of the head, which has one address and two numbers per
    // dimension: 3 entries give rank 1, 5 give rank 2.
    expect_bad(c.name, c.head.data(), c.len, static_cast<i32>((c.head.size() - 1) / 2), false,
               c.detail);
  }
  // The excerpt runs on over element boundaries: "(I5,", "W3)x".
  Guarded two("W3)x(I5,");
  // Begins at the second half and steps down by 4 bytes, so the elements read "(I5,W3)x" with the
  // W at offset 4, the first character of the second element.
  std::vector<i64> head = {reinterpret_cast<i64>(two.data() + 4), 2, -4};
  expect_bad("excerpt across elements", head.data(), 4, 1, false, excerpt_detail("(I5,W3)x", 4));
  // A negative rank describes no array: nothing is read.
  expect_bad("negative rank", nothing.data(), 4, -1, false, empty);
  expect_bad("most negative rank", nothing.data(), 4, INT32_MIN, true, empty);
}

// A null text, a base address of 0 and a null descriptor all count as no format. The lengths and
// extents are positive, so none of them could be refused as empty instead, and the report ends
// without detail lines.
TEST(FormatParserErrors, UnassociatedFormat) {
  expect_bad("null scalar", nullptr, 5, 0, false, "", 1118);
  const std::vector<i64> head = {0, 2, 4};
  expect_bad("null base address", head.data(), 4, 1, false, "", 1118);
  expect_bad("null descriptor", nullptr, 4, 1, true, "", 1118);
}

// Memory runs out: error 12 with the bytes the failed request asked for.
// Address-space limits and the sanitizers' allocators do not mix.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_WITHOUT_PLAIN_MALLOC() GTEST_SKIP() << "needs the plain allocator"
#else
#define SKIP_WITHOUT_PLAIN_MALLOC() (void)0
#endif

// The first number in statm is the process's total size in pages, so the limit becomes the present
// size plus extra. If it cannot be read, extra alone is the limit. The hard limit is lowered too,
// which an ordinary process cannot undo, so this belongs in a child.
void limit_address_space(size_t extra) {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  rlimit rl;
  rl.rlim_cur = rl.rlim_max =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(getpagesize()) + extra;
  setrlimit(RLIMIT_AS, &rl);
}

TEST(FormatParserErrors, OutOfMemory) {
  SKIP_WITHOUT_PLAIN_MALLOC();
  const std::string no_memory = std::string(" Error 12:  ") + std::strerror(12) + "\n";
  // The reader of a rank far beyond any array: 20 + 20 * rank bytes.
  const i64 head[3] = {0x1000, 1, 1};
  // A rank of 100000000 asks for 20 + 20 * 100000000 = 2000000020 bytes, far above the 64 MiB
  // left. head describes a single dimension, so the test relies on the request failing before the
  // dimensions are read.
  auto r = testsupport::run_in_child([&] {
    limit_address_space(size_t{64} << 20);
    i32* f = untouched;
    i32* c = untouched;
    const i32 e = __f90_parse_format(&f, &c, 1, &write_at_7, head, 4, 100000000);
    std::printf("%d %d\n", e, f == untouched && c == untouched);
    // abort() need not write out buffered output, so the line has to be flushed before the call
    // that ends the child.
    std::fflush(stdout);
    __f90_parse_format(&f, &c, 0, &write_at_7, head, 4, 100000000);
  });
  EXPECT_EQ(r.out, "12 1\n");
  EXPECT_EQ(r.err, banner + no_memory + location_line + " Bytes requested:  2000000020\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);

  // A text whose op array outgrows what is left.
  r = testsupport::run_in_child([&] {
    // 8388608 items of two words each need 64 MiB of ops, more than the 48 MiB allowed below. The
    // text is built before the limit is set, so its own 16 MiB are part of the size the limit
    // starts from.
    std::string t = "(";
    for (int k = 0; k < (8 << 20); ++k) t += "I,";
    t += ")";
    limit_address_space(size_t{48} << 20);
    i32* f = untouched;
    i32* c = untouched;
    const i32 len = static_cast<i32>(t.size());
    const i32 e = __f90_parse_format(&f, &c, 1, &write_at_7, t.data(), len, 0);
    std::printf("%d %d\n", e, f == untouched && c == untouched);
    std::fflush(stdout);
    __f90_parse_format(&f, &c, 0, &write_at_7, t.data(), len, 0);
  });
  EXPECT_EQ(r.out, "12 1\n");
  std::smatch m;
  const std::regex tail(" Bytes requested:  ([0-9]+)\n$");
  ASSERT_TRUE(std::regex_search(r.err, m, tail)) << r.err;
  // What is left after cutting off the matched tail must be the banner, the error and the location
  // and nothing else.
  EXPECT_EQ(r.err.substr(0, r.err.size() - m.length(0)), banner + no_memory + location_line);
  // The size depends on the point at which memory ran out, so its form is checked instead of a
  // number: a multiple of 1024, since buffers grow by whole steps, and more than the 4096 bytes
  // that the op array starts with.
  EXPECT_EQ(std::stoull(m[1].str()) % 1024, 0u);
  EXPECT_GT(std::stoull(m[1].str()), 4096u);
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

// ---- allocation ----

struct Recorded {
  i32 status;
  i32* block;
  i32* counters;
  std::vector<alloc_log::Event> events;
};

// Runs one parse with the log on and keeps a copy of what it logged. On success the caller has to
// free out.block.
Recorded record(const void* fmt, i32 len, i32 rank, bool compat = false) {
  Recorded out;
  out.block = untouched;
  out.counters = untouched;
  alloc_log::count = 0;
  alloc_log::recording = true;
  out.status = entry(compat)(&out.block, &out.counters, 1, &write_at_7, fmt, len, rank);
  // Switched off before the events are copied, because the vector's own allocation would otherwise
  // be logged as part of the parse.
  alloc_log::recording = false;
  out.events.assign(alloc_log::events, alloc_log::events + std::min(alloc_log::count, alloc_log::kMax));
  EXPECT_LT(alloc_log::count, alloc_log::kMax);
  return out;
}

// What a parse asked for: its mallocs in order ("m20 m1024 m4096"), the sizes
// the saved text (the block of 1024) and the op array (the block of 4096)
// were reallocated to, and the number of frees. Every block obtained must be
// freed, except the one handed back.
struct Summary {
  std::string mallocs;
  std::vector<size_t> text, ops;
  int frees = 0;
};

// Replays the log and follows the blocks by address. It only reads the record, so a test may call
// it more than once for the same parse.
Summary summarize(const Recorded& r) {
  Summary s;
  std::vector<void*> live;
  void* text = nullptr;
  void* ops = nullptr;
  for (const auto& e : r.events) {
    if (e.kind == 'm') {
      s.mallocs += (s.mallocs.empty() ? "m" : " m") + std::to_string(e.size);
      // The text and op buffers are recognised by their first sizes, 1024 and 4096 bytes. If those
      // sizes change in the parser, these numbers have to follow.
      if (e.size == 1024 && !text) text = e.out;
      else if (e.size == 4096 && !ops) ops = e.out;
    } else {
      // The block given to realloc or free must be one this parse obtained and has not yet given
      // up. A moved block leaves the list here under its old address and enters it again below
      // under the new one.
      auto it = std::find(live.begin(), live.end(), e.in);
      EXPECT_NE(it, live.end()) << "block not from this parse";
      if (it != live.end()) live.erase(it);
    }
    if (e.kind == 'r') {
      EXPECT_TRUE(e.in == text || e.in == ops) << "realloc of another block";
      (e.in == text ? s.text : s.ops).push_back(e.size);
      (e.in == text ? text : ops) = e.out;
    }
    if (e.kind == 'f') ++s.frees;
    if (e.kind != 'f' && e.out) live.push_back(e.out);
  }
  if (r.status == 0) {
    // The op buffer, under its last address, is the block handed back, so it alone may remain.
    EXPECT_EQ(live, std::vector<void*>{r.block});
  } else {
    EXPECT_TRUE(live.empty()) << live.size() << " blocks leaked";
  }
  return s;
}

// Growth by `step` until `need` fits: step * 2, step * 3, ...
std::vector<size_t> steps(size_t step, size_t need) {
  // Lists each capacity reached after the first: steps(1024, 3000) is 2048, 3072. A need equal to
  // step gives an empty list, since a buffer filled exactly does not grow.
  std::vector<size_t> v;
  for (size_t cap = step; cap < need; cap += step) v.push_back(cap + step);
  return v;
}

std::string repeat(const std::string& unit, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += unit;
  return s;
}

TEST(FormatParserAllocation, WhatEachParseAsksFor) {
  if (!alloc_log::available) GTEST_SKIP() << "needs the plain allocator";
  // Failures free all three buffers; nothing grows that did not fill.
  const struct {
    const char* text;
    const char* mallocs;
    int frees;
  } failing[] = {
      {"(I5,W3)", "m20 m1024 m4096", 3},
      {"(I5", "m20 m1024 m4096", 3},
      {"I5", "m20 m1024", 2},
      {"", "m20 m1024", 2},
      {"  ", "m20 m1024", 2},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.text);
    Guarded g(c.text);
    Recorded r = record(g.data(), static_cast<i32>(std::strlen(c.text)), 0);
    EXPECT_EQ(r.status, 1000);
    Summary s = summarize(r);
    EXPECT_EQ(s.mallocs, c.mallocs);
    EXPECT_TRUE(s.text.empty());
    EXPECT_TRUE(s.ops.empty());
    EXPECT_EQ(s.frees, c.frees);
  }

  // Successes: the text grows 1024 bytes at a time, the ops 1024 words at a
  // time (a Hollerith field at once to count + n/4 + 1024 words), nesting
  // costs nothing, and the block is sized once at the end.
  const struct {
    const char* name;
    std::string text;
    // The Hollerith of 5000 characters starts after 4 header words and its own 2, so the array
    // grows to 6 + 1250 + 1024 words at once. With one of 2000 before it, which still fits in 1024
    // words, the second starts at word 508. A quoted string of 5000 follows the ordinary steps.
    std::vector<size_t> string_growth;  // set: the op array grows so instead
  } cases[] = {
      {"(I5)", "(I5)", {}},
      {"(2(I5,A),F10.3)", "(2(I5,A),F10.3)", {}},
      {"deep plain nesting", "(" + std::string(20000, '(') + "I1" + std::string(20001, ')'), {}},
      {"deep counted nesting", "(" + repeat("2(", 10000) + "I1" + std::string(10001, ')'), {}},
      {"deep mixed nesting", "(" + repeat("((3(", 5000) + "A" + std::string(15001, ')'), {}},
      {"many ops", "(" + repeat("X,", 2000) + ")", {}},
      {"ops filling 1024 words exactly", "(" + repeat("X,", 509) + ")", {}},
      {"ops one word beyond 1024", "(" + repeat("X,", 509) + "/)", {}},
      {"long string", "('" + std::string(5000, 's') + "')", {}},
      {"long H field", "(5000H" + std::string(5000, 'h') + ")", {4 * (6 + 1250 + 1024)}},
      {"two long H fields", "(2000H" + std::string(2000, 'h') + ",5000H" + std::string(5000, 'h') + ")",
       {4 * (508 + 1250 + 1024)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded g(c.text);
    Recorded r = record(g.data(), static_cast<i32>(c.text.size()), 0);
    ASSERT_EQ(r.status, 0);
    const std::string name = c.name;
    if (name == "(I5)") {
      // 4 header and 5 program words, no slot, and 5 bytes of text rounded up to 2 words: 11
      // words, 44 bytes.
      EXPECT_EQ(summarize(r).ops, std::vector<size_t>{44});
    }
    if (name == "(2(I5,A),F10.3)") {
      // 21 words up to the end, 1 slot and 16 bytes of text make 26 words, 104 bytes.
      EXPECT_EQ(summarize(r).ops, std::vector<size_t>{104});
    }
    const size_t t = static_cast<size_t>(r.block[3]);
    const size_t end = static_cast<size_t>(r.counters - r.block);
    const size_t slots = static_cast<size_t>(r.block[2]) + 4 - end;
    Summary s = summarize(r);
    EXPECT_EQ(s.mallocs, "m20 m1024 m4096");
    EXPECT_EQ(s.text, steps(1024, t));
    // Steps are counted in bytes while end counts words. For 509 X items, 4 header words, 1018 op
    // words and the 2 of the end op are exactly 1024 words, so no growth is expected.
    std::vector<size_t> ops = c.string_growth.empty() ? steps(4096, 4 * end) : c.string_growth;
    // The last realloc fits the block to its content: program, slots and the text rounded up to
    // whole words. It comes after all growth and usually makes the block smaller.
    ops.push_back(4 * (end + slots + (t + 3) / 4));
    EXPECT_EQ(s.ops, ops);
    // The reader and the text buffer are freed; the op array becomes the block.
    EXPECT_EQ(s.frees, 2);
    std::free(r.block);
  }

  // The reader of an array: 20 bytes and 20 per dimension. A 2 x 3 array of
  // one-character elements holding (I5,A).
  Guarded g("(I5,A)");
  // Extents 2 and 3 with strides 1 and 2 visit the six bytes in order. Two dimensions make the
  // reader 20 + 2 * 20 = 60 bytes, and the block has 11 words up to its end plus 2 of text, 52
  // bytes.
  const std::vector<i64> head = {reinterpret_cast<i64>(g.data()), 2, 3, 1, 2};
  Recorded r = record(head.data(), 1, 2);
  ASSERT_EQ(r.status, 0);
  Summary s = summarize(r);
  EXPECT_EQ(s.mallocs, "m60 m1024 m4096");
  EXPECT_EQ(s.ops, std::vector<size_t>{52});
  std::free(r.block);
}

// ---- random and mutated texts ----

// Splits text into elements of k characters (the last padded with blanks),
// k + gap bytes apart, highest address first when downwards, as a rank-1 or,
// when the count allows, rank-2 array; parses it.
Parsed parse_as_array(const std::string& text, i32 k, i32 gap, bool downwards, bool rank2,
                      bool at_end, bool compat) {
  // Number of elements, rounded up. text must not be empty, since no element would then be left to
  // point at; the caller skips that case.
  const i32 m = static_cast<i32>((text.size() + static_cast<size_t>(k) - 1) / static_cast<size_t>(k));
  const i32 step = k + gap;
  // Gaps are filled with '#', so a reader that took characters from between the elements would get
  // a different result.
  std::string storage(static_cast<size_t>(m) * static_cast<size_t>(step), '#');
  std::string padded = text + std::string(static_cast<size_t>(m) * static_cast<size_t>(k) - text.size(), ' ');
  for (i32 e = 0; e < m; ++e) {
    const i32 slot = downwards ? m - 1 - e : e;
    storage.replace(static_cast<size_t>(slot) * static_cast<size_t>(step), static_cast<size_t>(k),
                    padded, static_cast<size_t>(e) * static_cast<size_t>(k), static_cast<size_t>(k));
  }
  Guarded g(storage, at_end);
  // The base is the address of the first element in reading order, which is the highest slot when
  // downwards. "(I5)" with k = 3 and gap = 1 is stored as ")  #(I5#", with base offset 4 and
  // stride -4.
  const i64 base = reinterpret_cast<i64>(g.data() + (downwards ? (m - 1) * step : 0));
  const i64 stride = downwards ? -step : step;
  std::vector<i64> head;
  // An even number of elements can be split into pairs: the second dimension steps over two
  // elements, so the reading order is the same as with rank 1.
  if (rank2 && m % 2 == 0)
    head = {base, 2, m / 2, stride, 2 * stride};
  else
    head = {base, m, stride};
  return parse_descriptor(head.data(), k, static_cast<i32>((head.size() - 1) / 2), compat);
}

std::string mutate(std::string t, std::mt19937& rng) {
  static const std::string alphabet =
      "()',\"$:/QXPABDEFGILOVYZRSTHNCUaeiltrs0123456789+-.  \t\n\x01\x7f\x90\xff";
  static const char* const tokens[] = {"2147483648", "99999999999", "2147483647", "((((",
                                       "))))", "2(", "0", "H", "'", "\"\"", "E", ".",
                                       "-2147483648", "1 0", "VE", "T", "99H"};
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < edits; ++k) {
    // May be one past the last character, where inserting and cutting are still valid. The cases
    // that need a character at that place test for it and otherwise leave the text alone.
    const size_t at = t.empty() ? 0 : pick(t.size() + 1);
    switch (rng() % 7) {
      case 0:
        if (at < t.size()) t[at] = alphabet[pick(alphabet.size())];
        break;
      case 1: t.insert(at, 1, alphabet[pick(alphabet.size())]); break;
      case 2: t.insert(at, 1, '\0'); break;
      case 3:
        if (at < t.size()) t.erase(at, 1 + pick(3));
        break;
      case 4: t.insert(at, tokens[pick(std::size(tokens))]); break;
      case 5: t.resize(at); break;
      default:
        if (at < t.size()) t.insert(pick(t.size() + 1), t.substr(at, 1 + pick(8)));
        break;
    }
  }
  return t;
}

// Texts of every kind, mangled: each parse either succeeds with a well-formed
// block or fails with 1000, reads nothing outside the text (the guard pages
// and the sanitizers see to that) and gives the same result whatever array
// layout holds the text.
TEST(FormatParserFuzz, MutatedTexts) {
  const std::vector<std::string> seeds = {
      "(I5)", "(2(I5,A),F10.3)", "(1X,I5,2X,A10,F10.3,E12.4,I3,L2,A,G14.6)",
      "(3H A,I2,'it''s',\"x\")", "(T5,TL3,TR2,-4X,+2P,BN,BZ,SP,SS,S,SU,DC,DP,RU,RN,RP)",
      "(VE10.3E2,VEN5.2,VES5.2,VF5.2,VG10.3,Y10.3E2,Y10.3)", "(I5.3,B8.8,O5,Z4.2,L1,Q,A)",
      "(2(3(I1,:),/),4/,$)", "(D10.3E2,EN12.3,ES12.3E3,G0.5,F0.3)", "(16R,2R,R,-P,T,TL0)",
      "(E10.3.2,D0,B I5,0H)", "  (I5)tail", "()", "(0I5,(I2),1(I3))"};
  // The fixed seed makes one build go through the same texts on each run, so a failure can be
  // found again by its iteration number.
  std::mt19937 rng(20261226);
  int failures_reported = 0;
  int parsed = 0, refused = 0;
  std::vector<std::string> failing;
  for (int iter = 0; iter < 2500; ++iter) {
    const std::string t = mutate(seeds[iter % seeds.size()], rng);
    for (bool compat : {false, true}) {
      SCOPED_TRACE(testing::Message() << "iteration " << iter << (compat ? " compat" : "")
                                      << " text \"" << t << "\"");
      const Parsed a = parse(t, compat);
      ASSERT_TRUE(a.status == 0 || a.status == 1000) << a.status;
      ++(a.status == 0 ? parsed : refused);
      if (a.status == 0) {
        const size_t first = t.find_first_not_of(" \t");
        ASSERT_NE(first, std::string::npos);
        // The saved text must be a run of the input that starts at its first character other than
        // a blank or tab, in unchanged spelling.
        EXPECT_EQ(a.text, t.substr(first, a.text.size()));
        EXPECT_EQ(a.text.back(), ')');
      } else if (!compat && failing.size() < 24) {
        failing.push_back(t);
      }
      // An empty text cannot be laid out as elements, and its result has already been checked
      // above.
      if (t.empty()) continue;
      const i32 k = 1 + static_cast<i32>(rng() % 7);
      const Parsed b = parse_as_array(t, k, static_cast<i32>(rng() % 3), rng() % 2, rng() % 2,
                                      rng() % 2, compat);
      // The last element may carry blanks that the text does not have. They must not change the
      // result, as they neither close a parenthesis nor follow one that is still read.
      EXPECT_EQ(b.status, a.status) << "elements of " << k;
      if (a.status == 0 && b.status == 0) {
        EXPECT_EQ(b.program, a.program);
        EXPECT_EQ(b.slots, a.slots);
        EXPECT_EQ(b.text, a.text);
      }
      // HasFailure stays true once a check has failed, so from then on each round counts here and
      // the test gives up at the sixth, which bounds the output.
      if (HasFailure() && ++failures_reported > 5) return;
    }
  }
  // Mutations keep a fair share of texts valid, so both paths are exercised.
  EXPECT_GT(parsed, 500);
  EXPECT_GT(refused, 500);
  // The reports of some of the failures: one of the three details, and an
  // excerpt that is a run of the text itself, at most 31 characters long,
  // the caret under one of its first 16.
  ASSERT_FALSE(failing.empty());
  const std::string head = banner + " Error 1000:  format error\n" + location_line;
  // [^] matches any character including a newline, which a dot would not; the mutated texts
  // contain newlines and quotes.
  const std::regex excerpt_form(
      " Format string:    \"([^]*)\"\n Incorrect symbol:  ( *)\\^\n");
  for (const std::string& t : failing) {
    SCOPED_TRACE(testing::Message() << "text \"" << t << "\"");
    Guarded g(t);
    auto r = testsupport::run_in_child([&] {
      i32* f = untouched;
      i32* c = untouched;
      __f90_parse_format(&f, &c, 0, &write_at_7, g.data(), static_cast<i32>(t.size()), 0);
    });
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
    ASSERT_EQ(r.err.substr(0, head.size()), head);
    const std::string detail = r.err.substr(head.size());
    if (detail == no_paren || detail == empty) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(detail, m, excerpt_form)) << detail;
    // The excerpt shows NUL and 0x90 as "?", so the same replacement is made in the whole text
    // before searching for it.
    std::string shown = t;
    for (char& ch : shown)
      if (ch == '\0' || ch == '\x90') ch = '?';
    const std::string excerpt = m[1].str();
    EXPECT_LE(excerpt.size(), 31u);
    EXPECT_LT(m[2].length(), 16);
    // The caret stands under a character of the excerpt. An empty excerpt, from a text of blanks,
    // is treated as length 1, so that a caret with no blanks before it passes.
    EXPECT_LT(m[2].length(), static_cast<long>(std::max<size_t>(excerpt.size(), 1)));
    bool found = false;
    // A short excerpt can occur more than once, so all places are tried until one fits: there it
    // must run for 31 characters or to the end of the text. An empty excerpt fits at the very end,
    // where nothing is left.
    for (size_t at = shown.find(excerpt); at != std::string::npos && !found;
         at = shown.find(excerpt, at + 1))
      found = excerpt.size() == std::min<size_t>(31, shown.size() - at);
    EXPECT_TRUE(found) << "excerpt \"" << excerpt << "\"";
  }
}

}  // namespace

namespace alloc_log {
Event events[kMax];
int count = 0;
thread_local bool recording = false;
}  // namespace alloc_log

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
// Names under which glibc offers its own allocator. Calling these instead of malloc keeps the
// definitions below from calling themselves, and no lookup that might allocate is needed.
void* __libc_malloc(size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t n) noexcept {
  void* p = __libc_malloc(n);
  // recording is tested first, so threads that do not record never touch count. The entry is made
  // after the call because it holds the address returned.
  if (alloc_log::recording && alloc_log::count < alloc_log::kMax)
    alloc_log::events[alloc_log::count++] = {'m', n, nullptr, p};
  return p;
}

void* realloc(void* q, size_t n) noexcept {
  void* p = __libc_realloc(q, n);
  // A call that fails is logged with a null out, and summarize then adds no new block for it.
  if (alloc_log::recording && alloc_log::count < alloc_log::kMax)
    alloc_log::events[alloc_log::count++] = {'r', n, q, p};
  return p;
}

void free(void* q) noexcept {
  // A free of null is left out, since it matches no block and would be counted as a release. The
  // entry is written while the block still belongs to the caller.
  if (alloc_log::recording && q && alloc_log::count < alloc_log::kMax)
    alloc_log::events[alloc_log::count++] = {'f', 0, q, nullptr};
  __libc_free(q);
}
}  // extern "C"
#endif
