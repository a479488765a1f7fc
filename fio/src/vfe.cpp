// The per-descriptor dispatchers over the library's engines.
#include "vfe.h"

#include "sfw_record.h"

namespace varn::vfe {
namespace {

// '$' at the end of a direct-access or internal-file READ does nothing.
template <class S>
i32 nothing(S*) noexcept {
  // The operand is ignored, so no record is completed, no position moves and the item type plays
  // no part; only the 0 result reaches the dispatcher.
  return 0;
}

// An engine's own entries __f95_K_<descriptor>.
#define VARN_ENGINE_ENTRY(NAME, OPS, K) .NAME = __f95_##K##_##NAME,
// K is pasted into each name, so it must be a bare engine prefix: dfr gives .H = __f95_dfr_H. The
// list ends without a comma, so the use supplies one, whereas each VARN_ENGINE_ENTRY brings its
// own. Designated initializers must follow the member order of the engine type, which fixes the
// sequence of the lists below.
#define VARN_ENGINE_CONTROLS(K)                                                            \
  .Slash = __f95_##K##_Slash, .H = __f95_##K##_H, .Str = __f95_##K##_Str,                  \
  .Endfmt = __f95_##K##_Endfmt

// The dispatch template takes this struct as its argument and finds the engines by member name.
// Direct-access and sequential READ share fmt_read_stmt, so dfr and sfr have the same type and the
// compiler would accept one in place of the other.
struct library {
  // No interval list is needed in the read tables, because the READ descriptors already include
  // INTERVALwd.
  static constexpr read_engine<fmt_read_stmt> dfr = {
      VARN_READ_DATA_DESCRIPTORS(VARN_ENGINE_ENTRY, dfr) VARN_ENGINE_CONTROLS(dfr),
      .Dollar = nothing<fmt_read_stmt>};
  // '$' completes a direct-access record as ':' does: no record stays open.
  static constexpr write_engine<fmt_direct_stmt> dfw = {
      VARN_WRITE_DATA_DESCRIPTORS(VARN_ENGINE_ENTRY, dfw) VARN_ENGINE_CONTROLS(dfw),
      .Dollar = [](fmt_direct_stmt* s) noexcept { return __f95_dfw_Endfmt(s, 0); },
      VARN_INTERVAL_WRITE_DESCRIPTORS(VARN_ENGINE_ENTRY, dfw)};
  // Internal files have a statement type of their own, so these entries cannot be mixed up with
  // those of dfr or sfr.
  static constexpr read_engine<fmt_internal_read_stmt> ifr = {
      VARN_READ_DATA_DESCRIPTORS(VARN_ENGINE_ENTRY, ifr) VARN_ENGINE_CONTROLS(ifr),
      .Dollar = nothing<fmt_internal_read_stmt>};
  // As in dfw, '$' runs the end-of-format entry with flag 0, so it finishes the internal record
  // instead of holding it open.
  static constexpr write_engine<fmt_internal_stmt> ifw = {
      VARN_WRITE_DATA_DESCRIPTORS(VARN_ENGINE_ENTRY, ifw) VARN_ENGINE_CONTROLS(ifw),
      .Dollar = [](fmt_internal_stmt* s) noexcept { return __f95_ifw_Endfmt(s, 0); },
      VARN_INTERVAL_WRITE_DESCRIPTORS(VARN_ENGINE_ENTRY, ifw)};
  // The 0 given to Endfmt stands for "no next item", so '$' ends a sequential READ as if the list
  // were used up.
  static constexpr read_engine<fmt_read_stmt> sfr = {
      VARN_READ_DATA_DESCRIPTORS(VARN_ENGINE_ENTRY, sfr) VARN_ENGINE_CONTROLS(sfr),
      .Dollar = [](fmt_read_stmt* s) noexcept { return __f95_sfr_Endfmt(s, 0); }};
  // This is the one table in which '$' leaves the record open. Before ::, name lookup considers
  // only namespaces and types, so sfw::keep_record_open is found even though the member being
  // initialized is also called sfw.
  static constexpr write_engine<fmt_stmt> sfw = {
      VARN_WRITE_DATA_DESCRIPTORS(VARN_ENGINE_ENTRY, sfw) VARN_ENGINE_CONTROLS(sfw),
      .Dollar = sfw::keep_record_open, VARN_INTERVAL_WRITE_DESCRIPTORS(VARN_ENGINE_ENTRY, sfw)};
};

}  // namespace
}  // namespace varn::vfe

using dispatch = varn::vfe::dispatch<varn::vfe::library>;

