// Formatted WRITE to internal files, the rules of their record layer: the
// records of variables and arrays (strides, REC=), fields and strings at
// the record end, the FORTRAN 77 compatible cut, the statement's start and
// end, INTERVAL items, and the short reports. Every internal file sits
// between canary bytes, checked after every call.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "child.h"
#include "internal_formatted.h"
#include "io.h"

namespace {

using internal_formatted::blanks;
using internal_formatted::file;
using internal_formatted::padded;

constexpr u32 F77 = SF_F77_WRITE;
constexpr u32 END_GIVEN = 0x2, REC_GIVEN = 0x10, CUT = 0x10;

TEST(InternalFormattedWrite, VariablesAndArrays) {
  {
    file c(10);
    c.format("(A)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_ch(&c.s, "abc", 3)), 0);
    EXPECT_EQ(c(__f90_eifw(&c.s)), 0);
    EXPECT_EQ(c.storage(), "abc" + blanks(7));
    EXPECT_EQ(c.s.fmt.format, nullptr);
  }
  {
    // One element a record; the third is never reached and stays.
    file a(4, {3});
    a.format("(A)");
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    EXPECT_EQ(a(__f90_ifw_ch(&a.s, "ab", 2)), 0);
    EXPECT_EQ(a(__f90_ifw_ch(&a.s, "cd", 2)), 0);
    EXPECT_EQ(a(__f90_eifw(&a.s)), 0);
    EXPECT_EQ(a.storage(), "ab  cd  ~~~~");
  }
  {
    // An empty format without items blanks the record.
    file c(6);
    c.format("()");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_eifw(&c.s)), 0);
    EXPECT_EQ(c.storage(), blanks(6));
  }
  {
    // A string, then the walk stops at I3: the rest of the record blank.
    file c(5);
    c.format("('x',I3)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_eifw(&c.s)), 0);
    EXPECT_EQ(c.storage(), "x    ");
  }
}

TEST(InternalFormattedWrite, ArrayElementOrderAndStrides) {
  {
    // A 2 x 2 array whose second dimension lies closer in memory than its
    // first: the records go (1,1), (2,1), (1,2), (2,2), and a fifth is past
    // the end once the fourth is blank.
    file a(2, {2, 2}, {4, 2});
    a.format("(I1)");
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    for (int v = 1; v <= 4; ++v) EXPECT_EQ(a(__f90_ifw_i4(&a.s, v)), 0);
    EXPECT_EQ(a.storage(), "1 3 2 4~");
    EXPECT_EQ(a(__f90_ifw_i4(&a.s, 5)), 1060);
    EXPECT_EQ(a.storage(), "1 3 2 4 ");
  }
  {
    file a(3, {2, 2});
    a.format("(I1,'/')");
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    for (int v = 1; v <= 4; ++v) EXPECT_EQ(a(__f90_ifw_i4(&a.s, v)), 0);
    EXPECT_EQ(a(__f90_ifw_i4(&a.s, 5)), 1060);
    EXPECT_EQ(a.storage(), "1/ 2/ 3/ 4/ ");
  }
  {
    // A section of every other element: the gaps stay.
    file a(3, {3}, {6});
    a.format("(A)");
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    for (const char* t : {"a", "b", "c"}) EXPECT_EQ(a(__f90_ifw_ch(&a.s, t, 1)), 0);
    EXPECT_EQ(a(__f90_eifw(&a.s)), 0);
    EXPECT_EQ(a.storage(), "a  ~~~b  ~~~c  ");
  }
  {
    // A slash on a variable: its record blank, then past the end.
    file c(4);
    c.format("('ab',/,'cd')");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_eifw(&c.s)), 1060);
    EXPECT_EQ(c.storage(), "ab  ");
  }
}

