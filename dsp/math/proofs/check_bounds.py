#!/usr/bin/env python3
"""Error bounds of the fast paths of sin/cos and 10^x, checked with Gappa.

    python3 dsp/math/proofs/check_bounds.py        (from the repository root)

Gappa bounds the rounding errors of the evaluation exactly as the code does
it (every operation rounded to nearest double, the exact steps as exact),
given the approximation errors of the polynomials from polynomials.sollya.
For the sine, the table index j (0..511) is split into groups; for each
group and each pairing of the table values (A, B) = (sin, cos) or (cos, sin)
Gappa proves an absolute bound of |hi + lo - (A cos r + B sin r)|, which is
divided by the smallest |A cos r + B sin r| of the group. For j = 0 with
A = 0 (arguments near multiples of pi) every binade of r is its own run, so
the bound stays relative however small r is. The script fails unless the
largest relative bound, with a margin of 2^-20, stays below the constants
the code uses in Ziv's rounding test (read from the sources).
"""
import math
import multiprocessing
import os
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
KERNEL = os.path.join(ROOT, "dsp/math/Fast_Sine_Kernel.inc")
EXP10 = os.path.join(ROOT, "dsp/math/Elementary_Functions.cpp")
TABLES = os.path.join(ROOT, "dsp/math/Math_Tables.cpp")

R = 1.534e-3            # |rh| bound: pi/2048 (1 + 2^-26) rounded up
SIN_REL = 2.0 ** -77    # polynomials.sollya: sin relative error <= 2^-77.6
COS_ABS = 2.0 ** -94    # polynomials.sollya: cos absolute error <= 2^-94.7
EXP_ABS = 2.0 ** -85    # polynomials.sollya: exp absolute error <= 2^-85.5
TABLE_REL = 2.0 ** -105 # tables_test: |hi + lo - value| <= 2^-105 |value|

SIN_TEMPLATE = """@rnd = float<ieee_64, ne>;
S3 = -0x1.5555555555555p-3; S5 = 0x1.111111086bb9fp-7; S7 = -0x1.94e391a4e722ep-13;
C2 = -0x1p-1; C4 = 0x1.555555555554dp-5; C6 = -0x1.6c16c00990d29p-10;
rh = rnd(rh_); rl = rnd(rl_);
ah = rnd(ah_); al = rnd(al_); bh = rnd(bh_); bl = rnd(bl_);
# The code: polynomials, exact product and sum, the two sums of small terms.
r2 rnd= rh*rh;
ps rnd= r2*(S3 + r2*(S5 + r2*S7));
pc rnd= r2*(C2 + r2*(C4 + r2*C6));
ph rnd= bh*rh;
pl = bh*rh - ph;
sh2 rnd= ah + ph;
sl2 = (ah + ph) - sh2;
small rnd= bh*rl + bl*rh;
big rnd= ah*pc + bh*(rh*ps);
ls rnd= ((sl2 + pl) + al) + (small + big);
res = sh2 + ls;
# The exact value: sin(rh) and cos(rh) are the polynomials plus their
# approximation errors ds, dc; sin(rh + rl) and cos(rh + rl) to first order
# in rl (the rest is below rl^2 < 2^-126).
R2 = rh*rh;
PsE = R2*(S3 + R2*(S5 + R2*S7));
PcE = R2*(C2 + R2*(C4 + R2*C6));
SinR = (rh + rh*PsE) + ds;
CosR = (1 + PcE) + dc;
Y = (ah + al)*(CosR - rl*SinR) + (bh + bl)*(SinR + rl*CosR);
Msmall = bh*rl + bl*rh;
Mbig = ah*PcE + bh*(rh*PsE);
M = ((sl2 + pl) + al) + (Msmall + Mbig) + sh2;
{ rh in [RH_LO, RH_HI] /\\ |rl| <= RL_MAX /\\
  ah in [AH_LO, AH_HI] /\\ bh in [BH_LO, BH_HI] /\\ |al| <= AL_MAX /\\ |bl| <= BL_MAX /\\
  |ds| <= DS_MAX /\\ |dc| <= DC_MAX
  -> |res - Y| in ? /\\ |ls| <= 1 }
res - Y -> (res - M) - (Y - M);
res - M -> ls - (((sl2 + pl) + al) + (Msmall + Mbig));
Y - M -> - ah*(rl*rh) + al*PcE + bh*rl*PcE + ah*dc - ah*rl*(rh*PsE + ds) + al*dc - al*rl*SinR + bh*ds + bh*rl*dc + bl*(rh*PsE + ds + rl*CosR);
"""

