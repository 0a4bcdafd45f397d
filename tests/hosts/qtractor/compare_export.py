#!/usr/bin/env python3
"""Compares Qtractor's export with quorvane-render's output of the same input
and settings, sample by sample, leaving out what Qtractor's export ramps: the
first 1024 frames and the last block of the clip.

  compare_export.py EXPORT.wav RENDER.wav FRAMES

Exit 0 when every other sample agrees within TOLERANCE (float exports agree
exactly; the tolerance covers the last bit of a 32-bit float conversion).
"""
import array
import subprocess
import sys

RAMP = 1024  # frames Qtractor fades in at the start and out at the end
TOLERANCE = 1e-6


def samples(path):
    raw = subprocess.run(["sox", path, "-t", "f32", "-c", "2", "-"], check=True,
                         capture_output=True).stdout
    values = array.array("f")
    values.frombytes(raw)
    return values


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    export, render, frames = samples(sys.argv[1]), samples(sys.argv[2]), int(sys.argv[3])
    if len(export) < 2 * frames or len(render) < 2 * frames:
        print(f"FAIL export has {len(export) // 2} frames, render {len(render) // 2}, "
              f"{frames} expected")
        return 1
    start, end = RAMP, frames - RAMP
    worst, where, loudest = 0.0, -1, 0.0
    for i in range(2 * start, 2 * end):
        difference = abs(export[i] - render[i])
        loudest = max(loudest, abs(render[i]))
        if difference > worst:
            worst, where = difference, i
    print(f"frames {start} to {end}: largest difference {worst:.3g}"
          f"{f' at frame {where // 2}, channel {where % 2}' if where >= 0 else ''}"
          f", loudest sample {loudest:.3g}")
    if loudest < 0.01:
        print("FAIL the render is silent")
        return 1
    return 0 if worst <= TOLERANCE else 1


if __name__ == "__main__":
    sys.exit(main())