TEST(InternalFormattedWrite, RecordNumber) {
  {
    // REC=3 on CHARACTER(2) :: a(5): elements 3, 4 and 5, no further.
    file a(2, {5});
    a.s.flags |= REC_GIVEN;
    a.s.first_record = 3;
    a.format("(A)");
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    EXPECT_EQ(a.s.flags & REC_GIVEN, 0u);
    for (const char* t : {"c", "d", "e"}) EXPECT_EQ(a(__f90_ifw_ch(&a.s, t, 1)), 0);
    EXPECT_EQ(a(__f90_ifw_ch(&a.s, "f", 1)), 1060);
    EXPECT_EQ(a.storage(), "~~~~c d e ");
  }
  for (i64 rec : {i64{0}, i64{6}, i64{-1}, INT64_MAX}) {
    file a(2, {5}, {}, 0, SF_ERR_RETURN | END_GIVEN | REC_GIVEN);
    a.s.first_record = rec;
    a.format("(A)");
    EXPECT_EQ(a(__f90_sifw(&a.s)), -1) << rec;
    EXPECT_EQ(a.s.fmt.format, nullptr);
    EXPECT_EQ(a.storage(), std::string(10, '~'));
  }
  {
    // REC=2 of a section with a stride of two elements: its second element.
    file a(2, {3}, {4});
    a.s.flags |= REC_GIVEN;
    a.s.first_record = 2;
    a.format("(A)");
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    EXPECT_EQ(a(__f90_ifw_ch(&a.s, "x", 1)), 0);
    EXPECT_EQ(a(__f90_ifw_ch(&a.s, "y", 1)), 0);
    EXPECT_EQ(a(__f90_ifw_ch(&a.s, "z", 1)), 1060);
    EXPECT_EQ(a.storage(), "~~~~x ~~y ");
  }
  {
    // REC= of a rank-2 array starts its odometer on that element: 3 is (1,2).
    file a(1, {2, 2}, {2, 1});
    a.s.flags |= REC_GIVEN;
    a.s.first_record = 3;
    a.format("(A)");
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    EXPECT_EQ(a(__f90_ifw_ch(&a.s, "p", 1)), 0);
    EXPECT_EQ(a(__f90_ifw_ch(&a.s, "q", 1)), 0);
    EXPECT_EQ(a(__f90_ifw_ch(&a.s, "r", 1)), 1060);
    EXPECT_EQ(a.storage(), "~p~q");
  }
  {
    file c(3, SF_ERR_RETURN | REC_GIVEN);
    c.s.first_record = 1;
    c.format("(A)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_ch(&c.s, "x", 1)), 0);
    EXPECT_EQ(c(__f90_eifw(&c.s)), 0);
    EXPECT_EQ(c.storage(), "x  ");
  }
  {
    file c(3, SF_ERR_RETURN | REC_GIVEN | END_GIVEN);
    c.s.first_record = 2;
    c.format("(A)");
    EXPECT_EQ(c(__f90_sifw(&c.s)), -1);
    EXPECT_EQ(c.s.fmt.format, nullptr);
    EXPECT_EQ(c.storage(), "~~~");
  }
}

// END= is the start's alone: the same bit means G editing in progress to
// the real editing.
TEST(InternalFormattedWrite, StartTakesEndAndRecordBits) {
  file c(6, SF_ERR_RETURN | END_GIVEN);
  c.format("(I6)");
  ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
  EXPECT_EQ(c.s.flags & (END_GIVEN | REC_GIVEN), 0u);
  EXPECT_EQ(c(__f90_ifw_i4(&c.s, 125)), 0);
  EXPECT_EQ(c(__f90_eifw(&c.s)), 0);
  EXPECT_EQ(c.storage(), "   125");
  // The same bit means G editing in progress to the real editing: F fields
  // under END= are F fields.
  struct f_case {
    const char* format;
    double x;
    const char* field;
  };
  for (const f_case& f : {f_case{"(F6.2)", 12.5, " 12.50"}, f_case{"(2P,F8.2)", 1.25, "  125.00"}}) {
    const i32 len = static_cast<i32>(strlen(f.field));
    file r(len, SF_ERR_RETURN | END_GIVEN);
    r.format(f.format);
    ASSERT_EQ(r(__f90_sifw(&r.s)), 0);
    EXPECT_EQ(r(__f90_ifw_r8(&r.s, f.x)), 0);
    EXPECT_EQ(r(__f90_eifw(&r.s)), 0);
    EXPECT_EQ(r.storage(), f.field) << f.format;
  }
}

TEST(InternalFormattedWrite, StartRefusals) {
  {
    file c(4);
    c.s.storage = nullptr;
    c.format("(A)");
    EXPECT_EQ(c(__f90_sifw(&c.s)), 1055);
    EXPECT_EQ(c.s.fmt.format, nullptr);
  }
  {
    file a(4, {2});
    a.s.storage = nullptr;  // no descriptor
    EXPECT_EQ(a(__f90_sifw(&a.s)), 1055);
  }
  {
    // A descriptor whose base address is null.
    i64 dope[3] = {0, 2, 4};
    file a(4, {2});
    a.s.storage = dope;
    EXPECT_EQ(a(__f90_sifw(&a.s)), 1055);
  }
  {
    file a(4, {2, 0});
    a.format("(A)");
    EXPECT_EQ(a(__f90_sifw(&a.s)), 1057);
    EXPECT_EQ(a.s.fmt.format, nullptr);
  }
  {
    file c(4);
    EXPECT_EQ(c(__f90_sifw(&c.s)), 1067);  // no format
  }
  for (int fault = 0; fault < 2; ++fault) {
    file c(4);
    c.format("(A)");
    i32* words = c.s.fmt.format;
    if (fault == 0) {
      words[0] = 0;  // no magic
    } else {
      // Misaligned: the library frees the block it owns, not the pointer.
      c.s.flags &= ~FMT_OWNED_FORMAT;
      c.s.fmt.format = reinterpret_cast<i32*>(reinterpret_cast<char*>(words) + 2);
    }
    EXPECT_EQ(c(__f90_sifw(&c.s)), 1067) << fault;
    if (fault == 0) {
      EXPECT_EQ(c.s.fmt.format, nullptr);
    }
    if (fault == 1) free(words);
  }
  {
    // No format on the per-descriptor path, and its end stores nothing.
    file c(4, SF_ERR_RETURN | FMT_PER_DESCRIPTOR);
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_eifw(&c.s)), 0);
    EXPECT_EQ(c.storage(), "~~~~");
  }
}

