#!/usr/bin/env python3
"""chart-host present over every S-58 test cell: each run must succeed (or
the cell be one that GDAL's S-57 driver cannot read), write a picture, and
write a trace whose every line names a known class, a 16-digit LNAM and
only codes that the class (with its slaves) may draw; every class present
is checked, and classes with a procedure must draw something somewhere.

usage: host_present_test.py CHART_HOST DATA_DIR WORK_DIR
"""
import os
import re
import subprocess
import sys

R = lambda a, b: set(range(a, b + 1))
MARK = R(1122, 1126)
FIGURE = {1128, 1149, 1150, 1151}
TEXT = R(1129, 1147)

# Codes a class may draw for itself.
OWN = {
    'ACHARE': {17, 18, 2} | MARK, 'ACHBRT': {14, 2, 1133}, 'ADMARE': {2}, 'AIRARE': {7, 3, 2},
    'BERTHS': {115, 2, 1133}, 'BRIDGE': {2, 118}, 'BUAARE': {228, 3, 2, 1136},
    'BUISGL': R(122, 143) | {3, 2, 1133, 1136}, 'CANALS': {2, 3}, 'CAUSWY': {2, 3}, 'CBLARE': {2, 232} | MARK,
    'CBLOHD': {2}, 'CBLSUB': {2}, 'CGUSTA': {268}, 'COALNE': {2}, 'CONVYR': {2, 299, 301}, 'CONZNE': {2},
    'COSARE': {2}, 'CTNARE': {263, 264, 2}, 'CTRPNT': {281}, 'CURENT': {309}, 'CUSZNE': {2},
    'DAMCON': {313, 2, 3}, 'DAYMAR': R(320, 331) | {1134}, 'DEPARE': {2, 3}, 'DEPCNT': {2},
    'DMPGRD': {359, 2} | MARK, 'DRGARE': {3, 354, 2} | MARK, 'DWRTCL': {2}, 'DWRTPT': {2} | R(340, 343) | MARK,
    'EXEZNE': {2}, 'FERYRT': {2, 384, 385}, 'FLODOC': {2, 3}, 'FNCLNE': {2}, 'FOGSIG': {406},
    'FORSTC': {408, 409, 3, 2}, 'FSHFAC': {389, 390, 391, 2}, 'FSHZNE': {3}, 'GATCON': R(418, 421) | {2, 3},
    'HRBARE': {2}, 'HRBFAC': R(429, 432), 'HULKES': {434, 3, 2}, 'ICEARE': {3, 2}, 'LAKARE': {3, 2},
    'LAKSHR': set(), 'LIGHTS': R(516, 530) | {1135}, 'LITFLT': {1}, 'LITVES': {1},
    'LNDARE': {448, 449, 2, 3}, 'LNDELV': {456, 2, 1133}, 'LNDMRK': R(461, 509) | {2, 3, 1133, 1136},
    'LNDRGN': {458, 3, 1133}, 'LOCMAG': {536, 2}, 'MAGVAR': {544, 2, 1133, 1136}, 'MARCUL': {547, 2} | MARK,
    'MORFAC': R(558, 563) | {2, 3}, 'M_NSYS': {1090, 1091, 1092}, 'M_QUAL': {2}, 'NAVLNE': {2},
    'OBSTRN': R(591, 599) | R(605, 608) | {611, 615, 616, 2, 3} | FIGURE, 'PILBOP': {631, 2}, 'PILPNT': {629},
    'PIPOHD': {2, 645}, 'PIPSOL': {2}, 'PONTON': {2, 3}, 'PRCARE': {657, 660, 2} | MARK, 'PRDARE': R(663, 687) | {2},
    'PYLONS': {689, 3, 2}, 'RADLNE': {2}, 'RADSTA': {696, 697, 1133}, 'RCRTCL': {2}, 'RCTLPT': {778, 779},
    'RDOCAL': R(699, 708) | {2, 1134}, 'RDOSTA': {709}, 'RECTRC': {2, 740} | R(745, 777),
    'RESARE': {2} | R(782, 793), 'RETRFL': {799}, 'RIVBNK': set(), 'RIVERS': {3, 2}, 'RTPBCN': {698},
    'SBDARE': {838, 840, 842, 844, 2, 1136}, 'SEAARE': {1136}, 'SILTNK': R(848, 857) | {3, 2}, 'SISTAT': {835},
    'SISTAW': {836}, 'SLCONS': {823, 824, 2}, 'SLOGRD': {867, 3, 2}, 'SLOTOP': {2}, 'SMCFAC': {871, 3, 2},
    'SOUNDG': FIGURE, 'SPRING': {874}, 'SQUARE': set(), 'STSLNE': {2}, 'SWPARE': {2, 883}, 'TESARE': {2} | MARK,
    'TIDEWY': {2}, 'TOPMAR': R(921, 989), 'TSSLPT': {995, 996, 1136} | MARK, 'TS_FEB': {915, 916, 917, 919, 2, 1133},
    'TS_PAD': {2, 897}, 'TS_PNH': {2, 893}, 'TS_PRH': {2, 889}, 'TS_TIS': {2, 901}, 'TWRTPT': {2, 1009, 1010},
    'T_HMON': {905}, 'T_NHMN': {2, 909}, 'T_TIMS': {2, 913}, 'UNSARE': {3, 2},
    'UWTROC': R(1011, 1016) | {606, 607, 605, 2, 3} | FIGURE, 'VEGATN': {2} | R(1023, 1038), 'WATTUR': {1041, 2},
    'WEDKLP': {1047, 2}, 'WRECKS': R(1050, 1062) | {1088, 606, 607, 2, 3} | FIGURE,
    '$LINES': {2}, '$AREAS': set(), '$TEXTS': TEXT, '$CSYMB': {1090, 1091, 1092, 1170},
}
# Aids and structures also carry the codes of their slaves.
SLAVES = OWN['LIGHTS'] | OWN['TOPMAR'] | OWN['FOGSIG'] | {695} | OWN['DAYMAR'] | OWN['RETRFL'] | \
    OWN['SISTAT'] | OWN['SISTAW'] | OWN['RDOSTA'] | OWN['RADSTA'] | OWN['RTPBCN'] | OWN['MORFAC'] | OWN['CURENT']
