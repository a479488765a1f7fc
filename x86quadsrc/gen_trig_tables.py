#!/usr/bin/env python3
"""Writes the constant tables of the REAL*16 trigonometric functions.

    python3 gen_trig_tables.py      (needs mpmath; run in this directory)

ipio2l_table.cpp: the 24-bit chunks of the binary fraction of 2/pi.
trig_tables.cpp:  sin, cos and tan at the 75 kernel grid points, head and tail.
atanl_tables.cpp: atan at the 97 arctangent grid points, head and tail.

Every head is the value rounded to nearest binary128 and every tail the
rest rounded to nearest, except the entries listed in SIN_HI_70 and
LO_WORD3, which the library's kernels were fitted with.
"""
import mpmath
from mpmath import mp, mpf

mp.prec = 23000

# ---------------------------------------------------------------- 2/pi chunks
N_CHUNKS = 916


def ipio2_chunks():
    bits = int(mpmath.floor(2 / mp.pi * mpf(2) ** (24 * N_CHUNKS)))
    return [(bits >> (24 * (N_CHUNKS - 1 - i))) & 0xFFFFFF for i in range(N_CHUNKS)]


# ------------------------------------------------------------ binary128 values
def to_binary128(v):
    """The nearest binary128 (ties to even) as a 128-bit integer."""
    if v == 0:
        return 0
    sign = 1 if v < 0 else 0
    a = abs(v)
    e = int(mpmath.floor(mpmath.log(a, 2)))
    # guard against log's rounding at powers of two
    while a >= mpf(2) ** (e + 1):
        e += 1
    while a < mpf(2) ** e:
        e -= 1
    if e < -16382:
        raise ValueError("subnormal table value")
    scaled = a * mpf(2) ** (112 - e)
    m = int(mpmath.floor(scaled))
    rest = scaled - m
    if rest > 0.5 or (rest == 0.5 and m & 1):
        m += 1
    if m == 1 << 113:
        m >>= 1
        e += 1
    return sign << 127 | (e + 16383) << 112 | (m & ((1 << 112) - 1))


def from_binary128(b):
    sign = -1 if b >> 127 else 1
    e = (b >> 112) & 0x7FFF
    frac = b & ((1 << 112) - 1)
    if e == 0:
        return sign * mpf(frac) * mpf(2) ** (-16382 - 112)
    return sign * mpf(frac | 1 << 112) * mpf(2) ** (e - 16383 - 112)


def split(v):
    hi = to_binary128(v)
    lo = to_binary128(v - from_binary128(hi))
    return hi, lo


def words(b):
    return [(b >> (96 - 32 * i)) & 0xFFFFFFFF for i in range(4)]


def entry(b):
    return "{" + ", ".join("0x%08x" % w for w in words(b)) + "}"


# ------------------------------------------------------------ kernel tables
def grid_k():
    return list(range(40, 65)) + list(range(66, 129, 2)) + list(range(132, 201, 4))


SIN_HI_70 = (0x3FFD14861AA94DDEAC82EFC9493D4B8E, 0x3F8C0354B4FA38B355C467C46088D68A)

LO_WORD3 = {
    "sin": {42: 0x37208588, 44: 0x6DFD72BC, 45: 0xEC2A2274, 46: 0xC3EC0FD8, 47: 0x7D48D9F0,
            48: 0x02F26FB0, 49: 0xAD6E88C0, 54: 0xA3405BB8, 55: 0x52A52B8A, 58: 0xDE04D218,
            59: 0xCB2B3C00, 60: 0x9CD1EE40, 63: 0x770F3038, 68: 0x2D4396E4, 72: 0x07B9D4A0,
            80: 0x8D2EF620, 102: 0x74B72994, 104: 0xD650B956, 116: 0xF34A4D26, 122: 0x5D6CECEC,
            126: 0x5CC0BCA8, 136: 0xC59BE26A, 144: 0x41283A90, 152: 0x58401980, 176: 0xC2DF37D4,
            188: 0x2A820210, 192: 0xA99FA997},
    "cos": {45: 0xA4C2E368, 47: 0x04F46B58, 50: 0xC9CBDE30, 55: 0x3A5E8388, 57: 0xCEC0DFF8,
            59: 0xE8A4FEB4, 60: 0x43BABCF6, 62: 0xC5D45146, 63: 0xCF85CE48, 64: 0x4184FB0C,
            66: 0x67725A2E, 68: 0x7534EFAB, 70: 0x4D89FC84, 72: 0x18A770FC, 82: 0x22497E80,
            84: 0xFF3CBB42, 88: 0xE93DAD5C, 90: 0xD2CA7645, 100: 0xC767E1C0, 106: 0x2B3250BC,
            118: 0xD35B29CB, 120: 0xC0DD779C, 122: 0x5341A62C, 124: 0x55BFF3B3, 136: 0x6E855FC0,
            148: 0xD0A8EBB1, 160: 0xE1E84008, 176: 0xB29C4DB8},
    "tan": {40: 0x7C9DD298, 41: 0x5206E58A, 43: 0xA0EEF900, 45: 0x1FEF16B0, 47: 0x11E1B680,
            49: 0x12ED7272, 50: 0x5B502CA0, 51: 0xDC7F04A6, 52: 0x2DEE8F44, 53: 0x3F247150,
            54: 0x3E7ADC60, 56: 0xB30E2D40, 57: 0xA907CBCA, 58: 0x38E081C0, 59: 0x7F45A64C,
            60: 0xD7572AC0, 61: 0xDBFE5E80, 68: 0x5FC64C82, 74: 0x34689C20, 76: 0x70714542,
            82: 0xAE483D74, 84: 0xABBF5000, 100: 0x2AF999B0, 102: 0x4E8D7584, 112: 0xB3C433F8,
            118: 0x469F1AE8, 124: 0x3183F05E, 126: 0x114905BC, 136: 0xAF575968, 144: 0x64005F59,
            164: 0x5964E136, 196: 0x1955DA6C},
}


