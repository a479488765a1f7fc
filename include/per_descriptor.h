// The per-descriptor path of formatted statements whose format holds
// run-time expressions: compiled code walks the format itself and calls one
// __f95_<descriptor>(iotype, block, ...) per edit descriptor, which passes
// the call on to the entry __f95_<engine>_<descriptor> of the statement's
// engine. A data descriptor's call carries the current item: its type code,
// address and length; type code 0 means the list is exhausted.
#pragma once
#include "formatted.h"
#include "varn.h"

// The engines by iotype: odd ones read, even ones write.
enum iotype : i32 {
  IO_DIRECT_READ = 1,     // dfr, fmt_read_stmt
  IO_DIRECT_WRITE = 2,    // dfw, fmt_direct_stmt
  IO_INTERNAL_READ = 3,   // ifr, fmt_internal_read_stmt
  IO_INTERNAL_WRITE = 4,  // ifw, fmt_internal_stmt
  IO_SEQUENTIAL_READ = 5,   // sfr, fmt_read_stmt
  IO_SEQUENTIAL_WRITE = 6,  // sfw, fmt_stmt
};

// The item type codes that travel with each item.
namespace item_type {
inline constexpr i32 none = 0, character = 1;
inline constexpr i32 integer1 = 11, integer2 = 12, integer4 = 13, integer8 = 14;
inline constexpr i32 unsigned1 = 21, unsigned2 = 22, unsigned4 = 23, unsigned8 = 24;
inline constexpr i32 logical1 = 31, logical2 = 32, logical4 = 33, logical8 = 34;
inline constexpr i32 real4 = 41, real8 = 42, real16 = 43;
inline constexpr i32 interval4 = 51, interval8 = 52, interval16 = 53;
}  // namespace item_type

// The data descriptors of the engines by name, with their operands after
// the block: X(name, operands, ...) with operands none, w, wd (w.m or w.d)
// or wde, the list's further arguments passed on (X takes them as ...).
#define VARN_WRITE_DATA_DESCRIPTORS(X, ...)                                                 \
  X(I, none, __VA_ARGS__) X(Iwm, wd, __VA_ARGS__) X(B, none, __VA_ARGS__)                   \
  X(Bwm, wd, __VA_ARGS__) X(O, none, __VA_ARGS__) X(Owm, wd, __VA_ARGS__)                   \
  X(Z, none, __VA_ARGS__) X(Zwm, wd, __VA_ARGS__) X(A, none, __VA_ARGS__)                   \
  X(Aw, w, __VA_ARGS__) X(L, none, __VA_ARGS__) X(Lw, w, __VA_ARGS__) X(Q, none, __VA_ARGS__) \
  X(D, none, __VA_ARGS__) X(Dwd, wd, __VA_ARGS__) X(Dwde, wde, __VA_ARGS__)                 \
  X(E, none, __VA_ARGS__) X(Ewd, wd, __VA_ARGS__) X(Ewde, wde, __VA_ARGS__)                 \
  X(EN, none, __VA_ARGS__) X(ENwd, wd, __VA_ARGS__) X(ENwde, wde, __VA_ARGS__)              \
  X(ES, none, __VA_ARGS__) X(ESwd, wd, __VA_ARGS__) X(ESwde, wde, __VA_ARGS__)              \
  X(F, none, __VA_ARGS__) X(Fwd, wd, __VA_ARGS__) X(G, none, __VA_ARGS__)                   \
  X(Gwd, wd, __VA_ARGS__) X(Gwde, wde, __VA_ARGS__)
#define VARN_INTERVAL_WRITE_DESCRIPTORS(X, ...)                                             \
  X(VDwd, wd, __VA_ARGS__) X(VDwde, wde, __VA_ARGS__) X(VEwd, wd, __VA_ARGS__)              \
  X(VEwde, wde, __VA_ARGS__) X(VENwd, wd, __VA_ARGS__) X(VENwde, wde, __VA_ARGS__)          \
  X(VESwd, wd, __VA_ARGS__) X(VESwde, wde, __VA_ARGS__) X(VFwd, wd, __VA_ARGS__)            \
  X(VGwd, wd, __VA_ARGS__) X(VGwde, wde, __VA_ARGS__) X(Ywd, wd, __VA_ARGS__)               \
  X(Ywde, wde, __VA_ARGS__)
