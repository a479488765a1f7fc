// The entries of the per-descriptor path that each engine has for the
// dispatchers of per_descriptor.h: the library's own, reached only through
// the dispatchers, neither exported nor installed.
#pragma once
#include "formatted.h"
#include "per_descriptor.h"
#include "varn.h"

// The input descriptors, a row each as the output ones of per_descriptor.h:
// the entries of the three read engines, the descriptor, its operands, what
// its entries do with the items and the op code they edit under.
#define VARN_READ_DESCRIPTOR_TABLE(X, ...) \
  X(__f95_sfr_I,          __f95_dfr_I,          __f95_ifr_I,          I,          none, i,        FOP_I,    __VA_ARGS__)  \
  X(__f95_sfr_Iw,         __f95_dfr_Iw,         __f95_ifr_Iw,         Iw,         w,    i,        FOP_IW,   __VA_ARGS__)  \
  X(__f95_sfr_B,          __f95_dfr_B,          __f95_ifr_B,          B,          none, i,        FOP_B,    __VA_ARGS__)  \
  X(__f95_sfr_Bw,         __f95_dfr_Bw,         __f95_ifr_Bw,         Bw,         w,    bits_w,   FOP_BW,   __VA_ARGS__)  \
  X(__f95_sfr_O,          __f95_dfr_O,          __f95_ifr_O,          O,          none, i,        FOP_O,    __VA_ARGS__)  \
  X(__f95_sfr_Ow,         __f95_dfr_Ow,         __f95_ifr_Ow,         Ow,         w,    bits_w,   FOP_OW,   __VA_ARGS__)  \
  X(__f95_sfr_Z,          __f95_dfr_Z,          __f95_ifr_Z,          Z,          none, i,        FOP_Z,    __VA_ARGS__)  \
  X(__f95_sfr_Zw,         __f95_dfr_Zw,         __f95_ifr_Zw,         Zw,         w,    bits_w,   FOP_ZW,   __VA_ARGS__)  \
  X(__f95_sfr_A,          __f95_dfr_A,          __f95_ifr_A,          A,          none, a,        FOP_A,    __VA_ARGS__)  \
  X(__f95_sfr_Aw,         __f95_dfr_Aw,         __f95_ifr_Aw,         Aw,         w,    a,        FOP_AW,   __VA_ARGS__)  \
  X(__f95_sfr_L,          __f95_dfr_L,          __f95_ifr_L,          L,          none, l,        FOP_L,    __VA_ARGS__)  \
  X(__f95_sfr_Lw,         __f95_dfr_Lw,         __f95_ifr_Lw,         Lw,         w,    l,        FOP_LW,   __VA_ARGS__)  \
  X(__f95_sfr_Q,          __f95_dfr_Q,          __f95_ifr_Q,          Q,          none, q,        FOP_Q,    __VA_ARGS__)  \
  X(__f95_sfr_REAL,       __f95_dfr_REAL,       __f95_ifr_REAL,       REAL,       none, real,     FOP_E,    __VA_ARGS__)  \
  X(__f95_sfr_REALwd,     __f95_dfr_REALwd,     __f95_ifr_REALwd,     REALwd,     wd,   real_wd,  FOP_EWD,  __VA_ARGS__)  \
  X(__f95_sfr_G,          __f95_dfr_G,          __f95_ifr_G,          G,          none, g,        FOP_G,    __VA_ARGS__)  \
  X(__f95_sfr_Gwd,        __f95_dfr_Gwd,        __f95_ifr_Gwd,        Gwd,        wd,   g_wd,     FOP_GWD,  __VA_ARGS__)  \
  X(__f95_sfr_INTERVALwd, __f95_dfr_INTERVALwd, __f95_ifr_INTERVALwd, INTERVALwd, wd,   interval, FOP_VEWD, __VA_ARGS__)

// An engine's column of a row.
#define VARN_SEQUENTIAL_ENTRY(SEQUENTIAL, DIRECT, INTERNAL) SEQUENTIAL
#define VARN_DIRECT_ENTRY(SEQUENTIAL, DIRECT, INTERNAL) DIRECT
#define VARN_INTERNAL_ENTRY(SEQUENTIAL, DIRECT, INTERNAL) INTERNAL

// The input descriptors by name and operands alone: X(name, operands, ...).
#define VARN_READ_DATA_DESCRIPTORS(X, ...) \
  VARN_READ_DESCRIPTOR_TABLE(VARN_DESCRIPTOR_OF_INPUT, X, __VA_ARGS__)
#define VARN_DESCRIPTOR_OF_INPUT(SQ, DI, IN, NAME, OPS, FAMILY, OP, X, ...) X(NAME, OPS, __VA_ARGS__)

