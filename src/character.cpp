// Character assignment and comparison, LEN, LEN_TRIM and the character
// search and transformation intrinsics.
#include "character.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "heap.h"

namespace {

constexpr u8 blank = 0x20;

// A length below 1 is the empty string, whatever its width.
size_t count(i64 len) noexcept { return len > 0 ? static_cast<size_t>(len) : 0; }

// Bit i of the result is set where byte i differs, so zero means 16 equal bytes. The comparison
// marks equal bytes, and the exclusive or flips those 16 bits: a difference in byte 3 alone gives
// 0x0008. Both pointers need 16 readable bytes but no alignment.
inline unsigned differing(const u8* a, const u8* b) noexcept {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xffffu;
}

// Same mask layout as differing(), with bit i set where byte i is not a blank.
inline unsigned nonblank(const u8* p) noexcept {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(blank)))) ^
         0xffffu;
}

// Position of the first byte where a and b differ, or n. memcmp says
// whether a run differs, a kilobyte at a time; only the run that does is
// searched for the byte.
size_t mismatch(const u8* a, const u8* b, size_t n) noexcept {
  constexpr size_t run = 1024;
  size_t i = 0;
  for (;;) {
    const size_t k = n - i < run ? n - i : run;
    // A zero k means every run compared equal, or that n was 0 from the start. For n = 3000 the
    // runs are 1024, 1024 and 952 bytes.
    if (k == 0) return n;
    if (memcmp(a + i, b + i, k) != 0) break;
    i += k;
  }
  // i still stands at the start of the run that differs, since the break skips the increment. The
  // lowest set bit of the mask is the earliest differing byte.
  for (; i + 16 <= n; i += 16)
    if (unsigned m = differing(a + i, b + i)) return i + static_cast<size_t>(__builtin_ctz(m));
  // Fewer than 16 bytes are left here, so a full vector load would read past n.
  for (; i < n; ++i)
    if (a[i] != b[i]) return i;
  return n;
}

// Position of the first byte that is not a blank, or n.
size_t first_nonblank(const u8* p, size_t n) noexcept {
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    if (unsigned m = nonblank(p + i)) return i + static_cast<size_t>(__builtin_ctz(m));
  for (; i < n; ++i)
    if (p[i] != blank) return i;
  return n;
}

// Number of bytes up to and including the last one that is not a blank.
size_t trimmed(const char* s, size_t n) noexcept {
  const auto* p = reinterpret_cast<const u8*>(s);
  while (n >= 16) {
    // m has 16 bits at most, so with its highest set bit at b, clz gives 31 - b and the result is
    // n - 16 + b + 1. With n = 20 and the last nonblank at index 9, the block covers 4 to 19, b is
    // 5, clz is 26, and the length is 20 - 16 + 32 - 26 = 10.
    if (unsigned m = nonblank(p + n - 16))
      return n - 16 + 32 - static_cast<size_t>(__builtin_clz(m));
    n -= 16;
  }
  while (n > 0 && p[n - 1] == blank) --n;
  return n;
}

void blanks(char* dst, size_t n) noexcept { memset(dst, blank, n); }

// Up to 16 bytes between possibly overlapping operands: every byte is
// loaded before any is stored.
inline void move_short(char* dst, const char* src, size_t k) noexcept {
  // Two 8-byte pieces, one from each end, cover any k from 8 to 16 and may overlap in the middle.
  // For k = 11 they are bytes 0 to 7 and 3 to 10. The 4-byte case below works the same way for 4
  // to 7.
  if (k >= 8) {
    u64 head, tail;
    memcpy(&head, src, 8);
    memcpy(&tail, src + k - 8, 8);
    memcpy(dst, &head, 8);
    memcpy(dst + k - 8, &tail, 8);
  } else if (k >= 4) {
    u32 head, tail;
    memcpy(&head, src, 4);
    memcpy(&tail, src + k - 4, 4);
    memcpy(dst, &head, 4);
    memcpy(dst + k - 4, &tail, 4);
  } else if (k > 0) {
    // Three bytes cover k from 1 to 3: the indices are 0, 0, 0 for k = 1, then 0, 1, 1 for k = 2,
    // and 0, 1, 2 for k = 3.
    const char first = src[0], middle = src[k / 2], last = src[k - 1];
    dst[0] = first;
    dst[k / 2] = middle;
    dst[k - 1] = last;
  }
}

// dst gets src, cut or padded with blanks to its own length.
void assign(char* dst, size_t dst_len, const char* src, size_t src_len) noexcept {
  const size_t k = dst_len < src_len ? dst_len : src_len;
  if (k <= 16)
    move_short(dst, src, k);
  else
    memmove(dst, src, k);
  // Padding must follow the move. When the operands overlap, the tail of dst may hold source bytes
  // that blanks would destroy.
  if (dst_len > k) blanks(dst + k, dst_len - k);
}

