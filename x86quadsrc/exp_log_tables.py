#!/usr/bin/env python3
"""Writes exp_log_tables.cpp: the 2^(j/32) and ln(1 + j/64) tables, the
accurate-table grid of expm1l and the ln(1 + k/128) table of the complex
logarithm's kernel. Needs Python 3 with mpmath (Debian:
python3-mpmath). Run from any directory:

    python3 x86quadsrc/exp_log_tables.py > x86quadsrc/exp_log_tables.cpp
"""
import sys

import mpmath
from mpmath import mpf

mpmath.mp.prec = 400

BIAS = 16383


def exact(x):
    """x as an exact (integer significand, binary exponent) pair."""
    x = mpf(x)
    m, e = x.man_exp  # the magnitude's
    return (-int(m) if x < 0 else int(m)), int(e)


def round_to_multiple(m, e, q, mode):
    """m * 2^e rounded to an integer multiple of 2^q: 'n' nearest even,
    'z' toward zero. Returns the integer count of 2^q."""
    if e >= q:
        return m << (e - q)
    sh = q - e
    neg = m < 0
    a = -m if neg else m
    t, r = a >> sh, a & ((1 << sh) - 1)
    if mode == 'n':
        half = 1 << (sh - 1)
        if r > half or (r == half and (t & 1)):
            t += 1
    return -t if neg else t


def b128(x, mode='n', bits=113):
    """The binary128 pattern of mpf x rounded to `bits` significant bits."""
    x = mpf(x)
    if x == 0:
        return 0
    m, e = exact(x)
    neg = m < 0
    a = abs(m)
    top = a.bit_length() - 1 + e          # floor(log2|x|)
    q = top - (bits - 1)                   # weight of the last kept bit
    t = round_to_multiple(a, e, q, mode)
    if t.bit_length() > bits:
        t >>= 1
        q += 1
        top += 1
    assert -16382 <= top <= 16383
    sig = t << (112 - (top - q))           # 113 bits, leading bit at 112
    assert sig.bit_length() == 113
    return (int(neg) << 127) | ((top + BIAS) << 112) | (sig & ((1 << 112) - 1))


def value(bits):
    """The exact value of a binary128 pattern (normal or zero)."""
    ex = (bits >> 112) & 0x7fff
    frac = bits & ((1 << 112) - 1)
    if ex == 0:
        v = mpf(frac) * mpf(2) ** (-16382 - 112)
    else:
        v = mpf(frac | (1 << 112)) * mpf(2) ** (ex - BIAS - 112)
    return -v if bits >> 127 else v


def ulp(bits):
    ex = (bits >> 112) & 0x7fff
    return mpf(2) ** (max(ex, 1) - BIAS - 112)


def words(bits):
    return [(bits >> s) & 0xffffffff for s in (96, 64, 32, 0)]


def literal(bits):
    w = words(bits)
    return '{0x%08X, 0x%08X, 0x%08X, 0x%08X}' % tuple(w)


def exp_table():
    hi, lo = [], []
    for j in range(32):
        v = mpf(2) ** (mpf(j) / 32)
        h = b128(v)
        # v rounded to a multiple of 2^-216, minus hi: exact in binary128
        m, e = exact(v)
        r = mpf(round_to_multiple(m, e, -216, 'n')) * mpf(2) ** -216
        d = r - value(h)
        l = b128(d) if d != 0 else 0
        assert value(l) == d
        hi.append(h)
        lo.append(l)
    return hi, lo


LOG_EXCEPTIONS = {
    37: 0x3FAC7D7D_1B7E8C55_A6FFAF7E_B72C1FF8,
    42: 0x3FADAFDC_FFF8D1B9_2E2E3130_D3AEE27A,
    45: 0x3FAD616F_2317C905_8F9BE641_F92B84E2,
    48: 0x3FAC7CF8_F1AF973E_527A40BB_4B569CFC,
    49: 0x3FACC8B2_9205238D_E6FE60FA_D8636302,
    58: 0x3FACE9BB_0DB18B73_7B8C8EC5_7A3F3A22,
    60: 0x3FADE2B6_5EBA9EFB_42483DA9_30E6CC7A,
    61: 0x3FACCD8F_F2CE6E0A_B18DFAE1_A84A28A2,
}


