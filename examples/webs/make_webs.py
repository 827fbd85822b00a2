#!/usr/bin/env python3
"""Writes the example photometric webs of this folder.

Each file carries its expected luminous flux in a [_FLUX] line: the exact
integral over the sphere of the web as the web object evaluates it, i.e. of
the bilinear interpolation (in vertical and horizontal angle) of the values
written to the file. Over one grid cell [v0, v1] x [h0, h1] the bilinear
interpolant integrates against sin v in closed form, using
  int sin v dv = -cos v,  int v sin v dv = sin v - v cos v,
and the horizontal weights integrate to (h1 - h0) / 2 each. A web with a
single horizontal angle is the same in every horizontal direction (2 pi).

Type B and A files (photometric types 2 and 3) give angles from -90 to 90
degrees about the photometric axis; their flux line is the integral of the
bilinear interpolation in the file's own angles. The solid angle element is
cos(lat) d(lat) d(lon), the latitude being the horizontal angle in type B and
the vertical angle in type A, so the same closed form applies with
  int cos x dx = sin x,  int x cos x dx = cos x + x sin x.
Horizontal angles from 0 mirror the web laterally (the integral doubles).
The reader resamples these files into a type C web, which keeps this flux to
within 0.5 %.
Run it from this folder: python3 make_webs.py
"""
import math


def fmt(x):
    return ('%.4f' % x).rstrip('0').rstrip('.')


def vertical_weights(v0, v1):
    """Integrals of the two linear hat functions of [v0, v1] times sin v."""
    def prim_sin(v):
        return -math.cos(v)

    def prim_vsin(v):
        return math.sin(v) - v * math.cos(v)

    d = v1 - v0
    i_sin = prim_sin(v1) - prim_sin(v0)
    i_vsin = prim_vsin(v1) - prim_vsin(v0)
    w0 = (v1 * i_sin - i_vsin) / d
    w1 = (i_vsin - v0 * i_sin) / d
    return w0, w1


def hat_weights(x0, x1, prim, prim_x):
    """Integrals of the two linear hat functions of [x0, x1] times a weight
    w(x), given the primitives of w(x) and of x w(x)."""
    d = x1 - x0
    i_w = prim(x1) - prim(x0)
    i_xw = prim_x(x1) - prim_x(x0)
    return (x1 * i_w - i_xw) / d, (i_xw - x0 * i_w) / d


def cos_weights(x0, x1):
    return hat_weights(x0, x1, math.sin, lambda x: math.cos(x) + x * math.sin(x))


def flux_ab(ptype, vdeg, hdeg, rows):
    """Types B (2) and A (3): the bilinear interpolation of rows[j][i] over
    horizontal angles j and vertical angles i, against cos(latitude)."""
    v = [math.radians(a) for a in vdeg]
    h = [math.radians(a) for a in hdeg]
    total = 0.0
    for j in range(len(h) - 1):
        for i in range(len(v) - 1):
            if ptype == 2:
                a0, a1 = cos_weights(h[j], h[j + 1])
                b0 = b1 = (v[i + 1] - v[i]) / 2
            else:
                a0 = a1 = (h[j + 1] - h[j]) / 2
                b0, b1 = cos_weights(v[i], v[i + 1])
            total += (a0 * b0 * rows[j][i] + a0 * b1 * rows[j][i + 1] +
                      a1 * b0 * rows[j + 1][i] + a1 * b1 * rows[j + 1][i + 1])
    return 2 * total if hdeg[0] == 0 else total


def flux(vdeg, hdeg, rows):
    """rows[j][i]: value at horizontal angle j, vertical angle i (as written)."""
    v = [math.radians(a) for a in vdeg]
    total = 0.0
    if len(hdeg) == 1:
        for i in range(len(v) - 1):
            w0, w1 = vertical_weights(v[i], v[i + 1])
            total += 2 * math.pi * (w0 * rows[0][i] + w1 * rows[0][i + 1])
        return total
    h = [math.radians(a) for a in hdeg]
    for j in range(len(h) - 1):
        dh = h[j + 1] - h[j]
        for i in range(len(v) - 1):
            w0, w1 = vertical_weights(v[i], v[i + 1])
            total += dh / 2 * (w0 * (rows[j][i] + rows[j + 1][i]) + w1 * (rows[j][i + 1] + rows[j + 1][i + 1]))
    return total


def wrap(values, per_line=10):
    out = []
    for k in range(0, len(values), per_line):
        out.append(' '.join(values[k:k + per_line]))
    return out


