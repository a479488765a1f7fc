// NAMELIST READ finds the object of a designator by its name: the first
// object of the group with exactly that name (upper-cased unless the case is
// kept), over groups small and large, before and after a statement has
// searched enough of a large group for its names to be hashed, and when the
// table cannot be had. A group descriptor whose memory is used again for
// another group is read as the group it now is.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formatted_read.h"
#include "heap_seam.h"
#include "namelist.h"
#include "namelist_builder.h"
#include "unit.h"

namespace {

using freading::run_with_files;

const source_location read_at = {20, 9, "n.f90"};

i32 snr(i64 unit, const namelist_group* g, void* const* addresses, u32 flags) {
  namelist_ctl c{unit, flags, &read_at};
  return __f90_snr(&c, g, addresses);
}

// Named objects ahead of and behind `padding` INTEGER(4) scalars P00001 ...,
// with names that are prefixes of others, that differ only in case, and
// names met again behind the padding (ABC, A). Every value starts at -1.
struct lookup_group {
  i32 next = -1, ab = -1, abc = -1, a = -1, ab_again = -1, a_1 = -1, a1 = -1, mixed = -1;
  i32 x[3] = {-1, -1, -1};
  struct {
    i32 a, ab;
  } t = {-1, -1};
  char s[4] = {'-', '-', '-', '-'};
  i32 last = -1, abc_again = -1, a_again = -1;
  std::vector<i32> pad;
  nl_builder::group g{"G"};

  explicit lookup_group(int padding) : pad(static_cast<size_t>(padding), -1) {
    g.add("NEXT", NL_INTEGER_4, &next).add("AB", NL_INTEGER_4, &ab).add("ABC", NL_INTEGER_4, &abc)
        .add("A", NL_INTEGER_4, &a).add("AB", NL_INTEGER_4, &ab_again)
        .add("A_1", NL_INTEGER_4, &a_1).add("A1", NL_INTEGER_4, &a1)
        .add("Mixed", NL_INTEGER_4, &mixed)
        .add("X", NL_ARRAY, x, g.array(NL_INTEGER_4, {}, {{1, 3}}))
        .add("T", NL_RECORD, &t, g.record({{"A", 0, NL_INTEGER_4}, {"AB", 4, NL_INTEGER_4}}))
        .add("S", NL_CHARACTER, s, g.length(4));
    for (int i = 0; i < padding; ++i) {
      char name[16];
      snprintf(name, sizeof name, "P%05d", i + 1);
      g.add(name, NL_INTEGER_4, &pad[static_cast<size_t>(i)]);
    }
    g.add("LAST", NL_INTEGER_4, &last).add("ABC", NL_INTEGER_4, &abc_again)
        .add("A", NL_INTEGER_4, &a_again);
  }

