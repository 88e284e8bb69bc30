#!/usr/bin/env python3
"""Makes the program's own sounds (data/sounds/*.wav) and icon (data/tropinets.png).

Run it again after changing it; the output is committed, the build embeds it.
"""
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 22050


def tone(parts, volume=0.45):
    """parts: (start Hz, end Hz, seconds, shape) glides played one after another."""
    samples = []
    for f0, f1, seconds, shape in parts:
        n = int(RATE * seconds)
        phase = 0.0
        for i in range(n):
            t = i / n
            f = f0 + (f1 - f0) * t
            phase += 2 * math.pi * f / RATE
            if shape == "saw":
                v = 2 * ((phase / (2 * math.pi)) % 1.0) - 1
            elif shape == "square":
                v = 1.0 if math.sin(phase) >= 0 else -1.0
                v *= 0.6
            elif shape == "silence":
                v = 0.0
            elif shape == "growl":
                v = math.sin(phase) * (0.6 + 0.4 * math.sin(2 * math.pi * 18 * i / RATE))
            else:
                v = math.sin(phase)
            # Short fade in and out so nothing clicks.
            env = min(1.0, i / (0.005 * RATE), (n - i) / (0.03 * RATE))
            samples.append(v * env * volume)
    return samples


def write_wav(name, samples):
    with wave.open(os.path.join(HERE, "sounds", name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767)) for s in samples))


SOUNDS = {
    "trap.wav": [(330, 110, 0.35, "saw")],
    "flag.wav": [(880, 880, 0.09, "sine"), (1, 1, 0.03, "silence"), (1320, 1320, 0.12, "sine")],
    "down.wav": [(660, 330, 0.3, "sine")],
    "mob.wav": [(120, 90, 0.4, "growl")],
    "chest.wav": [(1046, 1046, 0.07, "square"), (1318, 1318, 0.07, "square"), (1568, 1568, 0.14, "square")],
    "res.wav": [(1568, 2093, 0.12, "sine"), (2093, 2637, 0.1, "sine")],
}


def write_png(name, size=64):
    """A dark map tile with a light path winding across it."""
    rows = []
    path = set()
    for x in range(size):
        y = int(size / 2 + size / 4 * math.sin(x / size * 2 * math.pi))
        for dy in range(-3, 4):
            path.add((x, y + dy))
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            border = x < 3 or y < 3 or x >= size - 3 or y >= size - 3
            grid = x % 16 == 0 or y % 16 == 0
            if border:
                rgba = (206, 206, 0, 255)
            elif (x, y) in path:
                rgba = (240, 220, 130, 255)
            elif grid:
                rgba = (60, 60, 60, 255)
            else:
                rgba = (20, 20, 20, 255)
            row += bytes(rgba)
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", raw) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "sounds"), exist_ok=True)
    for file_name, parts in SOUNDS.items():
        write_wav(file_name, tone(parts))
    write_png("tropinets.png")