EXP_TEMPLATE = """@rnd = float<ieee_64, ne>;
E2 = 0x1p-1; E3 = 0x1.5555555555555p-3; E4 = 0x1.5555555555501p-5;
E5 = 0x1.11111113486a1p-7; E6 = 0x1.6c16c5cd907cap-10; E7 = 0x1.9f47855cb72c5p-13;
uh = rnd(uh_); ul = rnd(ul_); th = rnd(th_); tl = rnd(tl_);
# The code.
uu rnd= uh*uh;
poly rnd= uu*(E2 + uh*(E3 + uh*(E4 + uh*(E5 + uh*(E6 + uh*E7))))) + (ul + uh*ul);
ph rnd= th*uh;
pl = th*uh - ph;
sh rnd= th + ph;
sl = (th + ph) - sh;
tail rnd= ((sl + pl) + tl) + (tl*uh + th*poly);
res = sh + tail;
# The exact value: e^uh is the polynomial plus its error de;
# e^(uh + ul) = e^uh (1 + ul) + dq with |dq| <= ul^2 < 2^-118.
PE = uh*uh*(E2 + uh*(E3 + uh*(E4 + uh*(E5 + uh*(E6 + uh*E7)))));
ExpH = 1 + uh + PE + de;
Y = (th + tl)*(ExpH*(1 + ul) + dq);
M = sh + (((sl + pl) + tl) + (tl*uh + th*(PE + (ul + uh*ul))));
{ uh in [-2.71e-3, 2.71e-3] /\\ |ul| <= 0x1p-60 /\\ th in [1, 2] /\\ |tl| <= 0x1p-53 /\\
  |de| <= DE_MAX /\\ |dq| <= 0x1p-118
  -> |res - Y| in ? }
res - Y -> (res - M) - (Y - M);
res - M -> tail - (((sl + pl) + tl) + (tl*uh + th*(PE + (ul + uh*ul))));
Y - M -> th*(de + PE*ul + de*ul + dq) + tl*(PE + de + ExpH*ul + dq);
"""


REDUCTION_TEMPLATE = """@rnd = float<ieee_64, ne>;
P4 = 0x1.8a2e03707344ap-90;
e2 = rnd(e2_); kd = rnd(kd_);
t rnd= e2 - kd*P4;
res = t; Y = e2 - kd*P4;
{ |e2| <= 0x1p-63 /\\ kd in [-85445660, 85445660] -> |res - Y| in ? }
"""


