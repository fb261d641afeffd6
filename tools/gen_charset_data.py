#!/usr/bin/env python3
"""Writes core/charset_data.cpp: the code-page byte pairs, the ASCII
transliteration table, the HTML entity table and the case pairs.

Run by hand from the repository root:  python3 tools/gen_charset_data.py
Reads only Debian sources:
  /usr/share/i18n/charmaps/*.gz          glibc charmaps (package locales / libc-bin)
  /usr/share/i18n/locales/translit_*     glibc transliteration files
  /usr/share/unicode/UnicodeData.txt     package unicode-data
  /usr/share/sgml/html/entities/*.ent    package sgml-data (HTML 4.01 sets)
  /usr/share/sgml/entities/sgml-iso-entities-8879.1986/*.ent   (names)
  /usr/share/xml/entities/xml-iso-entities-8879.1986/*.ent     (code points)
  Python's codecs (mac_roman), encodings.aliases and unicodedata (the
  Unicode 3.2 database)
The labels of the WHATWG Encoding Standard have no source on the machine;
they are typed in below for the encodings that are one of our code pages.
The Kamenicky code page has no source on the machine; its upper half is
typed in below from the published table.  The output is the same byte for
byte on every run.
"""
import codecs
import gzip
import os
import re
import sys
import unicodedata

CHARMAPS = '/usr/share/i18n/charmaps'
LOCALES = '/usr/share/i18n/locales'
UNICODE_DATA = '/usr/share/unicode/UnicodeData.txt'
HTML_ENTITIES = '/usr/share/sgml/html/entities'
SGML_ISO = '/usr/share/sgml/entities/sgml-iso-entities-8879.1986'
XML_ISO = '/usr/share/xml/entities/xml-iso-entities-8879.1986'
OUT = 'core/charset_data.cpp'

# ---------------------------------------------------------------------------
# Code pages

def charmap(name):
    """byte -> code point for the single-byte lines of a glibc charmap (some
    charmaps lack the CHARMAP line, so every mapping line counts)."""
    out = {}
    with gzip.open(os.path.join(CHARMAPS, name + '.gz'), 'rt', encoding='latin-1') as f:
        for line in f:
            if line.startswith('END CHARMAP'):
                break
            m = re.match(r'<U([0-9A-Fa-f]+)>\s+/x([0-9a-fA-F]{2})\s', line)
            if m:
                b = int(m.group(2), 16)
                out.setdefault(b, int(m.group(1), 16))
    return out


def python_codec(name):
    out = {}
    for b in range(0x80, 0x100):
        try:
            out[b] = ord(bytes([b]).decode(name))
        except UnicodeDecodeError:
            pass
    return out


def upper_half(m, lo=0x80):
    return [(b, m[b]) for b in range(lo, 0x100) if b in m]


# The Kamenicky (KEYBCS2) upper half up to 0xAF; from 0xB0 it is code page 437.
KAMENICKY = [
    0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D,
    0x011B, 0x011A, 0x0139, 0x00CD, 0x013E, 0x013A, 0x00C4, 0x00C1,
    0x00C9, 0x017E, 0x017D, 0x00F4, 0x00F6, 0x00D3, 0x016F, 0x00DA,
    0x00FD, 0x00D6, 0x00DC, 0x0160, 0x013D, 0x00DD, 0x0158, 0x0165,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0148, 0x0147, 0x016E, 0x00D4,
    0x0161, 0x0159, 0x0155, 0x0154, 0x00BC, 0x00A7, 0x00AB, 0x00BB,
]


