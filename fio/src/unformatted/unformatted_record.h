// What the unformatted statements share: the byte order of items and of
// blocks of elements, the record markers, the item classes of the flags
// word, the padding tables, and the item entries of the writers and readers
// written once over each statement kind's own append and fetch.
#pragma once
#include <cstring>

#include "statements.h"
#include "unformatted.h"
#include "unit.h"
#include "unit_io.h"
#include "varn.h"

namespace varn::unf {

// Swapped blocks pass through a buffer of this size on the stack.
constexpr u64 swap_chunk = 32768;
constexpr u64 max_record = 2147483647;

inline u32 item_class(u32 flags) { return (flags & UNF_CLASS_MASK) >> UNF_CLASS_SHIFT; }
inline u64 element_size(u32 flags) { return u64{1} << ((flags & UNF_SIZE_MASK) >> UNF_SIZE_SHIFT); }
inline bool swapped(const unit_block* u) { return u->unit_flags2 & UF2_SWAP; }
inline u32 alignment_kind(const unit_block* u) {
  return (u->unit_flags2 & UF2_ALIGNMENT_MASK) >> UF2_ALIGNMENT_SHIFT;
}
// Records with markers: neither STREAM nor BINARY.
inline bool record_unit(const unit_block* u) { return !(u->unit_flags & (UF_STREAM | UF_BINARY)); }

// UNION data goes only to an unswapped file of alignment kind 4: 0 or 1221.
inline i32 union_refusal(u32 flags, const unit_block* u) {
  if (item_class(flags) != UNF_UNION) return 0;
  return swapped(u) || alignment_kind(u) != 4 ? i32{err::union_incompatible} : 0;
}
// Whether a block is reversed element by element on this unit, and by how
// many bytes; 0: copied as it is.
inline u64 reversal_of(u32 flags, const unit_block* u) {
  if (!swapped(u) || item_class(flags) == UNF_CHARACTER) return 0;
  const u64 e = element_size(flags);
  return e > 1 ? e : 0;
}

// The gap of a structure in a file of the unit's alignment kind; a count
// below 1 is no gap.
inline u64 pad_count(const i32* pads, const unit_block* u) {
  const i32 n = pads[alignment_kind(u)];
  return n > 0 ? static_cast<u64>(n) : 0;
}

// The byte order of one item in a swapped file.
enum class order : u8 { none, whole, halves };

template <size_t S>
inline void reverse_into(u8* d, const u8* s) {
  if constexpr (S == 1) {
    d[0] = s[0];
  } else if constexpr (S == 2) {
    u16 v;
    memcpy(&v, s, 2);
    v = __builtin_bswap16(v);
    memcpy(d, &v, 2);
  } else if constexpr (S == 4) {
    u32 v;
    memcpy(&v, s, 4);
    v = __builtin_bswap32(v);
    memcpy(d, &v, 4);
  } else if constexpr (S == 8) {
    u64 v;
    memcpy(&v, s, 8);
    v = __builtin_bswap64(v);
    memcpy(d, &v, 8);
  } else {
    static_assert(S == 16);
    u64 lo, hi;
    memcpy(&lo, s, 8);
    memcpy(&hi, s + 8, 8);
    lo = __builtin_bswap64(lo);
    hi = __builtin_bswap64(hi);
    memcpy(d, &hi, 8);
    memcpy(d + 8, &lo, 8);
  }
}

// d gets the S bytes of the item at s in the reversed order o.
template <size_t S, order O>
inline void in_file_order(u8* d, const void* s) {
  const u8* p = static_cast<const u8*>(s);
  if constexpr (O == order::whole) {
    reverse_into<S>(d, p);
  } else {
    static_assert(O == order::halves);
    reverse_into<S / 2>(d, p);
    reverse_into<S / 2>(d + S / 2, p + S / 2);
  }
}

// Reverses an item that was read, by its size and class: pairs of 8 and 16
// bytes by halves, 32 bytes always by halves.
template <size_t S>
inline void reverse_read_item(void* item, u32 flags) {
  if constexpr (S > 1) {
    u8 b[S];
    memcpy(b, item, S);
    u8* d = static_cast<u8*>(item);
    if constexpr (S == 32) {
      in_file_order<S, order::halves>(d, b);
    } else {
      if (S >= 8 && item_class(flags) == UNF_PAIR)
        in_file_order<S, order::halves>(d, b);
      else
        in_file_order<S, order::whole>(d, b);
    }
  }
}

// Copies n bytes, each whole element of e bytes (a power of two from 2 to
// 128) reversed; the bytes of a last partial element are copied as they are.
void reverse_elements(u8* d, const u8* s, u64 n, u64 e) noexcept;

// A swapped block passes a bounded buffer chunk by chunk: on output each
// chunk is reversed into it and handed to put(bytes, n); on input get(bytes,
// n) fills it and the chunk is reversed into the destination. The first
// failing chunk ends the block with its result.
template <class Put>
inline i32 put_reversed(const u8* src, u64 n, u64 e, Put put) {
  alignas(64) u8 local[swap_chunk];
  for (u64 done = 0; done < n;) {
    const u64 len = n - done < swap_chunk ? n - done : swap_chunk;
    reverse_elements(local, src + done, len, e);
    if (i32 err = put(local, len)) return err;
    done += len;
  }
  return 0;
}
template <class Get>
inline i32 get_reversed(u8* dst, u64 n, u64 e, Get get) {
  alignas(64) u8 local[swap_chunk];
  for (u64 done = 0; done < n;) {
    const u64 len = n - done < swap_chunk ? n - done : swap_chunk;
    if (i32 err = get(local, len)) return err;
    reverse_elements(dst + done, local, len, e);
    done += len;
  }
  return 0;
}
// n zero bytes handed to put(bytes, n) in pieces.
template <class Put>
inline i32 put_zeros(u64 n, Put put) {
  static const u8 zeros[4096] = {};
  while (n > 0) {
    const u64 k = n < sizeof zeros ? n : sizeof zeros;
    if (i32 err = put(zeros, k)) return err;
    n -= k;
  }
  return 0;
}

// Record markers: the length, least significant byte first, or most
// significant first in a swapped file.
inline void encode_marker(u8* out, u64 count, bool swap) {
  u32 v = static_cast<u32>(count);
  if (swap) v = __builtin_bswap32(v);
  memcpy(out, &v, 4);
}
inline i32 decode_marker(const u8* in, bool swap) {
  u32 v;
  memcpy(&v, in, 4);
  return static_cast<i32>(swap ? __builtin_bswap32(v) : v);
}

}  // namespace varn::unf