STRUCTURES = {'BCNCAR', 'BCNISD', 'BCNLAT', 'BCNSAW', 'BCNSPP', 'BOYCAR', 'BOYINB', 'BOYISD', 'BOYLAT', 'BOYSAW',
              'BOYSPP', 'LITFLT', 'LITVES', 'BUISGL', 'LNDMRK', 'MORFAC', 'OFSPLF', 'PILPNT', 'SLCONS', 'LIGHTS',
              'DAYMAR', 'PYLONS', 'SILTNK', 'BRIDGE', 'HULKES', 'PONTON'}
for name in ('BCNCAR', 'BCNISD', 'BCNLAT', 'BCNSAW', 'BCNSPP', 'BOYCAR', 'BOYINB', 'BOYISD', 'BOYLAT', 'BOYSAW',
             'BOYSPP'):
    OWN[name] = {1}
OWN['OFSPLF'] = {622, 3, 2, 1133, 1136}
# Classes without a class procedure of their own (meta objects, classes
# outside the table): they draw nothing for themselves.
SILENT = {'M_COVR', 'M_NPUB', 'M_UNIT', 'M_HOPA', 'M_VDAT', 'M_SDAT', 'M_PROD', 'M_HDAT', 'M_CSCL', 'M_ACCY',
          'M_SREL', 'M_CSCL', 'NEWOBJ', 'CANBNK', 'LAKSHR', 'RIVBNK', 'SQUARE', '$AREAS', 'achare', 'C_AGGR',
          'C_ASSO', 'TSEZNE', 'ARCSLN', 'ASLXIS'}
# Classes that may draw nothing in every cell: topmarks without a structure
# below them have nothing to stand on.
MAY_STAY_QUIET = {'TOPMAR'}

LINE = re.compile(r'^(\S+) ([0-9A-F]{16})((?: -?\d+)*)$')

