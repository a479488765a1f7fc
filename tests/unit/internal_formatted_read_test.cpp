// Formatted READ from internal files, driven as compiled code drives it:
// the statement block over a CHARACTER variable or array (the records
// between canary bytes, never written), the start, one call per item or
// per edit descriptor, the end. One table of fields runs over a unit's
// record, an internal file and a direct-access record, with the internal
// file's own answers where its rules differ; then the rules of the internal
// file alone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "formatted_read.h"
#include "internal_formatted.h"
#include "per_descriptor.h"

namespace {

using internal_formatted::read_file;
using testsupport::ChildResult;

const source_location read_at = {20, 6, "r.f90"};
const std::string banner = freading::banner;
const std::string location = freading::location;
const std::string end_of_file = " End-of-file:  -1\n";

// The item entries of one kind on the three layers, and how a stored item
// is shown: 'i' a signed integer, 'u' an unsigned one, 'x' hex of the
// value, 'c' its characters.
struct item_kind {
  const char* name;
  i32 (*on_unit)(fmt_read_stmt*, void*);
  i32 (*internal)(fmt_internal_read_stmt*, void*);
  i32 (*direct)(fmt_read_stmt*, void*);
  int size;
  char shown;
};
const item_kind kinds[] = {
    {"i1", __f90_sfr_i1, __f90_ifr_i1, __f90_dfr_i1, 1, 'i'},
    {"i2", __f90_sfr_i2, __f90_ifr_i2, __f90_dfr_i2, 2, 'i'},
    {"i4", __f90_sfr_i4, __f90_ifr_i4, __f90_dfr_i4, 4, 'i'},
    {"i8", __f90_sfr_i8, __f90_ifr_i8, __f90_dfr_i8, 8, 'i'},
    {"u1", __f90_sfr_u1, __f90_ifr_u1, __f90_dfr_u1, 1, 'u'},
    {"u4", __f90_sfr_u4, __f90_ifr_u4, __f90_dfr_u4, 4, 'u'},
    {"l4", __f90_sfr_l4, __f90_ifr_l4, __f90_dfr_l4, 4, 'i'},
    {"r4", __f90_sfr_r4, __f90_ifr_r4, __f90_dfr_r4, 4, 'x'},
    {"r8", __f90_sfr_r8, __f90_ifr_r8, __f90_dfr_r8, 8, 'x'},
    {"r16", __f90_sfr_r16, __f90_ifr_r16, __f90_dfr_r16, 16, 'x'},
    {"c8", __f90_sfr_c8, __f90_ifr_c8, __f90_dfr_c8, 16, 'x'},
};

// A kind by name; "chN" is CHARACTER*N.
const item_kind* kind_of(const std::string& name, i64* chars) {
  *chars = -1;
  if (name.rfind("ch", 0) == 0) {
    *chars = std::stoll(name.substr(2));
    return nullptr;
  }
  for (const item_kind& k : kinds)
    if (name == k.name) return &k;
  ADD_FAILURE() << "no item kind " << name;
  return &kinds[0];
}

std::string shown(const item_kind* k, i64 chars, const unsigned char* item) {
  if (!k) return std::string(reinterpret_cast<const char*>(item), static_cast<size_t>(chars));
  if (k->shown == 'x') {
    std::string t;
    char b[4];
    for (int i = k->size; i-- > 0;) {
      snprintf(b, sizeof b, "%02X", item[i]);
      t += b;
    }
    return t;
  }
  u64 v = 0;
  memcpy(&v, item, static_cast<size_t>(k->size));
  if (k->shown == 'u' || k->size == 8) return k->shown == 'u' ? std::to_string(v) : std::to_string(static_cast<i64>(v));
  const int sh = 64 - 8 * k->size;
  return std::to_string(static_cast<i64>(v << sh) >> sh);
}

// One field case: the record, the format, the items, what they received
// (or rc=N for the call that ended the statement), and where an internal
// file answers otherwise, its answer.
struct field_case {
  const char* record;
  const char* format;
  const char* kind;
  int items;
  const char* expected;
  const char* internal = nullptr;
  u32 flags = 0;
};

// Runs the items through call(item, kind, chars) and shows them.
template <class Call>
std::string run_items(const field_case& c, Call&& call) {
  i64 chars;
  const item_kind* k = kind_of(c.kind, &chars);
  std::string r;
  for (int i = 0; i < c.items; ++i) {
    alignas(16) unsigned char item[32];
    memset(item, 0x5a, sizeof item);
    if (!r.empty()) r += ' ';
    if (i32 rc = call(item, k, chars)) return r + "rc=" + std::to_string(rc);
    r += shown(k, chars, item);
  }
  return r;
}

// The field on a unit: a file of one line, a sequential unit, the parsed
// format owned by the statement.
struct on_unit {
  static constexpr bool internal = false;
  static std::string read(const field_case& c) {
    static i64 next_unit = 40;
    freading::directory d({{"f", std::string(c.record) + "\n"}});
    __f90_initio_a(nullptr);
    const i64 unit = next_unit++;
    freading::connect(unit, (d.path + "/f").c_str());
    freading::parsed p = freading::parse(c.format);
    fmt_read_stmt s = freading::block(unit, p, SF_ERR_RETURN | FR_END_RETURN | FMT_OWNED_FORMAT | c.flags);
    std::string r = [&] {
      if (i32 rc = __f90_ssfr(&s)) return "rc=" + std::to_string(rc);
      bool failed = false;
      std::string t = run_items(c, [&](unsigned char* item, const item_kind* k, i64 chars) {
        const i32 rc = k ? k->on_unit(&s, item) : __f90_sfr_ch(&s, reinterpret_cast<char*>(item), chars);
        failed = rc != 0;
        return rc;
      });
      if (!failed)
        if (i32 rc = __f90_esfr(&s)) t += " end=" + std::to_string(rc);
      return t;
    }();
    EXPECT_EQ(__f90_close(0x1, unit, &read_at), 0);
    return r;
  }
};

// The field in the one record of a direct-access file, RECL its length.
struct in_direct_record {
  static constexpr bool internal = false;
  static std::string read(const field_case& c) {
    static i64 next_unit = 140;
    const i64 recl = static_cast<i64>(strlen(c.record));
    freading::directory d({{"f", std::string(c.record)}});
    __f90_initio_a(nullptr);
    const i64 unit = next_unit++;
    const std::string name = d.path + "/f";
    // OPEN (unit, FILE=name, STATUS='OLD', ACCESS='DIRECT', FORM='FORMATTED', RECL=recl)
    if (i32 rc = __f90_open(0x2 | 0x4 | 0x400 | 0x10 | 0x2000, unit, name.c_str(),
                            static_cast<i64>(name.size()), recl, &read_at, 0))
      return "open=" + std::to_string(rc);
    freading::parsed p = freading::parse(c.format);
    fmt_read_stmt s = freading::block(unit, p, SF_ERR_RETURN | FR_END_RETURN | FMT_OWNED_FORMAT | c.flags);
    s.rec = 1;
    std::string r = [&] {
      if (i32 rc = __f90_sdfr(&s)) return "rc=" + std::to_string(rc);
      bool failed = false;
      std::string t = run_items(c, [&](unsigned char* item, const item_kind* k, i64 chars) {
        const i32 rc = k ? k->direct(&s, item) : __f90_dfr_ch(&s, reinterpret_cast<char*>(item), chars);
        failed = rc != 0;
        return rc;
      });
      if (!failed)
        if (i32 rc = __f90_edfr(&s)) t += " end=" + std::to_string(rc);
      return t;
    }();
    EXPECT_EQ(s.fmt.format, nullptr);
    __f90_close(0, unit, &read_at);
    return r;
  }
};

// The field in a CHARACTER variable of the record's length between canary
// bytes, which the statement leaves as they were.
struct in_variable {
  static constexpr bool internal = true;
  static std::string read(const field_case& c) {
    const std::string record = c.record;
    read_file f(static_cast<i32>(record.size()), SF_ERR_RETURN | FR_END_RETURN | c.flags);
    f.s.loc = &read_at;
    f.put(0, record);
    f.format(c.format);
    const std::string before = f.storage();
    if (i32 rc = f(__f90_sifr(&f.s))) return "rc=" + std::to_string(rc);
    std::string r = run_items(c, [&](unsigned char* item, const item_kind* k, i64 chars) {
      return f(k ? k->internal(&f.s, item) : __f90_ifr_ch(&f.s, reinterpret_cast<char*>(item), chars));
    });
    EXPECT_EQ(f(__f90_eifr(&f.s)), 0);
    EXPECT_EQ(f.storage(), before) << "the READ wrote into its internal file";
    EXPECT_EQ(f.s.fmt.format, nullptr);
    return r;
  }
};

const field_case fields[] = {
    {"  12", "(I5)", "i4", 1, "12"},
    {"  12", "(BZ,I5)", "i4", 1, "120"},
    {"1,2", "(2I5)", "i4", 2, "1 2"},
    {"1;2", "(DC,2I5)", "i4", 2, "1 2"},
    {"12", "(I3,I3)", "i4", 2, "12 0"},
    {"1234567890", "(T20,I3)", "i4", 1, "0"},
    {"12x", "(I3)", "i4", 1, "rc=1080"},
    {"300", "(I3)", "i1", 1, "rc=1030"},
    {"-1", "(I2)", "u1", 1, "rc=1101"},
    {"FF", "(Z2)", "i2", 1, "255"},
    {"ABCDEFGHIJ", "(Q)", "i4", 1, "10"},
    {"1.5", "(E10.2E3)", "r8", 1, "3FF8000000000000"},
    {"1.5", "(D10.2E3)", "r8", 1, "3FF8000000000000"},
    {"1,5", "(DC,F5.1)", "r8", 1, "3FF8000000000000"},
    {"   ", "(F3.0)", "r8", 1, "0000000000000000"},
    {"  1.5", "(F5.1)", "i4", 1, "1069547520"},
    {"   42", "(I5)", "r4", 1, "0000002A"},
    {"1.5 2.5", "(F3.1,1X,F3.1)", "c8", 1, "40040000000000003FF8000000000000"},
    {"ABCDE", "(A5)", "ch3", 1, "CDE"},
    {"AB", "(A2)", "ch3", 1, "AB "},
    {"AB", "(A5)", "ch3", 1, "   "},
    {"XYZ", "(A2)", "ch4", 1, "XY  "},
    {"  T", "(L3)", "l4", 1, "1"},
    {"  x", "(L3)", "l4", 1, "rc=1082"},
    // A field of no characters after a tab past the end reads blanks and
    // leaves the position where the tab put it.
    {"ABCDEFGHIJ", "(T50,A0,T1,A3)", "ch3", 2, "    ABC"},
    {"ABCDEFGHIJ", "(TR50,A0,TL45,A3)", "ch3", 2, "    FGH"},
    {"ABCDEFGHIJ", "(X,T40,A)", "ch0", 1, ""},
    {"  12", "(F5.1)", "l4", 1, "rc=1215"},
    // Infinity and NaN: a unit without an input-error handler takes
    // anything after the name; an internal file only blanks.
    {"Inf", "(F10.0)", "r8", 1, "7FF0000000000000"},
    {"INF", "(F10.0)", "r8", 1, "7FF0000000000000"},
    {"inf", "(F10.0)", "r8", 1, "7FF0000000000000"},
    {"Infinity", "(F10.0)", "r8", 1, "7FF0000000000000"},
    {"INFINITY", "(F10.0)", "r8", 1, "7FF0000000000000"},
    {"-Infinity", "(F10.0)", "r8", 1, "FFF0000000000000"},
    {"Inf   ", "(F10.0)", "r8", 1, "7FF0000000000000"},
    {"Inf,2", "(F10.0,F3.0)", "r8", 2, "7FF0000000000000 4000000000000000"},
    {"NaN", "(F10.0)", "r4", 1, "7FFFFFFF"},
    {"nan  ", "(F10.0)", "r4", 1, "7FFFFFFF"},
    {"-NaN", "(F10.0)", "r4", 1, "FFFFFFFF"},
    {"Infinite", "(F10.0)", "r8", 1, "rc=1081"},
    {"Infin", "(F10.0)", "r8", 1, "rc=1081"},
    {"Inf x", "(F10.0)", "r8", 1, "7FF0000000000000", "rc=1081"},
    {"Infinityx", "(F10.0)", "r8", 1, "7FF0000000000000", "rc=1081"},
    {"Infinity  x", "(F12.0)", "r8", 1, "7FF0000000000000", "rc=1081"},
    {"NaN(1)", "(F10.0)", "r4", 1, "7FFFFFFF", "rc=1081"},
    {"NaNx", "(F10.0)", "r4", 1, "7FFFFFFF", "rc=1081"},
};

template <class Layer>
class TypedFieldInput : public ::testing::Test {};
using layers = ::testing::Types<on_unit, in_variable, in_direct_record>;
TYPED_TEST_SUITE(TypedFieldInput, layers);

TYPED_TEST(TypedFieldInput, FieldTable) {
  for (const field_case& c : fields) {
    const char* want = TypeParam::internal && c.internal ? c.internal : c.expected;
    EXPECT_EQ(TypeParam::read(c), want) << "'" << c.record << "' under " << c.format << " into "
                                        << c.items << " " << c.kind;
  }
}

// gfortran's run-time library reads the same CHARACTER fields, and refuses
// what follows INFINITY as the internal file does.
TEST(InternalFormattedRead, PeerAgrees) {
#ifdef INTERNAL_READ_PEER
  const field_case cases[] = {
      {"ABCDE", "(A5)", "ch3", 1, "|CDE|"},
      {"AB", "(A2)", "ch3", 1, "|AB |"},
      {"XYZ", "(A2)", "ch4", 1, "|XY  |"},
      {"Infinity", "(F10.0)", "r8", 1, "7FF0000000000000"},
      {"-Infinity", "(F10.0)", "r8", 1, "FFF0000000000000"},
      {"Infinityx", "(F10.0)", "r8", 1, "error"},
  };
  for (const field_case& c : cases) {
    const ChildResult peer = testsupport::run_program({INTERNAL_READ_PEER, c.format, c.record, c.kind});
    EXPECT_EQ(peer.out, std::string(c.expected) + "\n") << "gfortran on '" << c.record << "'";
    std::string ours = in_variable::read(c);
    if (ours.rfind("rc=", 0) == 0) ours = "error";
    if (c.kind[0] == 'c') ours = "|" + ours + "|";
    EXPECT_EQ(ours, c.expected) << "'" << c.record << "'";
  }
#else
  GTEST_SKIP() << "gfortran was not found";
#endif
}

// A statement over f: its items of 3 characters (A3) one per record, or
// rc=N where a call ended it.
std::string read_records(read_file& f, int items, const char* format = "(A3)") {
  f.format(format);
  const std::string before = f.storage();
  std::string r = [&] {
    if (i32 rc = f(__f90_sifr(&f.s))) return "rc=" + std::to_string(rc);
    std::string t;
    for (int i = 0; i < items; ++i) {
      char item[3];
      if (i32 rc = f(__f90_ifr_ch(&f.s, item, 3))) return t + "rc=" + std::to_string(rc);
      t += std::string(item, 3) + "|";
    }
    EXPECT_EQ(__f90_eifr(&f.s), 0);
    return t;
  }();
  EXPECT_EQ(f.storage(), before) << "the READ wrote into its internal file";
  return r;
}

TEST(InternalFormattedRead, RecordsInArrayElementOrder) {
  read_file f(3, {2, 3}, {}, 0, SF_ERR_RETURN | FR_END_RETURN);
  f.put(0, "a11a21a12a22a13a23");
  EXPECT_EQ(read_records(f, 6, "(A3)"), "a11|a21|a12|a22|a13|a23|");
  // A seventh record is past the end of the file.
  read_file g(3, {2, 3}, {}, 0, SF_ERR_RETURN | FR_END_RETURN);
  g.put(0, "a11a21a12a22a13a23");
  EXPECT_EQ(read_records(g, 7), "a11|a21|a12|a22|a13|a23|rc=-1");
  // Every other element: the stride is twice the element length.
  read_file h(3, {3}, {6}, 0, SF_ERR_RETURN | FR_END_RETURN);
  h.put(0, "e01e02e03e04e05");
  EXPECT_EQ(read_records(h, 3), "e01|e03|e05|");
  // Two records by a slash within one item's walk.
  read_file k(3, {2, 3}, {}, 0, SF_ERR_RETURN | FR_END_RETURN);
  k.put(0, "a11a21a12a22a13a23");
  EXPECT_EQ(read_records(k, 2, "(/,A3)"), "a21|a22|");
  // A field of no characters after a tab past the end of a record; the
  // next record is still the next element.
  for (const char* format : {"(T50,A0,/,A3)", "(TR50,A0,/,A3)", "(X,T40,A0,/,A3)"}) {
    read_file e(3, {2, 3}, {}, 0, SF_ERR_RETURN | FR_END_RETURN);
    e.put(0, "a11a21a12a22a13a23");
    EXPECT_EQ(read_records(e, 3, format), "   |a21|   |") << format;
  }
}

// A section of negative stride: its first element lies at the highest
// address.
TEST(InternalFormattedRead, NegativeStride) {
  read_file f(3, {5}, {}, 0, SF_ERR_RETURN | FR_END_RETURN);
  f.put(0, "e01e02e03e04e05");
  std::vector<i64> dope = {static_cast<i64>(reinterpret_cast<intptr_t>(f.data() + 12)), 3, -6};
  f.s.storage = dope.data();
  EXPECT_EQ(read_records(f, 4), "e05|e03|e01|rc=-1");
}

TEST(InternalFormattedRead, RecordNumbers) {
  auto with_rec = [](read_file& f, i64 rec, int items) {
    f.put(0, std::string("e01e02e03e04e05").substr(0, f.storage().size()));
    f.s.flags |= 0x10;
    f.s.record_number = rec;
    return read_records(f, items);
  };
  {
    // REC=3 of five: elements 3, 4 and 5, then the end of the file.
    read_file f(3, {5}, {}, 0, SF_ERR_RETURN | FR_END_RETURN);
    EXPECT_EQ(with_rec(f, 3, 4), "e03|e04|e05|rc=-1");
  }
  for (i64 rec : {0, 6, -1}) {
    read_file f(3, {5}, {}, 0, SF_ERR_RETURN | FR_END_RETURN);
    EXPECT_EQ(with_rec(f, rec, 1), "rc=-1") << rec;
    EXPECT_EQ(f.s.fmt.format, nullptr);
  }
  {
    // The section's second element, whatever the stride.
    read_file f(3, {3}, {6}, 0, SF_ERR_RETURN | FR_END_RETURN);
    EXPECT_EQ(with_rec(f, 2, 3), "e03|e05|rc=-1");
  }
  {
    read_file f(3, {2, 2}, {}, 0, SF_ERR_RETURN | FR_END_RETURN);
    f.put(0, "a11a21a12a22");
    f.s.flags |= 0x10;
    f.s.record_number = 3;
    EXPECT_EQ(read_records(f, 3), "a12|a22|rc=-1");
  }
  {
    read_file f(3, SF_ERR_RETURN | FR_END_RETURN);
    EXPECT_EQ(with_rec(f, 1, 1), "e01|");
  }
  {
    read_file f(3, SF_ERR_RETURN | FR_END_RETURN);
    EXPECT_EQ(with_rec(f, 2, 1), "rc=-1");
  }
  // Without END= the end of file is reported at once, error return or not.
  ChildResult r = testsupport::run_in_child([] {
    read_file f(3, SF_ERR_RETURN);
    f.s.loc = &read_at;
    f.s.flags |= 0x10;
    f.s.record_number = 2;
    f.format("(A3)");
    __f90_sifr(&f.s);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, banner + end_of_file + location);
}

TEST(InternalFormattedRead, StartChecksInOrder) {
  auto start = [](read_file& f, const char* format = "(A3)") {
    if (format) f.format(format);
    return f(__f90_sifr(&f.s));
  };
  {
    read_file f(3, SF_ERR_RETURN);
    f.s.storage = nullptr;
    f.ops({0x77});
    f.s.fmt.format[0] = 0;
    EXPECT_EQ(start(f, nullptr), 1055);
    EXPECT_EQ(f.s.fmt.format, nullptr);
  }
  {
    // An array whose descriptor is missing.
    read_file f(3, {2}, {}, 0, SF_ERR_RETURN);
    f.s.storage = nullptr;
    EXPECT_EQ(start(f), 1055);
  }
  {
    read_file f(3, {2, 0, 4}, {3, 6, 6}, 3, SF_ERR_RETURN);
    f.ops({0x77});
    i32* w = f.s.fmt.format;
    w[0] = 0;
    EXPECT_EQ(start(f, nullptr), 1057);
  }
  {
    read_file f(3, SF_ERR_RETURN);
    f.format("(A3)");
    f.s.fmt.format[0] = 0;
    EXPECT_EQ(start(f, nullptr), 1067);
  }
  {
    // A format not on a 4-byte boundary.
    read_file f(3, SF_ERR_RETURN);
    std::vector<i32> words(8, PF_MAGIC);
    f.s.fmt.format = reinterpret_cast<i32*>(reinterpret_cast<char*>(words.data()) + 1);
    EXPECT_EQ(start(f, nullptr), 1067);
  }
  {
    // The per-descriptor path has no format to examine.
    read_file f(3, SF_ERR_RETURN | FMT_PER_DESCRIPTOR);
    EXPECT_EQ(start(f, nullptr), 0);
  }
  {
    // With END=, REC= past the end still lets a bad format be seen first.
    read_file f(3, SF_ERR_RETURN | FR_END_RETURN | 0x10);
    f.s.record_number = 2;
    f.format("(A3)");
    f.s.fmt.format[0] = 0;
    EXPECT_EQ(start(f, nullptr), 1067);
  }
}

TEST(InternalFormattedRead, EmptyRecords) {
  // Outside FORTRAN 77 mode the record of no characters reads blanks.
  read_file f(0, SF_ERR_RETURN | FR_END_RETURN);
  f.format("(I5,A2)");
  ASSERT_EQ(f(__f90_sifr(&f.s)), 0);
  i32 v = 7;
  char c[2] = {'x', 'y'};
  EXPECT_EQ(__f90_ifr_i4(&f.s, &v), 0);
  EXPECT_EQ(__f90_ifr_ch(&f.s, c, 2), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(std::string(c, 2), "  ");
  // A FORTRAN 77 compatible statement has no record at all.
  read_file g(0, SF_ERR_RETURN | FR_END_RETURN | SF_F77_READ);
  g.format("(I5)");
  EXPECT_EQ(g(__f90_sifr(&g.s)), -1);
  EXPECT_EQ(g.s.fmt.format, nullptr);
}

TEST(InternalFormattedRead, BlanksAreZerosFromTheStart) {
  read_file f(4, SF_ERR_RETURN | FR_BLANK_ZERO_ASKED);
  f.put(0, " 1 2");
  f.format("(I4)");
  ASSERT_EQ(f(__f90_sifr(&f.s)), 0);
  i32 v = 0;
  EXPECT_EQ(__f90_ifr_i4(&f.s, &v), 0);
  EXPECT_EQ(v, 102);
}

TEST(InternalFormattedRead, ScalarHasOneRecord) {
  for (const char* format : {"(I2,/,I2)", "(I2)"}) {
    read_file f(4, SF_ERR_RETURN | FR_END_RETURN);
    f.put(0, "1234");
    f.format(format);
    ASSERT_EQ(f(__f90_sifr(&f.s)), 0);
    i32 v[2] = {0, 0};
    EXPECT_EQ(__f90_ifr_i4(&f.s, &v[0]), 0);
    EXPECT_EQ(__f90_ifr_i4(&f.s, &v[1]), -1) << format;
    EXPECT_EQ(v[0], 12);
    EXPECT_EQ(f.s.fmt.format, nullptr);
  }
  ChildResult r = testsupport::run_in_child([] {
    read_file f(4, SF_ERR_RETURN);
    f.s.loc = &read_at;
    f.put(0, "1234");
    f.format("(I2)");
    __f90_sifr(&f.s);
    i32 v;
    __f90_ifr_i4(&f.s, &v);
    __f90_ifr_i4(&f.s, &v);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, banner + end_of_file + location);
}

TEST(InternalFormattedRead, Reversion) {
  // A COMPLEX item under one descriptor takes its parts from two records.
  read_file f(5, {2}, {}, 0, SF_ERR_RETURN | FR_END_RETURN);
  f.put(0, "  1.5  2.5");
  f.format("(F5.1)");
  ASSERT_EQ(f(__f90_sifr(&f.s)), 0);
  float z[2] = {0, 0};
  EXPECT_EQ(__f90_ifr_c4(&f.s, z), 0);
  EXPECT_EQ(z[0], 1.5f);
  EXPECT_EQ(z[1], 2.5f);
  // A format without a data edit descriptor: the second reversion.
  for (u32 compat : {0u, u32{SF_F77_READ}}) {
    read_file g(3, {2}, {}, 0, SF_ERR_RETURN | FR_END_RETURN | compat);
    g.format("(1X)");
    ASSERT_EQ(g(__f90_sifr(&g.s)), 0);
    i32 v;
    EXPECT_EQ(__f90_ifr_i4(&g.s, &v), compat ? 1000 : 1216);
    EXPECT_EQ(g.s.fmt.format, nullptr);
  }
  // Literals on input.
  read_file h(3, SF_ERR_RETURN);
  h.format("('ab',I1)");
  ASSERT_EQ(h(__f90_sifr(&h.s)), 0);
  i32 v;
  EXPECT_EQ(__f90_ifr_i4(&h.s, &v), 1074);
}

TEST(InternalFormattedRead, DefaultWidthsOfCharacterItems) {
  // The field's width shows in what Q counts after it.
  struct width_case {
    const char* format;
    i64 length;
    i32 left;
  };
  for (const width_case& c : {width_case{"(I,Q)", 3, 11}, {"(O,Q)", 3, 12}, {"(Z,Q)", 3, 14},
                              {"(B,Q)", 3, 0}, {"(I,Q)", 1, 16}, {"(B,Q)", 0, 19},
                              {"(A,Q)", 3, 17}}) {
    read_file f(20, SF_ERR_RETURN);
    f.put(0, std::string(20, ' '));
    f.format(c.format);
    ASSERT_EQ(f(__f90_sifr(&f.s)), 0);
    char item[4] = {'~', '~', '~', '~'};
    i32 left = -1;
    EXPECT_EQ(__f90_ifr_ch(&f.s, item, c.length), 0) << c.format << c.length;
    EXPECT_EQ(__f90_ifr_i4(&f.s, &left), 0);
    EXPECT_EQ(left, c.left) << c.format << " CHARACTER*" << c.length;
  }
  read_file f(20, SF_ERR_RETURN);
  f.format("(I)");
  ASSERT_EQ(f(__f90_sifr(&f.s)), 0);
  char item[1];
  EXPECT_EQ(__f90_ifr_ch(&f.s, item, 0), 1073);
}

TEST(InternalFormattedRead, Fortran77Items) {
  auto read_compat = [](const char* format, const char* record, char* item, i64 length,
                        bool compat_parser = true) {
    read_file f(static_cast<i32>(strlen(record)), SF_ERR_RETURN | SF_F77_READ);
    f.put(0, record);
    f.format(format, compat_parser);
    if (i32 rc = f(__f90_sifr(&f.s))) return rc;
    return f(__f90_ifr_ch(&f.s, item, length));
  };
  char item[4] = {'a', 'b', 'c', '~'};
  EXPECT_EQ(read_compat("(L3)", "  T", item, 3), 0);
  EXPECT_EQ(std::string(item, 4), std::string("ab\x01~", 4));
  EXPECT_EQ(read_compat("(L3)", "  F", item, 0), 0);
  EXPECT_EQ(std::string(item, 4), std::string("ab\x01~", 4));
  // B (which the compatible parser refuses) is a format error there;
  // Dw.dEe real input into an INTEGER(4).
  EXPECT_EQ(read_compat("(B8)", "1", item, 1, false), 1000);
  read_file f(8, SF_ERR_RETURN | SF_F77_READ);
  f.put(0, "     1.5");
  f.format("(D8.1E2)", true);
  ASSERT_EQ(f(__f90_sifr(&f.s)), 0);
  i32 bits = 0;
  EXPECT_EQ(__f90_ifr_i4(&f.s, &bits), 0);
  EXPECT_EQ(static_cast<u32>(bits), 0x3FC00000u);
}

// Without error return the report is the banner, the message and the
// location line, and the program aborts; with the owned format freed
// first (a leak shows in the sanitizer build).
// The report of a statement in a child without error return: the record,
// the format, then the call of item on the started block.
template <class Item>
ChildResult report_of(const char* record, const char* format, Item&& item) {
  return testsupport::run_in_child([&] {
    read_file f(static_cast<i32>(strlen(record)), 0);
    f.s.loc = &read_at;
    f.put(0, record);
    f.format(format);
    __f90_sifr(&f.s);
    item(&f.s);
  });
}

TEST(InternalFormattedRead, ShortReport) {
  struct report_case {
    const char* record;
    const char* format;
    i32 (*entry)(fmt_internal_read_stmt*, void*);
    std::string message;
  };
  for (const report_case& c :
       {report_case{"  12", "(F4.1)", __f90_ifr_l4,
                    " Error 1215:  a data edit descriptor and I/O list item type are incompatible\n"},
        {"Infx", "(F4.1)", __f90_ifr_r8, " Error 1081:  unexpected character in real field\n"},
        {"1x", "(I2)", __f90_ifr_i4, " Error 1080:  unexpected character in integer field\n"}}) {
    const ChildResult r = report_of(c.record, c.format, [&](fmt_internal_read_stmt* s) {
      alignas(8) char item[8];
      c.entry(s, item);
    });
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.record;
    EXPECT_EQ(r.err, banner + c.message + location);
  }
}

// The per-descriptor path: iotype 3, one dispatcher call per edit
// descriptor.
constexpr i32 IFR = 3;

TEST(InternalFormattedRead, PerDescriptorEntries) {
  read_file f(300, {2}, {}, 0, SF_ERR_RETURN | FR_END_RETURN | FMT_PER_DESCRIPTOR);
  f.put(0, std::string(100, ' ') + std::string(200, 'x') + "   42 T" + std::string(293, ' '));
  ASSERT_EQ(f(__f90_sifr(&f.s)), 0);
  u8 u1 = 0;
  i32 iv = 0;
  i64 interval = 0;
  EXPECT_EQ(__f95_Tn(IFR, &f.s, 101), 0);
  EXPECT_EQ(__f95_Q(IFR, &f.s, 21, &u1, 1), 0);
  EXPECT_EQ(u1, 200);
  i8 i1 = 0;
  EXPECT_EQ(__f95_Q(IFR, &f.s, 11, &i1, 1), 1030);

  read_file g(8, {2}, {}, 0, SF_ERR_RETURN | FR_END_RETURN | FMT_PER_DESCRIPTOR);
  g.put(0, "   42  T    7   ");
  ASSERT_EQ(g(__f90_sifr(&g.s)), 0);
  EXPECT_EQ(__f95_I(IFR, &g.s, 51, &interval, 8), 1215);  // an INTERVAL item under I
  ASSERT_EQ(g(__f90_sifr(&g.s)), 0);
  EXPECT_EQ(__f95_Iwm(IFR, &g.s, 5, 0, 13, &iv, 4), 0);
  EXPECT_EQ(iv, 42);
  // No item: nothing read, the position kept.
  EXPECT_EQ(__f95_Iwm(IFR, &g.s, 5, 0, 0, nullptr, 0), 0);
  i32 l4 = 5;
  EXPECT_EQ(__f95_Lw(IFR, &g.s, 3, 33, &l4, 4), 0);
  EXPECT_EQ(l4, 1);
  EXPECT_EQ(__f95_Endfmt(IFR, &g.s, 0), 0);
  EXPECT_EQ(__f95_Slash(IFR, &g.s), 0);
  EXPECT_EQ(__f95_I(IFR, &g.s, 13, &iv, 4), 0);  // twelve characters, eight of them in the record
  EXPECT_EQ(iv, 7);
  EXPECT_EQ(__f95_Str(IFR, &g.s, "ab", 2), 1074);

  // Two reversions without a data descriptor between them.
  for (u32 compat : {0u, u32{SF_F77_READ}}) {
    read_file h(8, {3}, {}, 0, SF_ERR_RETURN | FR_END_RETURN | FMT_PER_DESCRIPTOR | compat);
    ASSERT_EQ(h(__f90_sifr(&h.s)), 0);
    EXPECT_EQ(__f95_Endfmt(IFR, &h.s, 1), 0);
    EXPECT_EQ(__f95_Endfmt(IFR, &h.s, 1), compat ? 1000 : 1216);
  }
  // Past the last element.
  read_file k(8, SF_ERR_RETURN | FR_END_RETURN | FMT_PER_DESCRIPTOR);
  ASSERT_EQ(k(__f90_sifr(&k.s)), 0);
  EXPECT_EQ(__f95_Slash(IFR, &k.s), -1);
  // FORTRAN 77 compatible H skips its characters.
  read_file m(8, SF_ERR_RETURN | FMT_PER_DESCRIPTOR | SF_F77_READ);
  m.put(0, "ab    12");
  ASSERT_EQ(m(__f90_sifr(&m.s)), 0);
  EXPECT_EQ(__f95_H(IFR, &m.s, "xy", 2), 0);
  EXPECT_EQ(__f95_I(IFR, &m.s, 13, &iv, 4), 0);
  EXPECT_EQ(iv, 12);
  EXPECT_EQ(__f90_eifr(&m.s), 0);
}

TEST(InternalFormattedRead, PerDescriptorReport) {
  ChildResult r = testsupport::run_in_child([] {
    read_file f(8, FMT_PER_DESCRIPTOR);
    f.s.loc = &read_at;
    __f90_sifr(&f.s);
    i64 v;
    __f95_I(IFR, &f.s, 51, &v, 8);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, banner +
                       " Error 1215:  a data edit descriptor and I/O list item type are incompatible\n" +
                       location);
}

}  // namespace