#define VARN_READ_DATA_DESCRIPTORS(X, ...)                                                  \
  X(I, none, __VA_ARGS__) X(Iw, w, __VA_ARGS__) X(B, none, __VA_ARGS__)                     \
  X(Bw, w, __VA_ARGS__) X(O, none, __VA_ARGS__) X(Ow, w, __VA_ARGS__)                       \
  X(Z, none, __VA_ARGS__) X(Zw, w, __VA_ARGS__) X(A, none, __VA_ARGS__)                     \
  X(Aw, w, __VA_ARGS__) X(L, none, __VA_ARGS__) X(Lw, w, __VA_ARGS__) X(Q, none, __VA_ARGS__) \
  X(REAL, none, __VA_ARGS__) X(REALwd, wd, __VA_ARGS__) X(G, none, __VA_ARGS__)             \
  X(Gwd, wd, __VA_ARGS__) X(INTERVALwd, wd, __VA_ARGS__)

#define VARN_DESCRIPTOR_OPERANDS_none
#define VARN_DESCRIPTOR_OPERANDS_w i32 w,
#define VARN_DESCRIPTOR_OPERANDS_wd i32 w, i32 d,
#define VARN_DESCRIPTOR_OPERANDS_wde i32 w, i32 d, i32 e,
#define VARN_DESCRIPTOR_ARGUMENTS_none
#define VARN_DESCRIPTOR_ARGUMENTS_w w,
#define VARN_DESCRIPTOR_ARGUMENTS_wd w, d,
#define VARN_DESCRIPTOR_ARGUMENTS_wde w, d, e,

// An engine's data descriptor entries and its control ones: '/', nH, a
// character string, the end of the format. They are the library's own,
// reached only through the dispatchers, and not exported.
#define VARN_DECLARE_WRITE_DESCRIPTOR(NAME, OPS, K, STMT, ...)                                   \
  i32 __f95_##K##_##NAME(STMT* s, VARN_DESCRIPTOR_OPERANDS_##OPS i32 type,                  \
                         const void* item, i64 len) noexcept;
#define VARN_DECLARE_READ_DESCRIPTOR(NAME, OPS, K, STMT, ...)                                    \
  i32 __f95_##K##_##NAME(STMT* s, VARN_DESCRIPTOR_OPERANDS_##OPS i32 type, void* item,      \
                         i64 len) noexcept;
#define VARN_DECLARE_ENGINE_CONTROLS(K, STMT)                                               \
  i32 __f95_##K##_Slash(STMT* s) noexcept;                                                  \
  i32 __f95_##K##_H(STMT* s, const char* text, i64 len) noexcept;                           \
  i32 __f95_##K##_Str(STMT* s, const char* text, i64 len) noexcept;                         \
  i32 __f95_##K##_Endfmt(STMT* s, i32 flag) noexcept;

extern "C" {

// The dispatchers of the data descriptors: the write engines' operands;
// a read engine drops m and e.
#define VARN_DECLARE_DISPATCHER(NAME, OPS, ...)                                                  \
  VARN_EXPORT i32 __f95_##NAME(i32 iotype, void* block, VARN_DESCRIPTOR_OPERANDS_##OPS      \
                               i32 type, void* item, i64 len) noexcept;
VARN_WRITE_DATA_DESCRIPTORS(VARN_DECLARE_DISPATCHER)
VARN_INTERVAL_WRITE_DESCRIPTORS(VARN_DECLARE_DISPATCHER)
#undef VARN_DECLARE_DISPATCHER

