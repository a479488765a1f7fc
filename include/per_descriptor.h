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

// The data edit descriptors of the per-descriptor path, one row each with
// every name it goes by: the entries of the sequential, direct-access and
// internal-file engines, the dispatcher (output descriptors), the
// descriptor, its operands after the block (none, w, wd for w.m or w.d,
// wde), what its entries do with the items (varn::rec::family and
// read_family), the op code its entries edit under, and for an output
// descriptor the input one that its dispatcher passes a read engine on to
// (m and e dropped); the list's further arguments passed on.
#define VARN_WRITE_DESCRIPTOR_TABLE(X, ...) \
  X(__f95_sfw_I,     __f95_dfw_I,     __f95_ifw_I,     __f95_I,     I,     none, integer, FOP_I,     I,      none, __VA_ARGS__)  \
  X(__f95_sfw_Iwm,   __f95_dfw_Iwm,   __f95_ifw_Iwm,   __f95_Iwm,   Iwm,   wd,   integer, FOP_IWM,   Iw,     w,    __VA_ARGS__)  \
  X(__f95_sfw_B,     __f95_dfw_B,     __f95_ifw_B,     __f95_B,     B,     none, bits,    FOP_B,     B,      none, __VA_ARGS__)  \
  X(__f95_sfw_Bwm,   __f95_dfw_Bwm,   __f95_ifw_Bwm,   __f95_Bwm,   Bwm,   wd,   bits,    FOP_BWM,   Bw,     w,    __VA_ARGS__)  \
  X(__f95_sfw_O,     __f95_dfw_O,     __f95_ifw_O,     __f95_O,     O,     none, integer, FOP_O,     O,      none, __VA_ARGS__)  \
  X(__f95_sfw_Owm,   __f95_dfw_Owm,   __f95_ifw_Owm,   __f95_Owm,   Owm,   wd,   integer, FOP_OWM,   Ow,     w,    __VA_ARGS__)  \
  X(__f95_sfw_Z,     __f95_dfw_Z,     __f95_ifw_Z,     __f95_Z,     Z,     none, integer, FOP_Z,     Z,      none, __VA_ARGS__)  \
  X(__f95_sfw_Zwm,   __f95_dfw_Zwm,   __f95_ifw_Zwm,   __f95_Zwm,   Zwm,   wd,   integer, FOP_ZWM,   Zw,     w,    __VA_ARGS__)  \
  X(__f95_sfw_A,     __f95_dfw_A,     __f95_ifw_A,     __f95_A,     A,     none, a,       FOP_A,     A,      none, __VA_ARGS__)  \
  X(__f95_sfw_Aw,    __f95_dfw_Aw,    __f95_ifw_Aw,    __f95_Aw,    Aw,    w,    a,       FOP_AW,    Aw,     w,    __VA_ARGS__)  \
  X(__f95_sfw_L,     __f95_dfw_L,     __f95_ifw_L,     __f95_L,     L,     none, l,       FOP_L,     L,      none, __VA_ARGS__)  \
  X(__f95_sfw_Lw,    __f95_dfw_Lw,    __f95_ifw_Lw,    __f95_Lw,    Lw,    w,    l,       FOP_LW,    Lw,     w,    __VA_ARGS__)  \
  X(__f95_sfw_Q,     __f95_dfw_Q,     __f95_ifw_Q,     __f95_Q,     Q,     none, q,       FOP_Q,     Q,      none, __VA_ARGS__)  \
  X(__f95_sfw_D,     __f95_dfw_D,     __f95_ifw_D,     __f95_D,     D,     none, real,    FOP_D,     REAL,   none, __VA_ARGS__)  \
  X(__f95_sfw_Dwd,   __f95_dfw_Dwd,   __f95_ifw_Dwd,   __f95_Dwd,   Dwd,   wd,   real,    FOP_DWD,   REALwd, wd,   __VA_ARGS__)  \
  X(__f95_sfw_Dwde,  __f95_dfw_Dwde,  __f95_ifw_Dwde,  __f95_Dwde,  Dwde,  wde,  real,    FOP_DWDE,  REALwd, wd,   __VA_ARGS__)  \
  X(__f95_sfw_E,     __f95_dfw_E,     __f95_ifw_E,     __f95_E,     E,     none, real,    FOP_E,     REAL,   none, __VA_ARGS__)  \
  X(__f95_sfw_Ewd,   __f95_dfw_Ewd,   __f95_ifw_Ewd,   __f95_Ewd,   Ewd,   wd,   real,    FOP_EWD,   REALwd, wd,   __VA_ARGS__)  \
  X(__f95_sfw_Ewde,  __f95_dfw_Ewde,  __f95_ifw_Ewde,  __f95_Ewde,  Ewde,  wde,  real,    FOP_EWDE,  REALwd, wd,   __VA_ARGS__)  \
  X(__f95_sfw_EN,    __f95_dfw_EN,    __f95_ifw_EN,    __f95_EN,    EN,    none, real,    FOP_EN,    REAL,   none, __VA_ARGS__)  \
  X(__f95_sfw_ENwd,  __f95_dfw_ENwd,  __f95_ifw_ENwd,  __f95_ENwd,  ENwd,  wd,   real,    FOP_ENWD,  REALwd, wd,   __VA_ARGS__)  \
  X(__f95_sfw_ENwde, __f95_dfw_ENwde, __f95_ifw_ENwde, __f95_ENwde, ENwde, wde,  real,    FOP_ENWDE, REALwd, wd,   __VA_ARGS__)  \
  X(__f95_sfw_ES,    __f95_dfw_ES,    __f95_ifw_ES,    __f95_ES,    ES,    none, real,    FOP_ES,    REAL,   none, __VA_ARGS__)  \
  X(__f95_sfw_ESwd,  __f95_dfw_ESwd,  __f95_ifw_ESwd,  __f95_ESwd,  ESwd,  wd,   real,    FOP_ESWD,  REALwd, wd,   __VA_ARGS__)  \
  X(__f95_sfw_ESwde, __f95_dfw_ESwde, __f95_ifw_ESwde, __f95_ESwde, ESwde, wde,  real,    FOP_ESWDE, REALwd, wd,   __VA_ARGS__)  \
  X(__f95_sfw_F,     __f95_dfw_F,     __f95_ifw_F,     __f95_F,     F,     none, real,    FOP_F,     REAL,   none, __VA_ARGS__)  \
  X(__f95_sfw_Fwd,   __f95_dfw_Fwd,   __f95_ifw_Fwd,   __f95_Fwd,   Fwd,   wd,   real,    FOP_FWD,   REALwd, wd,   __VA_ARGS__)  \
  X(__f95_sfw_G,     __f95_dfw_G,     __f95_ifw_G,     __f95_G,     G,     none, g,       FOP_G,     G,      none, __VA_ARGS__)  \
  X(__f95_sfw_Gwd,   __f95_dfw_Gwd,   __f95_ifw_Gwd,   __f95_Gwd,   Gwd,   wd,   g,       FOP_GWD,   Gwd,    wd,   __VA_ARGS__)  \
  X(__f95_sfw_Gwde,  __f95_dfw_Gwde,  __f95_ifw_Gwde,  __f95_Gwde,  Gwde,  wde,  g,       FOP_GWDE,  Gwd,    wd,   __VA_ARGS__)
