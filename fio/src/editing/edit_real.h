// The editing of REAL values under the real data edit descriptors, as every
// formatted output engine reaches it: a REAL item, each part of a COMPLEX
// item, and the bits of any other item under a real descriptor.
//
// Written in two halves. The conversions to decimal digits and the layouts
// of the fields are ordinary functions (edit_real.cpp): each describes its
// field as runs of characters (real::field) without touching a record. Only
// the reservation of that field and its store are templates over the
// record layer, so the engines' instantiations stay a few lines each.
//
// Rounding follows the statement's ROUND= mode alone (the calling thread's
// direction under PROCESSOR_DEFINED for REAL(16)); nothing here keeps state,
// and no floating-point operation touches the caller's flags.
#pragma once
#include <cstring>

#include "base_conversion.h"
#include "format.h"
#include "formatted.h"
#include "record.h"
#include "statements.h"
#include "varn.h"

namespace varn::rec {

// A value for the real editing: REAL(4), REAL(8) or REAL(16) by its size,
// its bytes in memory order.
struct real_value {
  i32 size;
  alignas(16) u8 bytes[16];
};

inline real_value real_of(const void* p, i32 size) {
  real_value v{size, {}};
  memcpy(v.bytes, p, static_cast<size_t>(size));
  return v;
}

namespace real {

// What a real field depends on besides its operands.
struct context {
  u32 flags;  // ROUND= and DECIMAL= modes, FORTRAN 77 output, G editing
  i32 scale;
  i32 sign_mode;
};

enum class rounding : u8 {
  up = ROUND_UP,
  down = ROUND_DOWN,
  zero = ROUND_ZERO,
  nearest = ROUND_NEAREST,
  compatible = ROUND_COMPATIBLE,
  processor = ROUND_PROCESSOR,
};

// The statement's ROUND= mode; a block that names none rounds as the
// processor does.
inline rounding rounding_of(u32 flags) {
  const u32 m = (flags & SF_ROUND_MASK) >> SF_ROUND_SHIFT;
  return m >= ROUND_UP && m <= ROUND_PROCESSOR ? static_cast<rounding>(m) : rounding::processor;
}

// A field as runs of characters, built before anything is reserved: the
// text in one buffer, long runs of one character (wide fields, many zeros)
// as counts between its parts. A field may instead fail the statement, or
// be nothing at all (no reservation).
class field {
 public:
  void fail(i32 err) { err_ = err; }
  void nothing() { reserves_ = false; }
  // w asterisks in place of whatever was built.
  void stars(i64 w);

  i32 error() const { return err_; }
  bool reserves() const { return reserves_; }
  i64 width() const { return width_ + (used_ - text_from_); }
  bool ends_in_stars() const;
  // Stores the width() characters at p.
  void store(char* p) const;

  // Builds the text through a position of its own, which the stores of
  // characters need not reload; the field is complete once it is gone.
  class writer {
   public:
    explicit writer(field& f) : f_(f), p_(f.own_ + f.used_), end_(f.own_ + capacity) {}
    ~writer() { sync(); }
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    void fail(i32 err) { f_.fail(err); }
    void nothing() { f_.nothing(); }
    void chr(char c) {
      if (__builtin_expect(p_ < end_, 1))
        *p_++ = c;
      else
        overflow(1);
    }
    void chars(const char* t, i64 n) {
      if (n <= 0) return;
      if (__builtin_expect(n > end_ - p_, 0)) return overflow(n);
      copy(p_, t, static_cast<u64>(n));
      p_ += n;
    }
    // A text of at most 16 characters from a buffer of at least 16.
    void shorts(const char* t, i64 n) {
      if (__builtin_expect(end_ - p_ >= 16, 1)) {
        memcpy(p_, t, 16);
        p_ += n;
      } else {
        chars(t, n);
      }
    }
    void run(char c, i64 n) {
      if (n <= 0) return;
      if (n < long_run && n <= end_ - p_) {
        set(p_, c, static_cast<u64>(n));
        p_ += n;
        return;
      }
      sync();
      f_.long_piece(c, n);
      p_ = f_.own_ + f_.used_;
    }
    void stars(i64 w) {
      f_.stars(w);
      p_ = f_.own_ + f_.used_;
    }