def codepage_rows():
    rows = []

    def add(display, aliases, pairs):
        rows.append((display, aliases, pairs))

    def iso(n, lo=0x80):
        return upper_half(charmap('ISO-8859-%d' % n), lo)

    add('7-bit ASCII', ['us-ascii', 'ascii', '7bit', '7-bit', 'iso-ir-6', 'ANSI_X3.4', '646', 'it-ascii'], [])
    add('ISO 8859-1 (Western European)', ['ISO-8859-1', '8859-1', 'iso-ir-100', 'latin1', 'l1', '819', 'iso-latin1'], iso(1, 0xA0))
    add('ISO 8859-2 (Central European)', ['ISO-8859-2', '8859-2', 'iso-ir-101', 'latin2', 'l2', 'iso-latin2', 'iso8859-2'], iso(2, 0xA0))
    add('ISO 8859-3 (Esperanto, Maltese)', ['ISO-8859-3', '8859-3'], iso(3))
    add('ISO 8859-4 (Scandinavia, Baltic)', ['ISO-8859-4', '8859-4', 'iso-ir-110', 'latin4', 'l4', 'iso-latin4'], iso(4))
    add('ISO 8859-5 (Cyrillic)', ['ISO-8859-5', '8859-5'], iso(5))
    add('ISO 8859-6 (Arabic)', ['ISO-8859-6', '8859-6'], iso(6))
    # The 1987 edition: no euro, drachma or ypogegrammeni.
    add('ISO 8859-7 (Greek)', ['ISO-8859-7', '8859-7', 'iso-ir-126', 'elot-928'],
        [p for p in iso(7) if p[0] not in (0xA4, 0xA5, 0xAA)])
    add('ISO 8859-8 (Hebrew)', ['ISO-8859-8', '8859-8'], iso(8))
    add('ISO 8859-9 (Turkish)', ['ISO-8859-9', '8859-9'], iso(9))
    add('ISO 8859-10 (Lappish, Nordic, Eskimo)', ['ISO-8859-10', '8859-10'], iso(10))
    add('ISO 8859-13 (Baltic)', ['ISO-8859-13', '8859-13', 'iso-ir-179', 'latin7', 'l7', 'iso-latin7'], iso(13))
    add('ISO 8859-14 (Celtic)', ['ISO-8859-14', '8859-14'], iso(14))
    add('ISO 8859-15 (Western European)', ['ISO-8859-15', '8859-15'], iso(15))
    add('ISO 8859-16 (Romainian)', ['ISO-8859-16', '8859-16'], iso(16))

    def windows(n, undefined_to_zero=()):
        m = charmap('CP%d' % n)
        for b in undefined_to_zero:
            if b in m:
                sys.exit('CP%d maps 0x%02X' % (n, b))
            m[b] = 0
        return upper_half(m)

    add('Window$ 1250 (Central European)', ['windows-1250', '1250'], windows(1250, (0x81, 0x83, 0x88, 0x90, 0x98)))
    add('Window$ 1251 (Cyrillic)', ['windows-1251', '1251', 'cp1251'], windows(1251))
    add('Window$ 1252 (Western European)', ['windows-1252', '1252'], windows(1252))
    add('Window$ 1256 (Arabic)', ['windows-1256', '1256', 'cp1256'], windows(1256))
    add('Window$ 1257 (Baltic)', ['windows-1257', '1257', 'cp1257'],
        windows(1257, (0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F, 0xA1, 0xA5)))
    add('CP 437 (US)', ['cp437', '437'], upper_half(charmap('IBM437')))
    add('CP 737 (Greek)', ['cp737', '737'], upper_half(charmap('CP737')))
    add('CP 850 (Western European)', ['cp850', '850'], upper_half(charmap('IBM850')))
    add('CP 852 (Central European)', ['cp852', '852'], upper_half(charmap('IBM852')))
    add('CP 866 (Cyrillic)', ['cp866', '866'], upper_half(charmap('IBM866')))
    add('CP 1125 (Ukrainian)', ['x-cp866-u', 'ruscii', '1125'], upper_half(charmap('CP1125')))
    mac = python_codec('mac_roman')
    mac[0xC6] = 0x0394
    add('MacRoman 2000', ['x-mac', 'mac', 'macroman'], upper_half(mac))
    add('Mac latin 2', ['x-mac-ce', 'mac-ce', 'maclatin2', '10029'], upper_half(charmap('MAC-CENTRALEUROPE')))
    kam = dict(charmap('IBM437'))
    for i, cp in enumerate(KAMENICKY):
        kam[0x80 + i] = cp
    add('Kamenicky Brothers', ['x-kam-cs', 'kam', '867', '869'], upper_half(kam))
    koi8r = charmap('KOI8-R')
    koi8r[0x95] = 0x2022
    add('KOI8-R', ['koi8-r'], upper_half(koi8r))
    koi8u = charmap('KOI8-U')
    add('KOI8-U', ['koi8-u'], upper_half(koi8u))
    koi8ru = dict(koi8u)
    koi8ru[0xAE] = 0x045E
    koi8ru[0xBE] = 0x040E
    add('KOI8-RU', ['koi8-ru'], upper_half(koi8ru))
    # Both Vietnamese pages also take the Latin eth for their D with stroke.
    add('TCVN-5712 (Vietnamese)', ['TCVN-5712', 'TCVN', 'TCVN-0', 'TCVN-1'],
        upper_half(charmap('TCVN5712-1')) + [(0xA7, 0x00D0), (0xAE, 0x00F0)])
    add('VISCII', ['VISCII', 'VISCII-1', 'VISCII 1.1', 'VISCII-1.1', 'VISCII1.1-1'],
        upper_half(charmap('VISCII')) + [(0xD0, 0x00D0), (0xF0, 0x00F0)])
    add('Unicode UTF-8', ['utf-8', 'utf8'], None)
    assert len(rows) == 35
    return rows

