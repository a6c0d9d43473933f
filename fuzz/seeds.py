#!/usr/bin/env python3
"""Writes the hand-made seed inputs of fuzz/corpus/<target>/ (run from the repository root; needs sox).

The receiver, macros and settings seeds follow the byte layout their targets read: change both
together. Recordings are cut from tests/data. Inputs that once failed are kept beside these seeds by
hand and are not written here."""
import os
import struct
import subprocess
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    os.makedirs(os.path.join(ROOT, target), exist_ok=True)
    with open(os.path.join(ROOT, target, name), "wb") as f:
        f.write(data)


def text(s):
    """A length byte and one byte per character (Latin-1), as the targets' text reader takes it."""
    b = s.encode("latin-1")
    return bytes([len(b)]) + b


def recording(name, seconds_in, samples):
    raw = subprocess.run(["sox", os.path.join("tests", "data", name), "-t", "raw", "-e", "signed", "-b", "16",
                          "-r", "8000", "-c", "1", "-", "trim", str(seconds_in), str(samples / 8000)],
                         check=True, capture_output=True).stdout
    return raw


# Receiver operations: 0 mode, 1 submode, 2 setting, 3 squelch level, 4 retune, 5 waterfall click,
# 6 raw block, 7 keyed tone, 8 silence, 9 channel table, 10 transmit, 11 tune, 12 replay, 13 host event.
def receiver():
    put("receiver", "every_mode", b"".join(bytes([0, m, 8, 1, 0, 1, 1, 8]) for m in range(16)))
    loop = b""
    for mode in (0, 3, 5, 6):
        loop += bytes([0, mode, 2, 0]) + bytes([10]) + text("CQ k") + bytes([16, 0])
    put("receiver", "loopback_with_afc", loop)
    tone = bytes([3, 40, 2, 1, 4]) + struct.pack("<H", 16000)
    tone += bytes([7]) + struct.pack("<HBHHH", 1000 - 100, 40, 256 - 8, 8000, 200) + bytes(range(0, 256, 32))
    tone += bytes([9, 0, 0, 3, 7]) + struct.pack("<HBHHH", 1500 - 100, 85, 177 - 8, 12000, 0)
    tone += bytes([0x81, 0x01, 0x80, 0x02, 0x03]) * 2 + bytes([12, 13, 0, 8, 13, 1, 13, 3])
    put("receiver", "tones_two_channels", tone)
    put("receiver", "bpsk31_recording", bytes([4]) + struct.pack("<H", 1000 * 16) + bytes([6]) +
        recording("bpsk31.flac", 2.0, 2000) + bytes([6]) + recording("bpsk31.flac", 2.25, 2000))


def macros():
    clock = struct.pack("<H", 2024 - 1970) + bytes([4, 2, 17, 5, 9])
    head = clock + clock
    head += b"".join(text(s) for s in ("DL1ABC", "Ann", "Berlin", "JO62", "a@b.c"))
    head += b"".join(text(s) for s in ("G4XYZ", "Bob", "Leeds", "", "20m", "599", "579", "hi"))
    head += bytes([0x01]) + text("CQ") + text("$tx\r\ncq de $mycall $MYCALL pse k\r\n$rxandclear")
    for i in range(1, 8):
        head += text("") + text("")
    put("macros", "cq_and_variables",
        head + bytes([0x10]) + text("$call $name $qth $band $txrst $rxrst $notes $myname $myqth $myloc $myemail") +
        bytes([0x10]) + text("$time $date $utctime $utcdate $ver $$ ${call} $(comment) $clearrx") +
        bytes([0x11, 0x03]))
    put("macros", "autocq_and_toggle",
        head + bytes([0x10]) + text("$autocq:7 $tx cq") + bytes([0x02, 0x13]) + text("$txtoggle x $txtoggle") +
        bytes([0x20]) + text("$rx\r\n  $tx  \r\n$autocq:-5$autocq:99999999999$autocq") + bytes([0x32]))


# Settings: the actions byte, then a byte per key the target knows (below 64 missing, 255 the other
# kind, else a value of the key's kind: an edge value, or a byte or four bytes that follow).
def settings():
    put("settings", "defaults", bytes([0x0F]))
    put("settings", "every_key_edge_values", bytes([0x0D]) + bytes(64 + (i * 5) % 96 for i in range(64)))
    put("settings", "every_key_all_ones", bytes([0x07]) + bytes([0xFE, 0xFF, 0xFF, 0xFF, 0xFF]) * 64)


def text_files():
    put("text_file", "latin1", "Grüße aus Köln\r\n73\r\n".encode("latin-1"))
    put("text_file", "utf16le_bom", "\ufeffCQ CQ de DL1ABC\r\n".encode("utf-16-le"))
    put("text_file", "utf8_bom", "\ufeffvy 73 – Grüße\n".encode("utf-8"))
    put("text_file", "odd_length_zero", b"ab\x00cd" + bytes([0x41, 0x00, 0x42]))


def audio_files():
    with tempfile.TemporaryDirectory() as tmp:
        for name, args in (("pcm16_8k.wav", ["-r", "8000", "-c", "1", "-b", "16"]),
                           ("float_stereo_11k.wav", ["-r", "11025", "-c", "2", "-e", "floating-point", "-b", "32"]),
                           ("u8_22k.wav", ["-r", "22050", "-c", "1", "-b", "8", "-e", "unsigned"]),
                           ("pcm16_8k.flac", ["-r", "8000", "-c", "1", "-b", "16"]),
                           ("pcm24_16k.aiff", ["-r", "16000", "-c", "1", "-b", "24"]),
                           ("ulaw_8k.au", ["-r", "8000", "-c", "1", "-e", "u-law"])):
            path = os.path.join(tmp, name)
            subprocess.run(["sox", "-R", "-n"] + args + [path, "synth", "0.02", "sine", "1000"], check=True)
            with open(path, "rb") as f:
                put("audio_file", name, f.read())


if __name__ == "__main__":
    receiver()
    macros()
    settings()
    text_files()
    audio_files()