#define VARN_INTERVAL_DESCRIPTOR_TABLE(X, ...) \
  X(__f95_sfw_VDwd,   __f95_dfw_VDwd,   __f95_ifw_VDwd,   __f95_VDwd,   VDwd,   wd,  interval, FOP_VDWD,   INTERVALwd, wd, __VA_ARGS__)  \
  X(__f95_sfw_VDwde,  __f95_dfw_VDwde,  __f95_ifw_VDwde,  __f95_VDwde,  VDwde,  wde, interval, FOP_VDWDE,  INTERVALwd, wd, __VA_ARGS__)  \
  X(__f95_sfw_VEwd,   __f95_dfw_VEwd,   __f95_ifw_VEwd,   __f95_VEwd,   VEwd,   wd,  interval, FOP_VEWD,   INTERVALwd, wd, __VA_ARGS__)  \
  X(__f95_sfw_VEwde,  __f95_dfw_VEwde,  __f95_ifw_VEwde,  __f95_VEwde,  VEwde,  wde, interval, FOP_VEWDE,  INTERVALwd, wd, __VA_ARGS__)  \
  X(__f95_sfw_VENwd,  __f95_dfw_VENwd,  __f95_ifw_VENwd,  __f95_VENwd,  VENwd,  wd,  interval, FOP_VENWD,  INTERVALwd, wd, __VA_ARGS__)  \
  X(__f95_sfw_VENwde, __f95_dfw_VENwde, __f95_ifw_VENwde, __f95_VENwde, VENwde, wde, interval, FOP_VENWDE, INTERVALwd, wd, __VA_ARGS__)  \
  X(__f95_sfw_VESwd,  __f95_dfw_VESwd,  __f95_ifw_VESwd,  __f95_VESwd,  VESwd,  wd,  interval, FOP_VESWD,  INTERVALwd, wd, __VA_ARGS__)  \
  X(__f95_sfw_VESwde, __f95_dfw_VESwde, __f95_ifw_VESwde, __f95_VESwde, VESwde, wde, interval, FOP_VESWDE, INTERVALwd, wd, __VA_ARGS__)  \
  X(__f95_sfw_VFwd,   __f95_dfw_VFwd,   __f95_ifw_VFwd,   __f95_VFwd,   VFwd,   wd,  interval, FOP_VFWD,   INTERVALwd, wd, __VA_ARGS__)  \
  X(__f95_sfw_VGwd,   __f95_dfw_VGwd,   __f95_ifw_VGwd,   __f95_VGwd,   VGwd,   wd,  interval, FOP_VGWD,   INTERVALwd, wd, __VA_ARGS__)  \
  X(__f95_sfw_VGwde,  __f95_dfw_VGwde,  __f95_ifw_VGwde,  __f95_VGwde,  VGwde,  wde, interval, FOP_VGWDE,  INTERVALwd, wd, __VA_ARGS__)  \
  X(__f95_sfw_Ywd,    __f95_dfw_Ywd,    __f95_ifw_Ywd,    __f95_Ywd,    Ywd,    wd,  interval, FOP_YWD,    INTERVALwd, wd, __VA_ARGS__)  \
  X(__f95_sfw_Ywde,   __f95_dfw_Ywde,   __f95_ifw_Ywde,   __f95_Ywde,   Ywde,   wde, interval, FOP_YWDE,   INTERVALwd, wd, __VA_ARGS__)