# ---------------------------------------------------------------------------
# Code-page labels
#
# A label is looked up after folding ASCII case and dropping the separators
# '-', '_', ' ' and ':', so "ISO_8859-1:1987", "iso-8859-1-1987" and
# "ISO8859 1 1987" are one label.

SEPARATORS = '-_ :'


def normalise_label(label):
    return ''.join(c for c in label.lower() if c not in SEPARATORS)


# The glibc charmap whose code_set_name and aliases name each row, by the
# row's MIME name.  Rows made from another source have none.
LABEL_CHARMAPS = {
    'us-ascii': 'ANSI_X3.4-1968', 'windows-1250': 'CP1250', 'windows-1251': 'CP1251',
    'windows-1252': 'CP1252', 'windows-1256': 'CP1256', 'windows-1257': 'CP1257', 'cp437': 'IBM437',
    'cp737': 'CP737', 'cp850': 'IBM850', 'cp852': 'IBM852', 'cp866': 'IBM866', 'x-cp866-u': 'CP1125',
    'x-mac': 'MACINTOSH', 'x-mac-ce': 'MAC-CENTRALEUROPE', 'koi8-r': 'KOI8-R', 'koi8-u': 'KOI8-U',
    'koi8-ru': 'KOI8-RU', 'TCVN-5712': 'TCVN5712-1', 'VISCII': 'VISCII', 'utf-8': 'UTF-8',
}
for _n in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16):
    LABEL_CHARMAPS['ISO-8859-%d' % _n] = 'ISO-8859-%d' % _n

# Python's codec for each row, by the row's MIME name.
LABEL_CODECS = {
    'us-ascii': 'ascii', 'ISO-8859-1': 'latin_1', 'windows-1250': 'cp1250', 'windows-1251': 'cp1251',
    'windows-1252': 'cp1252', 'windows-1256': 'cp1256', 'windows-1257': 'cp1257', 'cp437': 'cp437',
    'cp737': 'cp737', 'cp850': 'cp850', 'cp852': 'cp852', 'cp866': 'cp866', 'x-cp866-u': 'cp1125',
    'x-mac': 'mac_roman', 'x-mac-ce': 'mac_latin2', 'koi8-r': 'koi8_r', 'koi8-u': 'koi8_u',
    'utf-8': 'utf_8',
}
for _n in (2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16):
    LABEL_CODECS['ISO-8859-%d' % _n] = 'iso8859_%d' % _n