def kernel_tables():
    fns = {"sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan}
    out = {}
    for name, f in fns.items():
        his, los = [], []
        for k in grid_k():
            hi, lo = split(f(mpf(k) / 256))
            if name == "sin" and k == 70:
                hi, lo = SIN_HI_70
            if k in LO_WORD3[name]:
                lo = lo & ~0xFFFFFFFF | LO_WORD3[name][k]
            his.append(hi)
            los.append(lo)
        out[name] = (his, los)
    return out


# ------------------------------------------------------------ arctangent table
def atan_tables():
    his, los = [], []
    for k in range(97):
        e = k // 16 - 3
        i = k % 16
        hi, lo = split(mpmath.atan(mpf(2) ** e * (1 + mpf(i) / 16)))
        his.append(hi)
        los.append(lo)
    return his, los


# ------------------------------------------------------------ output
HEADER = "// Generated by gen_trig_tables.py; do not edit.\n"


def write_ipio2():
    c = ipio2_chunks()
    with open("ipio2l_table.cpp", "w") as f:
        f.write(HEADER)
        f.write("// The binary fraction of 2/pi in 24-bit chunks, most significant first.\n")
        f.write('#include "trig.h"\n\nnamespace varn::real16 {\n\n')
        f.write("const int _TBL_ipio2l_inf[%d] = {\n" % N_CHUNKS)
        for r in range(0, N_CHUNKS, 8):
            f.write("    " + " ".join("0x%06x," % v for v in c[r:r + 8]) + "\n")
        f.write("};\n\n}  // namespace varn::real16\n")


def write_table(f, name, vals, comment):
    f.write("// %s\n" % comment)
    f.write("const long_double %s[%d] = {\n" % (name, len(vals)))
    for v in vals:
        f.write("    %s,\n" % entry(v))
    f.write("};\n\n")


def write_kernel():
    t = kernel_tables()
    with open("trig_tables.cpp", "w") as f:
        f.write(HEADER)
        f.write("// sin, cos and tan at the kernels' grid points k/256: k = 40..64, 66..128\n"
                "// by 2, 132..200 by 4. Each value is the sum of a head and a tail.\n")
        f.write('#include "trig.h"\n\nnamespace varn::real16 {\n\n')
        for name in ("sin", "cos", "tan"):
            his, los = t[name]
            write_table(f, "_TBL_%sl_hi" % name, his, "%s(x_k), head" % name)
            write_table(f, "_TBL_%sl_lo" % name, los, "%s(x_k), tail" % name)
        f.write("}  // namespace varn::real16\n")


def write_atan():
    his, los = atan_tables()
    with open("atanl_tables.cpp", "w") as f:
        f.write(HEADER)
        f.write("// atan at 2^e (1 + i/16), e = -3..2, i = 0..15, and at 8: index 16 (e + 3) + i.\n")
        f.write('#include "trig.h"\n\nnamespace varn::real16 {\n\n')
        write_table(f, "_TBL_atanl_hi", his, "atan(x_k) rounded to nearest")
        write_table(f, "_TBL_atanl_lo", los, "atan(x_k) - head, rounded to nearest")
        f.write("}  // namespace varn::real16\n")


if __name__ == "__main__":
    write_ipio2()
    write_kernel()
    write_atan()