TEST(InternalFormattedWrite, StartModes) {
  file c(4);
  c.format("(A)");
  c.s.edit = {7, 3, 1};
  ASSERT_EQ(__f90_sifw(&c.s), 0);
  EXPECT_EQ(c.s.edit.radix, 10);
  EXPECT_EQ(c.s.edit.scale, 0);
  EXPECT_EQ(c.s.edit.sign_mode, 2);
  EXPECT_EQ((c.s.flags & SF_ROUND_MASK) >> SF_ROUND_SHIFT, 6u);
  EXPECT_EQ(c.s.fmt.op_pos, c.s.fmt.format[1]);
  EXPECT_EQ(c.s.record.start, c.data());
  EXPECT_EQ(c.s.record.end, c.data() + 4);

  file d(4, SF_ERR_RETURN | SF_ROUND_COMPATIBLE);
  d.format("(A)");
  ASSERT_EQ(__f90_sifw(&d.s), 0);
  EXPECT_EQ((d.s.flags & SF_ROUND_MASK) >> SF_ROUND_SHIFT, 5u);

  file e(4, SF_ERR_RETURN | (3u << SF_ROUND_SHIFT));
  e.format("(A)");
  ASSERT_EQ(__f90_sifw(&e.s), 0);
  EXPECT_EQ((e.s.flags & SF_ROUND_MASK) >> SF_ROUND_SHIFT, 3u);
}

