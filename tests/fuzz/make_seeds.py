#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into corpus/<target>/.

The request stream's inputs follow the step format that request_stream_fuzzer.cpp
describes; each seed is a short, valid conversation of one area (windows, drawing, SHAPE,
SYNC, BIG-REQUESTS, input and grabs, colormaps), so that mutation starts deep in it.
The .fon seeds are the unit tests' tiny font (tests/unit/winfonts/tiny_fon.h) and are
kept as they were written; this script leaves them alone.

    tests/fuzz/make_seeds.py
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

ROOT = 0x23  # the fuzzed generation's root window and default colormap
COLORMAP = 0x20
SHAPE, BIGREQ, SYNC = 0x80, 0x81, 0x82  # opcode selectors of the extensions
BASE = [0x00400000, 0x00800000, 0x00C00000]  # the id bases of clients 1, 2 and 3


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(bytes(data))


class Stream:
    """A request-stream input: the header, then steps."""

    def __init__(self, header=0):
        self.data = bytearray([header])
        self.msb = [bool(header >> (1 + k) & 1) for k in range(3)]

    def pair(self, client, a, b):
        """Two 16-bit fields in one word, in the client's byte order."""
        if self.msb[client]:
            return (a & 0xFFFF) << 16 | (b & 0xFFFF)
        return (b & 0xFFFF) << 16 | (a & 0xFFFF)

    def quad(self, client, a, b=0, c=0, d=0):
        """Four 8-bit fields in one word."""
        fields = [a, b, c, d] if self.msb[client] else [d, c, b, a]
        value = 0
        for field in fields:
            value = value << 8 | (field & 0xFF)
        return value

    def request(self, client, opcode, data=0, words=(), big=False):
        step = client | (6 << 5 if big else 0)
        self.data += bytes([step, opcode, data & 0xFF, len(words)])
        for word in words:
            self.data += struct.pack("<I", word & 0xFFFFFFFF)
        return self

    def text(self, client, text):
        """Bytes as words: they stay in order for either byte order."""
        padded = text + b"\0" * (-len(text) % 4)
        return [self.quad(client, *padded[i:i + 4]) for i in range(0, len(padded), 4)]

    def close(self, client):
        self.data += bytes([0xE0 | client])
        return self

    def raw(self, client, data):
        self.data += bytes([0xE8 | client, len(data)]) + bytes(data)
        return self

    def reconnect(self, client, msb=False):
        self.data += bytes([0xF0 | client | (4 if msb else 0)])
        self.msb[client] = msb
        return self

    def device(self, kind, detail, x, y):
        # kind: 0 KeyPress, 1 KeyRelease, 2 ButtonPress, 3 ButtonRelease, 4 MotionNotify
        self.data += bytes([0xF8, kind, detail, (x + 100) // 2, (y + 100) // 2])
        return self

    def later(self, units):
        self.data += bytes([0xFC, units])
        return self


def window(s, client, wid, parent=ROOT, x=10, y=10, w=100, h=80, mask=0, values=()):
    s.request(client, 1, 0, [wid, parent, s.pair(client, x, y), s.pair(client, w, h),
                             s.pair(client, 1, 1), 0, mask] + list(values))


def request_stream_seeds():
    s = Stream(0)
    s.request(0, 43)
    write("request_stream", "round_trip", s.data)

    # Windows, properties and the tree, from two clients of different byte orders.
    s = Stream(0b100)
    w1, w2 = BASE[0] | 1, BASE[0] | 2
    window(s, 0, w1, mask=0x2 | 0x40 | 0x800, values=[1, 1, 0x00020000 | 0x8000 | 1])
    window(s, 0, w2, parent=w1, x=5, y=5, w=20, h=20)
    s.request(0, 8, 0, [w1])
    s.request(0, 9, 0, [w1])  # MapSubwindows
    s.request(0, 12, 0, [w1, s.pair(0, 0x000F, 0), s.pair(0, 30, 0), 40, 150, 90])
    s.request(0, 14, 0, [w2])
    s.request(0, 15, 0, [w1])
    s.request(1, 16, 0, [s.pair(1, 7, 0)] + s.text(1, b"WM_NAME"))
    s.request(0, 18, 0, [w1, 39, 31, s.quad(0, 8), 5] + s.text(0, b"hello"))
    s.request(1, 20, 1, [w1, 39, 0, 0, 10])
    s.request(1, 2, 0, [w1, 0x8000, 1])  # another client selects on the window
    s.request(0, 7, 0, [w2, ROOT, s.pair(0, 3, 3)])
    s.request(0, 13, 0, [w1])
    s.request(0, 10, 0, [w1])
    s.request(0, 4, 0, [w1])
    write("request_stream", "windows", s.data)

    # Drawing on a pixmap and a window with wide, dashed and arc-shaped lines.
    s = Stream(0b10)
    p, g, w = BASE[0] | 1, BASE[0] | 2, BASE[0] | 3
    s.request(0, 53, 8, [p, ROOT, s.pair(0, 64, 48)])
    s.request(0, 55, 0, [g, p, 0x4 | 0x10 | 0x20 | 0x40 | 0x80, 3, 5, 1, 1, 1])
    s.request(0, 65, 0, [p, g, s.pair(0, 1, 1), s.pair(0, 40, 30), s.pair(0, 5, 40)])
    s.request(0, 68, 0, [p, g, s.pair(0, 2, 2), s.pair(0, 30, 20), s.pair(0, 0, 270 * 64)])
    s.request(0, 69, 0, [p, g, s.quad(0, 0, 0), s.pair(0, 0, 0), s.pair(0, 30, 5),
                         s.pair(0, 10, 40)])
    s.request(0, 71, 0, [p, g, s.pair(0, 5, 5), s.pair(0, 20, 10), s.pair(0, 64, 90 * 64)])
    s.request(0, 58, 0, [g, s.pair(0, 1, 3), s.quad(0, 2, 5, 1)])
    s.request(0, 66, 0, [p, g, s.pair(0, 0, 0), s.pair(0, 60, 40)])
    s.request(0, 59, 0, [g, s.pair(0, 0, 0), s.pair(0, 2, 2), s.pair(0, 30, 30)])
    s.request(0, 72, 2, [p, g, s.pair(0, 4, 2), s.pair(0, 1, 1), s.quad(0, 0, 8)] +
              [0x01020304, 0x05060708])
    s.request(0, 73, 2, [p, s.pair(0, 0, 0), s.pair(0, 8, 4), 0xFFFFFFFF])
    window(s, 0, w, mask=0x2 | 0x800, values=[0, 0x8000])
    s.request(0, 8, 0, [w])
    s.request(0, 62, 0, [p, w, g, s.pair(0, 0, 0), s.pair(0, 5, 5), s.pair(0, 30, 30)])
    s.request(0, 61, 1, [w, s.pair(0, 0, 0), s.pair(0, 10, 10)])
    s.request(0, 70, 0, [w, g, s.pair(0, 1, 1), s.pair(0, 8, 8)])
    s.request(0, 67, 0, [w, g, s.pair(0, 1, 1), s.pair(0, 8, 8)])
    s.request(0, 74, 0, [w, g, s.pair(0, 5, 20), s.quad(0, 3, 0, ord("a"), ord("b"))] +
              s.text(0, b"c"))
    s.request(0, 60, 0, [g])
    s.request(0, 54, 0, [p])
    write("request_stream", "drawing", s.data)

    # SHAPE on two windows, with events selected by the other client.
    s = Stream(0b1000 | 1)
    w1, w2 = BASE[0] | 1, BASE[0] | 2
    window(s, 0, w1)
    window(s, 0, w2, parent=w1, x=2, y=2, w=30, h=30)
    s.request(0, SHAPE, 0)
    s.request(1, SHAPE, 6, [w1, s.quad(1, 1)])
    s.request(0, SHAPE, 1, [s.quad(0, 0, 0, 0), w1, s.pair(0, 0, 0), s.pair(0, 0, 0),
                            s.pair(0, 50, 40), s.pair(0, 60, 10), s.pair(0, 20, 60)])
    s.request(0, SHAPE, 3, [s.quad(0, 1, 0, 0), w2, s.pair(0, 1, 1), w1])
    s.request(0, SHAPE, 4, [s.quad(0, 0), w1, s.pair(0, 3, 4)])
    s.request(0, SHAPE, 5, [w1])
    s.request(0, SHAPE, 7, [w1])
    s.request(0, SHAPE, 8, [w1, s.quad(0, 0)])
    s.request(0, 8, 0, [w1])
    s.request(2, SHAPE, 8, [w2, s.quad(2, 1)])
    s.request(0, SHAPE, 1, [s.quad(0, 3, 1, 0), w1, s.pair(0, 0, 0)])
    s.close(1)
    write("request_stream", "shape", s.data)

    # SYNC counters, an await that another client ends, alarms and the server time.
    s = Stream(0b10)
    c, a = BASE[0] | 1, BASE[0] | 2
    s.request(0, SYNC, 0, [s.quad(0, 3, 1)])
    s.request(0, SYNC, 1)
    s.request(0, SYNC, 2, [c, 0, 5])
    s.request(1, SYNC, 7, [c, 0, 0, 10, 0, 0, 1])  # waits until the counter reaches 10
    s.request(1, 43)
    s.request(0, SYNC, 4, [c, 0, 3])
    s.request(0, SYNC, 3, [c, 0, 12])
    s.request(0, SYNC, 5, [c])
    s.request(0, SYNC, 8, [a, 0x3F, c, 0, 0, 20, 0, 0, 2, 1])
    s.request(0, SYNC, 9, [a, 0x20, 1])
    s.request(0, SYNC, 4, [c, 0, 10])
    s.request(0, SYNC, 10, [a])
    s.request(0, SYNC, 12, [0, 5])
    s.request(0, SYNC, 13, [0])
    s.later(40)
    s.request(0, SYNC, 11, [a])
    s.request(0, SYNC, 6, [c])
    write("request_stream", "sync", s.data)

    # BIG-REQUESTS: the extended length from both byte orders, then a close mid-stream.
    s = Stream(0b100)
    p, g = BASE[1] | 1, BASE[1] | 2
    s.request(1, BIGREQ, 0)
    s.request(1, 53, 1, [p, ROOT, s.pair(1, 16, 16)])
    s.request(1, 55, 0, [g, p, 0])
    s.request(1, 64, 0, [p, g] + [s.pair(1, i, i) for i in range(12)], big=True)
    s.request(0, BIGREQ, 0)
    s.request(0, 43, 0, [], big=True)
    s.raw(1, [64, 0, 0, 0])
    s.close(1)
    s.reconnect(1, msb=True)
    s.request(1, 43)
    write("request_stream", "big_requests", s.data)

    # Grabs, focus and device input between two clients.
    s = Stream(0)
    w = BASE[0] | 1
    window(s, 0, w, x=0, y=0, w=200, h=200, mask=0x800, values=[0x4 | 0x8 | 0x1 | 0x40])
    s.request(0, 8, 0, [w])
    s.request(0, 42, 1, [w, 0])
    s.request(1, 28, 1, [ROOT, s.pair(1, 0x4 | 0x8, 0x0001), 0, 0, s.quad(1, 1, 0, 0, 0)])
    s.device(4, 0, 50, 50)
    s.device(2, 1, 50, 50)
    s.device(3, 1, 50, 50)
    s.request(0, 26, 0, [w, s.pair(0, 0x4 | 0x8 | 0x40, 0x0000), 0, 0, 0])
    s.device(4, 0, 60, 70)
    s.request(0, 35, 1, [0])
    s.request(0, 31, 1, [w, 0, s.quad(0, 0, 1)])
    s.device(0, 12, 60, 70)
    s.device(1, 12, 60, 70)
    s.request(0, 35, 4, [0])
    s.request(1, 33, 1, [ROOT, s.pair(1, 0x8000, 0) | (12 << (8 if s.msb[1] else 16)),
                         s.quad(1, 1)])
    s.request(0, 38, 0, [w])
    s.request(0, 41, 0, [0, w, 0, 0, s.pair(0, 10, 10)])
    s.request(0, 27, 0, [0])
    s.request(0, 32, 0, [0])
    s.request(1, 25, 1, [1, 0x1] + [s.quad(1, 2, 12)] + [0] * 7)
    s.close(0)
    write("request_stream", "input", s.data)

    # A server grab that another client waits on, ended by the grabber's close.
    s = Stream(0b10000 | 1)
    s.raw(0, [ord("l"), 0, 11, 0, 0, 0, 18, 0, 0, 0, 0, 0] + list(b"MIT-MAGIC-COOKIE-1") +
          [0, 0])
    s.request(0, 36)
    s.request(1, 16, 0, [s.pair(1, 4, 0)] + s.text(1, b"WAIT"))
    s.request(2, 36)
    s.request(0, 43)
    s.close(0)
    s.request(2, 37)
    s.request(1, 112, 1)
    s.request(1, 113, 0, [0])
    write("request_stream", "grab_server", s.data)

    # Colormaps and colour cells.
    s = Stream(0)
    m = BASE[0] | 1
    s.request(0, 78, 0, [m, ROOT, 0x21])
    s.request(0, 84, 0, [m, s.pair(0, 0xFFFF, 0x8000), s.pair(0, 0, 0)])
    s.request(0, 86, 0, [m, s.pair(0, 4, 2)])
    s.request(0, 89, 0, [m, 2, s.pair(0, 1, 2), s.pair(0, 3, 7)])
    s.request(0, 91, 0, [m, 0, 1, 2, 3])
    s.request(0, 88, 0, [m, 0, 2])
    s.request(0, 85, 0, [m, s.pair(0, 3, 0)] + s.text(0, b"red"))
    s.request(0, 81, 0, [m])
    s.request(0, 83, 0, [ROOT])
    s.request(1, 80, 0, [COLORMAP, m])  # CopyColormapAndFree of the default: refused
    s.request(0, 79, 0, [m])
    write("request_stream", "colormaps", s.data)


def more_request_stream_seeds():
    # Stacking, backing store and save-unders among mapped siblings, with exposures.
    s = Stream(0)
    w1, w2, w3 = BASE[0] | 1, BASE[0] | 2, BASE[0] | 3
    window(s, 0, w1, x=0, y=0, w=150, h=150, mask=0x40 | 0x800, values=[2, 0x8000 | 0x20000])
    window(s, 0, w2, x=50, y=50, w=80, h=80, mask=0x400 | 0x800, values=[1, 0x8000 | 0x20000])
    window(s, 0, w3, parent=w1, x=10, y=10, w=40, h=40, mask=0x2 | 0x800, values=[1, 0x8000])
    s.request(0, 9, 0, [w1])
    s.request(0, 8, 0, [w1])
    s.request(0, 8, 0, [w2])
    s.request(0, 12, 0, [w2, s.pair(0, 0x40, 0), 0])  # stack mode Above
    s.request(0, 12, 0, [w1, s.pair(0, 0x0003, 0), 70, 20])
    s.request(0, 13, 1, [ROOT])
    s.request(0, 61, 1, [w1, s.pair(0, 0, 0), s.pair(0, 0, 0)])
    s.request(0, 62, 0, [w1, w2, 0, s.pair(0, 0, 0), s.pair(0, 10, 10), s.pair(0, 60, 60)])
    s.request(0, 10, 0, [w2])
    s.request(0, 12, 0, [w3, s.pair(0, 0x0008 | 0x0010, 0), 3, 0x10])
    s.request(0, 11, 0, [w1])  # UnmapSubwindows
    s.request(0, 5, 0, [w1])  # DestroySubwindows
    write("request_stream", "stacking", s.data)

    # Properties, selections, events sent between clients, cursors and the keyboard.
    s = Stream(0b100)
    w, p, c = BASE[0] | 1, BASE[0] | 2, BASE[0] | 3
    window(s, 0, w, mask=0x800, values=[0x400000])
    s.request(0, 18, 0, [w, 1, 31, s.quad(0, 32), 3, 1, 2, 3])
    s.request(0, 18, 2, [w, 1, 31, s.quad(0, 32), 1, 4])
    s.request(0, 18, 0, [w, 2, 31, s.quad(0, 16), 2, s.pair(0, 7, 8)])
    s.request(0, 114, 0, [w, s.pair(0, 2, 1), 1, 2])
    s.request(0, 21, 0, [w])
    s.request(0, 19, 0, [w, 2])
    s.request(0, 22, 0, [w, 1, 0])
    s.request(1, 23, 0, [1])
    s.request(1, 24, 0, [w, 1, 31, 1, 0])
    s.request(1, 25, 0, [w, 0x400000] + [s.quad(1, 31)] + [0] * 7)
    s.request(0, 53, 1, [p, ROOT, s.pair(0, 16, 16)])
    s.request(0, 93, 0, [c, p, p, s.pair(0, 0, 0), s.pair(0, 0, 0xFFFF), s.pair(0, 0xFFFF, 0xFFFF),
                         s.pair(0, 8, 8)])
    s.request(0, 2, 0, [w, 0x4000, c])
    s.request(0, 96, 0, [c, s.pair(0, 1, 2), s.pair(0, 3, 4), s.pair(0, 5, 6)])
    s.request(0, 95, 0, [c])
    s.request(1, 101, 0, [s.quad(1, 8, 8)])
    s.request(1, 100, 2, [s.quad(1, 12, 3), 0x61, 0x41, 0x62, 0x42, 0x63, 0x43])
    s.request(1, 119, 0)
    s.request(1, 118, 1, [s.quad(1, 9, 0, 10, 11), s.quad(1, 0, 0, 0, 0)])
    s.request(1, 102, 0, [0x1 | 0x80, 50, 1])
    s.request(1, 103)
    s.request(1, 104, 50)
    s.request(1, 107, 0, [s.pair(1, 1, 1), s.quad(1, 1, 1)])
    s.later(40)
    s.request(1, 115, 0)
    s.request(1, 108)
    s.request(0, 6, 0, [w])  # ChangeSaveSet of its own window: refused
    s.request(1, 44)
    s.request(1, 40, 0, [w, ROOT, s.pair(1, 5, 5)])
    write("request_stream", "properties_keyboard", s.data)

def xdmcp_seeds():
    def datagram(opcode, fields):
        return struct.pack(">HHH", 1, opcode, len(fields)) + fields

    def array8(value):
        return struct.pack(">H", len(value)) + value

    def step(data, stranger=False):
        return bytes([4 if stranger else 0]) + struct.pack("<H", len(data)) + data + b"\0"

    willing = datagram(5, array8(b"") + array8(b"host") + array8(b"ok"))
    accept = datagram(8, struct.pack(">I", 7) + array8(b"") + array8(b"") +
                      array8(b"MIT-MAGIC-COOKIE-1") + array8(b"0123456789abcdef"))
    alive = datagram(14, b"\1" + struct.pack(">I", 7))
    tick = b"\2" + struct.pack("<H", 4000)
    write("xdmcp", "direct_session",
          b"\0" + struct.pack("<I", 1000) + step(willing) + step(accept) + tick + tick +
          step(alive) + tick * 8)
    write("xdmcp", "broadcast_choose",
          b"\2" + struct.pack("<I", 0xFFFFF000) + step(willing) + step(willing, True) +
          tick + b"\3\1\1" + step(accept))
    refusals = [datagram(6, array8(b"host") + array8(b"busy")),
                datagram(9, array8(b"no") + array8(b"") + array8(b"")),
                datagram(11, struct.pack(">I", 7)),
                datagram(12, struct.pack(">I", 7) + array8(b"failed"))]
    write("xdmcp", "refusals", b"\0\0\0\0\0" + step(willing) + b"".join(step(r) for r in refusals))


def compound_text_seeds():
    write("compound_text", "ascii", b"plain text\twith tab\n")
    write("compound_text", "latin1", b"caf\x1b-A\xe9 \x1b(Bend")
    write("compound_text", "jis", b"\x1b$(B\x30\x21\x46\x7c\x1b(J\\\x1b)I\xb1")
    write("compound_text", "gb", b"\x1b$)A\xb0\xa1\xc4\xe3\x1b(B.")
    write("compound_text", "extended", b"\x1b%/1\x80\x8biso8859-15\x02\xa4!\x1b%/2\x80\x84big5\x02")
    write("compound_text", "shift_jis", b"\x82\xa0\x82\xa2\x83\x41\xb1\xdf\x81\x40abc")


if __name__ == "__main__":
    request_stream_seeds()
    more_request_stream_seeds()
    xdmcp_seeds()
    compound_text_seeds()