// The shorter operand is compared as if extended with blanks. The sign of the result gives the
// order and 0 means equal, so "ab" equals "ab  ".
i32 compare(const char* a, const char* b, i64 la, i64 lb) noexcept {
  const size_t na = count(la), nb = count(lb);
  const auto* pa = reinterpret_cast<const u8*>(a);
  const auto* pb = reinterpret_cast<const u8*>(b);
  const size_t k = na < nb ? na : nb;
  const size_t i = mismatch(pa, pb, k);
  // The bytes are subtracted as unsigned values widened to i32, so codes above 127 sort after
  // ASCII and the difference cannot wrap.
  if (i < k) return static_cast<i32>(pa[i]) - static_cast<i32>(pb[i]);
  if (na > nb) {
    const size_t j = k + first_nonblank(pa + k, na - k);
    return j < na ? static_cast<i32>(pa[j]) - blank : 0;
  }
  // Equal lengths come here too: nothing is left to search, j equals nb, and the result is 0. If b
  // is "ab" followed by a tab (9) and a is "ab", the result is 32 - 9 = 23, so a is the greater.
  const size_t j = k + first_nonblank(pb + k, nb - k);
  return j < nb ? blank - static_cast<i32>(pb[j]) : 0;
}

// INDEX: the plain search at every starting position.
i64 index_of(const char* s, i64 len, const char* sub, i64 sublen, bool back) noexcept {
  const size_t n = count(len), m = count(sublen);
  // An empty substring matches at the first position, or just past the end when searching
  // backward. Returning here also keeps sub[0] from being read below.
  if (m == 0) return back ? static_cast<i64>(n) + 1 : 1;
  if (m > n) return 0;
  // The last start at which sub still fits. The subtraction cannot wrap, because m > n has already
  // returned.
  const size_t last = n - m;
  if (!back) {
    for (size_t i = 0; i <= last; ++i) {
      // The search covers the starts i to last and no more, so the memcmp that follows stays
      // inside s. A failed candidate resumes one byte after the hit. For "ana" in "banana", last
      // is 3, the hit is at 1, and the result is 2.
      const void* hit = memchr(s + i, sub[0], last - i + 1);
      if (!hit) return 0;
      i = static_cast<size_t>(static_cast<const char*>(hit) - s);
      if (memcmp(s + i, sub, m) == 0) return static_cast<i64>(i) + 1;
    }
    return 0;
  }
  // The decrement in the test makes the first pass run with i = last and ends the loop after start
  // 0. For "ana" in "banana" the first hit is at 3, which gives 4.
  for (size_t i = last + 1; i-- > 0;) {
    const void* hit = memrchr(s, sub[0], i + 1);
    if (!hit) return 0;
    i = static_cast<size_t>(static_cast<const char*>(hit) - s);
    if (memcmp(s + i, sub, m) == 0) return static_cast<i64>(i) + 1;
  }
  return 0;
}

i64 scan(const char* s, i64 len, const char* set, i64 setlen, bool back) noexcept {
  const size_t n = count(len), m = count(setlen);
  if (n == 0 || m == 0) return 0;
  // A set of one character needs no table; the library search finds it from either end.
  if (m == 1) {
    const void* hit = back ? memrchr(s, set[0], n) : memchr(s, set[0], n);
    return hit ? static_cast<const char*>(hit) - s + 1 : 0;
  }
  // One flag for each byte value makes the cost per character independent of the set's size, and
  // duplicates in the set do no harm. The cast to u8 matters because a plain char may be negative.
  bool in[256] = {};
  for (size_t j = 0; j < m; ++j) in[static_cast<u8>(set[j])] = true;
  const auto* p = reinterpret_cast<const u8*>(s);
  if (back) {
    for (size_t i = n; i-- > 0;)
      if (in[p[i]]) return static_cast<i64>(i) + 1;
  } else {
    for (size_t i = 0; i < n; ++i)
      if (in[p[i]]) return static_cast<i64>(i) + 1;
  }
  return 0;
}

i64 verify(const char* s, i64 len, const char* set, i64 setlen, bool back) noexcept {
  const size_t n = count(len), m = count(setlen);
  if (n == 0) return 0;
  // With an empty set every character lies outside it, so the answer is the first position, or the
  // last when going backward. An empty string has already given 0.
  if (m == 0) return back ? static_cast<i64>(n) : 1;
  // The set is held as 256 bits in four words. The byte 65, for example, is bit 1 of word 1.
  u64 bits[4] = {};
  for (size_t j = 0; j < m; ++j) {
    const u8 c = static_cast<u8>(set[j]);
    bits[c / 64] |= u64{1} << (c % 64);
  }
  auto outside = [&bits](u8 c) { return !((bits[c / 64] >> (c % 64)) & 1); };
  const auto* p = reinterpret_cast<const u8*>(s);
  if (back) {
    for (size_t i = n; i-- > 0;)
      if (outside(p[i])) return static_cast<i64>(i) + 1;
  } else {
    for (size_t i = 0; i < n; ++i)
      if (outside(p[i])) return static_cast<i64>(i) + 1;
  }
  return 0;
}