# A depth contour and a navigation line, both shown only at scales larger
# than 1:10,000, drawn at 1:200,000: the engine hands both over and the
# plug-in's scale rule keeps the contour (depth contours are exempt) and
# leaves the line out.
SCALE_RULE = """{"name": "FIXSCALE", "scale": 22000, "objects": [
    {"id": 1, "class": "DEPCNT", "line": [[[10.0, 50.0], [10.2, 50.1]]], "attributes": {"VALDCO": 10.0, "SCAMIN": 10000}},
    {"id": 2, "class": "NAVLNE", "line": [[[10.0, 50.1], [10.2, 50.0]]], "attributes": {"SCAMIN": 10000}},
    {"id": 3, "class": "M_COVR", "area": [[[9.9, 49.9], [9.9, 50.2], [10.3, 50.2], [10.3, 49.9], [9.9, 49.9]]],
     "attributes": {"CATCOV": 1}}]}"""


def check_scale_rule(host, work):
    cell = os.path.join(work, 'scale-rule.json')
    with open(cell, 'w') as f:
        f.write(SCALE_RULE)
    trace = os.path.join(work, 'trace-scale-rule.txt')
    run = subprocess.run([host, 'present', '--enc', cell, '--scale', '200000', '--safety-contour', '10',
                          '--trace', trace, '--out', os.path.join(work, 'scale-rule.png')],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return ['scale rule: exit %d: %s' % (run.returncode, run.stderr.strip())]
    lines = {l.split()[0]: l.split()[2:] for l in open(trace) if l.strip()}
    failures = []
    if lines.get('DEPCNT') != ['2']:
        failures.append('scale rule: the depth contour is not drawn: %r' % lines.get('DEPCNT'))
    if lines.get('NAVLNE') != []:
        failures.append('scale rule: the navigation line does not reach the plug-in, or is drawn: %r' %
                        lines.get('NAVLNE'))
    return failures


def main():
    host, data, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    cells = sorted(os.path.join(d, f) for d, _, fs in os.walk(data) for f in fs if f.endswith('.000'))
    if not cells:
        print('missing test data: no S-57 cell (*.000) in %s' % data)
        return 1
    failures = []
    drew = {}
    runs = 0
    failures += check_scale_rule(host, work)
    for n, cell in enumerate(cells):
        trace = os.path.join(work, 'trace-%d.txt' % n)
        picture = os.path.join(work, 'present-%d.png' % n)
        run = subprocess.run([host, 'present', '--enc', cell, '--scale', '22000', '--safety-contour', '10',
                              '--trace', trace, '--out', picture], capture_output=True, text=True)
        if run.returncode != 0:
            # Two cells of the set use fields GDAL's S-57 driver does not know.
            if 'cannot open the cells' in run.stderr:
                continue
            failures.append('%s: exit %d: %s' % (cell, run.returncode, run.stderr.strip()))
            continue
        runs += 1
        if not os.path.getsize(picture):
            failures.append('%s: empty picture' % cell)
        for line in open(trace):
            m = LINE.match(line.rstrip('\n'))
            if not m:
                failures.append('%s: malformed trace line %r' % (cell, line))
                continue
            cls, codes = m.group(1), [int(c) for c in m.group(3).split()]
            if cls in SILENT:
                if codes:
                    failures.append('%s: %s draws %s' % (cell, cls, codes))
                continue
            if cls not in OWN:
                failures.append('%s: class %s is not checked' % (cell, cls))
                continue
            allowed = OWN[cls] | (SLAVES if cls in STRUCTURES else set())
            wrong = [c for c in codes if c not in allowed]
            if wrong:
                failures.append('%s: %s %s draws %s' % (cell, cls, m.group(2), wrong))
            drew[cls] = drew.get(cls, False) or bool(codes)
    quiet = sorted(c for c, d in drew.items() if not d and OWN.get(c) and c not in MAY_STAY_QUIET)
    if quiet:
        failures.append('classes that never drew: %s' % ', '.join(quiet))
    if runs < len(cells) - 2:
        failures.append('only %d of %d cells could be drawn' % (runs, len(cells)))
    for f in failures:
        print(f)
    print('%d cells, %d classes checked, %d failures' % (runs, len(drew), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
