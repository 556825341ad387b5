#!/usr/bin/env python3
"""Lays out the Falcon-family golden telegrams byte by byte from the meters'
telegram layouts (positions in each file's comment) and writes one .hex file a
frame into the current directory. The files are committed; the test
data_falcon_golden runs this script in a scratch folder and checks that the
committed files are exactly what it writes, so change both together."""

def bcd(v, n):
    out = []
    for _ in range(n):
        lo = v % 10; v //= 10
        hi = v % 10; v //= 10
        out.append(hi << 4 | lo)
    return out

def le(v, n):
    return [(v >> (8 * i)) & 0xFF for i in range(n)]

def g(d, m, y):
    return [((y & 7) << 5) | d, (((y >> 3) & 0xF) << 4) | m]

def f(d, m, y, hh, mm):
    return [mm, hh] + g(d, m, y)

def stamp(d, m, y, hh):
    return [y, m | ((hh & 0xF) << 4), d | (((hh >> 4) & 7) << 5)]

def man(t):
    return le(((ord(t[0]) - 64) << 10) | ((ord(t[1]) - 64) << 5) | (ord(t[2]) - 64), 2)

def frame(a, ident, manuf, ver, med, acc, st, records):
    user = [0x08, a, 0x72] + bcd(ident, 4) + man(manuf) + [ver, med, acc, st, 0, 0] + records
    L = len(user)
    return [0x68, L, L, 0x68] + user + [sum(user) & 0xFF, 0x16]

def write(name, fr, comment):
    with open(name, "w") as fh:
        for line in comment.strip().splitlines():
            fh.write("# " + line.strip() + "\n")
        for i in range(0, len(fr), 16):
            fh.write(" ".join("%02X" % b for b in fr[i:i + 16]) + "\n")
    print(name, "L=%02X N=%d" % (fr[1], len(fr)))

CLOCK = f(15, 3, 26, 13, 45)

def month_end(k):
    # month ends counted back from the end of February 2026 (month 1)
    import datetime
    first = datetime.date(2026, 3, 1)
    y, m = first.year, first.month - (k - 1)
    while m <= 0:
        m += 12; y -= 1
    d = datetime.date(y, m, 1) - datetime.timedelta(days=1)
    return d.day, d.month, d.year % 100

def months(vif, vals):
    r = []
    for i in range(1, 13):
        s = i + 1
        r += [0x82 | ((s & 1) << 6), s >> 1, 0x6C] + g(*month_end(i))
        r += [0x8C | ((s & 1) << 6), s >> 1, vif] + bcd(vals[i - 1], 4)
    return r

MONTHS = [121000 - 2500 * i for i in range(12)]

def falcon(long, warnings, status, ver=0x0A, volume=123456, leak=0x0012, vif=0x13, fw=0x23, flow=42,
           block=(0x0E, 0x42), codes=(1, 1, 1), mult=2, period=15, limit=1500):
    r = [0x0C, vif] + bcd(volume, 4)
    r += [0x0C, 0x80 | vif, 0x3C] + bcd(321, 4)
    r += [0x04, 0x6D] + CLOCK
    r += [0x42, 0x6C] + g(31, 12, 25)
    r += [0x4C, vif] + bcd(120000, 4)
    r += [0x42, 0xEC, 0x7E] + g(31, 12, 26)
    r += [0x04, 0x27] + le(412, 4)
    r += [0x2F, 0x2F]
    r += [0x02, 0x3E if codes[2] == 2 else 0x3B] + le(flow, 2)
    if long:
        r += months(vif, MONTHS)
    r += [0x0F]
    r += [block[0], block[1], warnings, codes[0], codes[1], codes[2], 0x00, mult, period] + le(limit, 2)
    if long:
        r += le(leak, 2)
    r += [fw]
    if warnings & 0x20:
        r += stamp(12, 2, 26, 14)
    if warnings & 0x02:
        r += stamp(3, 3, 26, 9)
    r += [status]
    return frame(30, 30123456, "ELS", ver, 0x07, 0x00, 0x00, r)

