// The limits of integer input: entry r is the largest magnitude that may
// still be multiplied by the radix r without leaving the editor's working
// range, floor(top / r). Entries 0 and 1 are never used and hold 0.
#include "formatted.h"

namespace {
constexpr u64 entry(u64 top, u64 r) { return r < 2 ? 0 : top / r; }
}  // namespace

#define VARN_RADIX_ROW(F)                                                                     \
  F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), F(11), F(12), F(13),   \
      F(14), F(15), F(16), F(17), F(18), F(19), F(20), F(21), F(22), F(23), F(24), F(25),   \
      F(26), F(27), F(28), F(29), F(30), F(31), F(32), F(33), F(34), F(35), F(36)
#define VARN_S4(r) static_cast<u32>(entry(u64{1} << 31, r))
#define VARN_S8(r) entry(u64{1} << 63, r)
#define VARN_U4(r) static_cast<u32>(entry(0xffffffffu, r))
#define VARN_U8(r) entry(~u64{0}, r)

extern "C" {
const u32 __f95_max_multiplicand_4[37] = {VARN_RADIX_ROW(VARN_S4)};
const u64 __f95_max_multiplicand_8[37] = {VARN_RADIX_ROW(VARN_S8)};
const u32 __f95_max_multiplicand_u4[37] = {VARN_RADIX_ROW(VARN_U4)};
const u64 __f95_max_multiplicand_u8[37] = {VARN_RADIX_ROW(VARN_U8)};
}