# The WHATWG Encoding Standard's labels of the encodings that are one of our
# rows, by the row's MIME name.  Its windows-1252 also takes the ASCII and
# Latin-1 labels; those stay with their own rows, which the registries give
# them first.
WHATWG_LABELS = {
    'utf-8': ['unicode-1-1-utf-8', 'unicode11utf8', 'unicode20utf8', 'utf-8', 'utf8', 'x-unicode20utf8'],
    'cp866': ['866', 'cp866', 'csibm866', 'ibm866'],
    'ISO-8859-2': ['csisolatin2', 'iso-8859-2', 'iso-ir-101', 'iso8859-2', 'iso88592', 'iso_8859-2',
                   'iso_8859-2:1987', 'l2', 'latin2'],
    'ISO-8859-3': ['csisolatin3', 'iso-8859-3', 'iso-ir-109', 'iso8859-3', 'iso88593', 'iso_8859-3',
                   'iso_8859-3:1988', 'l3', 'latin3'],
    'ISO-8859-4': ['csisolatin4', 'iso-8859-4', 'iso-ir-110', 'iso8859-4', 'iso88594', 'iso_8859-4',
                   'iso_8859-4:1988', 'l4', 'latin4'],
    'ISO-8859-5': ['csisolatincyrillic', 'cyrillic', 'iso-8859-5', 'iso-ir-144', 'iso8859-5', 'iso88595',
                   'iso_8859-5', 'iso_8859-5:1988'],
    'ISO-8859-6': ['arabic', 'asmo-708', 'csiso88596e', 'csiso88596i', 'csisolatinarabic', 'ecma-114',
                   'iso-8859-6', 'iso-8859-6-e', 'iso-8859-6-i', 'iso-ir-127', 'iso8859-6', 'iso88596',
                   'iso_8859-6', 'iso_8859-6:1987'],
    'ISO-8859-7': ['csisolatingreek', 'ecma-118', 'elot_928', 'greek', 'greek8', 'iso-8859-7', 'iso-ir-126',
                   'iso8859-7', 'iso88597', 'iso_8859-7', 'iso_8859-7:1987', 'sun_eu_greek'],
    # Its logical-order twin (iso-8859-8-i) has the same bytes.
    'ISO-8859-8': ['csiso88598e', 'csisolatinhebrew', 'hebrew', 'iso-8859-8', 'iso-8859-8-e', 'iso-ir-138',
                   'iso8859-8', 'iso88598', 'iso_8859-8', 'iso_8859-8:1988', 'visual', 'csiso88598i',
                   'iso-8859-8-i', 'logical'],
    'ISO-8859-10': ['csisolatin6', 'iso-8859-10', 'iso-ir-157', 'iso8859-10', 'iso885910', 'l6', 'latin6'],
    'ISO-8859-13': ['iso-8859-13', 'iso8859-13', 'iso885913'],
    'ISO-8859-14': ['iso-8859-14', 'iso8859-14', 'iso885914'],
    'ISO-8859-15': ['csisolatin9', 'iso-8859-15', 'iso8859-15', 'iso885915', 'iso_8859-15', 'l9'],
    'ISO-8859-16': ['iso-8859-16'],
    'koi8-r': ['cskoi8r', 'koi', 'koi8', 'koi8-r', 'koi8_r'],
    'koi8-u': ['koi8-ru', 'koi8-u'],
    'x-mac': ['csmacintosh', 'mac', 'macintosh', 'x-mac-roman'],
    'windows-1250': ['cp1250', 'windows-1250', 'x-cp1250'],
    'windows-1251': ['cp1251', 'windows-1251', 'x-cp1251'],
    'windows-1252': ['ansi_x3.4-1968', 'ascii', 'cp1252', 'cp819', 'csisolatin1', 'ibm819', 'iso-8859-1',
                     'iso-ir-100', 'iso8859-1', 'iso88591', 'iso_8859-1', 'iso_8859-1:1987', 'l1', 'latin1',
                     'us-ascii', 'windows-1252', 'x-cp1252'],
    'windows-1256': ['cp1256', 'windows-1256', 'x-cp1256'],
    'windows-1257': ['cp1257', 'windows-1257', 'x-cp1257'],
}


def charmap_labels(name):
    out = []
    with gzip.open(os.path.join(CHARMAPS, name + '.gz'), 'rt', encoding='latin-1') as f:
        for line in f:
            m = re.match(r'(?:<code_set_name>|% alias)\s+(\S+)\s*$', line)
            if m:
                out.append(m.group(1))
            elif line.startswith('CHARMAP'):
                break
    return out


def label_rows(rows):
    """(normalised label, row) ordered by label.  A label goes to the row
    that names it first: our own aliases, then the glibc charmaps and
    Python's aliases (both follow the IANA registry), then the WHATWG
    labels; within one source the lower row."""
    import encodings.aliases
    by_codec = {}
    for alias, codec in encodings.aliases.aliases.items():
        by_codec.setdefault(codec, []).append(alias)
    sources = [[], [], []]
    for row, (display, aliases, pairs) in enumerate(rows):
        mime = aliases[0]
        sources[0] += [(a, row) for a in aliases]
        if mime in LABEL_CHARMAPS:
            sources[1] += [(a, row) for a in charmap_labels(LABEL_CHARMAPS[mime])]
        if mime in LABEL_CODECS:
            codec = LABEL_CODECS[mime]
            sources[1] += [(a, row) for a in [codec] + sorted(by_codec.get(codec, []))]
        sources[2] += [(a, row) for a in WHATWG_LABELS.get(mime, [])]
    for mime in list(LABEL_CHARMAPS) + list(LABEL_CODECS) + list(WHATWG_LABELS):
        if not any(r[1][0] == mime for r in rows):
            sys.exit('no row named %s' % mime)
    table = {}
    for source in sources:
        for label, row in source:
            key = normalise_label(label)
            if not key or any(ord(c) < 0x21 or ord(c) > 0x7E for c in key):
                sys.exit('bad label %r' % label)
            table.setdefault(key, row)
    return sorted(table.items(), key=lambda kv: kv[0].encode('ascii'))

# ---------------------------------------------------------------------------
# Unicode data