namespace varn::unf::item_entry {

// The bits of the value, narrowed to the item's size.
template <int n, class T>
[[gnu::always_inline]] inline auto integer(T v) {
  if constexpr (n == 1)
    return static_cast<u8>(v);
  else if constexpr (n == 2)
    return static_cast<u16>(v);
  else
    return v;
}

}  // namespace varn::unf::item_entry

// One row of a statement kind's writer list (VARN_SUW_ITEMS ...) over the
// kind's own `put_item<S, order, interval>(s, bytes)`, the bytes those of
// the item in memory.
#define VARN_UNF_WRITE_ITEM(NAME, TRANSFER, T, N, STMT)                                    \
  i32 NAME(STMT* s, VARN_UNF_WRITE_PARAMETERS_##TRANSFER(T)) noexcept {                    \
    VARN_UNF_WRITE_BODY_##TRANSFER(N)                                                       \
  }
#define VARN_UNF_WRITE_BODY_integer(N)                                                      \
  const auto b = varn::unf::item_entry::integer<N>(v);                                      \
  return put_item<N, varn::unf::order::whole>(s, &b);
#define VARN_UNF_WRITE_BODY_real(N) return put_item<N, varn::unf::order::whole>(s, &v);
#define VARN_UNF_WRITE_BODY_real_halves(N)                                                  \
  const u64 b[2] = {lo, hi};                                                                \
  return put_item<N, varn::unf::order::whole>(s, b);
#define VARN_UNF_WRITE_BODY_whole(N) return put_item<N, varn::unf::order::whole>(s, v);
#define VARN_UNF_WRITE_BODY_halves(N) return put_item<N, varn::unf::order::halves>(s, v);
#define VARN_UNF_WRITE_BODY_interval(N) return put_item<N, varn::unf::order::halves, true>(s, v);

// One row of a statement kind's reader list (VARN_SUR_ITEMS ...) over the
// kind's `get_item<S>(s, to)`.
#define VARN_UNF_READ_ITEM(NAME, N, STMT) \
  i32 NAME(STMT* s, void* to) noexcept { return get_item<N>(s, to); }
