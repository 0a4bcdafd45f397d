#!/usr/bin/env python3
"""Writes what the Qtractor stage needs: a session with one stereo audio track
playing INPUT.wav through the CLAP plug-in, whose state (the effect's record
of all sixteen programs) Qtractor keeps as a base64 text of qCompress'ed bytes,
and the state record itself, for comparing with what Qtractor saves.

  make_session.py SESSION.qtr RECORD.bin CLAP_PATH INPUT_NAME FRAMES V0,V1,...,V13

Also decodes the state a saved session holds:

  make_session.py --state-of SESSION.qtr OUT.bin
"""
import base64
import re
import struct
import sys
import zlib

# Every program starts as the parameter table's defaults.
DEFAULTS = [0.25, 0.75, 0.2, 0.15, 0.15, 0.55, 0.3, 0.25, 0.5, 0.5, 1.0, 0.0, 0.0, 1.0]


def record(current_values):
    """The effect's state record: magic, version 1, program 0 current, 16 programs."""
    data = b"QVES" + struct.pack("<II", 1, 0)
    for program in range(16):
        name = b"Qtractor stage" if program == 0 else b"Quorvane Ensemble"
        values = current_values if program == 0 else DEFAULTS
        data += name.ljust(24, b"\0") + struct.pack("<14f", *values)
    assert len(data) == 1292
    return data


def q_compress(data):
    """Qt's qCompress: the length as 4 bytes big-endian, then a zlib stream."""
    return struct.pack(">I", len(data)) + zlib.compress(data)


def q_uncompress(data):
    length = struct.unpack(">I", data[:4])[0]
    out = zlib.decompress(data[4:])
    assert len(out) == length, "length prefix and contents disagree"
    return out


def write_session(path, state, clap, input_name, frames):
    text = base64.b64encode(q_compress(state)).decode()
    with open(path, "w") as session:
        session.write(f"""<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name="clap">
 <properties>
  <sample-rate>48000</sample-rate>
 </properties>
 <tracks>
  <track name="T" type="audio">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
   </properties>
   <clips>
    <clip name="in">
     <properties><name>in</name><start>0</start><offset>0</offset><length>{frames}</length></properties>
     <audio-clip><filename>{input_name}</filename></audio-clip>
    </clip>
   </clips>
   <plugins>
    <plugin type="CLAP">
     <filename>{clap}</filename>
     <index>0</index>
     <label>Quorvane_Ensemble</label>
     <activated>1</activated>
     <configs>
      <config key="state">{text}</config>
     </configs>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
""")


def state_of(path):
    with open(path) as session:
        text = session.read()
    found = re.search(r'<config key="state">([^<]*)</config>', text)
    if not found:
        raise SystemExit(f"{path} holds no plug-in state")
    return q_uncompress(base64.b64decode("".join(found.group(1).split())))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--state-of":
        with open(sys.argv[3], "wb") as out:
            out.write(state_of(sys.argv[2]))
        return
    if len(sys.argv) != 7:
        raise SystemExit(__doc__)
    session, record_path, clap, input_name, frames, values = sys.argv[1:]
    values = [float(v) for v in values.split(",")]
    assert len(values) == 14
    state = record(values)
    with open(record_path, "wb") as out:
        out.write(state)
    write_session(session, state, clap, input_name, int(frames))


if __name__ == "__main__":
    main()
