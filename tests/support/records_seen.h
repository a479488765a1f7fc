// The check of the tests in which threads read one unit side by side: no
// statement failed, and each record went to exactly one statement.
#pragma once
#include <gtest/gtest.h>

#include <vector>

namespace threads_reading {

// seen[t]: the record numbers thread t's statements took; bad[t]: how many
// of its statements failed or read a record inconsistently.
inline void expect_each_record_once(const std::vector<std::vector<int>>& seen,
                                    const std::vector<int>& bad, int records) {
  std::vector<int> count(static_cast<size_t>(records), 0);
  for (size_t t = 0; t < seen.size(); ++t) {
    EXPECT_EQ(bad[t], 0) << t;
    for (int v : seen[t]) {
      ASSERT_GE(v, 0);
      ASSERT_LT(v, records);
      ++count[static_cast<size_t>(v)];
    }
  }
  for (int i = 0; i < records; ++i) ASSERT_EQ(count[static_cast<size_t>(i)], 1) << i;
}

}  // namespace threads_reading
