#!/usr/bin/env python3
"""Writes the constant tables of the REAL*16 trigonometric functions.

    python3 gen_trig_tables.py      (needs mpmath; run in this directory)

ipio2l_table.cpp: the 24-bit chunks of the binary fraction of 2/pi.
trig_tables.cpp:  sin, cos and tan at the 75 kernel grid points, head and tail.
atanl_tables.cpp: atan at the 97 arctangent grid points, head and tail, and
                  the tails of the extended arctangent kernel.

Every head is the value rounded to nearest binary128 and every tail the
rest rounded to nearest, except the entries listed in SIN_HI_70 and
LO_WORD3, which the library's kernels were fitted with.
"""
import mpmath
from mpmath import mp, mpf

from exp_log_tables import b128, emit, value

mp.prec = 23000

# ---------------------------------------------------------------- 2/pi chunks
N_CHUNKS = 916


def ipio2_chunks():
    bits = int(mpmath.floor(2 / mp.pi * mpf(2) ** (24 * N_CHUNKS)))
    return [(bits >> (24 * (N_CHUNKS - 1 - i))) & 0xFFFFFF for i in range(N_CHUNKS)]


# ------------------------------------------------------------ binary128 values
def split(v):
    hi = b128(v)
    lo = b128(v - value(hi))
    return hi, lo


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


# Tails of the extended arctangent kernel that differ from _TBL_atanl_lo: its
# polynomials were fitted with these. The others are the rounded tails.
ATAN_LOL = {
    0: 0x3F87DEF1_672AFB2B_B35B245D_926AEFC0,
    1: 0xBF89A5EC_9E1421C1_FDBAF5DE_41E29E80,
    2: 0x3F8A7CCF_150AD614_FE006473_00588382,
    3: 0x3F8AF956_81FA4E35_878C271C_43DFE582,
    4: 0xBF857A88_AD0B0745_22D723B3_43F5B4C0,
    6: 0xBF8966BD_2C1922AE_4F94B33E_09C9ACC4,
    8: 0xBF886F0D_8A5FE52F_8EBA9AA1_F4B2B620,
    10: 0xBF894C55_40ED9B3E_43D89E40_FA1A4978,
    11: 0x3F89D61A_42705144_F1E39960_BB23425C,
    13: 0xBF8A5BCD_2C10C7A7_B8A15193_9FAFE456,
    14: 0xBF87C613_B4C4F57F_3403FE86_49798170,
    16: 0x3F897E5A_A7FA9038_8B3836B7_A3A767C8,
    20: 0xBF899AFE_EB6E0F5E_9A154001_4B4DFE7C,
    22: 0xBF8A73ED_ED3C62CE_10B282C5_DA2D62B4,
    23: 0x3F89F856_810B9BD2_F5ADAE05_FBBE3DA0,
    28: 0xBF89D932_3FF7E45B_D3CB187B_33100E1C,
    32: 0x3F89A06D_C282B0E4_C39BE01C_59E2DCDC,
    33: 0xBF8A33DE_FF36D207_474AA7C9_CDFEF05E,
    36: 0x3F8CBA3C_8C533F03_2959BAE7_A9ED2368,
    38: 0xBF8A8864_A3721F3D_16EC5471_0F165C32,
    39: 0x3F87DF9D_743D1BC8_01ACAA00_A35BC220,
    42: 0x3F89C280_DD0AD190_FBFF8981_101E51F0,
    45: 0x3F8C9480_9FD5C0FA_DD255C51_18BCB5DA,
    54: 0xBF8C751C_91190ADB_738A174E_AAF1615C,
    57: 0xBF8D9A11_01714E13_49D625CE_4C127800,
    58: 0x3F8C24D8_5D553248_508B6A1F_8E1DB000,
    59: 0xBF8DF673_F57EF30E_0B901014_7827F400,
    60: 0xBF8D8476_8212FDF6_B8BF176A_FE79F800,
    61: 0xBF8CBBD0_97D88508_A6AE5D8D_FCBDF000,
    62: 0x3F8C6D7B_E6263C7A_83AEB992_37D21000,
    63: 0xBF8D532A_C7B9188A_89B479B9_D9C82000,
    64: 0xBF8A9BEC_A0ADD64F_C7DAD30D_AA01C000,
    65: 0x3F8D032E_A5EC8A1F_FB9FD595_90526800,
    66: 0xBF8DD168_F3CA400F_B4AD1564_9AA39400,
    67: 0x3F8B2FCD_8B3FFC80_849BFDBC_15DB5000,
    68: 0x3F8D3076_0D569313_5829A005_1A051000,
    69: 0xBF8C56FE_24D4131C_2A15B5AA_7F310000,
    70: 0x3F8DA341_E358CB9E_5F2D90BA_784A8400,
    71: 0x3F8DBF0E_212B7803_2C1093B8_44778C00,
    72: 0x3F8D8D4B_80316330_75D8EFD1_CDCD2800,
    73: 0x3F8A542F_76461C09_07365F1D_4DCF0000,
    74: 0xBF8DAC6C_DF9EF026_3831A91C_1507C000,
    75: 0x3F8B2E60_C6BA69DA_FD2206E4_E7628000,
    76: 0x3F8B0427_FE5D1832_2A3B4324_EC68C000,
    77: 0x3F8DDCE7_F195CAB3_BE0B897A_47297C00,
    78: 0xBF8C4EC1_C8F85E36_8CA81E22_E0E4F000,
    79: 0xBF8D0EC6_706E2B5D_F24EBFC4_2CDC9C00,
    80: 0xBF8D315C_626D38BF_35751FCB_69DC8000,
    81: 0xBF8CD30A_D75E5052_49926B08_4FE94800,
    82: 0x3F8DE468_1669EE39_8FB82909_C4FA3C00,
    83: 0xBF8C89CC_3DED130B_596806B0_6A61F800,
    84: 0x3F8DD4C7_45CE0F1D_24A65C63_4416D400,
    85: 0xBF894694_95300406_0217F0B7_0AA3C000,
    86: 0xBF8C63D6_D70EFDAA_36A58BF5_5E4AF000,
    87: 0xBF8CA0FA_EC728373_A1AC38B5_DA406800,
    88: 0xBF8DA087_6C645A5F_6D8B4DA5_8FDA8400,
    89: 0x3F8D8D12_88FEC1AE_376E56DC_BAB32C00,
    90: 0x3F8DD9CB_7F4A1D09_83A62F6F_8B592800,
    91: 0x3F8CA32A_70A3A3EF_4266DC01_F1924000,
    92: 0xBF8CB47F_98695B6C_372BCD26_E55ED800,
    93: 0xBF8BECAC_8A49B587_6D769A2E_C0CF4000,
    94: 0xBF8B87ED_46F51C8E_EC46AAE9_C2179000,
    95: 0x3F8D7C09_E1BF21AC_97984CD7_705F5000,
    96: 0x3F8C3E1B_04EB88AF_48E1EE1D_34289000,
}