// A field that ends at the record end fits; one character more is 1010 and
// nothing of it is stored.
TEST(InternalFormattedWrite, FieldsAtTheRecordEnd) {
  struct row {
    const char* format;
    int items;
    i32 result;
    std::string record;
  };
  for (const row& r : {
           row{"(2X,I3)", 1, 0, "    7"},
           row{"(2X,I4)", 1, 1010, "~~~~~"},
           row{"(T20,I1)", 1, 1010, "~~~~~"},
           row{"(5X,I1)", 1, 1010, "~~~~~"},
           row{"('abcde',I1)", 1, 1010, "abcde"},
           row{"('abcdef',I1)", 1, 1010, "~~~~~"},
           row{"(T3,I1,TL3,I1)", 2, 0, "7 7~~"},
       }) {
    file c(5);
    c.format(r.format);
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    i32 rc = 0;
    for (int k = 0; rc == 0 && k < r.items; ++k) rc = c(__f90_ifw_i4(&c.s, 7));
    EXPECT_EQ(rc, r.result) << r.format;
    EXPECT_EQ(c.storage(), r.record) << r.format;
  }
  {
    // T5 on an empty record, then TL back over it: the mark stays.
    file c(8);
    c.format("(T5,A1,TL4,A2)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_ch(&c.s, "x", 1)), 0);
    EXPECT_EQ(c(__f90_ifw_ch(&c.s, "ab", 2)), 0);
    EXPECT_EQ(c.s.record.high, c.data() + 5);
    EXPECT_EQ(c(__f90_eifw(&c.s)), 0);
    EXPECT_EQ(c.storage(), " ab x   ");
  }
  {
    // A record length of 0: every field is too long, the end stores nothing.
    file c(0);
    c.format("(A)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_ch(&c.s, "a", 1)), 1010);
    file d(0);
    d.format("(A)");
    ASSERT_EQ(d(__f90_sifw(&d.s)), 0);
    EXPECT_EQ(d(__f90_ifw_ch(&d.s, "", 0)), 0);
    EXPECT_EQ(d(__f90_eifw(&d.s)), 0);
  }
  {
    // (T20,A) on CHARACTER(10).
    file c(10);
    c.format("(T20,A)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_ch(&c.s, "a", 1)), 1010);
    EXPECT_EQ(c.storage(), std::string(10, '~'));
  }
}

// In a FORTRAN 77 compatible statement a field that does not fit is stored
// up to the record end and marks the statement; an item of the compatible
// path then fails with 1010, also one whose own field fits.
TEST(InternalFormattedWrite, FortranSeventySevenCut) {
  {
    file c(10, SF_ERR_RETURN | F77);
    c.format("(7X,I5)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_i4(&c.s, 12345)), 1010);
    EXPECT_NE(c.s.flags & CUT, 0u);
    EXPECT_EQ(c.storage(), blanks(7) + "123");
    EXPECT_EQ(c.s.fmt.format, nullptr);
  }
  {
    // Past the end after T20: the gap is blank up to the end, nothing more.
    file c(10, SF_ERR_RETURN | F77);
    c.format("('ab',T20,A)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_ch(&c.s, "x", 1)), 1010);
    EXPECT_NE(c.s.flags & CUT, 0u);
    EXPECT_EQ(c.storage(), "ab" + blanks(8));
  }
  {
    // A string of 11 characters: 10 kept, and the walk goes on.
    file c(10, SF_ERR_RETURN | F77);
    c.format("('abcdefghijk')");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_eifw(&c.s)), 0);
    EXPECT_EQ(c.storage(), "abcdefghij");
    file d(10);
    d.format("('abcdefghijk')");
    ASSERT_EQ(d(__f90_sifw(&d.s)), 0);
    EXPECT_EQ(d(__f90_eifw(&d.s)), 1010);
    EXPECT_EQ(d.storage(), std::string(10, '~'));
  }
  {
    // An unsigned item has no compatible path: cut without an error; the
    // next item fails after its own field, which fits after TL.
    file c(6, SF_ERR_RETURN | F77);
    c.format("(I8,TL8,I2)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_u4(&c.s, 12345678)), 0);
    EXPECT_EQ(c.storage(), "123456");
    EXPECT_EQ(c(__f90_ifw_i4(&c.s, 42)), 1010);
    EXPECT_EQ(c.storage(), "423456");
  }
  {
    // The compatible refusal of B becomes 1010 once output was cut.
    file c(4, SF_ERR_RETURN | F77);
    c.format("('abcdef',B)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_i4(&c.s, 1)), 1010);
    EXPECT_EQ(c.storage(), "abcd");
    file d(8, SF_ERR_RETURN | F77);
    d.format("('abcdef',B)");
    ASSERT_EQ(d(__f90_sifw(&d.s)), 0);
    EXPECT_EQ(d(__f90_ifw_i4(&d.s, 1)), 1000);
  }
  {
    // A, L and a long I field, each over the end in its own statement.
    struct row {
      const char* format;
      i64 value;
      std::string record;
    };
    for (const row& r : {row{"(2X,A)", 0x44434241, "  AB"}, row{"(L6)", 1, "    "},
                         row{"(I40)", -5, "    "}, row{"(1X,I40.39)", -5, " -00"},
                         row{"(3X,Z)", -1, "    "}}) {
      file c(4, SF_ERR_RETURN | F77);
      c.format(r.format);
      ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
      EXPECT_EQ(c(__f90_ifw_i4(&c.s, static_cast<i32>(r.value))), 1010) << r.format;
      EXPECT_EQ(c.storage(), r.record) << r.format;
    }
  }
  {
    // A cut field is kept before the record moves on.
    file a(3, {2}, {}, 0, SF_ERR_RETURN | F77);
    a.format("(I5)");
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    EXPECT_EQ(a(__f90_ifw_u4(&a.s, 12345)), 0);
    EXPECT_EQ(a(__f90_ifw_u4(&a.s, 678)), 0);
    EXPECT_EQ(a(__f90_eifw(&a.s)), 0);
    EXPECT_EQ(a.storage(), "123  6");
    EXPECT_EQ(a.storage().size(), 6u);
  }
}

// Real fields at the record end: a field that ends there fits, one more
// character is 1010 with nothing stored; in a FORTRAN 77 compatible
// statement the field is cut and the item then fails.
TEST(InternalFormattedWrite, RealFieldsAtTheRecordEnd) {
  struct row {
    const char* format;
    u32 mode;
    i32 result;
    std::string record;
  };
  for (const row& r : {
           row{"(2X,E10.3)", 0, 0, "   0.150E+01"},
           row{"(3X,E10.3)", 0, 1010, std::string(12, '~')},
           row{"(3X,E10.3)", F77, 1010, "    0.150E+0"},
           row{"(7X,EN12.3)", F77, 1010, "          1."},
           row{"(T20,ES10.3)", F77, 1010, blanks(12)},
       }) {
    file c(12, SF_ERR_RETURN | r.mode);
    c.format(r.format);
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_r8(&c.s, 1.5)), r.result) << r.format;
    EXPECT_EQ(c.storage(), r.record) << r.format;
    EXPECT_EQ((c.s.flags & CUT) != 0, r.mode != 0) << r.format;
  }
  {
    // EN12.3 of zero five characters before the end: three blanks, the
    // zero and the point.
    file c(10, SF_ERR_RETURN | F77);
    c.format("(5X,EN12.3)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_r4(&c.s, 0.0f)), 1010);
    EXPECT_EQ(c.storage(), blanks(8) + "0.");
  }
}

TEST(InternalFormattedWrite, Reversion) {
  {
    file a(2, {3});
    a.format("(I2)");
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    for (int v = 1; v <= 3; ++v) EXPECT_EQ(a(__f90_ifw_i4(&a.s, v)), 0);
    EXPECT_EQ(a(__f90_eifw(&a.s)), 0);
    EXPECT_EQ(a.storage(), " 1 2 3");
  }
  {
    file c(4);
    c.format("(I2)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_i4(&c.s, 1)), 0);
    EXPECT_EQ(c(__f90_ifw_i4(&c.s, 2)), 1060);
    EXPECT_EQ(c.storage(), " 1  ");
  }
  for (u32 mode : {0u, F77}) {
    // A format of no data descriptor reverts once, then fails.
    file a(2, {3}, {}, 0, SF_ERR_RETURN | mode);
    a.format("('x')");
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    EXPECT_EQ(a(__f90_ifw_i4(&a.s, 1)), mode ? 1000 : 1216);
    EXPECT_EQ(a.storage(), "x x~~~");
    file c(2, SF_ERR_RETURN | mode);
    c.format("('x')");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_i4(&c.s, 1)), 1060);
    EXPECT_EQ(c.storage(), "x ");
  }
  {
    // COMPLEX: the imaginary part reverts to the next element.
    file a(8, {2});
    a.format("(Z8)");
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    const float z[2] = {1.0f, -2.0f};
    EXPECT_EQ(a(__f90_ifw_c4(&a.s, z)), 0);
    EXPECT_EQ(a(__f90_eifw(&a.s)), 0);
    EXPECT_EQ(a.storage(), "3F800000C0000000");
  }
}

// Groups of nothing but modes, repeated 2^31 - 1 times at every level, end
// at once with the mode of one pass; a format of nothing else reverts once
// and fails, as the same format of small counts does.
TEST(InternalFormattedWrite, IdleGroupsOfAnyCount) {
  for (const char* format : {"(2147483647(2147483647(SP)),I5)", "(2147483647(SP),I5)"}) {
    file a(5);
    a.format(format);
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    EXPECT_EQ(a(__f90_ifw_i4(&a.s, 7)), 0);
    EXPECT_EQ(a(__f90_eifw(&a.s)), 0);
    EXPECT_EQ(a.storage(), "   +7") << format;
  }
  for (const char* format : {"(B2147483647BZ)", "(B2BZ)"}) {
    file a(2, {3}, {}, 0, SF_ERR_RETURN | F77);
    a.format(format, true);
    ASSERT_EQ(a(__f90_sifw(&a.s)), 0);
    EXPECT_EQ(a(__f90_ifw_i4(&a.s, 1)), 1000) << format;
    EXPECT_EQ(a.storage(), "  ~~~~") << format;
  }
}

TEST(InternalFormattedWrite, IntervalItems) {
  const float b8[2] = {1.0f, 2.0f};
  const double b16[2] = {1.0, 2.0};
  {
    file c(40);
    c.format("(I5,'|',A,'|',Z0,'|',B3.2,'|',I0,'|',A)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(c(__f90_ifw_ia8(&c.s, b8)), 0);
    EXPECT_EQ(c(__f90_ifw_ia16(&c.s, b16)), 0);
    EXPECT_EQ(c(__f90_eifw(&c.s)), 0);
    EXPECT_EQ(c.storage(), padded("*****|********||***||" + std::string(16, '*'), 40));
  }
  for (u32 mode : {0u, F77}) {
    // Never cut: an asterisk field one longer than the room is 1010 with
    // nothing stored, the op position past its descriptor.
    file c(5, SF_ERR_RETURN | mode);
    c.format("(I5,I6)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    EXPECT_EQ(c(__f90_ifw_ia8(&c.s, b8)), 0);
    EXPECT_EQ(c.storage(), "*****");
    file d(5, SF_ERR_RETURN | mode);
    d.format("(I6)");
    ASSERT_EQ(d(__f90_sifw(&d.s)), 0);
    d.s.flags &= ~FMT_OWNED_FORMAT;  // kept to read the op position
    const i32 start = d.s.fmt.op_pos;
    EXPECT_EQ(d(__f90_ifw_ia8(&d.s, b8)), 1010);
    EXPECT_EQ(d.s.fmt.op_pos, start + 3);
    EXPECT_EQ(d.s.flags & CUT, 0u);
    EXPECT_EQ(d.storage(), "~~~~~");
    d.s.flags |= FMT_OWNED_FORMAT;
  }
  {
    file c(8);
    c.format("(L2)");
    ASSERT_EQ(c(__f90_sifw(&c.s)), 0);
    c.s.flags &= ~FMT_OWNED_FORMAT;
    const i32 start = c.s.fmt.op_pos;
    EXPECT_EQ(c(__f90_ifw_ia16(&c.s, b16)), 1215);
    EXPECT_EQ(c.s.fmt.op_pos, start);
    c.s.flags |= FMT_OWNED_FORMAT;
  }
}

// The short report: banner, message and location, no unit or file line,
// then SIGABRT; with the error return nothing is written and the format
// is freed once.
TEST(InternalFormattedWrite, Reports) {
  const std::string banner = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
  const std::string location = " Location:  the WRITE statement at line 7 of \"w.f90\"\n";
  auto in_child = [](const std::function<void()>& fn) { return testsupport::run_in_child(fn); };
  testsupport::ChildResult r = in_child([] {
    file c(10, 0);
    c.format("(T20,A)");
    __f90_sifw(&c.s);
    __f90_ifw_ch(&c.s, "a", 1);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, banner + " Error 1010:  record too long\n" + location);
  EXPECT_EQ(r.out, "");

  r = in_child([] {
    file c(10, SF_ERR_RETURN);
    c.format("(T20,A)");
    __f90_sifw(&c.s);
    const i32 rc = __f90_ifw_ch(&c.s, "a", 1);
    printf("%d %s\n", rc, c.s.fmt.format ? "kept" : "freed");
  });
  EXPECT_TRUE(r.exited && r.exit_code == 0);
  EXPECT_EQ(r.out, "1010 freed\n");
  EXPECT_EQ(r.err, "");

  // End of file without END=, whatever the error return says.
  r = in_child([] {
    file c(10, SF_ERR_RETURN | REC_GIVEN);
    c.s.first_record = 2;
    c.format("(A)");
    __f90_sifw(&c.s);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, banner + " End-of-file:  -1\n" + location);

  r = in_child([] {
    file a(2, {2}, {}, 0, 0);
    a.format("(A)");
    __f90_sifw(&a.s);
    __f90_ifw_ch(&a.s, "a", 1);
    __f90_ifw_ch(&a.s, "b", 1);
    __f90_ifw_ch(&a.s, "c", 1);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, banner + " Error 1060:  tried to write past end of internal file\n" + location);
}

}  // namespace