def unicode_data():
    names, decomp, upper, cat = {}, {}, {}, {}
    with open(UNICODE_DATA, encoding='ascii') as f:
        for line in f:
            fld = line.rstrip('\n').split(';')
            cp = int(fld[0], 16)
            names[cp] = fld[1]
            cat[cp] = fld[2]
            if fld[5]:
                decomp[cp] = fld[5]
            if fld[12]:
                upper[cp] = int(fld[12], 16)
    return names, decomp, upper, cat


# Unicode 3.2 mappings that later versions moved to capitals 3.2 lacks.
CASE_3_2 = {0x03F2: 0x03A3}


def case_pairs(upper, cat):
    """The pairs of Unicode 3.2: today's mappings of the letters that were
    lower-case then, where the capital existed then too."""
    old = unicodedata.ucd_3_2_0
    rows = []
    for cp in sorted(upper):
        if cp > 0xFFFF or cat.get(cp) != 'Ll':
            continue
        up = CASE_3_2.get(cp, upper[cp])
        if old.category(chr(cp)) != 'Ll' or old.category(chr(up)) == 'Cn':
            continue
        rows.append((cp, up))
    return rows

# ---------------------------------------------------------------------------
# Transliteration

CONTROLS = ['NUL', 'SH', 'SX', 'EX', 'ET', 'EQ', 'AK', 'BL', 'BS', 'HT', 'LF', 'VT', 'FF', 'CR', 'SO', 'SI',
            'DL', 'D1', 'D2', 'D3', 'D4', 'NK', 'SY', 'EB', 'CN', 'EM', 'SB', 'ESC', 'FS', 'GS', 'RS', 'US']

GREEK = dict(zip(range(0x391, 0x3AA),
                 'A B G D E Z I TH I K L M N X O P R - S T Y F CH PS O'.split()))
GREEK.update(zip(range(0x3B1, 0x3CA),
                 'a b g d e z i th i k l m n x o p r s s t y f ch ps o'.split()))
del GREEK[0x3A2]
GREEK.update({0x386: 'A%', 0x388: 'E%', 0x389: 'I%', 0x38A: 'I%', 0x38C: 'O%', 0x38E: 'Y%', 0x38F: 'O%',
              0x3AC: 'a%', 0x3AD: 'e%', 0x3AE: 'i%', 0x3AF: 'i%', 0x3CC: 'o%', 0x3CD: 'y%', 0x3CE: 'o%',
              0x3AA: 'I:', 0x3AB: 'Y:', 0x3CA: 'i:', 0x3CB: 'y:', 0x390: 'i:%', 0x3B0: 'y:%'})

CYR_UPPER = 'A B V G D E ZH Z I J K L M N O P R S T U F KH TS CH SH SHCH ~ Y \' EH YU YA'.split()
CYRILLIC = dict(zip(range(0x410, 0x430), CYR_UPPER))
CYRILLIC.update(zip(range(0x430, 0x450), [t.lower() for t in CYR_UPPER]))
CYR_EXTRA_UPPER = [None, 'YO', 'DJ', 'GJ', 'YE', 'DZ', 'I', 'YI', 'J', 'LJ', 'NJ', 'C', 'KJ', None, 'U', 'DZH']
for i, t in enumerate(CYR_EXTRA_UPPER):
    if t:
        CYRILLIC[0x400 + i] = t
        CYRILLIC[0x450 + i] = t.lower()
CYRILLIC.update({0x490: 'G', 0x491: 'g'})

HEBREW = dict(zip(range(0x5D0, 0x5EB),
                  'A+ B+ G+ D+ H+ W+ Z+ X+ Tj J+ K% K+ L+ M% M+ N% N+ S+ E+ P% P+ Zj ZJ Q+ R+ Sh T+'.split()))

ARABIC = {0x60C: ',+', 0x61B: ';+', 0x61F: '?+', 0x621: "H'", 0x622: 'aM', 0x623: 'aH', 0x624: 'wH',
          0x625: 'ah', 0x626: 'yH', 0x627: 'a+', 0x628: 'b+', 0x629: 'tm', 0x62A: 't+', 0x62B: 'tk',
          0x62C: 'g+', 0x62D: 'hk', 0x62E: 'x+', 0x62F: 'd+', 0x630: 'dk', 0x631: 'r+', 0x632: 'z+',
          0x633: 's+', 0x634: 'sn', 0x635: 'c+', 0x636: 'dd', 0x637: 'tj', 0x638: 'zH', 0x639: 'e+',
          0x63A: 'i+', 0x640: '++', 0x641: 'f+', 0x642: 'q+', 0x643: 'k+', 0x644: 'l+', 0x645: 'm+',
          0x646: 'n+', 0x647: 'h+', 0x648: 'w+', 0x649: 'j+', 0x64A: 'y+', 0x64B: ':+', 0x64C: '"+',
          0x64D: '=+', 0x64E: '/+', 0x64F: "'+", 0x650: '1+', 0x651: '3+', 0x652: '0+'}
