// The dispatch of the per-descriptor path: one table of entries per
// engine, and the dispatchers over a set of six tables indexed by the
// iotype. A data descriptor's dispatcher calls its engine's entry (a read
// engine without m and e); the control, position and mode descriptors act
// on the statement block themselves. The dispatchers are written over any
// set of tables, so that a test can run them over tables that record what
// they are given.
#pragma once
#include <unistd.h>

#include <cstdlib>

#include "descriptor_entries.h"
#include "formatted.h"
#include "per_descriptor.h"
#include "record.h"
#include "statements.h"
#include "unit.h"
#include "varn.h"

namespace varn::vfe {

// The entries' shapes after the block, as the tables hold them.
template <class S, class Item>
struct shapes {
  using none = i32 (*)(S*, i32, Item, i64) noexcept;
  using w = i32 (*)(S*, i32, i32, Item, i64) noexcept;
  using wd = i32 (*)(S*, i32, i32, i32, Item, i64) noexcept;
  using wde = i32 (*)(S*, i32, i32, i32, i32, Item, i64) noexcept;
  using control = i32 (*)(S*) noexcept;
  using text = i32 (*)(S*, const char*, i64) noexcept;
  using flag = i32 (*)(S*, i32) noexcept;
};

#define VARN_ENGINE_FIELD(NAME, OPS, ...) typename shapes::OPS NAME;
#define VARN_ENGINE_CONTROL_FIELDS                                                          \
  typename shapes::control Slash;                                                           \
  typename shapes::text H;                                                                  \
  typename shapes::text Str;                                                                \
  typename shapes::flag Endfmt;                                                             \
  /* '$' at the end of the data transfer */                                                 \
  typename shapes::control Dollar;

template <class S>
struct write_engine {
  using block = S;
  using shapes = vfe::shapes<S, const void*>;
  static constexpr bool reads = false;
  VARN_WRITE_DATA_DESCRIPTORS(VARN_ENGINE_FIELD)
  VARN_ENGINE_CONTROL_FIELDS
  VARN_INTERVAL_WRITE_DESCRIPTORS(VARN_ENGINE_FIELD)
};

template <class S>
struct read_engine {
  using block = S;
  using shapes = vfe::shapes<S, void*>;
  static constexpr bool reads = true;
  VARN_READ_DATA_DESCRIPTORS(VARN_ENGINE_FIELD)
  VARN_ENGINE_CONTROL_FIELDS
};

#undef VARN_ENGINE_FIELD
#undef VARN_ENGINE_CONTROL_FIELDS

// Every iotype but 1 to 6: the message and the end of the program, with no
// report and no clean-up, whatever the statement asked for.
[[noreturn, gnu::cold]] inline void unknown_iotype() noexcept {
  static const char message[] = "VFE is not imlemented for this iotype\n";
  ssize_t r = write(2, message, sizeof message - 1);
  (void)r;
  abort();
}

// The record's start and position, the flags and the editing fields of the
// five blocks; an external statement's record is its unit's.
inline rec::cursor& record_of(fmt_stmt* s) noexcept { return s->unit_ptr->record; }
inline rec::cursor& record_of(fmt_direct_stmt* s) noexcept { return s->unit->record; }
inline rec::cursor& record_of(fmt_read_stmt* s) noexcept { return s->unit_ptr->record; }
inline rec::cursor& record_of(fmt_internal_stmt* s) noexcept { return s->record; }
inline rec::read_cursor& record_of(fmt_internal_read_stmt* s) noexcept { return s->record; }

// Engines: a set of six tables, Engines::dfr ... Engines::sfw.
template <class Engines, class Write, class Read>
[[gnu::always_inline]] inline i32 on_engine(i32 iotype, void* b, Write&& write, Read&& read) {
  switch (iotype) {
    case IO_DIRECT_READ: return read(Engines::dfr, static_cast<fmt_read_stmt*>(b));
    case IO_DIRECT_WRITE: return write(Engines::dfw, static_cast<fmt_direct_stmt*>(b));
    case IO_INTERNAL_READ: return read(Engines::ifr, static_cast<fmt_internal_read_stmt*>(b));
    case IO_INTERNAL_WRITE: return write(Engines::ifw, static_cast<fmt_internal_stmt*>(b));
    case IO_SEQUENTIAL_READ: return read(Engines::sfr, static_cast<fmt_read_stmt*>(b));
    case IO_SEQUENTIAL_WRITE: return write(Engines::sfw, static_cast<fmt_stmt*>(b));
  }
  unknown_iotype();
}

// The same for an entry that reads and writes alike.
template <class Engines, class Both>
[[gnu::always_inline]] inline i32 on_any_engine(i32 iotype, void* b, Both&& both) {
  return on_engine<Engines>(iotype, b, both, both);
}

// A data descriptor whose write engines take the operands WOPS and whose
// read engines take RNAME with ROPS (m and e dropped).
#define VARN_DISPATCH_DATA(SQ, DI, IN, D, NAME, WOPS, FAMILY, OP, RNAME, ROPS, ...) \
  static i32 NAME(i32 io, void* b, VARN_DESCRIPTOR_OPERANDS_##WOPS i32 t, void* p, i64 n) { \
    return on_engine<Engines>(                                                                    \
        io, b,                                                                              \
        [&](const auto& en, auto* s) { return en.NAME(s, VARN_DESCRIPTOR_ARGUMENTS_##WOPS t, p, n); }, \
        [&](const auto& en, auto* s) { return en.RNAME(s, VARN_DESCRIPTOR_ARGUMENTS_##ROPS t, p, n); }); \
  }
// An INTERVAL or Y descriptor: with the list exhausted the engine's end of
// the format, without its own entry.
#define VARN_DISPATCH_INTERVAL(SQ, DI, IN, D, NAME, WOPS, FAMILY, OP, RNAME, ROPS, ...) \
  static i32 NAME(i32 io, void* b, VARN_DESCRIPTOR_OPERANDS_##WOPS i32 t, void* p, i64 n) { \
    if (t == item_type::none)                                                               \
      return on_any_engine<Engines>(io, b, [](const auto& en, auto* s) { return en.Endfmt(s, 0); }); \
    return on_engine<Engines>(                                                                    \
        io, b,                                                                              \
        [&](const auto& en, auto* s) { return en.NAME(s, VARN_DESCRIPTOR_ARGUMENTS_##WOPS t, p, n); }, \
        [&](const auto& en, auto* s) { return en.RNAME(s, VARN_DESCRIPTOR_ARGUMENTS_##ROPS t, p, n); });            \
  }

template <class Engines>
struct dispatch {
  VARN_WRITE_DESCRIPTOR_TABLE(VARN_DISPATCH_DATA)
  VARN_INTERVAL_DESCRIPTOR_TABLE(VARN_DISPATCH_INTERVAL)

  // Positions: column n (the record start for n < 1); n back, never before
  // the start; n on, a negative n as TL (never before the start either).
  static i32 Tn(i32 io, void* b, i32 n) {
    return on_any_engine<Engines>(io, b, [&](const auto&, auto* s) { return rec::tab_to(record_of(s), n), 0; });
  }
  static i32 TLn(i32 io, void* b, i32 n) {
    return on_any_engine<Engines>(io, b, [&](const auto&, auto* s) { return rec::tab_left(record_of(s), n), 0; });
  }
  static i32 TRn(i32 io, void* b, i32 n) {
    return on_any_engine<Engines>(io, b, [&](const auto&, auto* s) { return rec::tab_right(record_of(s), n), 0; });
  }

  static i32 Slash(i32 io, void* b) {
    return on_any_engine<Engines>(io, b, [](const auto& en, auto* s) { return en.Slash(s); });
  }
  static i32 H(i32 io, void* b, const char* text, i64 n) {
    return on_any_engine<Engines>(io, b, [&](const auto& en, auto* s) { return en.H(s, text, n); });
  }
  static i32 Str(i32 io, void* b, const char* text, i64 n) {
    return on_any_engine<Engines>(io, b, [&](const auto& en, auto* s) { return en.Str(s, text, n); });
  }
  static i32 Endfmt(i32 io, void* b, i32 flag) {
    return on_any_engine<Engines>(io, b, [&](const auto& en, auto* s) { return en.Endfmt(s, flag); });
  }
  // ':' and '$' with items left do nothing, whatever the iotype.
  static i32 Colon(i32 io, void* b, i32 more) {
    if (more) return 0;
    return on_any_engine<Engines>(io, b, [](const auto& en, auto* s) { return en.Endfmt(s, 0); });
  }
  static i32 Dollar(i32 io, void* b, i32 more) {
    if (more) return 0;
    return on_any_engine<Engines>(io, b, [](const auto& en, auto* s) { return en.Dollar(s); });
  }

  // Modes: the sign and rounding modes on output, the blank mode on input,
  // the scale factor, the radix and the decimal mode on both.
  static i32 sign(i32 io, void* b, i32 mode) {
    return on_engine<Engines>(
        io, b, [&](const auto&, auto* s) { return s->edit.sign_mode = mode, 0; },
        [](const auto&, auto*) { return 0; });
  }
  static i32 Pk(i32 io, void* b, i32 k) {
    return on_any_engine<Engines>(io, b, [&](const auto&, auto* s) { return s->edit.scale = k, 0; });
  }
  static i32 Radix(i32 io, void* b, i32 r) {
    return on_any_engine<Engines>(io, b, [&](const auto&, auto* s) { return s->edit.radix = r, 0; });
  }
  static i32 blanks(i32 io, void* b, bool zero) {
    return on_engine<Engines>(
        io, b, [](const auto&, auto*) { return 0; },
        [&](const auto&, auto* s) {
          s->flags = zero ? s->flags | FR_BLANK_ZERO : s->flags & ~FR_BLANK_ZERO;
          return 0;
        });
  }
  static i32 round(i32 io, void* b, u32 mode) {
    return on_engine<Engines>(
        io, b,
        [&](const auto&, auto* s) {
          s->flags = (s->flags & ~SF_ROUND_MASK) | (mode << SF_ROUND_SHIFT);
          return 0;
        },
        [](const auto&, auto*) { return 0; });
  }
  static i32 decimal(i32 io, void* b, u32 mode) {
    return on_any_engine<Engines>(io, b, [&](const auto&, auto* s) {
      s->flags = (s->flags & ~(SF_DECIMAL_POINT | SF_DECIMAL_COMMA)) | mode;
      return 0;
    });
  }
};

#undef VARN_DISPATCH_DATA
#undef VARN_DISPATCH_INTERVAL

}  // namespace varn::vfe
