// Repeated groups of a format and the same passes written out one by one,
// for the tests that show the two walked alike.
#pragma once
#include <string>

namespace format_passes {

// n passes of a group's body written out one by one, as a group without a
// count (so that it is the reversion point all the same).
inline std::string unrolled(const std::string& body, int n) {
  std::string t = "(" + body;
  for (int i = 1; i < n; ++i) t += "," + body;
  return t + ")";
}

// The same body under a count.
inline std::string repeated(const std::string& body, int n) {
  return std::to_string(n) + "(" + body + ")";
}

// Counts of a few passes, and of more than a walk would take one by one.
inline const int counts[] = {2, 3, 40, 97};

}  // namespace format_passes