// Leading blanks are dropped before the text is cut to the result length. An all-blank string
// gives k = n, so the source is empty and the whole result is filled with blanks. assign() allows
// result and s to overlap.
void adjustl(char* result, const char* s, i64 result_len, i64 len) noexcept {
  const size_t n = count(len);
  const size_t k = first_nonblank(reinterpret_cast<const u8*>(s), n);
  assign(result, count(result_len), s + k, n - k);
}

void adjustr(char* result, const char* s, i64 result_len, i64 len) noexcept {
  const size_t r = count(result_len);
  const size_t t = trimmed(s, count(len));
  const size_t k = t < r ? t : r;
  // If the trimmed text is longer than the result, its right end is kept: "abc  " into 2 bytes
  // gives "bc". The move comes before the blanks because in place the front of result still holds
  // the text.
  memmove(result + (r - k), s + (t - k), k);
  blanks(result, r - k);
}

// The copies of a REPEAT result, doubling what is already in place.
char* repeat(const char* s, size_t len, size_t total) noexcept {
  auto* out = static_cast<char*>(varn::heap_alloc(varn::heap_use::result, total));
  if (!out) varn::exit_out_of_memory();
  memcpy(out, s, len);
  // Each pass copies from the filled front into the free space after it; k never exceeds done, so
  // the two ranges do not overlap. With len 3 and total 15, done goes 3, 6, 12, 15. A len of 0
  // would never advance, which is why the callers come here only for a nonzero total.
  for (size_t done = len; done < total;) {
    const size_t k = done < total - done ? done : total - done;
    memcpy(out + done, out, k);
    done += k;
  }
  return out;
}

}  // namespace

