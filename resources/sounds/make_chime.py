#!/usr/bin/env python3
"""Writes chime.wav, the program's new-assignment sound (WAVE resource 201):
two soft bell tones, a fifth apart, 16-bit mono at 22050 Hz."""
import math
import struct
import sys
import wave

RATE = 22050
LENGTH = 0.75  # seconds


def bell(t, freq, start):
    t -= start
    if t < 0:
        return 0.0
    attack = min(1.0, t / 0.004)
    decay = math.exp(-t * 5.0)
    # A few inharmonic partials give the bell its colour.
    tone = (math.sin(2 * math.pi * freq * t)
            + 0.35 * math.sin(2 * math.pi * freq * 2.76 * t) * math.exp(-t * 6.0)
            + 0.15 * math.sin(2 * math.pi * freq * 5.40 * t) * math.exp(-t * 12.0))
    return attack * decay * tone


def main(path):
    frames = bytearray()
    count = int(RATE * LENGTH)
    for i in range(count):
        t = i / RATE
        v = 0.32 * bell(t, 1318.5, 0.0) + 0.32 * bell(t, 987.8, 0.14)
        fade = min(1.0, (count - i) / (RATE * 0.05))
        frames += struct.pack('<h', int(max(-1.0, min(1.0, v * fade)) * 32767))
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'chime.wav')