// The descriptors by name and operands alone: X(name, operands, ...).
#define VARN_WRITE_DATA_DESCRIPTORS(X, ...) \
  VARN_WRITE_DESCRIPTOR_TABLE(VARN_DESCRIPTOR_OF_OUTPUT, X, __VA_ARGS__)
#define VARN_INTERVAL_WRITE_DESCRIPTORS(X, ...) \
  VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_DESCRIPTOR_OF_OUTPUT, X, __VA_ARGS__)
#define VARN_DESCRIPTOR_OF_OUTPUT(SQ, DI, IN, DISPATCHER, NAME, OPS, FAMILY, OP, RNAME, ROPS, X, ...) \
  X(NAME, OPS, __VA_ARGS__)

#define VARN_DESCRIPTOR_OPERANDS_none
#define VARN_DESCRIPTOR_OPERANDS_w i32 w,
#define VARN_DESCRIPTOR_OPERANDS_wd i32 w, i32 d,
#define VARN_DESCRIPTOR_OPERANDS_wde i32 w, i32 d, i32 e,
#define VARN_DESCRIPTOR_ARGUMENTS_none
#define VARN_DESCRIPTOR_ARGUMENTS_w w,
#define VARN_DESCRIPTOR_ARGUMENTS_wd w, d,
#define VARN_DESCRIPTOR_ARGUMENTS_wde w, d, e,

extern "C" {

// The dispatchers of the data descriptors: the write engines' operands;
// a read engine drops m and e.
#define VARN_DECLARE_DISPATCHER(SQ, DI, IN, DISPATCHER, NAME, OPS, ...)                      \
  VARN_EXPORT i32 DISPATCHER(i32 iotype, void* block, VARN_DESCRIPTOR_OPERANDS_##OPS i32 type, \
                             void* item, i64 len) noexcept;
VARN_WRITE_DESCRIPTOR_TABLE(VARN_DECLARE_DISPATCHER)
VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_DECLARE_DISPATCHER)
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
}  // extern "C"