def log_table():
    hi, lo = [0], [0]
    for j in range(1, 64):
        v = mpmath.log1p(mpf(j) / 64)
        h = b128(v, 'z', 81)
        l = b128(v - value(h))
        if j in LOG_EXCEPTIONS:
            l -= 1  # one unit in the last place below, positive values
            assert l == LOG_EXCEPTIONS[j], j
        hi.append(h)
        lo.append(l)
    return hi, lo


def log1k_table():
    """ln(1 + k/128) as a head cut to a multiple of 2^-48 and the rounded
    rest, interleaved; one tail, row 86's, a unit lower."""
    rows = [0, 0]
    for k in range(1, 128):
        v = mpmath.log1p(mpf(k) / 128)
        m, e = exact(v)
        h = b128(mpf(round_to_multiple(m, e, -48, 'z')) * mpf(2) ** -48)
        l = b128(v - value(h))
        if k == 86:
            l -= 1
            assert l == 0x3FC8395E_58E2445B_AAD95BD2_EBA90890
        rows += [h, l]
    return rows


def expm1_point(nominal):
    """The nearest binary128 X to `nominal` whose e^X - 1 lies within 2^-7
    of a unit in the last place of a binary128 value; returns X, Y."""
    x0 = b128(nominal)
    assert value(x0) == nominal
    neg = nominal < 0
    for d in range(0, 100000):
        for s in ((0,) if d == 0 else (d, -d)):
            # s counts units toward +infinity
            xb = x0 + (-s if neg else s)
            x = value(xb)
            y = mpmath.expm1(x)
            yb = b128(y)
            if abs(y - value(yb)) <= ulp(yb) / 128:
                return xb, yb, s
    raise RuntimeError(nominal)


# Rows whose points are given; they meet the rule too, but are not always the
# nearest such points.
GIVEN_POINTS = {
    4: 0x3FFB2000_00000000_00000000_0000008B,
    79: 0x3FFF3DFF_FFFFFFFF_FFFFFFFF_FFFFFFF4,
    86: 0xBFFB2000_00000000_00000000_00000209,
}


def expm1_grid():
    xs, ys, worst = [], [], 0
    for sign in (1, -1):
        for i in range(82):
            nominal = sign * mpf(2 * i + 1) / 128
            row = len(xs)
            if row in GIVEN_POINTS:
                xb = GIVEN_POINTS[row]
                y = mpmath.expm1(value(xb))
                yb = b128(y)
                assert abs(y - value(yb)) <= ulp(yb) / 128, row
                s = (value(xb) - nominal) / ulp(xb)
            else:
                xb, yb, s = expm1_point(nominal)
            xs.append(xb)
            ys.append(yb)
            worst = max(worst, abs(s))
    return xs, ys, worst


def emit(out, name, rows, comment):
    out.write('// %s\n' % comment)
    out.write('const long_double %s[%d] = {\n' % (name, len(rows)))
    for r in rows:
        out.write('    %s,\n' % literal(r))
    out.write('};\n\n')


def main():
    out = sys.stdout
    ehi, elo = exp_table()
    lhi, llo = log_table()
    gx, gy, worst = expm1_grid()
    out.write('// Generated by exp_log_tables.py; do not edit.\n')
    out.write('#include "exp_log_tables.h"\n\nnamespace varn::real16 {\n\n')
    emit(out, '_TBL_expl_hi', ehi, '2^(j/32) rounded to nearest.')
    emit(out, '_TBL_expl_lo', elo, '2^(j/32) rounded to a multiple of 2^-216, less the head; exact.')
    emit(out, '_TBL_logl_hi', lhi, 'ln(1 + j/64) truncated to 81 significant bits.')
    emit(out, '_TBL_logl_lo', llo,
         'ln(1 + j/64) less the head, rounded to nearest; eight entries one unit lower.')
    emit(out, '_TBL_expm1lx', gx,
         'Points near +-(2i + 1)/128 (at most %d units away) where e^x - 1 lies within\n'
         '// 2^-7 of a unit of a binary128 value; positive points first.' % worst)
    emit(out, '_TBL_expm1l', gy, 'e^x - 1 at those points, rounded to nearest.')
    emit(out, 'TBL_log1k', log1k_table(),
         'ln(1 + k/128): heads cut to multiples of 2^-48, tails rounded to nearest\n'
         '// (row 86 one unit lower), stored head, tail, head, tail ...')
    out.write('}  // namespace varn::real16\n')


if __name__ == '__main__':
    main()