// The control entries of each engine: X('/', nH, a string, the end of the
// format, ...).
#define VARN_SFW_CONTROLS(X, ...) X(__f95_sfw_Slash, __f95_sfw_H, __f95_sfw_Str, __f95_sfw_Endfmt, __VA_ARGS__)
#define VARN_DFW_CONTROLS(X, ...) X(__f95_dfw_Slash, __f95_dfw_H, __f95_dfw_Str, __f95_dfw_Endfmt, __VA_ARGS__)
#define VARN_IFW_CONTROLS(X, ...) X(__f95_ifw_Slash, __f95_ifw_H, __f95_ifw_Str, __f95_ifw_Endfmt, __VA_ARGS__)
#define VARN_SFR_CONTROLS(X, ...) X(__f95_sfr_Slash, __f95_sfr_H, __f95_sfr_Str, __f95_sfr_Endfmt, __VA_ARGS__)
#define VARN_DFR_CONTROLS(X, ...) X(__f95_dfr_Slash, __f95_dfr_H, __f95_dfr_Str, __f95_dfr_Endfmt, __VA_ARGS__)
#define VARN_IFR_CONTROLS(X, ...) X(__f95_ifr_Slash, __f95_ifr_H, __f95_ifr_Str, __f95_ifr_Endfmt, __VA_ARGS__)

// An engine's data descriptor entries and its control ones: '/', nH, a
// character string, the end of the format. They are the library's own,
// reached only through the dispatchers, and not exported.
#define VARN_DECLARE_WRITE_DESCRIPTOR(SQ, DI, IN, DISPATCHER, NAME, OPS, FAMILY, OP, RNAME, ROPS, PICK, STMT) \
  i32 PICK(SQ, DI, IN)(STMT* s, VARN_DESCRIPTOR_OPERANDS_##OPS i32 type, const void* item,     \
                       i64 len) noexcept;
#define VARN_DECLARE_READ_DESCRIPTOR(SQ, DI, IN, NAME, OPS, FAMILY, OP, PICK, STMT)          \
  i32 PICK(SQ, DI, IN)(STMT* s, VARN_DESCRIPTOR_OPERANDS_##OPS i32 type, void* item,           \
                       i64 len) noexcept;
#define VARN_DECLARE_ENGINE_CONTROLS(SLASH, H, STR, ENDFMT, STMT)                            \
  i32 SLASH(STMT* s) noexcept;                                                               \
  i32 H(STMT* s, const char* text, i64 len) noexcept;                                        \
  i32 STR(STMT* s, const char* text, i64 len) noexcept;                                      \
  i32 ENDFMT(STMT* s, i32 flag) noexcept;

extern "C" {

// Sequential and stream formatted WRITE.
VARN_WRITE_DESCRIPTOR_TABLE(VARN_DECLARE_WRITE_DESCRIPTOR, VARN_SEQUENTIAL_ENTRY, fmt_stmt)
VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_DECLARE_WRITE_DESCRIPTOR, VARN_SEQUENTIAL_ENTRY, fmt_stmt)
VARN_SFW_CONTROLS(VARN_DECLARE_ENGINE_CONTROLS, fmt_stmt)

// Sequential and stream formatted READ; Endfmt's argument is the type of
// the next item, 0 when none is left.
VARN_READ_DESCRIPTOR_TABLE(VARN_DECLARE_READ_DESCRIPTOR, VARN_SEQUENTIAL_ENTRY, fmt_read_stmt)
VARN_SFR_CONTROLS(VARN_DECLARE_ENGINE_CONTROLS, fmt_read_stmt)

// Direct-access formatted WRITE.
VARN_WRITE_DESCRIPTOR_TABLE(VARN_DECLARE_WRITE_DESCRIPTOR, VARN_DIRECT_ENTRY, fmt_direct_stmt)
VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_DECLARE_WRITE_DESCRIPTOR, VARN_DIRECT_ENTRY, fmt_direct_stmt)
VARN_DFW_CONTROLS(VARN_DECLARE_ENGINE_CONTROLS, fmt_direct_stmt)

// Formatted WRITE to internal files.
VARN_WRITE_DESCRIPTOR_TABLE(VARN_DECLARE_WRITE_DESCRIPTOR, VARN_INTERNAL_ENTRY, fmt_internal_stmt)
VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_DECLARE_WRITE_DESCRIPTOR, VARN_INTERNAL_ENTRY, fmt_internal_stmt)
VARN_IFW_CONTROLS(VARN_DECLARE_ENGINE_CONTROLS, fmt_internal_stmt)

// Formatted READ from internal files; Endfmt's argument as for sfr.
VARN_READ_DESCRIPTOR_TABLE(VARN_DECLARE_READ_DESCRIPTOR, VARN_INTERNAL_ENTRY, fmt_internal_read_stmt)
VARN_IFR_CONTROLS(VARN_DECLARE_ENGINE_CONTROLS, fmt_internal_read_stmt)

// Direct-access formatted READ; Endfmt's argument as for sfr.
VARN_READ_DESCRIPTOR_TABLE(VARN_DECLARE_READ_DESCRIPTOR, VARN_DIRECT_ENTRY, fmt_read_stmt)
VARN_DFR_CONTROLS(VARN_DECLARE_ENGINE_CONTROLS, fmt_read_stmt)

}  // extern "C"
