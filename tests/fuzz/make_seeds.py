#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora (corpus/state, corpus/engine). Deterministic:
run it again after changing it and commit what it writes."""
import os
import random
import shutil
import struct

here = os.path.dirname(os.path.abspath(__file__))
MAGIC = 0x21324356
HEADER = '<?xml version="1.0" encoding="UTF-8"?>\n\n'


def wrap(text, declared=None, terminator=True):
    body = text if isinstance(text, bytes) else text.encode('utf-8')
    length = len(body) if declared is None else declared
    return struct.pack('<Ii', MAGIC, length) + body + (b'\0' if terminator else b'')


def params(entries, root='PARAMETERS'):
    inner = ''.join('\n  <PARAM id="%s" value="%s"/>' % e for e in entries)
    return HEADER + '<%s>%s\n</%s>\n' % (root, inner, root)


good = [('startTime', '0.2999999821186066'), ('stopTime', '0.75'), ('transport', '0.0')]
full = params(good)

state = {
    'valid-defaults': wrap(full),
    'valid-stopped': wrap(params([('startTime', '1.25'), ('stopTime', '3.5'), ('transport', '1.0')])),
    'lower-case-root': wrap(params(good, root='parameters')),
    'other-root': wrap(params(good, root='STATE')),
    'empty-tree': wrap(HEADER + '<PARAMETERS/>'),
    'truncated-in-root-tag': wrap(full[:full.index('<PARAMETERS') + 11], terminator=False),
    'truncated-in-entry': wrap(full[:full.index('stopTime') + 4], terminator=False),
    'truncated-before-close': wrap(full[:full.rindex('</')], terminator=False),
    'declared-length-short': wrap(full, declared=20),
    'declared-length-long': wrap(full, declared=1 << 20),
    'declared-length-zero': wrap(full, declared=0),
    'declared-length-negative': wrap(full, declared=-7),
    'header-only': struct.pack('<Ii', MAGIC, 100),
    'not-a-number': wrap(params([('startTime', 'nan'), ('stopTime', '-nan'), ('transport', 'NaN')])),
    'infinite': wrap(params([('startTime', 'inf'), ('stopTime', '-inf'), ('transport', '1e999')])),
    'long-exponents': wrap(params([('startTime', '0.2999999821e9991186066'), ('stopTime', '1e-000000000000000000002'), ('transport', '5E+99999999999')])),
    'out-of-range': wrap(params([('startTime', '-3'), ('stopTime', '1000'), ('transport', '7')])),
    'not-numbers': wrap(params([('startTime', 'fast'), ('stopTime', ''), ('transport', 'on')])),
    'missing-entries': wrap(params([('stopTime', '2.0')])),
    'duplicated-entries': wrap(params([('stopTime', '1.0'), ('stopTime', '3.0'), ('stopTime', '0.1')])),
    'unknown-entries': wrap(params([('stopTim', '1.0'), ('', '1'), ('bypass', '1')])),
    'nested-entries': wrap(HEADER + '<PARAMETERS><PARAM id="stopTime" value="1.0"><PARAM id="startTime" value="1.5"/></PARAM></PARAMETERS>'),
    'extra-attributes': wrap(HEADER + '<PARAMETERS version="9"><PARAM id="stopTime" value="1.0" value2="3"/></PARAMETERS>'),
    'invalid-utf8-value': wrap(('<PARAMETERS><PARAM id="stopTime" value="1.').encode() + b'\xd4\xe2\x82' + b'"/></PARAMETERS>'),
    'invalid-utf8-overlong': wrap(b'<PARAMETERS><PARAM id="stopTime\xc0\xaf" value="1.0"/></PARAMETERS>'),
    'invalid-utf8-surrogate': wrap(b'<PARAMETERS note="\xed\xa0\x80"><PARAM id="stopTime" value="1.0"/></PARAMETERS>'),
    'invalid-utf8-before-bracket-1': wrap(b'<PARAMETERS a="x\xf4\x80>', terminator=False),
    'invalid-utf8-before-bracket-2': wrap(b'<PARAMETERS a="\xe2>', terminator=False),
    'processing-instruction-in-content': wrap(HEADER + '<PARAMETERS><?x?>y<PARAM id="stopTime" value="1.0"/></PARAMETERS>'),
    'valid-multibyte': wrap('<PARAMETERS note="caf\u00e9 \u2014 \U0001f3b5"><PARAM id="stopTime" value="1.25"/></PARAMETERS>'),
    'cdata-and-comments': wrap(HEADER + '<!-- saved --><PARAMETERS><![CDATA[x]]><PARAM id="stopTime" value="1.0"/></PARAMETERS><!-- end -->'),
    'entities': wrap(HEADER + '<PARAMETERS><PARAM id="stop&#84;ime" value="&#49;.5"/></PARAMETERS>'),
    'raw-xml-without-wrapper': full.encode(),
    'empty': b'',
}

engine_lengths = [8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096]


def write(folder, files):
    path = os.path.join(here, 'corpus', folder)
    os.makedirs(path, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(path, name), 'wb') as f:
            f.write(data)


write('state', state)


def copy_fixtures(folder):
    """Inputs that once found a fault stay in the corpus for good."""
    fixtures = os.path.join(here, '..', 'fixtures', folder)
    for name in sorted(os.listdir(fixtures)):
        shutil.copyfile(os.path.join(fixtures, name), os.path.join(here, 'corpus', folder, name))


copy_fixtures('state')

rng = random.Random(8)
write('engine', {'random-%d' % n: bytes(rng.randrange(256) for _ in range(n)) for n in engine_lengths})
write('engine', {'zeros-256': bytes(256), 'ones-256': bytes([255]) * 256})
copy_fixtures('engine')