def atan_kernel_tails(his, los):
    tails = []
    for k in range(97):
        t = ATAN_LOL.get(k, los[k])
        exact = mpmath.atan(mpf(2) ** (k // 16 - 3) * (1 + mpf(k % 16) / 16))
        assert abs(value(his[k]) + value(t) - exact) <= mpf(2) ** (-227 if k < 57 else -217), k
        tails.append(t)
    return tails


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


def write_kernel():
    t = kernel_tables()
    with open("trig_tables.cpp", "w") as f:
        f.write(HEADER)
        f.write("// sin, cos and tan at the kernels' grid points k/256: k = 40..64, 66..128\n"
                "// by 2, 132..200 by 4. Each value is the sum of a head and a tail.\n")
        f.write('#include "trig.h"\n\nnamespace varn::real16 {\n\n')
        for name in ("sin", "cos", "tan"):
            his, los = t[name]
            emit(f, "_TBL_%sl_hi" % name, his, "%s(x_k), head" % name)
            emit(f, "_TBL_%sl_lo" % name, los, "%s(x_k), tail" % name)
        f.write("}  // namespace varn::real16\n")


def write_atan():
    his, los = atan_tables()
    with open("atanl_tables.cpp", "w") as f:
        f.write(HEADER)
        f.write("// atan at 2^e (1 + i/16), e = -3..2, i = 0..15, and at 8: index 16 (e + 3) + i.\n")
        f.write('#include "trig.h"\n\nnamespace varn::real16 {\n\n')
        emit(f, "_TBL_atanl_hi", his, "atan(x_k) rounded to nearest")
        emit(f, "_TBL_atanl_lo", los, "atan(x_k) - head, rounded to nearest")
        emit(f, "TBL_atan_lol", atan_kernel_tails(his, los),
             "tails of the extended kernel: head + tail within 2^-227 of atan(x_k) for\n"
             "// k < 57 and within 2^-217 above")
        f.write("}  // namespace varn::real16\n")


if __name__ == "__main__":
    write_ipio2()
    write_kernel()
    write_atan()