write("falcon_short.hex", falcon(False, 0x00, 0x00), """
Elster Falcon, short telegram L=4B, address 30, ID 30123456, ELS, generation 0A, water.
19 0C 13 volume 00123456 Litre | 25 0C 93 3C backward volume 00000321 Litre
32 04 6D clock 15.03.26 13:45 | 38 42 6C due date 31.12.25 | 42 4C 13 due volume 00120000
48 42 EC 7E next due date 31.12.26 | 53 04 27 operating days | 59 2F 2F | 61 02 3B flow 42 l/h
65 0F, q=66: functions 0E 42 (manipulation, leakage, no-pulse; flow rate, backward-flow alarm),
warnings 00, codes 01 01 01 (1, Litre, l/h), 00, multiplier 2, period 15, limit 1500,
r=77 firmware 23 (V2T3), 78 status 00 (short, write protection off)
""")

write("falcon_short_backflow.hex", falcon(False, 0x02, 0x00, codes=(2, 2, 2), vif=0x14, mult=10, period=60, limit=65535, fw=0x10), """
Elster Falcon, short telegram L=4E with one alarm stamp (backward-flow warning only).
VIF 14 (x10 Litre), codes 02 02 02 (10, 10 Litre, m3/h; flow VIF 3E), multiplier 10, period 60,
limit 65535, firmware 10 (V1T0), r=77, backward-flow stamp 78..80 = 03.03.26 09:00, status 81 = 00
""")

write("falcon_long_stamps.hex", falcon(True, 0x22, 0x81, leak=0x1003), """
Elster Falcon, long telegram L=E3 with both alarm stamps, write protection on.
65..208 twelve monthly values (month i at b = 54+12i), 209 0F, q=210,
warnings 22 (manipulation, backward flow), 221/222 leakage word 1003 (entries 0, 1, 12),
r=223 firmware 23, 224..226 manipulation stamp 12.02.26 14:00, 227..229 backward-flow stamp
03.03.26 09:00, 230 status 81 (long telegram, write protection on)
""")

write("falcon_long.hex", falcon(True, 0x00, 0x80), """
Elster Falcon, long telegram L=DD without alarm stamps. Leakage word 0012 (entries 1 and 4),
r=223 firmware 23, 224 status 80 (long telegram, write protection off).
Monthly values: month i (1..12) end of the i-th month before March 2026, volume 121000-2500(i-1).
""")

write("falcon_short_stamps.hex", falcon(False, 0x22, 0x01), """
Elster Falcon, short telegram L=51 with both alarm stamps, write protection on.
warnings 22 (manipulation, backward flow), r=77 firmware 23, 78..80 manipulation stamp 12.02.26 14:00,
81..83 backward-flow stamp 03.03.26 09:00, 84 status 01 (short telegram, write protection on)
""")

write("falcon_v1.hex", falcon(False, 0x00, 0x80, ver=0x01), """
Elster Falcon generation 01, short telegram L=4B whose status byte says long (80):
the page shows short and disables the telegram buttons.
""")

# An Elster answer of a length the Falcon page does not know.
fr = frame(30, 30123456, "ELS", 0x0A, 0x07, 0x00, 0x00,
           [0x0C, 0x13] + bcd(123456, 4) + [0x04, 0x6D] + CLOCK + [0x2F] * 53)
write("falcon_l50.hex", fr, """
Elster Falcon answering with L=50 (a length the page does not decode)
""")

# An Elster answer that identifies as a Falcon (L=88) but has no Falcon layout.
fr = frame(30, 30123456, "ELS", 0x0A, 0x07, 0x00, 0x00,
           [0x0C, 0x13] + bcd(654321, 4) + [0x04, 0x6D] + CLOCK + [0x2F] * 109)
write("falcon_l88.hex", fr, """
Elster Falcon answering with L=88 (identified as a Falcon, a length the page does not decode);
19 0C 13 volume 00654321 | 25 04 6D clock 15.03.26 13:45 | 31.. 2F fill
""")

# TMP-A
def tmpa(long, flags, ver=0x02, st=0x00):
    r = [0x0C, 0x13] + bcd(1234567, 4)
    r += [0x04, 0x6D] + CLOCK
    r += [0x42, 0x6C] + g(31, 12, 25)
    r += [0x4C, 0x13] + bcd(120000, 4)
    r += [0x42, 0xEC, 0x7E] + g(31, 12, 26)
    if not long:
        r += [0x0F, flags]
    else:
        r += [0x0C, 0x78] + bcd(31123456, 4)
        r += [0x04, 0x27] + le(412, 4)
        r += [0x02, 0xFD, 0x74] + le(3650, 2)
        r += [0x2F, 0x2F]
        r += months(0x13, MONTHS)
        r += [0x0F] + [0] * 11 + le(0x0012, 2) + [0] * 4 + [flags]
    return frame(31, 31123456, "EMT", ver, 0x07, 0x00, st, r)

