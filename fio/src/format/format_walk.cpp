// The idle groups of the format walk: whether a counted group is one, and
// the move of the position that all its passes make together.
#include <array>
#include <cstdlib>
#include <iterator>

#include "format.h"
#include "format_walk.h"
#include "varn.h"

namespace varn::rec::detail {

namespace {

// f, then g. A shift beyond 64 bits takes every position there is to a
// bound, so the move becomes that bound: lows are 0 or more, highs at most
// far_position, and only a move with a TL in it shifts to the left.
tab_move then(const tab_move& f, const tab_move& g) {
  tab_move r;
  r.low = f.low == INT64_MIN ? g.low : moved(g, f.low);
  r.high = f.high == INT64_MAX ? g.high : moved(g, f.high);
  if (__builtin_add_overflow(f.shift, g.shift, &r.shift)) {
    const i64 at = g.shift > 0 ? r.high : r.low;
    return {0, at, at};
  }
  return r;
}

// n passes of f, by squaring.
tab_move repeated(tab_move f, u32 n) {
  tab_move r = no_move;
  for (;;) {
    if (n & 1) r = then(r, f);
    n >>= 1;
    if (!n) return r;
    f = then(f, f);
  }
}

constexpr bool is_tab(i32 code) {
  return code == FOP_T || code == FOP_TL || code == FOP_TR || code == FOP_X;
}

// The length of an op that a group may hold and stay idle, before an item
// and after the last one; 0 for any other op.
constexpr std::array<std::array<u8, FOP_LAST + 1>, 2> idle_lengths = [] {
  std::array<std::array<u8, FOP_LAST + 1>, 2> t{};
  for (i32 code = 0; code <= FOP_LAST; ++code) {
    const bool idle = is_tab(code) || format_op_is_mode(code) || code == FOP_REPEAT ||
                      code == FOP_REPEAT_END;
    const bool stops_after_last = code == FOP_COLON || code == FOP_DOLLAR;
    t[0][code] = idle || stops_after_last ? format_op_fixed_length[code] : 0;
    t[1][code] = idle ? format_op_fixed_length[code] : 0;
  }
  return t;
}();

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

struct open_group {
  i32 at;          // its op 2
  tab_move body;   // the move of its body so far
};

// The idle group from p to end, with groups nested in it to the depth
// deepest: each nested group in the slot after the one around it, with a
// count of 0 or more and its jump back to its start; what the passes do.
[[gnu::noinline]] i32 carried_out(const i32* words, i32* counters, i32 p, i32 end, i32 deepest,
                                  idle_passes* passes) {
  // Sixteen levels of nesting fit here; a deeper one takes memory, and
  // without it the walk does the passes itself.
  open_group local[16];
  open_group* groups = local;
  if (deepest >= static_cast<i32>(std::size(local))) {
    const size_t levels = static_cast<size_t>(deepest) + 1;
    groups = static_cast<open_group*>(malloc(sizeof(open_group) * levels));
    if (!groups) return 0;
  }
  const i64 slot = words[p + 1];
  bool as_parsed = true, modes = false;
  i32 level = 0;
  groups[0] = {p, no_move};
  for (i32 q = p + 3; q < end; q += format_op_fixed_length[words[q]]) {
    const i32* op = words + q;
    if (op[0] == FOP_REPEAT) {
      if (op[1] != slot + level + 1 || op[2] < 0) {
        as_parsed = false;
        break;
      }
      groups[++level] = {q, no_move};
    } else if (op[0] == FOP_REPEAT_END) {
      const open_group& g = groups[level];
      if (op[1] != slot + level || op[2] != g.at + 3) {
        as_parsed = false;
        break;
      }
      const i32 count = words[g.at + 2];
      const bool moves = g.body.shift || g.body.low != INT64_MIN || g.body.high != INT64_MAX;
      const tab_move all =
          moves ? repeated(g.body, count > 1 ? static_cast<u32>(count) : 1) : no_move;
      if (level == 0)
        passes->move = all;
      else
        groups[level - 1].body = then(groups[level - 1].body, all);
      --level;
    } else if (is_tab(op[0])) {
      groups[level].body = then(groups[level].body, tab_op_move(op));
    } else {
      modes |= format_op_is_mode(op[0]);
    }
  }
  if (groups != local) free(groups);
  if (!as_parsed) return 0;
  passes->modes = modes;

  // The counters as the last pass leaves them: 0, or -1 after a count of 0.
  for (i32 q = p; q < end; q += format_op_fixed_length[words[q]])
    if (words[q] == FOP_REPEAT) counters[words[q + 1]] = words[q + 2] > 0 ? 0 : -1;
  return end;
}

}  // namespace

i32 idle_group(const i32* words, i32* counters, i32 p, bool after_last_item,
               idle_passes* passes) noexcept {
  // The body up to its op 3, the groups in it counted; most groups that
  // are not idle stop this at their first ops.
  const u8* const length = idle_lengths[after_last_item].data();
  i32 depth = 0, deepest = 0, end = p + 3;
  for (;;) {
    const u32 code = static_cast<u32>(words[end]);
    const i32 n = code <= FOP_LAST ? length[code] : 0;
    if (n == 0) return 0;
    end += n;
    if (code == FOP_REPEAT) {
      if (++depth > deepest) deepest = depth;
    } else if (code == FOP_REPEAT_END && depth-- == 0) {
      // Passes over few words are quicker walked than worked out.
      if (i64{words[p + 2]} * (end - p) <= 64) return 0;
      return carried_out(words, counters, p, end, deepest, passes);
    }
  }
}

}  // namespace varn::rec::detail