def write(name, header, vdeg, hdeg, fn, note, ptype=1):
    rows = [[float(fmt(fn(a, b))) for a in vdeg] for b in hdeg]
    total = flux(vdeg, hdeg, rows) if ptype == 1 else flux_ab(ptype, vdeg, hdeg, rows)
    lines = list(header)
    lines.append('[_FLUX] %.4f lm (%s)' % (total, note))
    lines.append('TILT=NONE')
    lines.append('1 -1 1 %d %d %d 2 0 0 0' % (len(vdeg), len(hdeg), ptype))
    lines.append('1 1 100')
    lines += wrap([fmt(a) for a in vdeg])
    lines += wrap([fmt(b) for b in hdeg])
    for r in rows:
        lines += wrap([fmt(x) for x in r])
    with open(name, 'w', newline='\n') as f:
        f.write('\n'.join(lines) + '\n')
    print(name, '%.6f' % total)


def main():
    write('isotropic.ies',
          ['IESNA:LM-63-2002', '[TEST] xo-isotropic', '[MANUFAC] xo examples',
           '[LUMINAIRE] Isotropic source, 100 cd in every direction'],
          [0, 45, 90, 135, 180], [0], lambda v, h: 100.0,
          '4 pi x 100 cd, exact')
    write('hemisphere.ies',
          ['IESNA:LM-63-1995', '[TEST] xo-hemisphere', '[MANUFAC] xo examples',
           '[LUMINAIRE] 500 cd in every direction of the lower hemisphere,',
           '[MORE] nothing above the horizontal plane'],
          [0, 30, 60, 90], [0], lambda v, h: 500.0,
          '2 pi x 500 cd, exact')
    write('cosine.ies',
          ['IES:LM-63-2019', '[TEST] xo-cosine', '[TESTLAB] xo examples', '[ISSUEDATE] 31-DEC-2026',
           '[MANUFAC] xo examples',
           '[LUMINAIRE] Lambertian downlight: 1000 cos(v) cd below, nothing above;',
           '[MORE] sampled every degree, its flux is 2.5e-5 below pi x 1000'],
          list(range(0, 91)), [0], lambda v, h: 1000.0 * math.cos(math.radians(v)),
          'of the 1-degree samples; pi x 1000 = 3141.5927 for the exact cosine')
    hs = [0, 22.5, 45, 90, 120, 180, 200, 270, 315, 360]

    def asym(v, h):
        vr, hr = math.radians(v), math.radians(h)
        return 100.0 + 40.0 * (1 + math.cos(vr)) * (1 + 0.6 * math.cos(hr) + 0.3 * math.sin(2 * hr))

    write('asymmetric.ies',
          ['IESNA:LM-63-2002', '[TEST] xo-asymmetric', '[MANUFAC] xo examples',
           '[LUMINAIRE] No symmetry: 100 + 40 (1 + cos v) (1 + 0.6 cos h + 0.3 sin 2h) cd,',
           '[MORE] vertical every 15 degrees, irregular horizontal angles'],
          list(range(0, 181, 15)), hs, asym,
          'exact for the bilinear web through these samples')

    def cosd(a):
        return math.cos(math.radians(a))

    every5 = list(range(-90, 91, 5))
    write('typeb-cosine.ies',
          ['IESNA:LM-63-2002', '[TEST] xo-typeb-cosine', '[MANUFAC] xo examples',
           '[LUMINAIRE] Type B, laterally symmetric (horizontal 0-90): the Lambertian',
           '[MORE] downlight of cosine.ies, 1000 cos(H) cos(V) cd about the photometric axis'],
          every5, list(range(0, 91, 5)), lambda v, h: 1000.0 * cosd(h) * cosd(v),
          'of the 5-degree samples; pi x 1000 = 3141.5927 for the exact cosine', ptype=2)
    write('typea-tilted.ies',
          ['IESNA:LM-63-2002', '[TEST] xo-typea-tilted', '[MANUFAC] xo examples',
           '[LUMINAIRE] Type A, no lateral symmetry (horizontal -90-90): a Lambertian',
           '[MORE] lobe 1000 cos(V) cos(H - 30) cd aimed 30 degrees to the side (H = 30),',
           '[MORE] nothing behind its horizon'],
          every5, every5, lambda v, h: 1000.0 * max(0.0, cosd(v) * cosd(h - 30)),
          'of the 5-degree samples', ptype=3)


if __name__ == '__main__':
    main()
