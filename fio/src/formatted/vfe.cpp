// The per-descriptor dispatchers over the library's engines.
#include "descriptor_entries.h"
#include "vfe.h"

#include "sfw_record.h"

namespace varn::vfe {
namespace {

// '$' at the end of a direct-access or internal-file READ does nothing.
template <class S>
i32 nothing(S*) noexcept {
  // Dispatch calls the table's Dollar without testing it for null, so even an engine with nothing
  // to do needs an entry here.
  return 0;
}

// An engine's own entries, its column PICK of the descriptor tables.
#define VARN_ENGINE_WRITE_ENTRY(SQ, DI, IN, D, NAME, OPS, FAMILY, OP, RNAME, ROPS, PICK) \
  .NAME = PICK(SQ, DI, IN),
// Each row ends in its own comma, so a whole table can stand directly before the controls in a
// braced initializer.
#define VARN_ENGINE_READ_ENTRY(SQ, DI, IN, NAME, OPS, FAMILY, OP, PICK) .NAME = PICK(SQ, DI, IN),
#define VARN_ENGINE_CONTROLS(SLASH, TEXT, STRING, END, ...) \
  .Slash = SLASH, .H = TEXT, .Str = STRING, .Endfmt = END

// Designated initializers must follow the order in which the engine types declare their fields:
// data descriptors, controls, Dollar, then the interval descriptors of a write engine. A field
// left out would compile as a null pointer.
struct library {
  // Direct and sequential reads share one block type, so only the iotype tells which of the two
  // tables applies.
  static constexpr read_engine<fmt_read_stmt> dfr = {
      VARN_READ_DESCRIPTOR_TABLE(VARN_ENGINE_READ_ENTRY, VARN_DIRECT_ENTRY)
      VARN_DFR_CONTROLS(VARN_ENGINE_CONTROLS),
      .Dollar = nothing<fmt_read_stmt>};
  // '$' completes a direct-access record as ':' does: no record stays open.
  static constexpr write_engine<fmt_direct_stmt> dfw = {
      VARN_WRITE_DESCRIPTOR_TABLE(VARN_ENGINE_WRITE_ENTRY, VARN_DIRECT_ENTRY)
      VARN_DFW_CONTROLS(VARN_ENGINE_CONTROLS),
      .Dollar = [](fmt_direct_stmt* s) noexcept { return __f95_dfw_Endfmt(s, 0); },
      VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_ENGINE_WRITE_ENTRY, VARN_DIRECT_ENTRY)};
  static constexpr read_engine<fmt_internal_read_stmt> ifr = {
      VARN_READ_DESCRIPTOR_TABLE(VARN_ENGINE_READ_ENTRY, VARN_INTERNAL_ENTRY)
      VARN_IFR_CONTROLS(VARN_ENGINE_CONTROLS),
      .Dollar = nothing<fmt_internal_read_stmt>};
  static constexpr write_engine<fmt_internal_stmt> ifw = {
      VARN_WRITE_DESCRIPTOR_TABLE(VARN_ENGINE_WRITE_ENTRY, VARN_INTERNAL_ENTRY)
      VARN_IFW_CONTROLS(VARN_ENGINE_CONTROLS),
      .Dollar = [](fmt_internal_stmt* s) noexcept { return __f95_ifw_Endfmt(s, 0); },
      VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_ENGINE_WRITE_ENTRY, VARN_INTERNAL_ENTRY)};
  // Unlike the other two reads, '$' here ends the transfer, with the same call that ':' makes once
  // the list is exhausted.
  static constexpr read_engine<fmt_read_stmt> sfr = {
      VARN_READ_DESCRIPTOR_TABLE(VARN_ENGINE_READ_ENTRY, VARN_SEQUENTIAL_ENTRY)
      VARN_SFR_CONTROLS(VARN_ENGINE_CONTROLS),
      .Dollar = [](fmt_read_stmt* s) noexcept { return __f95_sfr_Endfmt(s, 0); }};
  // Here '$' and ':' differ: keep_record_open skips Endfmt and adds the record's length to the
  // unit's column. A record of 12 characters begun at column 0 leaves column 12, from which the
  // next statement continues.
  static constexpr write_engine<fmt_stmt> sfw = {
      VARN_WRITE_DESCRIPTOR_TABLE(VARN_ENGINE_WRITE_ENTRY, VARN_SEQUENTIAL_ENTRY)
      VARN_SFW_CONTROLS(VARN_ENGINE_CONTROLS),
      .Dollar = sfw::keep_record_open, VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_ENGINE_WRITE_ENTRY, VARN_SEQUENTIAL_ENTRY)};
};

}  // namespace
}  // namespace varn::vfe

