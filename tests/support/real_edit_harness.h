// The differential check of real editing: values of each REAL kind (random
// bits, subnormals, powers of ten and their neighbours, the extremes,
// short binary fractions whose decimal digits end in a tie) edited under
// ES and EN with many digit counts in every ROUND= mode, each field
// compared with one built from the value's exact decimal expansion, which
// big-integer arithmetic gives; and the same values under F and G.
//
// Shared by the full-size tool (tests/tools/real_edit_differential.cpp)
// and the reduced run of the unit tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace real_edit_harness {

using u128 = unsigned __int128;

// A value: its size in bytes (4, 8 or 16) and its bits.
struct value {
  int size;
  u128 bits;
};

std::string describe(const value& v);

// count values of the kind, the categories in turn, from the seed.
std::vector<value> values(int size, size_t count, std::uint64_t seed);

// The digit counts and the modes checked.
const std::vector<int>& digit_counts();  // 1 to 20, 40, 511

struct tally {
  std::uint64_t cases = 0, passed = 0;
  std::vector<std::string> failures;  // the first few, described
  void merge(const tally& o);
};

// Every value under ES and EN with d = n - 1 for each digit count n, in the
// six ROUND= modes.
tally check(const std::vector<value>& vs);

// Every value under kPFw.d with d from 0 to 25 and k from -3 to 3, in the
// six ROUND= modes, at the minimal width and at the field's own width and
// wider.
tally check_fixed(const std::vector<value>& vs);

// Every value, and those nearest the bounds of the F form and their
// neighbours, under Gw.d with d from 1 to three more than the kind's
// digits, in the six ROUND= modes; the bounds by exact rationals. The
// values are all of one kind.
tally check_general(const std::vector<value>& vs);

}  // namespace real_edit_harness