ARABIC.update({0x660 + i: '%da' % i for i in range(10)})

HAND = {
    0x00A0: '\x01', 0x00AD: '', 0x200A: '', 0x202C: '', 0x202D: '',
    0x00C4: 'A:', 0x00E4: 'a:', 0x00D6: 'O:', 0x00F6: 'o:', 0x00DC: 'U:', 0x00FC: 'u:', 0x00CB: 'E:',
    0x00EB: 'e:', 0x00CF: 'I:', 0x00EF: 'i:', 0x00FF: 'y:', 0x0178: 'Y:',
    0x00C5: 'AA', 0x00E5: 'aa', 0x00C7: 'C,', 0x00E7: 'c,', 0x00D8: 'O/', 0x00F8: 'o/',
    0x0110: 'D/', 0x0111: 'd/', 0x00DF: 'ss', 0x00DE: 'TH', 0x00FE: 'th', 0x00C6: 'AE', 0x00E6: 'ae',
    0x0152: 'OE', 0x0153: 'oe', 0x00D0: 'D', 0x00F0: 'd',
    0x00AE: '(R)', 0x00A9: '(C)', 0x2122: '(TM)', 0x00AB: '<<', 0x00BB: '>>', 0x00BC: ' 1/4',
    0x00BD: ' 1/2', 0x00BE: ' 3/4', 0x2026: '...', 0x2013: '-', 0x2014: '-', 0x201C: '"', 0x201D: '"',
    0x201E: '"', 0x2018: "'", 0x2019: "'", 0x201A: "'", 0x2022: ' o ', 0x20AC: 'EUR', 0x2192: '->',
    0x2190: '<-', 0x2191: '^', 0x2193: 'v', 0x2194: '<->', 0xFB01: 'fi', 0xFB02: 'fl', 0xFB04: 'ffl',
    0x3000: ' ', 0x3001: ',_', 0x3002: '._',
}
for i in range(20):
    HAND[0x2460 + i] = '%d-o' % (i + 1)

# Look-alikes for the symbols of HTML's own entities that no source gives
# one, so that no such entity shows as its source on an ASCII terminal.
HTML_SYMBOLS = {
    0x00A4: '*', 0x00A7: '(S)', 0x00A8: '"', 0x00AF: '-', 0x00B0: 'deg', 0x00B6: '(P)',
    0x03D1: 'th', 0x03D2: 'Y', 0x03D6: 'pi', 0x200C: '', 0x200D: '', 0x200E: '', 0x200F: '',
    0x2021: '++', 0x2030: 'o/oo', 0x2032: "'", 0x2033: "''", 0x203E: '-', 0x2118: 'P', 0x2135: 'aleph',
    0x21B5: "<-'", 0x21D1: '^', 0x21D3: 'v', 0x2200: 'forall', 0x2202: 'd', 0x2203: 'exists',
    0x2205: '{}', 0x2207: 'nabla', 0x2208: 'in', 0x2209: '!in', 0x220B: 'ni', 0x220F: 'prod',
    0x2211: 'sum', 0x221A: 'sqrt', 0x221D: '~', 0x221E: 'oo', 0x2220: '<', 0x2227: '/\\',
    0x2228: '\\/', 0x2229: 'cap', 0x222A: 'cup', 0x222B: 'int', 0x2234: '.:.', 0x2245: '=~',
    0x2248: '~=', 0x2261: '==', 0x2282: '(', 0x2283: ')', 0x2284: '!(', 0x2286: '(=', 0x2287: ')=',
    0x2295: '(+)', 0x2297: '(x)', 0x22A5: '_|_', 0x22C5: '.', 0x2308: '[', 0x2309: ']', 0x230A: '[',
    0x230B: ']', 0x25CA: '<>', 0x2660: 'S', 0x2663: 'C', 0x2665: 'H', 0x2666: 'D',
}


