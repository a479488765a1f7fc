// An internal file of formatted WRITE or READ as compiled code lays it out:
// the statement block, the character storage between canary bytes, and for an
// array the head of its dope vector (base address, extents, byte strides:
// exactly the words the library may read).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "io.h"

namespace internal_formatted {

inline const source_location write_at = {25, 7, "w.f90"};

template <class Block>
class basic_file {
 public:
  static constexpr size_t guard = 16;
  static constexpr char canary = '\xA5';
  static constexpr char untouched = '~';

  // A CHARACTER(len) variable.
  explicit basic_file(i32 len, u32 flags = SF_ERR_RETURN)
      : basic_file(len, std::vector<i64>{}, std::vector<i64>{}, static_cast<size_t>(len), flags) {}
  // A CHARACTER(len) array of these extents whose dimensions lie strides
  // bytes apart (contiguous when none are given), in storage of bytes
  // characters (enough for every element when 0).
  basic_file(i32 len, std::initializer_list<i64> extents, std::initializer_list<i64> strides = {},
             size_t bytes = 0, u32 flags = SF_ERR_RETURN)
      : basic_file(len, std::vector<i64>(extents), std::vector<i64>(strides), bytes, flags) {}
  basic_file(i32 len, std::vector<i64> extents, std::vector<i64> strides, size_t bytes,
             u32 flags)
      : len_(len) {
    const int rank = static_cast<int>(extents.size());
    if (strides.empty()) {
      i64 step = len;
      for (i64 e : extents) {
        strides.push_back(step);
        step *= e;
      }
    }
    if (bytes == 0) {
      i64 last = 0;
      for (int d = 0; d < rank; ++d) last += (extents[d] - 1) * strides[d];
      bytes = static_cast<size_t>(last + len);
    }
    mem_.assign(bytes + 2 * guard, untouched);
    memset(mem_.data(), canary, guard);
    memset(mem_.data() + guard + bytes, canary, guard);
    s.flags = flags;
    s.loc = &write_at;
    s.reclen = len;
    s.rank = rank;
    if (rank == 0) {
      s.storage = data();
    } else {
      dope_.push_back(static_cast<i64>(reinterpret_cast<intptr_t>(data())));
      dope_.insert(dope_.end(), extents.begin(), extents.end());
      dope_.insert(dope_.end(), strides.begin(), strides.end());
      s.storage = dope_.data();
    }
  }
  ~basic_file() {
    if (s.flags & FMT_OWNED_FORMAT) free(s.fmt.format);
  }
  basic_file(const basic_file&) = delete;
  basic_file& operator=(const basic_file&) = delete;

  // The statement's format, compiled from text; the library owns it.
  void format(const std::string& text, bool compat = false) {
    i32* words = nullptr;
    i32* counters = nullptr;
    auto parse = compat ? __f90_parse_format_f77compat : __f90_parse_format;
    if (parse(&words, &counters, 1, &write_at, text.data(), static_cast<i32>(text.size()), 0))
      ADD_FAILURE() << "format " << text;
    s.fmt = {0, words, counters};
    s.flags |= FMT_OWNED_FORMAT;
  }
  // A format of hand-built op words after the header; the library owns it.
  void ops(const std::vector<i32>& ops) {
    i32* w = static_cast<i32*>(malloc(4 * (ops.size() + 4)));
    const i32 header[4] = {PF_MAGIC, 4, static_cast<i32>(ops.size()), 1};
    memcpy(w, header, sizeof header);
    memcpy(w + 4, ops.data(), 4 * ops.size());
    s.fmt = {0, w, nullptr};
    s.flags |= FMT_OWNED_FORMAT;
  }

  char* data() { return mem_.data() + guard; }
  // Stores text at offset of the storage (the records a READ reads).
  void put(size_t offset, const std::string& text) {
    memcpy(data() + offset, text.data(), text.size());
  }
  // Every byte of the storage, elements and gaps between them.
  std::string storage() const { return std::string(mem_.data() + guard, mem_.size() - 2 * guard); }
  std::string at(size_t offset, size_t n) const { return storage().substr(offset, n); }
  bool guards_intact() const {
    for (size_t i = 0; i < guard; ++i)
      if (mem_[i] != canary || mem_[mem_.size() - 1 - i] != canary) return false;
    return true;
  }
  // A call's result, once the canaries are checked.
  i32 operator()(i32 rc) {
    EXPECT_TRUE(guards_intact()) << "a call stored outside the internal file";
    return rc;
  }
  i32 len() const { return len_; }

  Block s{};

 private:
  i32 len_;
  std::vector<char> mem_;
  std::vector<i64> dope_;
};

using file = basic_file<fmt_internal_stmt>;
using read_file = basic_file<fmt_internal_read_stmt>;

inline std::string blanks(size_t n) { return std::string(n, ' '); }
inline std::string padded(const std::string& t, size_t n) { return t + blanks(n - t.size()); }

}  // namespace internal_formatted