extern "C" {

// The operand macros bring their own trailing commas, so a descriptor without operands goes
// straight from b to t. The item pointer p is not const because the same signature serves READ,
// whose entries take a void* item to store into.
#define VARN_DISPATCHER(NAME, OPS, ...)                                                      \
  i32 __f95_##NAME(i32 io, void* b, VARN_DESCRIPTOR_OPERANDS_##OPS i32 t, void* p, i64 n) noexcept { \
    return dispatch::NAME(io, b, VARN_DESCRIPTOR_ARGUMENTS_##OPS t, p, n);                   \
  }
VARN_WRITE_DATA_DESCRIPTORS(VARN_DISPATCHER)
VARN_INTERVAL_WRITE_DESCRIPTORS(VARN_DISPATCHER)

i32 __f95_Tn(i32 io, void* b, i32 n) noexcept { return dispatch::Tn(io, b, n); }
// The position, sign, scale, blank, rounding and decimal edits have no entry in the engine tables
// above; their handling belongs to the dispatch template.
i32 __f95_TLn(i32 io, void* b, i32 n) noexcept { return dispatch::TLn(io, b, n); }
i32 __f95_TRn(i32 io, void* b, i32 n) noexcept { return dispatch::TRn(io, b, n); }
// Fortran defines nX as a move of n positions to the right, which is exactly TRn, so the two share
// one implementation.
i32 __f95_Xn(i32 io, void* b, i32 n) noexcept { return dispatch::TRn(io, b, n); }
i32 __f95_Slash(i32 io, void* b) noexcept { return dispatch::Slash(io, b); }
i32 __f95_Colon(i32 io, void* b, i32 more) noexcept { return dispatch::Colon(io, b, more); }
i32 __f95_S(i32 io, void* b) noexcept { return dispatch::sign(io, b, SIGN_PROCESSOR); }
// SS passes the same mode as S, so later code cannot tell them apart; only SP asks for a plus
// sign.
i32 __f95_SS(i32 io, void* b) noexcept { return dispatch::sign(io, b, SIGN_PROCESSOR); }
i32 __f95_SP(i32 io, void* b) noexcept { return dispatch::sign(io, b, SIGN_PLUS); }
i32 __f95_Pk(i32 io, void* b, i32 k) noexcept { return dispatch::Pk(io, b, k); }
// The flag says whether blanks in a numeric input field count as zeros: "1 2" reads as 12 under BN
// and as 102 under BZ.
i32 __f95_BN(i32 io, void* b) noexcept { return dispatch::blanks(io, b, false); }
i32 __f95_BZ(i32 io, void* b) noexcept { return dispatch::blanks(io, b, true); }
i32 __f95_RU(i32 io, void* b) noexcept { return dispatch::round(io, b, ROUND_UP); }
i32 __f95_RD(i32 io, void* b) noexcept { return dispatch::round(io, b, ROUND_DOWN); }
i32 __f95_RZ(i32 io, void* b) noexcept { return dispatch::round(io, b, ROUND_ZERO); }
i32 __f95_RN(i32 io, void* b) noexcept { return dispatch::round(io, b, ROUND_NEAREST); }
// RC parts from RN only on a tie, which Fortran's compatible mode takes away from zero: 0.125 to
// two decimals becomes 0.13, where ties-to-even gives 0.12.
i32 __f95_RC(i32 io, void* b) noexcept { return dispatch::round(io, b, ROUND_COMPATIBLE); }
i32 __f95_RP(i32 io, void* b) noexcept { return dispatch::round(io, b, ROUND_PROCESSOR); }
i32 __f95_DC(i32 io, void* b) noexcept { return dispatch::decimal(io, b, SF_DECIMAL_COMMA); }
i32 __f95_DP(i32 io, void* b) noexcept { return dispatch::decimal(io, b, SF_DECIMAL_POINT); }
i32 __f95_H(i32 io, void* b, const char* text, i64 n) noexcept { return dispatch::H(io, b, text, n); }
i32 __f95_Str(i32 io, void* b, const char* text, i64 n) noexcept {
  return dispatch::Str(io, b, text, n);
}
i32 __f95_Radix(i32 io, void* b, i32 r) noexcept { return dispatch::Radix(io, b, r); }
// The engines' Dollar entries take only the statement, so more goes no further than the dispatch
// template.
i32 __f95_Dollar(i32 io, void* b, i32 more) noexcept { return dispatch::Dollar(io, b, more); }
i32 __f95_Endfmt(i32 io, void* b, i32 flag) noexcept { return dispatch::Endfmt(io, b, flag); }

}  // extern "C"