write("tmpa_short.hex", tmpa(False, 0x00, st=0x08), """
Elster TMP-A, short telegram L=2C, address 31, ID 31123456, EMT, generation 02.
19 0C 13 counter 01234567 | 25 04 6D 15.03.26 13:45 | 31 42 6C due 31.12.25 | 35 4C 13 due counter 00120000
41 42 EC 7E next due 31.12.26 | 46 0F | 47 flags 00 (7 digits, short). Header status 08: EEPROM error.
""")
write("tmpa_long.hex", tmpa(True, 0xC0), """
Elster TMP-A, long telegram L=E0: 46 0C 78 fabrication number, 52 04 27 operating days,
58 02 FD 74 battery days, 63 2F 2F, 65..208 twelve monthly values as the Falcon, 209 0F,
221/222 leakage word 0012, 227 flags C0 (8 digits, long).
""")

# ER500
def er500():
    r = [0x0E, 0x13] + bcd(1234567890, 6)
    r += [0x8E, 0x00, 0x93, 0x3C] + bcd(321, 6)
    r += [0x04, 0x27] + le(412, 4) + [0x2F]
    r += [0x04, 0x6D] + CLOCK
    r += [0x42, 0x6C] + g(31, 12, 25)
    r += [0x4E, 0x13] + bcd(98765432, 6)
    r += [0x42, 0xEC, 0x7E] + g(31, 12, 26)
    r += [0x0C, 0x78] + bcd(32123456, 4)
    r += [0x02, 0xFD, 0x74] + le(3650, 2) + [0x2F]
    r += [0x0A, 0x3B] + bcd(42, 2) + [0x2F]
    return frame(32, 32123456, "ELS", 0x0A, 0x07, 0x00, 0x00, r)

write("er500.hex", er500(), """
Elster ER500, L=50, address 32, ID 32123456, ELS, generation 0A.
19 0E 13 volume 001234567890 Litre (12 digits) | 27 8E 00 93 3C backward volume 000000000321
37 04 27 operating days, 43 2F | 44 04 6D 15.03.26 13:45 | 50 42 6C due 31.12.25
54 4E 13 due volume 000098765432 | 62 42 EC 7E next due 31.12.26 | 67 0C 78 fabrication number
73 02 FD 74 battery days, 78 2F | 79 0A 3B flow 0042 l/h | 83 2F
""")

# TMP-F
def tmpf_standard():
    r = [0x04, 0x6D] + CLOCK
    r += [0x0C, 0x13] + bcd(123456, 4)
    r += [0x2F]
    r += [0x09, 0xFF, 0x06, 0x02]
    r += [0x02, 0xFD, 0x74] + le(3650, 2)
    r += [0x09, 0xFD, 0x0E, 0x12]
    r += [0x0A, 0xFF, 0x07, 0x25, 0x00]
    r += [0x2F]
    r += [0x01, 0xFF, 0x0C, 0x01]
    r += [0xC2, 0x0F, 0xEC, 0x7E] + g(31, 12, 26)
    r += [0xC2, 0x0F, 0x6C] + g(31, 12, 25)
    r += [0xCC, 0x0F, 0x13] + bcd(110000, 4)
    def pair(s, d, v):
        if s == 1:
            return [0x42, 0x6C] + g(*d) + [0x4C, 0x13] + bcd(v, 4)
        return ([0x82 | ((s & 1) << 6), s >> 1, 0x6C] + g(*d) +
                [0x8C | ((s & 1) << 6), s >> 1, 0x13] + bcd(v, 4))
    for k in range(1, 8):
        r += pair(k, month_end(k), 120000 - 2000 * (k - 1))
    for k in range(1, 8):
        d, m, y = month_end(k)
        r += pair(15 + k, (15, m, y), 119000 - 2000 * (k - 1))
    r += [0x02, 0xFD, 0x17, 0x41, 0x00]
    r += [0x2F, 0x2F]
    return frame(40, 40123456, "ELS", 0x04, 0x07, 0x00, 0x41, r)

