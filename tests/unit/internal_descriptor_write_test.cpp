// Formatted WRITE to internal files on the per-descriptor path: compiled
// code calls the dispatchers with iotype 4, one per edit descriptor, and
// the statement's record is the internal file's, between canary bytes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "child.h"
#include "internal_formatted.h"
#include "io.h"
#include "per_descriptor.h"

namespace {

using internal_formatted::blanks;
using internal_formatted::file;

constexpr i32 IFW = IO_INTERNAL_WRITE;
constexpr u32 F77 = SF_F77_WRITE, CUT = 0x10;

struct statement : file {
  explicit statement(i32 len, u32 flags = SF_ERR_RETURN) : file(len, flags | FMT_PER_DESCRIPTOR) {
    EXPECT_EQ((*this)(__f90_sifw(&s)), 0);
  }
  statement(i32 len, std::initializer_list<i64> extents, u32 flags = SF_ERR_RETURN)
      : file(len, extents, {}, 0, flags | FMT_PER_DESCRIPTOR) {
    EXPECT_EQ((*this)(__f90_sifw(&s)), 0);
  }
  void* b() { return &s; }
};

// The same record through the descriptor entries as through the parsed
// format (I5.3,'ab',2X,A).
TEST(InternalDescriptorWrite, AsTheParsedFormat) {
  const i32 v = 42;
  statement c(14);
  EXPECT_EQ(c(__f95_Iwm(IFW, c.b(), 5, 3, item_type::integer4, const_cast<i32*>(&v), 4)), 0);
  EXPECT_EQ(c(__f95_Str(IFW, c.b(), "ab", 2)), 0);
  EXPECT_EQ(c(__f95_Xn(IFW, c.b(), 2)), 0);
  EXPECT_EQ(c(__f95_A(IFW, c.b(), item_type::character, const_cast<char*>("xyz"), 3)), 0);
  EXPECT_EQ(c(__f95_I(IFW, c.b(), item_type::none, nullptr, 0)), 0);
  EXPECT_EQ(c(__f90_eifw(&c.s)), 0);

  file p(14);
  p.format("(I5.3,'ab',2X,A)");
  ASSERT_EQ(p(__f90_sifw(&p.s)), 0);
  EXPECT_EQ(p(__f90_ifw_i4(&p.s, 42)), 0);
  EXPECT_EQ(p(__f90_ifw_ch(&p.s, "xyz", 3)), 0);
  EXPECT_EQ(p(__f90_eifw(&p.s)), 0);
  EXPECT_EQ(c.storage(), "  042ab  xyz  ");
  EXPECT_EQ(c.storage(), p.storage());
}

TEST(InternalDescriptorWrite, RecordsAndTheEndOfTheFormat) {
  {
    // Reversion moves to the next element; a second without a data
    // descriptor between is 1216, 1000 in a FORTRAN 77 compatible one.
    for (u32 mode : {0u, F77}) {
      statement a(3, {3}, SF_ERR_RETURN | mode);
      EXPECT_EQ(a(__f95_Str(IFW, a.b(), "x", 1)), 0);
      EXPECT_EQ(a(__f95_Endfmt(IFW, a.b(), 1)), 0);
      EXPECT_EQ(a.s.record.start, a.data() + 3);
      EXPECT_EQ(a(__f95_Endfmt(IFW, a.b(), 1)), mode ? 1000 : 1216);
      EXPECT_EQ(a.storage(), "x  ~~~~~~");
    }
  }
  {
    // A data entry clears the mark; with the list exhausted it finishes
    // the record.
    statement a(12, {2});
    const i32 v = 7;
    EXPECT_EQ(a(__f95_Endfmt(IFW, a.b(), 1)), 0);
    EXPECT_EQ(a(__f95_I(IFW, a.b(), item_type::integer4, const_cast<i32*>(&v), 4)), 0);
    EXPECT_EQ(a.storage(), blanks(23) + "7");
    EXPECT_EQ(a(__f95_Endfmt(IFW, a.b(), 1)), 1060);
  }
  {
    statement a(2, {2});
    EXPECT_EQ(a(__f95_Str(IFW, a.b(), "a", 1)), 0);
    EXPECT_EQ(a(__f95_Slash(IFW, a.b())), 0);
    EXPECT_EQ(a(__f95_Str(IFW, a.b(), "b", 1)), 0);
    EXPECT_EQ(a(__f95_Slash(IFW, a.b())), 1060);
    EXPECT_EQ(a.storage(), "a b ");
  }
  for (int how = 0; how < 4; ++how) {
    // The ways the list's end finishes the record: a data entry of type 0,
    // the format's end, ':' and '$' with no item left.
    statement c(5);
    EXPECT_EQ(c(__f95_Str(IFW, c.b(), "ab", 2)), 0);
    i32 rc = 0;
    switch (how) {
      case 0: rc = __f95_Fwd(IFW, c.b(), 8, 2, item_type::none, nullptr, 0); break;
      case 1: rc = __f95_Endfmt(IFW, c.b(), 0); break;
      case 2: rc = __f95_Colon(IFW, c.b(), 0); break;
      case 3: rc = __f95_Dollar(IFW, c.b(), 0); break;
    }
    EXPECT_EQ(c(rc), 0) << how;
    EXPECT_EQ(c.storage(), "ab   ") << how;
  }
  {
    // ':' and '$' with items left, and the end of the statement, store
    // nothing.
    statement c(4);
    EXPECT_EQ(c(__f95_Str(IFW, c.b(), "ab", 2)), 0);
    EXPECT_EQ(c(__f95_Colon(IFW, c.b(), 1)), 0);
    EXPECT_EQ(c(__f95_Dollar(IFW, c.b(), 1)), 0);
    EXPECT_EQ(c(__f90_eifw(&c.s)), 0);
    EXPECT_EQ(c.storage(), "ab~~");
  }
}

TEST(InternalDescriptorWrite, PositionsAndTexts) {
  {
    // A negative TR never leaves the record.
    statement c(4);
    EXPECT_EQ(c(__f95_Str(IFW, c.b(), "abc", 3)), 0);
    EXPECT_EQ(c(__f95_TRn(IFW, c.b(), -5)), 0);
    EXPECT_EQ(c(__f95_A(IFW, c.b(), item_type::character, const_cast<char*>("x"), 1)), 0);
    EXPECT_EQ(c(__f95_Endfmt(IFW, c.b(), 0)), 0);
    EXPECT_EQ(c.storage(), "xbc ");
  }
  for (u32 mode : {0u, F77}) {
    // A negative count is refused before anything is copied.
    statement c(4, SF_ERR_RETURN | mode);
    EXPECT_EQ(c(__f95_Str(IFW, c.b(), "ab", -1)), 1072);
    EXPECT_EQ(c(__f95_H(IFW, c.b(), "ab", -1)), 1072);
    EXPECT_EQ(c.storage(), "~~~~");
  }
  {
    statement c(4);
    EXPECT_EQ(c(__f95_Str(IFW, c.b(), "abcde", 5)), 1010);
    EXPECT_EQ(c.storage(), "~~~~");
  }
}

// In a FORTRAN 77 compatible statement a field that does not fit is cut
// at the record end; the entries with a compatible branch, A, Aw, H and
// Str then fail with 1010, the unsigned items and B do not.
TEST(InternalDescriptorWrite, FortranSeventySevenCut) {
  const i32 big = 12345;
  {
    statement c(5, SF_ERR_RETURN | F77);
    EXPECT_EQ(c(__f95_Xn(IFW, c.b(), 2)), 0);
    EXPECT_EQ(c(__f95_Iwm(IFW, c.b(), 5, 1, item_type::integer4, const_cast<i32*>(&big), 4)), 1010);
    EXPECT_EQ(c.storage(), "  123");
  }
  {
    statement c(5, SF_ERR_RETURN | F77);
    EXPECT_EQ(c(__f95_Str(IFW, c.b(), "abcdefg", 7)), 1010);
    EXPECT_EQ(c.storage(), "abcde");
  }
  {
    statement c(4, SF_ERR_RETURN | F77);
    EXPECT_EQ(c(__f95_Aw(IFW, c.b(), 6, item_type::character, const_cast<char*>("xy"), 2)), 1010);
    EXPECT_EQ(c.storage(), "    ");
  }
  {
    // The mark stays: a later field that fits fails too, except an
    // unsigned item's or a B field's.
    statement c(6, SF_ERR_RETURN | F77);
    const u32 u = 1234567;
    const i32 one = 1;
    EXPECT_EQ(c(__f95_Iwm(IFW, c.b(), 8, 1, item_type::unsigned4, const_cast<u32*>(&u), 4)), 0);
    EXPECT_NE(c.s.flags & CUT, 0u);
    EXPECT_EQ(c(__f95_TLn(IFW, c.b(), 8)), 0);
    EXPECT_EQ(c(__f95_Bwm(IFW, c.b(), 1, 1, item_type::integer4, const_cast<i32*>(&one), 4)), 0);
    EXPECT_EQ(c(__f95_Iwm(IFW, c.b(), 1, 1, item_type::integer4, const_cast<i32*>(&one), 4)), 1010);
    EXPECT_EQ(c.storage(), "112345");
  }
  {
    // Without a cut a compatible field is no error.
    statement c(6, SF_ERR_RETURN | F77);
    EXPECT_EQ(c(__f95_Iwm(IFW, c.b(), 6, 1, item_type::integer4, const_cast<i32*>(&big), 4)), 0);
    EXPECT_EQ(c.storage(), " 12345");
  }
}

TEST(InternalDescriptorWrite, Reports) {
  const std::string banner = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
  const std::string location = " Location:  the WRITE statement at line 7 of \"w.f90\"\n";
  testsupport::ChildResult r = testsupport::run_in_child([] {
    statement c(4, 0u);
    __f95_Str(IFW, c.b(), "abcde", 5);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, banner + " Error 1010:  record too long\n" + location);

  r = testsupport::run_in_child([] {
    statement c(4, 0u);
    const i32 v = 1;
    __f95_L(IFW, c.b(), item_type::integer4, const_cast<i32*>(&v), 4);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, banner +
                       " Error 1215:  a data edit descriptor and I/O list item type are "
                       "incompatible\n" +
                       location);
}

// INTERVAL items under V, Y and the real descriptors with w.d: the fields
// of the parsed path, reserved whole in every mode (1010, nothing stored).
TEST(InternalDescriptorWrite, IntervalFields) {
  double tenths[2] = {0.1, 0.2}, one_two[2] = {1, 2};
  float onef = 1;
  {
    statement c(44);
    EXPECT_EQ(c(__f95_VEwd(IFW, c.b(), 29, 6, item_type::interval8, tenths, 16)), 0);
    EXPECT_EQ(c(__f95_Ywd(IFW, c.b(), 15, 4, item_type::interval8, one_two, 16)), 0);
    EXPECT_EQ(c(__f95_VEwd(IFW, c.b(), 29, 6, item_type::none, nullptr, 0)), 0);
    EXPECT_EQ(c.storage(), "[0.100000E+000,0.200001E+000]   2.          ");
  }
  {
    statement c(15);
    EXPECT_EQ(c(__f95_Fwd(IFW, c.b(), 15, 4, item_type::interval8, one_two, 16)), 0);
    EXPECT_EQ(c(__f95_Endfmt(IFW, c.b(), 0)), 0);
    EXPECT_EQ(c.storage(), "   2.          ");
  }
  for (u32 mode : {0u, F77}) {
    statement c(10, SF_ERR_RETURN | mode);
    EXPECT_EQ(c(__f95_Str(IFW, c.b(), "ab", 2)), 0);
    EXPECT_EQ(c(__f95_VFwd(IFW, c.b(), 17, 3, item_type::interval8, tenths, 16)), 1010) << mode;
    EXPECT_EQ(c.storage(), "ab~~~~~~~~") << mode;
  }
  for (u32 mode : {0u, F77}) {
    statement c(14, SF_ERR_RETURN | mode);
    EXPECT_EQ(c(__f95_Ywd(IFW, c.b(), 15, 4, item_type::interval8, one_two, 16)), 1010) << mode;
    EXPECT_EQ(c.storage(), std::string(14, '~')) << mode;
  }
  {
    statement c(15);
    EXPECT_EQ(c(__f95_Ywd(IFW, c.b(), 15, 4, item_type::real4, &onef, 4)), 1215);
    EXPECT_EQ(c.storage(), std::string(15, '~'));
  }
}

}  // namespace