using dispatch = varn::vfe::dispatch<varn::vfe::library>;

extern "C" {

// The operand and argument macros supply their own trailing commas, so one body serves descriptors
// with any number of operands.
#define VARN_DISPATCHER(SQ, DI, IN, DISPATCHER, NAME, OPS, ...)                            \
  i32 DISPATCHER(i32 io, void* b, VARN_DESCRIPTOR_OPERANDS_##OPS i32 t, void* p, i64 n) noexcept { \
    return dispatch::NAME(io, b, VARN_DESCRIPTOR_ARGUMENTS_##OPS t, p, n);                   \
  }
VARN_WRITE_DESCRIPTOR_TABLE(VARN_DISPATCHER)
VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_DISPATCHER)

i32 __f95_Tn(i32 io, void* b, i32 n) noexcept { return dispatch::Tn(io, b, n); }
i32 __f95_TLn(i32 io, void* b, i32 n) noexcept { return dispatch::TLn(io, b, n); }
i32 __f95_TRn(i32 io, void* b, i32 n) noexcept { return dispatch::TRn(io, b, n); }
// X moves the position as TR does and stores no blanks: after 3 characters, 2X puts the position
// at 5, and a later field fills the gap.
i32 __f95_Xn(i32 io, void* b, i32 n) noexcept { return dispatch::TRn(io, b, n); }
i32 __f95_Slash(i32 io, void* b) noexcept { return dispatch::Slash(io, b); }
i32 __f95_Colon(i32 io, void* b, i32 more) noexcept { return dispatch::Colon(io, b, more); }
// S and SS select the same mode, the one a sequential WRITE starts in, so either undoes SP.
i32 __f95_S(i32 io, void* b) noexcept { return dispatch::sign(io, b, SIGN_PROCESSOR); }
i32 __f95_SS(i32 io, void* b) noexcept { return dispatch::sign(io, b, SIGN_PROCESSOR); }
i32 __f95_SP(i32 io, void* b) noexcept { return dispatch::sign(io, b, SIGN_PLUS); }
i32 __f95_Pk(i32 io, void* b, i32 k) noexcept { return dispatch::Pk(io, b, k); }
i32 __f95_BN(i32 io, void* b) noexcept { return dispatch::blanks(io, b, false); }
i32 __f95_BZ(i32 io, void* b) noexcept { return dispatch::blanks(io, b, true); }
// The rounding mode is a field within the flags, cleared before the new value is shifted in: RU
// followed by RZ leaves only RZ.
i32 __f95_RU(i32 io, void* b) noexcept { return dispatch::round(io, b, ROUND_UP); }
i32 __f95_RD(i32 io, void* b) noexcept { return dispatch::round(io, b, ROUND_DOWN); }
i32 __f95_RZ(i32 io, void* b) noexcept { return dispatch::round(io, b, ROUND_ZERO); }
i32 __f95_RN(i32 io, void* b) noexcept { return dispatch::round(io, b, ROUND_NEAREST); }
i32 __f95_RC(i32 io, void* b) noexcept { return dispatch::round(io, b, ROUND_COMPATIBLE); }
i32 __f95_RP(i32 io, void* b) noexcept { return dispatch::round(io, b, ROUND_PROCESSOR); }
// Unlike the rounding modes, these constants are already flag bits and go in unshifted; both bits
// are cleared first, so DC and DP replace each other.
i32 __f95_DC(i32 io, void* b) noexcept { return dispatch::decimal(io, b, SF_DECIMAL_COMMA); }
i32 __f95_DP(i32 io, void* b) noexcept { return dispatch::decimal(io, b, SF_DECIMAL_POINT); }
i32 __f95_H(i32 io, void* b, const char* text, i64 n) noexcept { return dispatch::H(io, b, text, n); }
i32 __f95_Str(i32 io, void* b, const char* text, i64 n) noexcept {
  return dispatch::Str(io, b, text, n);
}
i32 __f95_Radix(i32 io, void* b, i32 r) noexcept { return dispatch::Radix(io, b, r); }
i32 __f95_Dollar(i32 io, void* b, i32 more) noexcept { return dispatch::Dollar(io, b, more); }
i32 __f95_Endfmt(i32 io, void* b, i32 flag) noexcept { return dispatch::Endfmt(io, b, flag); }

}  // extern "C"
