#!/usr/bin/env python3
"""Makes the sample driver's status sounds as the WAVE files beside this script, which the
driver's sound library (NQQ7WAV.DLL) is built from, one for each status sound id:

    16001  paper out              a two-tone alert, falling (A5, E5, twice)
    16002  (spare)                a short blip
    16003  paper jam              three falling notes
    16004  (spare)                two rising notes
    16005  (spare)                a double knock
    16006  (spare)                a soft pulse
    16007  ink low                a chime, one struck bell dying away
    16008  a cartridge missing     two soft bells, falling
    16009  communication error    a low two-tone, falling
    16010  printer error          a two-tone alert, high (B5, G5, twice)
    16011  a cartridge warning    a falling chime of two bells

Each is 0.2 to 1 second of 22050 Hz mono 16-bit PCM, with soft edges so none clicks, and no two
alike. It needs nothing but Python:  python3 samples/driver/sounds/make-sounds.py
"""
import math
import os
import struct
import wave

RATE = 22050
LEVEL = 0.35
EDGE = 0.006  # seconds of fade at each end of a note


def note(freq, seconds, decay=None, partials=((1.0, 1.0),)):
    """A note: a sum of partials (multiple of freq, weight), faded in and out, or dying away
    exponentially (decay: seconds to fall to a third) as a struck bell does."""
    count = int(RATE * seconds)
    edge = max(1, int(RATE * EDGE))
    weight = sum(w for _, w in partials)
    out = []
    for i in range(count):
        t = i / RATE
        value = sum(w * math.sin(2 * math.pi * freq * m * t) for m, w in partials) / weight
        envelope = min(1.0, i / edge, (count - 1 - i) / edge)
        if decay is not None:
            envelope *= math.exp(-t / decay)
        out.append(value * envelope)
    return out


def rest(seconds):
    return [0.0] * int(RATE * seconds)


BELL = ((1.0, 1.0), (2.0, 0.45), (2.76, 0.25), (5.4, 0.08))

SOUNDS = {
    16001: note(880, 0.14) + rest(0.02) + note(659, 0.14) + rest(0.04) + note(880, 0.14) + rest(0.02)
    + note(659, 0.14),
    16002: note(1047, 0.2, decay=0.08),
    16003: note(784, 0.13) + note(659, 0.13) + note(523, 0.2, decay=0.12),
    16004: note(523, 0.12) + rest(0.02) + note(784, 0.18, decay=0.1),
    16005: note(330, 0.08, decay=0.03) + rest(0.07) + note(330, 0.08, decay=0.03),
    16006: [s * (0.6 + 0.4 * math.sin(2 * math.pi * 6 * i / RATE)) for i, s in enumerate(note(600, 0.4))],
    16007: note(1319, 0.8, decay=0.25, partials=BELL),
    16008: note(988, 0.3, decay=0.12, partials=BELL) + note(740, 0.35, decay=0.14, partials=BELL),
    16009: note(440, 0.22) + rest(0.03) + note(349, 0.25),
    16010: note(988, 0.13) + rest(0.02) + note(784, 0.13) + rest(0.04) + note(988, 0.13) + rest(0.02)
    + note(784, 0.13),
    16011: note(1175, 0.3, decay=0.12, partials=BELL) + note(880, 0.4, decay=0.16, partials=BELL),
}


def write(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", round(32767 * LEVEL * s)) for s in samples))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for sound_id, samples in SOUNDS.items():
        seconds = len(samples) / RATE
        assert 0.2 <= seconds <= 1.0, (sound_id, seconds)
        write(os.path.join(here, "status-%d.wav" % sound_id), samples)


if __name__ == "__main__":
    main()