def glibc_translit():
    """code point -> first all-ASCII replacement in glibc's translit files."""
    files = ['translit_neutral', 'translit_compat', 'translit_combining', 'translit_font',
             'translit_fraction', 'translit_circle', 'translit_small', 'translit_wide', 'translit_narrow']
    out = {}
    token = re.compile(r'"((?:<U[0-9A-Fa-f]+>)*)"|<U([0-9A-Fa-f]+)>')
    for name in files:
        with open(os.path.join(LOCALES, name), encoding='utf-8') as f:
            for line in f:
                m = re.match(r'<U([0-9A-Fa-f]+)>\s+(.*)$', line.strip())
                if not m:
                    continue
                cp = int(m.group(1), 16)
                for t in token.finditer(m.group(2)):
                    if t.group(2) is not None:
                        s = chr(int(t.group(2), 16))
                    else:
                        s = ''.join(chr(int(x, 16)) for x in re.findall(r'<U([0-9A-Fa-f]+)>', t.group(1)))
                    if name == 'translit_fraction':
                        s = s.rstrip(' ')
                    if s and all(0x20 <= ord(c) < 0x7F for c in s):
                        out.setdefault(cp, s)
                        break
    return out


def full_decomposition(cp, decomp, compat):
    d = decomp.get(cp)
    if not d:
        return [cp]
    if d.startswith('<'):
        if not compat:
            return [cp]
        d = d.split('> ', 1)[1]
    out = []
    for x in d.split():
        out += full_decomposition(int(x, 16), decomp, compat)
    return out


def latin_text(cp, decomp):
    parts = full_decomposition(cp, decomp, False)
    if len(parts) < 2 or not (0x41 <= parts[0] <= 0x7A and chr(parts[0]).isalpha()):
        return None
    base, marks = chr(parts[0]), parts[1:]
    if 0x308 in marks:
        return base + ':'
    if 0x30A in marks and base in 'Aa':
        return base * 2
    if 0x327 in marks and base in 'Cc':
        return base + ','
    if 0x323 in marks:
        return base + '-.'
    return base


def fallback_rows(names, decomp):
    tr = glibc_translit()
    table = {}
    for cp, t in enumerate(CONTROLS):
        table[cp] = t
    table[0x7F] = 'DT'
    for d in (HAND, GREEK, CYRILLIC, HEBREW, ARABIC, HTML_SYMBOLS):
        for cp, t in d.items():
            table.setdefault(cp, t)
    for cp in sorted(names):
        if cp < 0xA0 or cp > 0xFEFC or cp in table:
            continue
        name = names[cp]
        t = None
        if name.startswith('LATIN '):
            t = latin_text(cp, decomp)
        if t is None and cp in tr:
            t = tr[cp]
        if t is None and (name.startswith('GREEK ') or name.startswith('CYRILLIC ')):
            base = full_decomposition(cp, decomp, False)[0]
            t = GREEK.get(base) or CYRILLIC.get(base)
        if t is None and name.startswith('ARABIC '):
            parts = full_decomposition(cp, decomp, True)
            if all(p in ARABIC for p in parts):
                t = ''.join(ARABIC[p] for p in parts)
        if t is None:
            parts = full_decomposition(cp, decomp, True)
            s = ''.join(chr(p) for p in parts)
            if parts != [cp] and all(0x20 <= p < 0x7F for p in parts):
                t = s
        if t is None:
            m = re.match(r'(HIRAGANA|KATAKANA) LETTER (SMALL )?([A-Z]+)$', name)
            if m:
                t = m.group(3).lower()
                if m.group(1) == 'KATAKANA':
                    t = t.capitalize()
            m = re.match(r'BOPOMOFO LETTER ([A-Z]+)$', name)
            if m:
                t = m.group(1).lower() + '4'
            m = re.match(r'ETHIOPIC SYLLABLE ([A-Z]+)$', name)
            if m:
                t = m.group(1).lower()
            if name.startswith('BOX DRAWINGS '):
                words = name.split()
                if 'HORIZONTAL' in words and len(words) <= 4:
                    t = '=' if 'DOUBLE' in words else '-'
                elif 'VERTICAL' in words and len(words) <= 4:
                    t = '|'
                else:
                    t = '+'
        if t is not None and 0 < len(t) <= 8 and all(0x20 <= ord(c) < 0x7F for c in t):
            table[cp] = t
    return sorted(table.items())

# ---------------------------------------------------------------------------
# Entities

