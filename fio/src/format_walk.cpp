// The idle groups of the format walk: whether a counted group is one, and
// the move of the position that all its passes make together.
#include <cstdlib>
#include <iterator>

#include "format.h"
#include "format_walk.h"
#include "varn.h"

namespace varn::rec::detail {

namespace {

using wide = __int128;

i64 clamped(wide x, i64 low, i64 high) {
  return x < low ? low : x > high ? high : static_cast<i64>(x);
}

// f, then g. A shift beyond 64 bits takes every position there is to a
// bound, so the move becomes that bound: lows are 0 or more, highs at most
// far_position, and only a move with a TL in it shifts to the left.
tab_move then(const tab_move& f, const tab_move& g) {
  tab_move r;
  r.low = f.low == INT64_MIN ? g.low : clamped(wide{f.low} + g.shift, g.low, g.high);
  r.high = f.high == INT64_MAX ? g.high : clamped(wide{f.high} + g.shift, g.low, g.high);
  const wide shift = wide{f.shift} + g.shift;
  if (shift > INT64_MAX || shift < INT64_MIN) {
    const i64 at = shift > 0 ? r.high : r.low;
    return {0, at, at};
  }
  r.shift = static_cast<i64>(shift);
  return r;
}

// n passes of f, by squaring.
tab_move repeated(tab_move f, u32 n) {
  tab_move r;
  for (;;) {
    if (n & 1) r = then(r, f);
    n >>= 1;
    if (!n) return r;
    f = then(f, f);
  }
}

bool is_tab(i32 code) {
  return code == FOP_T || code == FOP_TL || code == FOP_TR || code == FOP_X;
}

// The move of Tn, TLn, TRn or nX, as tab_to, tab_left and tab_right make it.
tab_move tab_op_move(const i32* op) {
  const i64 n = op[1];
  switch (op[0]) {
    case FOP_T: {
      const i64 column = n > 1 ? n - 1 : 0;
      return {0, column, column};
    }
    case FOP_TL:
      return {-n, 0, far_position};
  }
  // A negative step acts as TL.
  return {n, n < 0 ? 0 : INT64_MIN, far_position};
}

bool idle_op(i32 code, bool after_last_item) {
  if (code == FOP_COLON || code == FOP_DOLLAR) return !after_last_item;
  return is_tab(code) || format_op_is_mode(code);
}

struct open_group {
  i32 at;          // its op 2
  tab_move body;   // the move of its body so far
};

}  // namespace

i64 moved(const tab_move& m, i64 o) noexcept { return clamped(wide{o} + m.shift, m.low, m.high); }

i32 idle_group(const i32* words, i32* counters, i32 p, bool after_last_item,
               tab_move* move) noexcept {
  // The body: idle ops and groups nested in it, each in the slot after the
  // one of the group around it and with a count of 0 or more.
  const i64 slot = words[p + 1];
  i32 depth = 0, deepest = 0, end = p + 3;
  for (;;) {
    const i32* op = words + end;
    if (op[0] == FOP_REPEAT) {
      if (op[1] != slot + depth + 1 || op[2] < 0) return 0;
      if (++depth > deepest) deepest = depth;
      end += 3;
    } else if (op[0] == FOP_REPEAT_END) {
      if (op[1] != slot + depth) return 0;
      end += 3;
      if (depth-- == 0) break;
    } else if (idle_op(op[0], after_last_item)) {
      end += format_op_fixed_length[op[0]];
    } else {
      return 0;
    }
  }

  // The move, each group's once its body is done. Sixteen levels of
  // nesting fit here; a deeper one takes memory, and without it the walk
  // does the passes itself.
  open_group local[16];
  open_group* groups = local;
  if (deepest >= static_cast<i32>(std::size(local))) {
    groups = static_cast<open_group*>(malloc(sizeof(open_group) * (static_cast<size_t>(deepest) + 1)));
    if (!groups) return 0;
  }
  bool jumps_home = true;
  i32 level = 0;
  groups[0] = {p, {}};
  for (i32 q = p + 3; q < end;) {
    const i32* op = words + q;
    if (op[0] == FOP_REPEAT) {
      groups[++level] = {q, {}};
    } else if (op[0] == FOP_REPEAT_END) {
      const open_group& g = groups[level];
      if (op[2] != g.at + 3) {
        jumps_home = false;
        break;
      }
      const i32 n = words[g.at + 2];
      const tab_move all = repeated(g.body, n > 1 ? static_cast<u32>(n) : 1);
      if (level == 0)
        *move = all;
      else
        groups[level - 1].body = then(groups[level - 1].body, all);
      --level;
    } else if (is_tab(op[0])) {
      groups[level].body = then(groups[level].body, tab_op_move(op));
    }
    q += format_op_fixed_length[op[0]];
  }
  if (groups != local) free(groups);
  if (!jumps_home) return 0;

  // The counters as the last pass leaves them: 0, or -1 after a count of 0.
  for (i32 q = p; q < end; q += format_op_fixed_length[words[q]])
    if (words[q] == FOP_REPEAT) counters[words[q + 1]] = words[q + 2] > 0 ? 0 : -1;
  return end;
}

}  // namespace varn::rec::detail