// The control, position and literal descriptors. more: items of the list
// remain; flag of Endfmt: the format's end is reached with items left.
VARN_EXPORT i32 __f95_Tn(i32 iotype, void* block, i32 n) noexcept;
VARN_EXPORT i32 __f95_TLn(i32 iotype, void* block, i32 n) noexcept;
VARN_EXPORT i32 __f95_TRn(i32 iotype, void* block, i32 n) noexcept;
VARN_EXPORT i32 __f95_Xn(i32 iotype, void* block, i32 n) noexcept;
VARN_EXPORT i32 __f95_Slash(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_Colon(i32 iotype, void* block, i32 more) noexcept;
VARN_EXPORT i32 __f95_S(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_SS(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_SP(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_Pk(i32 iotype, void* block, i32 k) noexcept;
VARN_EXPORT i32 __f95_BN(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_BZ(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_RU(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_RD(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_RZ(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_RN(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_RC(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_RP(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_DC(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_DP(i32 iotype, void* block) noexcept;
VARN_EXPORT i32 __f95_H(i32 iotype, void* block, const char* text, i64 len) noexcept;
VARN_EXPORT i32 __f95_Str(i32 iotype, void* block, const char* text, i64 len) noexcept;
VARN_EXPORT i32 __f95_Radix(i32 iotype, void* block, i32 r) noexcept;
VARN_EXPORT i32 __f95_Dollar(i32 iotype, void* block, i32 more) noexcept;
VARN_EXPORT i32 __f95_Endfmt(i32 iotype, void* block, i32 flag) noexcept;

// Sequential and stream formatted WRITE.
VARN_WRITE_DATA_DESCRIPTORS(VARN_DECLARE_WRITE_DESCRIPTOR, sfw, fmt_stmt)
VARN_INTERVAL_WRITE_DESCRIPTORS(VARN_DECLARE_WRITE_DESCRIPTOR, sfw, fmt_stmt)
VARN_DECLARE_ENGINE_CONTROLS(sfw, fmt_stmt)

// Sequential and stream formatted READ; Endfmt's argument is the type of
// the next item, 0 when none is left.
VARN_READ_DATA_DESCRIPTORS(VARN_DECLARE_READ_DESCRIPTOR, sfr, fmt_read_stmt)
VARN_DECLARE_ENGINE_CONTROLS(sfr, fmt_read_stmt)

// Direct-access formatted WRITE.
VARN_WRITE_DATA_DESCRIPTORS(VARN_DECLARE_WRITE_DESCRIPTOR, dfw, fmt_direct_stmt)
VARN_INTERVAL_WRITE_DESCRIPTORS(VARN_DECLARE_WRITE_DESCRIPTOR, dfw, fmt_direct_stmt)
VARN_DECLARE_ENGINE_CONTROLS(dfw, fmt_direct_stmt)

// Formatted WRITE to internal files.
VARN_WRITE_DATA_DESCRIPTORS(VARN_DECLARE_WRITE_DESCRIPTOR, ifw, fmt_internal_stmt)
VARN_INTERVAL_WRITE_DESCRIPTORS(VARN_DECLARE_WRITE_DESCRIPTOR, ifw, fmt_internal_stmt)
VARN_DECLARE_ENGINE_CONTROLS(ifw, fmt_internal_stmt)

// Formatted READ from internal files; Endfmt's argument as for sfr.
VARN_READ_DATA_DESCRIPTORS(VARN_DECLARE_READ_DESCRIPTOR, ifr, fmt_internal_read_stmt)
VARN_DECLARE_ENGINE_CONTROLS(ifr, fmt_internal_read_stmt)

// Direct-access formatted READ; Endfmt's argument as for sfr.
VARN_READ_DATA_DESCRIPTORS(VARN_DECLARE_READ_DESCRIPTOR, dfr, fmt_read_stmt)
VARN_DECLARE_ENGINE_CONTROLS(dfr, fmt_read_stmt)

}  // extern "C"