  // The values of the named objects; the padding only when one changed.
  std::string dump() const {
    std::string r = "NEXT=" + std::to_string(next);
    auto put = [&](const char* name, i32 v) {
      if (v != -1) r += std::string(" ") + name + "=" + std::to_string(v);
    };
    put("AB", ab);
    put("ABC", abc);
    put("A", a);
    put("AB'", ab_again);
    put("A_1", a_1);
    put("A1", a1);
    put("Mixed", mixed);
    put("X1", x[0]);
    put("X2", x[1]);
    put("X3", x[2]);
    put("T%A", t.a);
    put("T%AB", t.ab);
    if (std::string(s, 4) != "----") r += " S=" + std::string(s, 4);
    put("LAST", last);
    put("ABC'", abc_again);
    put("A'", a_again);
    for (i32 v : pad)
      if (v != -1) r += " padding changed";
    return r;
  }
};

// The designators of a statement: the group's objects named, or the error.
struct lookup_case {
  const char* designators;
  u32 flags;
  const char* expected;  // rc of the READ, rc of the READ of the next line, the values
};
const lookup_case lookup_cases[] = {
    {"AB = 1", 0, "0 0 NEXT=7 AB=1"},
    {"ab = 1", 0, "0 0 NEXT=7 AB=1"},
    {"aB = 1", 0, "0 0 NEXT=7 AB=1"},
    {"ABC = 2", 0, "0 0 NEXT=7 ABC=2"},
    {"A = 3", 0, "0 0 NEXT=7 A=3"},
    {"AB = 1, ABC = 2, A = 3, LAST = 4", 0, "0 0 NEXT=7 AB=1 ABC=2 A=3 LAST=4"},
    {"a_1 = 4 A1 = 5", 0, "0 0 NEXT=7 A_1=4 A1=5"},
    {"LAST = 10", 0, "0 0 NEXT=7 LAST=10"},
    {"X(2) = 6", 0, "0 0 NEXT=7 X2=6"},
    {"x (2:3) = 6, 7", 0, "0 0 NEXT=7 X2=6 X3=7"},
    {"T%AB = 9 t%a = 8", 0, "0 0 NEXT=7 T%A=8 T%AB=9"},
    {"S(2:3) = 'zz'", 0, "0 0 NEXT=7 S=-zz-"},
    {"ABCD = 1", 0, "1092 0 NEXT=7"},
    {"AB_ = 1", 0, "1092 0 NEXT=7"},
    {"LAS = 1", 0, "1092 0 NEXT=7"},
    {"LASTX = 1", 0, "1092 0 NEXT=7"},
    {"AB = 1, ZZ = 2, A = 3", 0, "1092 0 NEXT=7 AB=1"},
    {"T%ABC = 1", 0, "1100 0 NEXT=7"},
    // The descriptor's name in mixed case is met only with the case kept.
    {"Mixed = 1", 0, "1092 0 NEXT=7"},
    {"MIXED = 1", 0, "1092 0 NEXT=7"},
    {"Mixed = 1", NL_KEEP_CASE, "0 0 NEXT=7 Mixed=1"},
    {"MIXED = 1", NL_KEEP_CASE, "1092 0 NEXT=7"},
    {"ab = 1", NL_KEEP_CASE, "1092 0 NEXT=7"},
    {"AB = 1 ABC = 2", NL_KEEP_CASE, "0 0 NEXT=7 AB=1 ABC=2"},
};

// Designators that pass over the whole group three times, more than the
// search in order goes through before the names are hashed, and leave the
// values as they were.
const char warm_up[] = "LAST = -1, LAST = -1, LAST = -1\n";

enum class table { unused, asked, refused };
struct variant {
  const char* name;
  int padding;
  bool warm;
  table expected_table;
};

// Every case in one child: each statement on a unit of its own, then the
// line after it, which a failed statement leaves for the next READ.
std::vector<std::string> run_cases(const variant& v) {
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < std::size(lookup_cases); ++i)
    files["in" + std::to_string(i)] = std::string("&G\n") + (v.warm ? warm_up : "") +
                                      lookup_cases[i].designators + " /\n&G NEXT = 7 /\n";
  auto r = run_with_files(files, [&] {
    int tables = 0;
    for (size_t i = 0; i < std::size(lookup_cases); ++i) {
      const i64 unit = 30 + static_cast<i64>(i);
      freading::connect(unit, ("in" + std::to_string(i)).c_str());
      lookup_group o(v.padding);
      const u32 flags = SF_ERR_RETURN | lookup_cases[i].flags;
      FailingHeap heap(varn::heap_use::name_index,
                       v.expected_table == table::refused ? 0 : FailingHeap::never);
      const i32 rc = snr(unit, o.g.descriptor(), o.g.addresses(), flags);
      const i32 next = snr(unit, o.g.descriptor(), o.g.addresses(), flags);
      tables += !FailingHeap::asked().empty();
      printf("%d %d %s\n", rc, next, o.dump().c_str());
    }
    printf("tables %d\n", tables);
  });
  EXPECT_TRUE(r.exited) << v.name << r.err;
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  return lines;
}

