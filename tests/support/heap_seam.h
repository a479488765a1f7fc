#pragma once
// Makes the library's allocations of one kind fail on demand, and records
// the sizes asked for.
#include <cstddef>
#include <vector>

#include "heap.h"

class FailingHeap {
 public:
  // Fails every allocation of `use` after `pass` of them went through.
  explicit FailingHeap(varn::heap_use use, int pass = 0) {
    use_ = use;
    pass_ = pass;
    asked_.clear();
    varn::heap_fails = &decide;
  }
  ~FailingHeap() { varn::heap_fails = nullptr; }
  FailingHeap(const FailingHeap&) = delete;
  FailingHeap& operator=(const FailingHeap&) = delete;

  // The sizes of the allocations of `use` asked for so far.
  static const std::vector<std::size_t>& asked() { return asked_; }

  static constexpr int never = 1 << 30;

 private:
  static bool decide(varn::heap_use use, std::size_t bytes) {
    if (use != use_) return false;
    asked_.push_back(bytes);
    if (pass_ > 0) {
      --pass_;
      return false;
    }
    return true;
  }
  static inline varn::heap_use use_{};
  static inline int pass_ = 0;
  static inline std::vector<std::size_t> asked_;
};