extern "C" {

void __f90_s_copy(char* dst, const char* src, i64 dst_len, i64 src_len) noexcept {
  assign(dst, count(dst_len), src, count(src_len));
}

// Elements lie dl bytes apart in dst and sl bytes apart in src. Each gets the k bytes common to
// both lengths, and no blanks are written after them.
void __f95_repad_a2(char* dst, const char* src, const i64* n, const i64* dst_len,
                    const i64* src_len) noexcept {
  const size_t dl = count(*dst_len), sl = count(*src_len);
  const size_t k = dl < sl ? dl : sl;
  if (k == 0) return;
  for (i64 i = 0; i < *n; ++i) memmove(dst + i * dl, src + i * sl, k);
}

i32 __s_cmp(const char* a, const char* b, i64 la, i64 lb) noexcept { return compare(a, b, la, lb); }

// The relational entries reduce the signed difference to 0 or 1. The __ll_ forms differ in
// returning that value as 8 bytes.
i32 __l_ge(const char* a, const char* b, i64 la, i64 lb) noexcept {
  return compare(a, b, la, lb) >= 0;
}
i32 __l_gt(const char* a, const char* b, i64 la, i64 lb) noexcept {
  return compare(a, b, la, lb) > 0;
}
i32 __l_le(const char* a, const char* b, i64 la, i64 lb) noexcept {
  return compare(a, b, la, lb) <= 0;
}
i32 __l_lt(const char* a, const char* b, i64 la, i64 lb) noexcept {
  return compare(a, b, la, lb) < 0;
}
i64 __ll_ge(const char* a, const char* b, i64 la, i64 lb) noexcept {
  return compare(a, b, la, lb) >= 0;
}
i64 __ll_gt(const char* a, const char* b, i64 la, i64 lb) noexcept {
  return compare(a, b, la, lb) > 0;
}
i64 __ll_le(const char* a, const char* b, i64 la, i64 lb) noexcept {
  return compare(a, b, la, lb) <= 0;
}
i64 __ll_lt(const char* a, const char* b, i64 la, i64 lb) noexcept {
  return compare(a, b, la, lb) < 0;
}

// The length comes back unchanged, without the clamp to 0 that count() applies elsewhere, and the
// string is not read.
i32 __i_len(const char*, i32 len) noexcept { return len; }
i64 __il_len(const char*, i64 len) noexcept { return len; }

i64 __f90_len_trim_(const char* s, i32 len) noexcept {
  return static_cast<i64>(trimmed(s, count(len)));
}
i64 __f90_len_trim_a(const char* s, i64 len) noexcept {
  return static_cast<i64>(trimmed(s, count(len)));
}
// An alias is a second symbol for the same function, so the target must be defined in this source
// file and both signatures must stay the same.
i64 __f90_llen_trim_(const char* s, i64 len) noexcept __attribute__((alias("__f90_len_trim_a")));

void _F90_ADJUSTL(char* result, const char* s, i32 result_len, i32 len) noexcept {
  adjustl(result, s, result_len, len);
}
void _F90_ADJUSTL_8(char* result, const char* s, i64 result_len, i64 len) noexcept {
  adjustl(result, s, result_len, len);
}
void _F90_ADJUSTR(char* result, const char* s, i32 result_len, i32 len) noexcept {
  adjustr(result, s, result_len, len);
}
void _F90_ADJUSTR_8(char* result, const char* s, i64 result_len, i64 len) noexcept {
  adjustr(result, s, result_len, len);
}

// The position is computed in 64 bits and then narrowed to the 4-byte result.
i32 __i_indx(const char* s, const char* sub, i64 len, i64 sublen) noexcept {
  return static_cast<i32>(index_of(s, len, sub, sublen, false));
}
i64 __il_indx(const char* s, const char* sub, i64 len, i64 sublen) noexcept {
  return index_of(s, len, sub, sublen, false);
}
i32 __f_index(const char* s, i32 len, const char* sub, i32 sublen, i32 back) noexcept {
  return static_cast<i32>(index_of(s, len, sub, sublen, back != 0));
}
i64 __f_index_8(const char* s, i64 len, const char* sub, i32 sublen, i32 back) noexcept {
  return index_of(s, len, sub, sublen, back != 0);
}
i64 __f_index_8a(const char* s, i64 len, const char* sub, i64 sublen, i32 back) noexcept {
  return index_of(s, len, sub, sublen, back != 0);
}
i64 __f_index_a(const char* s, i64 len, const char* sub, i64 sublen, i64 back) noexcept {
  return index_of(s, len, sub, sublen, back != 0);
}

i64 __f_scan(const char* s, i64 len, const char* set, i64 setlen, i64 back) noexcept {
  return scan(s, len, set, setlen, back != 0);
}
i64 __f_scan_8(const char* s, i64 len, const char* set, i64 setlen, i64 back) noexcept
    __attribute__((alias("__f_scan")));

i32 __f_verify(const char* s, i32 len, const char* set, i32 setlen, i32 back) noexcept {
  return static_cast<i32>(verify(s, len, set, setlen, back != 0));
}
i64 __f_verify_8(const char* s, i64 len, const char* set, i64 setlen, i32 back) noexcept {
  return verify(s, len, set, setlen, back != 0);
}
i64 __f_verify_a(const char* s, i64 len, const char* set, i64 setlen, i64 back) noexcept {
  return verify(s, len, set, setlen, back != 0);
}

// The result is a new block of exactly the trimmed length. A nonempty result has no terminating
// zero, so its end is known only from *result_len.
void __f_trim(char** result, const char* s, i32 len, i32* result_len) noexcept {
  const size_t m = trimmed(s, count(len));
  *result_len = static_cast<i32>(m);
  // The empty result still has a block of its own.
  auto* out = static_cast<char*>(varn::heap_alloc(varn::heap_use::result, m ? m : 2));
  if (!out) varn::exit_out_of_memory();
  if (m)
    memcpy(out, s, m);
  else
    out[0] = 0;
  *result = out;
}

// An empty product gives a null *result, unlike __f_trim, which allocates even for an empty
// string.
void __f_repeat(char** result, const char* s, const i32* ncopies, i32 len,
                i32* result_len) noexcept {
  // A negative count ends the process with exit status 42 before anything is written to the
  // outputs.
  if (*ncopies < 0) exit(42);
  // Both factors are below 2^31, so the 64-bit product cannot wrap. The test after it then keeps
  // the total within the 4-byte *result_len.
  const u64 total = static_cast<u64>(*ncopies) * count(len);
  if (total > INT32_MAX) varn::exit_out_of_memory();
  *result_len = static_cast<i32>(total);
  *result = total ? repeat(s, count(len), total) : nullptr;
}

void __f_repeat_8(char** result, const char* s, const i64* ncopies, i32 len,
                  i64* result_len) noexcept {
  if (*ncopies < 0) exit(42);
  i64 total;
  // Here the count has 64 bits and the product itself can overflow, so the multiplication is
  // checked and the total is limited to the range of i64.
  if (__builtin_mul_overflow(*ncopies, static_cast<i64>(count(len)), &total))
    varn::exit_out_of_memory();
  *result_len = total;
  *result = total ? repeat(s, count(len), static_cast<size_t>(total)) : nullptr;
}

}  // extern "C"