write("tmpf_standard.hex", tmpf_standard(), """
Elster TMP-F standard telegram L=F2, address 40, ID 40123456, ELS, generation 04,
header status 41 (RAM error, manipulation).
19 04 6D 15.03.26 13:45 | 25 0C 13 volume 00123456 | 31 2F | 32 09 FF 06 pulse mode 2
36 02 FD 74 battery days | 41 09 FD 0E firmware 12 | 45 0A FF 07 pulse value 0025 | 50 2F
51 01 FF 0C monitoring 1 | 55 C2 0F EC 7E next yearly due 31.12.26 | 61 C2 0F 6C yearly due 31.12.25
66 CC 0F 13 yearly due value 00110000 | 73 end of month 1..7 date/value pairs (storage 1..7),
155 middle of month 1..7 (storage 16..22) | 239 02 FD 17 error flags | 244 2F 2F
""")

def tmpf_user():
    r = [0x42, 0x6C] + g(*month_end(1))
    r += [0x8C, 0x0F, 0x13] + bcd(105000, 4)
    r += [0x04, 0x6D] + CLOCK
    return frame(40, 40123456, "ELS", 0x04, 0x07, 0x00, 0x00, r)

write("tmpf_user.hex", tmpf_user(), """
Elster TMP-F user telegram (records 48 6C, 88 0F 13 and 08 6D selected): L=20.
19 42 6C end of month 1 28.02.26 | 23 8C 0F 13 middle of month 15 value 00105000 | 30 04 6D clock
""")

# Falcon MJ
def mj(long8, status, hstatus):
    r = [0x0C, 0x13] + bcd(123456, 4)
    r += [0x04, 0x6D] + CLOCK
    r += [0x42, 0x6C] + g(31, 12, 25)
    r += [0x4C, 0x13] + bcd(120000, 4)
    r += [0x42, 0xEC, 0x7E] + g(31, 12, 26)
    r += [0x0C, 0x93, 0x3C] + bcd(321, 4)
    r += [0x12, 0x6C] + g(17, 2, 26)
    r += [0x12, 0x3B] + le(850, 2)
    r += [0x02, 0x3B] + le(42, 2)
    if long8:
        r += [0x02, 0x27] + le(412, 2)
    r += [0x84, 0x00, 0x6D] + f(3, 3, 26, 9, 30)
    r += [0x84, 0x10, 0x6D] + f(12, 2, 26, 14, 5)
    r += [0x84, 0x20, 0x6D] + [0, 0, 0, 0]
    r += [0x84, 0x30, 0x6D] + f(20, 1, 26, 7, 45)
    r += [0x0F]
    b = g(*month_end(1))
    for i in range(12):
        b += bcd(121000 - 2500 * i, 4) + le(700 + 10 * i, 2)
    b += [0x23] + le(1, 2) + [36]
    b += [0] * 16
    b += [0x10, 0x00]
    b += [0] * 5
    b += [0x00, 0x01]
    b += [0] * 16
    b += [0xCC, 0x00, status]
    assert len(b) == 122
    r += b
    return frame(33, 33123456, "ELR", 0x12, 0x07, 0x00, hstatus, r)

write("mj_d4.hex", mj(False, 0x41, 0x44), """
Elster Falcon MJ L=D4, address 33, ID 33123456, ELR, generation 12, header status 44
(low battery, manipulation alarm). 19 0C 13 volume 00123456 | 25 04 6D clock 15.03.26 13:45
31 42 6C due 31.12.25 | 35 4C 13 due volume 00120000 | 41 42 EC 7E next due 31.12.26
46 0C 93 3C backward volume 00000321 | 53 12 6C max-flow date 17.02.26 | 57 12 3B max flow 850 l/h
61 02 3B flow 42 l/h | 65 84 00 6D backward-flow stamp 03.03.26 09:30 | 72 84 10 6D manipulation
stamp 12.02.26 14:05 | 79 84 20 6D battery stamp (none) | 86 84 30 6D removal stamp 20.01.26 07:45
93 0F | N-124 newest month end 28.02.26, N-122+6k month values and max flows | N-50 firmware 23
N-49/48 removal count 1 | N-47 battery 3.6 V | N-30 pulse increment 0010 | N-23 pulse width 0100
N-5 alarm activation CC | N-3 status 41 (long telegram, removal alarm)
""")
write("mj_d8.hex", mj(True, 0x81, 0x80), """
Elster Falcon MJ L=D8: as mj_d4 with 65 02 27 operating days, so the stamps are at 72, 79, 86 and 93
(data); header status 80 (backward-flow alarm); N-3 status 81 (long telegram, write protection on).
""")