TEST(NamelistLookup, FirstObjectOfTheName) {
  const int cases = static_cast<int>(std::size(lookup_cases));
  const variant variants[] = {
      {"a group of 14", 0, true, table::unused},
      {"a group of 44, searched in order", 30, false, table::unused},
      {"a group of 44, hashed", 30, true, table::asked},
      {"a group of 5014, searched in order", 5000, false, table::unused},
      {"a group of 5014, hashed", 5000, true, table::asked},
      {"a group of 5014, no memory for the table", 5000, true, table::refused},
  };
  for (const variant& v : variants) {
    const std::vector<std::string> lines = run_cases(v);
    ASSERT_EQ(lines.size(), std::size(lookup_cases) + 1) << v.name;
    for (int i = 0; i < cases; ++i)
      EXPECT_EQ(lines[static_cast<size_t>(i)], lookup_cases[i].expected)
          << v.name << ": " << lookup_cases[i].designators;
    EXPECT_EQ(lines.back(),
              "tables " + std::to_string(v.expected_table == table::unused ? 0 : cases))
        << v.name;
  }
}

// The report of a name that is not in the group, met after the names were
// hashed, is that of a search in order.
TEST(NamelistLookup, NameNotInTheGroupReported) {
  for (const int padding : {0, 5000}) {
    auto r = run_with_files({{"in", std::string("&G\n") + warm_up + "ABC = 1, ABCD = 2 /\n"}}, [&] {
      freading::connect(20, "in");
      lookup_group o(padding);
      snr(20, o.g.descriptor(), o.g.addresses(), 0);
    });
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << padding;
    EXPECT_EQ(r.err, std::string(freading::banner) +
                         " Error 1092:  variable not in NAMELIST group\n"
                         " Location:  the READ statement at line 9 of \"n.f90\"\n"
                         " Unit:  20\n File:  in\n")
        << padding;
  }
}

// One descriptor, its item table and its name texts at the same addresses
// for three groups in turn: the second has the first's names in another
// order and one of them twice, the third is shorter. Each READ finds the
// objects of the group as it is at the READ.
TEST(NamelistLookup, DescriptorMemoryUsedAgain) {
  auto r = run_with_files(
      {{"in", "&G\n" + std::string(3, ' ') + "P40=0, P40=0, P40=0\n B = 1, A = 2 /\n" +
                  "&G\n P40=0, P40=0, P40=0\n B = 3, A = 4 /\n" + "&G A = 5, B = 6 /\n"}},
      [] {
        freading::connect(20, "in");
        constexpr int count = 41;
        static char names[count][8];
        static namelist_item items[count];
        static namelist_group g;
        static i32 values[count];
        static void* addresses[count];
        for (int i = 0; i < count; ++i) {
          snprintf(names[i], sizeof names[i], "P%d", i);
          items[i] = {names[i], NL_INTEGER_4, {}};
          addresses[i] = &values[i];
        }
        g = {"G", count, items};
        auto show = [](i32 rc) {
          printf("%d %d %d %d %d|", rc, values[0], values[1], values[2], values[3]);
          for (i32& v : values) v = -1;
        };
        for (i32& v : values) v = -1;
        strcpy(names[1], "B");
        strcpy(names[2], "A");
        FailingHeap heap(varn::heap_use::name_index, FailingHeap::never);
        show(snr(20, &g, addresses, SF_ERR_RETURN));
        strcpy(names[1], "A");
        strcpy(names[2], "B");
        strcpy(names[3], "A");
        show(snr(20, &g, addresses, SF_ERR_RETURN));
        g.item_count = 3;
        strcpy(names[1], "B");
        strcpy(names[2], "X");
        show(snr(20, &g, addresses, SF_ERR_RETURN));
        printf("%zu", FailingHeap::asked().size());
      });
  EXPECT_EQ(r.out, "0 -1 1 2 -1|0 -1 4 3 -1|1092 -1 -1 -1 -1|2") << r.err;
}

}  // namespace