def run_gappa(text):
    with tempfile.NamedTemporaryFile("w", suffix=".g", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        out = subprocess.run(["gappa", path], capture_output=True, text=True)
    finally:
        os.unlink(path)
    m = re.search(r"\|res - Y\| in \[0, (\d+)b(-?\d+)", out.stderr + out.stdout)
    if out.returncode != 0 or not m:
        sys.exit("gappa failed:\n" + out.stderr + out.stdout)
    return Fraction(int(m.group(1))) * Fraction(2) ** int(m.group(2))


def read_constant(path, name):
    text = open(path).read()
    m = re.search(r"constexpr double " + name + r" = ([^;]+);", text)
    return float.fromhex(m.group(1)) if m.group(1).startswith(("0x", "-0x")) else float(m.group(1))


def read_table():
    rows = re.findall(r"\{(-?0x[^,]+), (-?0x[^,]+), (-?0x[^,]+), (-?0x[^}]+)\},", open(TABLES).read())
    table = [tuple(float.fromhex(v.strip()) for v in row) for row in rows[:512]]
    assert len(table) == 512
    return table


def g(x):
    """A decimal for Gappa, exact for doubles."""
    return float(x).hex()


def sine_bound():
    table = read_table()
    P = math.pi / 1024
    worst, worst_case, jobs = 0.0, "", []
    # Where y is small (j near 0 with A = sin, j near 511 with A = cos), the
    # groups grow by powers of two, so A varies by at most a factor of 2 in
    # a group; elsewhere groups of 16.
    rising = [(0, 0), (1, 1), (2, 2), (3, 4), (5, 8), (9, 16), (17, 32), (33, 64), (65, 128),
              (129, 256)] + [(j, j + 15) for j in range(257, 512, 16)]
    falling = [(512 - hi, 512 - lo) for lo, hi in rising[1:]]
    falling = [(max(lo, 0), hi) for lo, hi in falling]
    work = [("sin-cos", lo, min(hi, 511)) for lo, hi in rising]
    work += [("cos-sin", lo, hi) for lo, hi in falling]
    for pairing, j0, j1 in work:
        rows = table[j0:j1 + 1]
        if True:
            if pairing == "sin-cos":
                a = [r[0] for r in rows]; b = [r[1] for r in rows]
                al = max(abs(r[2]) for r in rows); bl = max(abs(r[3]) for r in rows)
                # y = sin(j P + r), increasing in j on [0, pi/2]
                y_min = math.sin(j0 * P - R) if j0 > 0 else None
            else:
                a = [r[1] for r in rows]; b = [r[0] for r in rows]
                al = max(abs(r[3]) for r in rows); bl = max(abs(r[2]) for r in rows)
                y_min = math.cos(j1 * P + R)
            cases = []
            if y_min is None:
                # A = 0, B = 1: y = sin r; one run per binade of r.
                for e in range(9, 81):
                    lo, hi = 2.0 ** -(e + 1), min(2.0 ** -e, R)
                    cases.append((lo, hi, 2.0 ** -(e + 53), hi * SIN_REL,
                                  math.sin(lo) * (1 - 1e-12)))
            else:
                cases.append((-R, R, 2.0 ** -63, R * SIN_REL, y_min * (1 - 1e-12)))
            for rh_lo, rh_hi, rl_max, ds_max, y_floor in cases:
                text = (SIN_TEMPLATE.replace("RH_LO", g(rh_lo)).replace("RH_HI", g(rh_hi))
                        .replace("RL_MAX", g(rl_max)).replace("AH_LO", g(min(a)))
                        .replace("AH_HI", g(max(a))).replace("BH_LO", g(min(b)))
                        .replace("BH_HI", g(max(b))).replace("AL_MAX", g(al))
                        .replace("BL_MAX", g(bl)).replace("DS_MAX", g(ds_max))
                        .replace("DC_MAX", g(COS_ABS)))
                # The table's own error: |A| + |B| |r| times 2^-105.
                jobs.append((text, (max(a) + max(b) * rh_hi) * TABLE_REL, y_floor,
                             f"{pairing} j {j0}..{j1} r in [{rh_lo:.3g}, {rh_hi:.3g}]"))
    with multiprocessing.Pool() as pool:
        results = pool.map(run_gappa, [job[0] for job in jobs])
    for (text, table_error, y_floor, what), absolute in zip(jobs, results):
        relative = (float(absolute) + table_error) / y_floor
        if relative > worst:
            worst, worst_case = relative, what
    print(f"{len(jobs)} Gappa runs; largest bound 2^{math.log2(worst):.3f} for {worst_case}")
    return worst


def exp_bound():
    text = EXP_TEMPLATE.replace("DE_MAX", g(EXP_ABS))
    absolute = float(run_gappa(text))
    # Table error 2^-105 relative; y >= e^-2.71e-3 > 0.997 (T >= 1).
    return (absolute + 2.0 * 1.003 * TABLE_REL) / 0.997


def reduction_bound():
    """|rh + rl - (x - k pi/1024)| for |x| < 2^18, |k| <= 85445660: x - k P1,
    k P2 and k P3 are exact (P1..P3 have at most 26 bits, k at most 27, and
    x - k P1 is within the precision of x), s1 = (x - k P1) - k P2 is exact
    (a multiple of 2^-62 below 2^-9), the two-sums are exact, |s2| < 2^-9 so
    |e2| <= 2^-63; what remains is the rounding of the tail (Gappa) and k
    times the error of the four-part constant (below 2^-140, tables_test)."""
    return float(run_gappa(REDUCTION_TEMPLATE)) + 85445660 * 2.0 ** -140


def check_polynomial_errors():
    """Runs polynomials.sollya and checks its rigorous bounds against the
    ones assumed above."""
    out = subprocess.run(["sollya", os.path.join(ROOT, "dsp/math/proofs/polynomials.sollya")],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
    ok = True
    for label, assumed in (("sin relative", SIN_REL), ("cos absolute", COS_ABS),
                           ("exp absolute", EXP_ABS)):
        m = re.search(label + r" error <= 2\^ log2\((0x[0-9a-fp.+-]+)\)", out)
        if not m:
            sys.exit("sollya output not understood:\n" + out)
        bound = float.fromhex(m.group(1))
        print(f"{label} error of the polynomial (sollya supnorm) <= 2^{math.log2(bound):.3f}")
        if bound > assumed:
            print("  larger than the assumed", assumed); ok = False
    return ok


def main():
    ok = check_polynomial_errors()
    red = reduction_bound()
    code_abs = read_constant(KERNEL, "kAbsoluteError")
    print(f"sin/cos reduction: absolute error <= 2^{math.log2(red):.3f}; the code uses 2^{math.log2(code_abs):.3f}")
    if red > code_abs * (1 - 2.0 ** -20):
        print("  NOT within the code's bound"); ok = False
    rel = sine_bound()
    code_rel = read_constant(KERNEL, "kRelativeError")
    print(f"sin/cos fast path: relative error <= 2^{math.log2(rel):.3f}; the code uses 2^{math.log2(code_rel):.3f}")
    if rel > code_rel * (1 - 2.0 ** -20):
        print("  NOT within the code's bound"); ok = False
    rel_e = exp_bound()
    code_e = read_constant(EXP10, "kExp10RelativeError")
    print(f"10^x fast path: relative error <= 2^{math.log2(rel_e):.3f} (plus the reduction's 2^-100); the code uses 2^{math.log2(code_e):.3f}")
    if rel_e + 2.0 ** -100 > code_e * (1 - 2.0 ** -20):
        print("  NOT within the code's bound"); ok = False
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