def entities():
    table = {}
    for f in ('HTMLlat1', 'HTMLsymbol', 'HTMLspecial'):
        with open(os.path.join(HTML_ENTITIES, f + '.ent'), encoding='latin-1') as fh:
            for m in re.finditer(r'<!ENTITY\s+(\S+)\s+CDATA\s+"&#(\d+);"', fh.read()):
                table.setdefault(m.group(1), int(m.group(2)))
    assert len(table) == 252, len(table)
    sets = ['ISOlat2', 'ISOgrk1', 'ISOgrk2', 'ISOgrk3', 'ISOgrk4', 'ISOcyr1', 'ISOcyr2', 'ISOnum', 'ISOpub',
            'ISOdia', 'ISOamsa', 'ISOamsb', 'ISOamsc', 'ISOamsn', 'ISOamso', 'ISOamsr', 'ISOtech']
    for s in sets:
        with open(os.path.join(SGML_ISO, s + '.ent'), encoding='latin-1') as fh:
            wanted = re.findall(r'<!ENTITY\s+(\S+)\s+SDATA', fh.read())
        with open(os.path.join(XML_ISO, s + '.ent'), encoding='latin-1') as fh:
            points = {}
            for m in re.finditer(r'<!ENTITY\s+(\S+)\s+"([^"]*)"', fh.read()):
                v = re.fullmatch(r'&#x([0-9A-Fa-f]+);|&#38;#(\d+);', m.group(2))
                if v:
                    points[m.group(1)] = int(v.group(1), 16) if v.group(1) else int(v.group(2))
        for name in wanted:
            if name in points:
                table.setdefault(name, points[name])
    table['apos'] = 0x02BC
    table['Euro'] = 0x20AC
    return sorted(table.items(), key=lambda kv: kv[0].encode('ascii'))

# ---------------------------------------------------------------------------
# Output

def c_string(s):
    out = '"'
    for ch in s:
        o = ord(ch)
        if ch in '"\\':
            out += '\\' + ch
        elif 0x20 <= o < 0x7F:
            out += ch
        else:
            out += '\\%03o' % o
    return out + '"'


def main():
    names, decomp, upper, cat = unicode_data()
    rows = codepage_rows()
    out = []
    w = out.append
    w('// Generated by tools/gen_charset_data.py from Debian\'s glibc charmaps and translit files, unicode-data,')
    w('// sgml-data and Python\'s codecs.  Do not edit: change the generator and run it again.')
    w('#include "core/charset_tables.h"')
    w('')
    for i, (display, aliases, pairs) in enumerate(rows):
        w('static const char *const aliases_%d[] = {%s, nullptr};' % (i, ', '.join(c_string(a) for a in aliases)))
        if pairs is None:
            continue
        body = ''.join('{0x%02X, 0x%04X}, ' % p for p in pairs)
        w('static const codepage_pair pairs_%d[] = {%s{0, 0}};' % (i, body))
    w('')
    w('const codepage_pair utf8_marker_pairs[1] = {{0, 0}};')
    w('')
    w('const codepage_entry codepage_table[codepage_count + 1] = {')
    for i, (display, aliases, pairs) in enumerate(rows):
        w('    {%s, aliases_%d, %s},' % (c_string(display), i, 'utf8_marker_pairs' if pairs is None else 'pairs_%d' % i))
    w('    {nullptr, nullptr, nullptr},')
    w('};')
    w('')
    labels = label_rows(rows)
    w('const codepage_label_row codepage_label_table[] = {')
    for label, row in labels:
        w('    {%s, %d},' % (c_string(label), row))
    w('};')
    w('const int codepage_label_count = %d;' % len(labels))
    w('')
    fb = fallback_rows(names, decomp)
    w('const ascii_fallback_row ascii_fallback_table[] = {')
    for cp, t in fb:
        w('    {0x%04X, %s},' % (cp, c_string(t)))
    w('};')
    w('const int ascii_fallback_count = %d;' % len(fb))
    w('')
    ent = entities()
    w('const entity_row entity_table[] = {')
    for name, cp in ent:
        w('    {%s, 0x%04X},' % (c_string(name), cp))
    w('};')
    w('const int entity_count = %d;' % len(ent))
    w('')
    cpairs = case_pairs(upper, cat)
    w('const case_pair case_pairs[] = {')
    for lo, up in cpairs:
        w('    {0x%04X, 0x%04X},' % (lo, up))
    w('};')
    w('const int case_pair_count = %d;' % len(cpairs))
    with open(OUT, 'w', encoding='ascii', newline='\n') as f:
        f.write('\n'.join(out) + '\n')
    print('%s: %d labels, %d fallback rows, %d entities, %d case pairs' %
          (OUT, len(labels), len(fb), len(ent), len(cpairs)))


if __name__ == '__main__':
    main()