   private:
    void sync() { f_.used_ = static_cast<i32>(p_ - f_.own_); }
    void overflow(i64 n) {
      sync();
      f_.overflow(n);
      p_ = f_.own_ + f_.used_;
    }
    field& f_;
    char* p_;
    char* const end_;
  };

 private:
  // A run this long or longer is kept as a count.
  static constexpr i64 long_run = 32;
  static constexpr i32 max_pieces = 16;
  static constexpr i32 capacity = 1024;
  struct piece {
    i64 n;
    i32 at;     // where a text starts in own_
    char fill;  // 0: a text; else n of this character
  };
  void long_piece(char c, i64 n);
  // No layout builds more text than its digits and a few short runs; a
  // field that would is shown as asterisks rather than stored past the
  // buffer.
  void overflow(i64 n);

  i32 err_ = 0;
  bool reserves_ = true;
  bool over_ = false;  // the text overflowed: everything more is asterisks
  i32 pieces_ = 0;
  i32 used_ = 0;
  i32 text_from_ = 0;  // the text after the last piece
  i64 width_ = 0;      // of the pieces
  piece piece_[max_pieces];
  char own_[capacity];
};

// A decimal digit string: the value is 0.d1d2... times 10^point.
struct digit_string {
  decimal_record r;  // the digits (r.ds, NUL-terminated) and their count (r.ndigits)
  i32 point;
  bool negative;
  const char* digits() const { return r.ds; }
  i32 count() const { return r.ndigits; }
};

// Adds one unit to the last of the first keep (>= 1) digits at d: nines
// carry; true when all were nines, which leaves 1 followed by zeros.
bool add_unit(char* d, i64 keep);

// The finite nonzero v rounded to n (1 to 511) significant digits: under
// UP, DOWN, ZERO and NEAREST (ties to even) exactly; under COMPATIBLE
// exactly, halves away from zero; under PROCESSOR_DEFINED as the default
// conversions round (to nearest for REAL(4) and REAL(8), in the calling
// thread's direction for REAL(16)).
void significant_digits(const real_value& v, i32 n, rounding r, digit_string& out);
// The same truncated toward zero; whether nonzero digits were dropped.
bool truncated_digits(const real_value& v, i32 n, digit_string& out);

// The F form of a finite nonzero value: its digits rounded once at the
// 10^-n place (n may be negative), exactly in every mode but
// PROCESSOR_DEFINED on REAL(16), which rounds in the calling thread's
// direction; REAL(16) values with more than 511 digits down to that place
// are rounded at the 511th and zeros follow. The value is 0.ds times
// 10^point, ds without leading zeros and zeros beyond len; len = 0 when it
// rounded to zero. below_unit: the value was below one unit of the place,
// so the digits are "1" (point 1 - n) or none.
struct fixed_string {
  const char* ds;
  i64 len;
  i64 point;
  bool negative;
  bool below_unit;
  digit_string s;  // where the digits are, but for the longest REAL(8) ones
  char wide[800];  // those: the exact expansion of a REAL(8) has at most 767
};
void fixed_digits(const real_value& v, i64 n, rounding r, fixed_string& out);

// The special fields: Infinity, NaN, and zero under E (and D), ES (and EN),
// F and G. e < 0 is refused with 1072 like a negative width.
void infinity_field(field& f, const context& c, i64 w, i64 d, bool negative);
void nan_field(field& f, const context& c, i64 w, bool negative);
void e_zero_field(field& f, const context& c, i64 w, i64 d, i64 e, char letter);
void es_zero_field(field& f, const context& c, i64 w, i64 d, i64 e);
void f_zero_field(field& f, const context& c, i64 w, i64 d, bool negative);
void g_zero_field(field& f, const context& c, i64 w, i64 d, i64 e);

// The layouts of a digit string (0.digits times 10^point): E and D, ES, EN
// (which takes the digit count and the exponent of the last digit and
// rounds once more at the last digit it shows) and F. has_e: the exponent
// takes exactly e digits; otherwise the short form.
void e_layout(field& f, const context& c, i64 w, i64 d, i64 e, bool has_e, char letter,
              bool negative, i64 point, const char* digits);
void es_layout(field& f, const context& c, i64 w, i64 d, i64 e, bool has_e, bool negative,
               i64 point, const char* digits);
void en_layout(field& f, const context& c, i64 w, i64 d, i64 e, bool has_e, bool negative,
               i64 count, i64 exponent, const char* digits);
void f_layout(field& f, const context& c, i64 w, i64 d, bool negative, i64 point,
              const char* digits);
// The same for len digits (no NUL needed), zeros beyond them.
void f_layout(field& f, const context& c, i64 w, i64 d, bool negative, i64 point,
              const char* digits, i64 len);

// E and D, ES and EN editing of a value. three_digit_f77: the REAL(16)
// editing of E and D without w.d on the FORTRAN 77 item path, whose
// exponent takes three digits when they suffice.
void e_editing(field& f, const context& c, i64 w, i64 d, i64 e, bool has_e, char letter,
               const real_value& v, bool three_digit_f77 = false);
void es_editing(field& f, const context& c, i64 w, i64 d, i64 e, bool has_e,
                const real_value& v);
void en_editing(field& f, const context& c, i64 w, i64 d, i64 e, bool has_e,
                const real_value& v);
// Fw.d editing; with FMT_G_EDITING in the context the F form of G: d
// fraction digits whatever the scale factor, and one fewer when the value
// rounds up to more integer digits than c.scale.
void f_editing(field& f, const context& c, i64 w, i64 d, const real_value& v);
// Gw.d (has_e false, e ignored) and Gw.dEe editing.
void g_editing(field& f, const context& c, i64 w, i64 d, i64 e, bool has_e,
               const real_value& v);

}  // namespace real

// The F-form digits of a value rounded toward -Infinity (_down) or
// +Infinity (_up) at n places after the point (n may be zero or negative),
// exactly: the value is 0.R times 10^*p with R in buf, NUL-terminated,
// ending at the n-th place (at the units place for n <= 0, or a single
// digit at the 10^-n place when the value is below one unit of it); *sign
// is the sign bit. Infinity and NaN give "Inf" and "NaN" with *p = 0, a
// zero max(1, n) zeros with *p = 0. buf holds max(P, 0) + max(n, 0) + 2
// characters for a value below 10^P, and at least 4.
char* sfconvert_down(const float* x, int n, int* p, int* sign, char* buf) noexcept;
char* sfconvert_up(const float* x, int n, int* p, int* sign, char* buf) noexcept;
char* fconvert_down(double x, int n, int* p, int* sign, char* buf) noexcept;
char* fconvert_up(double x, int n, int* p, int* sign, char* buf) noexcept;
char* qfconvert_down(const quadruple* x, int n, int* p, int* sign, char* buf) noexcept;
char* qfconvert_up(const quadruple* x, int n, int* p, int* sign, char* buf) noexcept;

template <formatted_record L>
[[gnu::always_inline]] inline real::context real_context(L& l) {
  const edit_fields& e = l.edit();
  return {l.flags(), e.scale, e.sign_mode};
}

// Reserves the field and stores it: the one place the real editing writes
// into a record.
template <formatted_record L>
inline i32 put_real_field(L& l, const real::field& f) {
  if (__builtin_expect(f.error() != 0, 0)) return l.fail(f.error(), 0);
  if (!f.reserves()) return 0;
  char* p;
  if (i32 err = take_field(l, f.width(), p)) return err;
  f.store(p);
  return 0;
}

namespace detail {

// A field planned by plan(f, context) and put into the record.
template <formatted_record L, class Plan>
[[gnu::always_inline]] inline i32 real_field(L& l, Plan&& plan) {
  real::field f;
  plan(f, real_context(l));
  return put_real_field(l, f);
}

template <formatted_record L>
inline i32 edit_e(L& l, i64 w, i64 d, i64 e, bool has_e, i32 letter, const real_value& v,
                  bool three_digit_f77 = false) {
  return real_field(l, [&](real::field& f, const real::context& c) {
    real::e_editing(f, c, w, d, e, has_e, static_cast<char>(letter), v, three_digit_f77);
  });
}
template <formatted_record L>
inline i32 edit_es(L& l, i64 w, i64 d, i64 e, bool has_e, const real_value& v) {
  return real_field(l, [&](real::field& f, const real::context& c) {
    real::es_editing(f, c, w, d, e, has_e, v);
  });
}
template <formatted_record L>
inline i32 edit_en(L& l, i64 w, i64 d, i64 e, bool has_e, const real_value& v) {
  return real_field(l, [&](real::field& f, const real::context& c) {
    real::en_editing(f, c, w, d, e, has_e, v);
  });
}

template <formatted_record L>
inline i32 edit_f(L& l, i64 w, i64 d, const real_value& v) {
  return real_field(l, [&](real::field& f, const real::context& c) {
    real::f_editing(f, c, w, d, v);
  });
}
template <formatted_record L>
inline i32 edit_g(L& l, i64 w, i64 d, i64 e, bool has_e, const real_value& v) {
  return real_field(l, [&](real::field& f, const real::context& c) {
    real::g_editing(f, c, w, d, e, has_e, v);
  });
}

}  // namespace detail

// ---------------------------------------------------------------------------
// The one place the item editing hands a value to the real editing: under
// op, a D, E, EN, ES, F or G descriptor the item's row accepts (its words:
// the code, then w, d, e). Forms without w take the kind's default w.d,
// forms with w only d = 0. f77_item_path: the FORTRAN 77 compatible item
// path, whose E and D without w.d on REAL(16) take a three-digit exponent.
template <bool f77_item_path = false, formatted_record L>
inline i32 edit_real(L& l, const i32* op, const real_value& v) {
  const i32 dw = v.size == 4 ? 15 : v.size == 8 ? 25 : 42;
  const i32 dd = v.size == 4 ? 7 : v.size == 8 ? 16 : 33;
  const bool three_digit = f77_item_path && v.size == 16;
  switch (op[0]) {
    case FOP_D:
      return detail::edit_e(l, dw, dd, 2, false, 'D', v, three_digit);
    case FOP_DW:
      return detail::edit_e(l, op[1], 0, 2, false, 'D', v);
    case FOP_DWD:
      return detail::edit_e(l, op[1], op[2], 2, false, 'D', v);
    case FOP_DWDE:
      return detail::edit_e(l, op[1], op[2], op[3], true, 'D', v);
    case FOP_E:
      return detail::edit_e(l, dw, dd, 2, false, 'E', v, three_digit);
    case FOP_EW:
      return detail::edit_e(l, op[1], 0, 2, false, 'E', v);
    case FOP_EWD:
      return detail::edit_e(l, op[1], op[2], 2, false, 'E', v);
    case FOP_EWDE:
      return detail::edit_e(l, op[1], op[2], op[3], true, 'E', v);
    case FOP_EN:
      return detail::edit_en(l, dw, dd, 2, false, v);
    case FOP_ENW:
      return detail::edit_en(l, op[1], 0, 2, false, v);
    case FOP_ENWD:
      return detail::edit_en(l, op[1], op[2], 2, false, v);
    case FOP_ENWDE:
      return detail::edit_en(l, op[1], op[2], op[3], true, v);
    case FOP_ES:
      return detail::edit_es(l, dw, dd, 2, false, v);
    case FOP_ESW:
      return detail::edit_es(l, op[1], 0, 2, false, v);
    case FOP_ESWD:
      return detail::edit_es(l, op[1], op[2], 2, false, v);
    case FOP_ESWDE:
      return detail::edit_es(l, op[1], op[2], op[3], true, v);
    case FOP_F:
      return detail::edit_f(l, dw, dd, v);
    case FOP_FW:
      return detail::edit_f(l, op[1], 0, v);
    case FOP_FWD:
      return detail::edit_f(l, op[1], op[2], v);
    case FOP_G:
      return detail::edit_g(l, dw, dd, 2, false, v);
    case FOP_GW:
      return detail::edit_g(l, op[1], 0, 2, false, v);
    case FOP_GWD:
      return detail::edit_g(l, op[1], op[2], 2, false, v);
    case FOP_GWDE:
      return detail::edit_g(l, op[1], op[2], op[3], true, v);
    default:
      return format_list_item_type_incompat(l);
  }
}

}  // namespace varn::rec
