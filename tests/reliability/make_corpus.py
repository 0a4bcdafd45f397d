#!/usr/bin/env python3
"""Writes the seed inputs of the effect fuzzer into corpus/ beside this script.

Each seed is a short program in the fuzzer's input format (see fuzz_effect.cpp):
one byte of operation kind, then its arguments. The seeds cover every kind of
operation once in a sensible setting, so that fuzzing starts from inputs that
reach deep into the effect instead of from random bytes. The other files in
corpus/ are inputs found while fuzzing and kept because they reach cases the
seeds below do not (huge finite samples mixed with non-finite ones).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Positions in the fuzzer's table of awkward floats.
NAN, NEG_NAN, INF, NEG_INF, FMAX, NEG_FMAX, BIG, NEG_BIG, SUBNORMAL, NEG_TINY, ZERO, NEG_ZERO, \
    ONE, HALF, ABOVE_ONE, SMALL_NEG = range(16)

# Dispatcher requests used by name.
eff = dict(Open=0, Close=1, SetProgram=2, GetProgram=3, SetProgramName=4, GetProgramName=5,
           GetParamLabel=6, GetParamDisplay=7, GetParamName=8, GetVu=9, SetSampleRate=10,
           SetBlockSize=11, MainsChanged=12, EditGetRect=13, EditOpen=14, EditClose=15,
           EditIdle=19, GetChunk=23, SetChunk=24, CanDo=51, EditKeyDown=59, EditKeyUp=60,
           SetEditKnobMode=61)
EDITOR_TABLE = [13, 14, 15, 19, 19, 59, 60, 61, 16, 17, 20, 21]
RATE_TABLE = [44100.0, 48000.0, 96000.0, 192000.0, 22050.0, 8000.0, 1000.0, 1000.01, 10.0e6,
              10.1e6, 1.0, 0.0]


def special(i):
    return bytes([i])


def unit(v):
    return bytes([128]) + struct.pack('<H', round(max(0.0, min(1.0, v)) * 65535))


def raw(f):
    return bytes([64]) + struct.pack('<f', f)


def index(i):
    if -1 <= i <= 15:
        return bytes([i + 1])
    return bytes([224]) + struct.pack('<i', i)


def value(v):
    if -2 <= v <= 17:
        return bytes([v + 2])
    return bytes([160]) + struct.pack('<i', v)


def dispatch(opcode, idx=0, val=0, opt=None, text=None):
    out = bytes([0, opcode]) + index(idx) + value(val) + (opt if opt is not None else special(ZERO))
    if text is None and opcode in (4, 27, 51):
        text = 'bypass' if opcode == 51 else ''
    if text is not None:
        data = text.encode('latin-1')
        out += bytes([len(data)]) + data
    return out


def set_param(i, f):
    return bytes([2]) + index(i) + f


def get_param(i):
    return bytes([3]) + index(i)


def frames_small(n):
    assert 0 <= n <= 64
    return bytes([n])


def frames_any(n):
    assert 0 <= n <= 8192
    return bytes([100]) + struct.pack('<H', n)


def frames_special(k):
    # 0, -1, INT_MIN, 8192, 1, 2, -8192, 4096
    return bytes([240 + k])


def fill(kind, amplitude=None, pattern=None, plants=()):
    """kind: 0 silence, 1 sines, 2 noise, 3 constant, 4 pattern, 5 impulse."""
    if amplitude is None:
        out = bytes([kind]) + bytes([64])            # amplitude 1.0
    else:
        out = bytes([kind | 0x80]) + amplitude
    if kind == 4:
        out += bytes([len(pattern) - 1]) + b''.join(struct.pack('<f', p) for p in pattern)
    out += bytes([len(plants)])
    for at, f, channel in plants:
        out += struct.pack('<H', at) + f + bytes([channel])
    return out


def audio(frames, signal, replacing=True, in_place=False, prefill=None):
    mode = (1 if replacing else 0) | (2 if in_place else 0)
    out = bytes([4, mode]) + frames + signal
    if not replacing and not in_place:
        out += bytes([1]) + prefill if prefill is not None else bytes([0])
    return out


def rate(i):
    return bytes([6, i]) + value(0)


def rate_any(f):
    return bytes([6, 128]) + f + value(0)


def editor(which, idx=0, val=0, opt=None):
    return bytes([7, EDITOR_TABLE.index(which)]) + index(idx) + value(val) + \
        (opt if opt is not None else special(ZERO))


def start(rate_index=0):
    return dispatch(eff['MainsChanged'], val=0) + rate(rate_index) + \
        dispatch(eff['MainsChanged'], val=1)


def texts():
    out = b''
    for i in range(-1, 15):
        out += dispatch(eff['GetParamName'], i) + dispatch(eff['GetParamLabel'], i) + \
            dispatch(eff['GetParamDisplay'], i)
    return out + dispatch(eff['GetProgramName'])


seeds = {}

seeds['basic'] = start() + audio(frames_any(512), fill(1)) + \
    audio(frames_small(64), fill(2), replacing=False) + texts() + get_param(0) + get_param(-1)

params = start()
for i in range(14):
    for f in (special(k) for k in range(16)):
        params += set_param(i, f) + dispatch(eff['GetParamDisplay'], i)
    params += audio(frames_small(32), fill(2))
params += set_param(14, unit(0.3)) + set_param(-1, unit(0.3)) + texts()
seeds['parameters'] = params

programs = start()
for p in range(16):
    programs += dispatch(eff['SetProgram'], val=p) + set_param(p % 14, unit(p / 15.0)) + \
        dispatch(eff['SetProgramName'], text='Program %d with a very long name indeed' % p) + \
        dispatch(eff['GetProgramName']) + audio(frames_small(48), fill(1))
programs += dispatch(eff['SetProgram'], val=16) + dispatch(eff['SetProgram'], val=-1) + \
    dispatch(eff['GetProgram'])
seeds['programs'] = programs

ed = start() + editor(13) + editor(14) + editor(19)
for i in range(14):
    ed += set_param(i, unit(0.8)) + editor(19)
ed += editor(59, 65, 3, unit(0.5)) + editor(60, 65, 3) + editor(61, 0, 1) + editor(61, 0, 2) + \
    audio(frames_any(256), fill(2)) + editor(19) + editor(15) + editor(19) + editor(14) + \
    editor(14) + editor(19) + dispatch(eff['Close'])
seeds['editor'] = ed

rates = b''
for r in range(len(RATE_TABLE)):
    rates += rate(r) + audio(frames_any(300), fill(1)) + dispatch(eff['SetProgram'], val=r)
rates += rate_any(special(NAN)) + rate_any(special(INF)) + rate_any(special(NEG_FMAX)) + \
    audio(frames_small(64), fill(2)) + bytes([6, 129]) + special(ONE) + value(0)
seeds['sample_rates'] = rates

hostile = start()
for f in (NAN, INF, NEG_INF, FMAX, BIG, SUBNORMAL):
    hostile += audio(frames_any(1024), fill(3, special(f)))
    hostile += audio(frames_any(1024), fill(2, plants=[(5, special(NAN), 0), (700, special(INF), 1)]))
hostile += dispatch(eff['MainsChanged'], val=0) + dispatch(eff['MainsChanged'], val=1) + \
    audio(frames_any(4096), fill(1)) + \
    audio(frames_any(64), fill(4, pattern=[1e-40, -1e-40, 3e38, float('nan')]), replacing=False,
          prefill=fill(2, special(NAN)))
seeds['hostile_audio'] = hostile

blocks = start()
for k in range(8):
    blocks += audio(frames_special(k), fill(1)) + audio(frames_special(k), fill(2), replacing=False)
blocks += audio(bytes([200]) + struct.pack('<i', 100000), fill(5)) + \
    audio(bytes([200]) + struct.pack('<i', -5), fill(5))
seeds['block_sizes'] = blocks

inplace = start() + set_param(10, special(ZERO)) + \
    audio(frames_any(777), fill(1), in_place=True) + \
    audio(frames_any(777), fill(2), replacing=False, in_place=True) + \
    set_param(10, special(ONE)) + audio(frames_any(777), fill(1), in_place=True)
seeds['in_place'] = inplace

reopen = start() + audio(frames_small(64), fill(1)) + dispatch(eff['Close']) + \
    start(2) + editor(14) + audio(frames_small(64), fill(1)) + dispatch(eff['Close']) + \
    texts()
seeds['close_and_reopen'] = reopen

every = b''
for opcode in range(72):
    if opcode != eff['Close']:
        every += dispatch(opcode, 0, 1, unit(0.5))
        every += dispatch(opcode, 15, -1, special(NAN))
every += bytes([0, 250]) + struct.pack('<i', -7) + index(0) + value(0) + special(ZERO)
every += bytes([0, 250]) + struct.pack('<i', 1 << 30) + index(0) + value(0) + special(ZERO)
seeds['every_request'] = every + audio(frames_small(16), fill(2))

feedback = start() + set_param(3, special(ONE)) + set_param(7, special(ONE)) + \
    set_param(0, special(ZERO)) + set_param(4, special(ZERO)) + set_param(2, special(ONE)) + \
    set_param(13, special(ZERO)) + set_param(12, special(ONE))
for _ in range(20):
    feedback += audio(frames_any(8192), fill(3, raw(1e6)))
seeds['full_feedback'] = feedback

os.makedirs(os.path.join(HERE, 'corpus'), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(HERE, 'corpus', name), 'wb') as f:
        f.write(data)
    print('%-18s %6d bytes' % (name, len(data)))
