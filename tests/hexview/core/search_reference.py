"""Answers search queries over a data file with Python's bytes.find and bytes.rfind.

Each line of the query file: "F" or "B", the pattern in hex, begin, end, position;
"V" (forward) or "W" (backward) value tolerance begin end position for a float32 search.
One answer per line.
"""
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def main():
    data = open(sys.argv[1], 'rb').read()
    out = []
    for line in open(sys.argv[2]):
        kind, *rest = line.split()
        if kind in 'VW':
            value, tol = f32(float(rest[0])), f32(float(rest[1]))
            begin, end, pos = map(int, rest[2:])
            hit = -1
            starts = range(max(pos, begin), end - 3)
            if kind == 'W':
                starts = range(min(pos - 1, end - 4), begin - 1, -1)
            for i in starts:
                f = struct.unpack_from('<f', data, i)[0]
                if f == f and abs(f32(f - value)) <= tol:
                    hit = i
                    break
            out.append(hit)
            continue
        pattern = bytes.fromhex(rest[0])
        begin, end, pos = map(int, rest[1:])
        if kind == 'F':
            out.append(data.find(pattern, max(pos, begin), end))
        else:
            # the last match that starts before pos
            stop = min(end, pos - 1 + len(pattern))
            out.append(data.rfind(pattern, begin, stop) if stop > begin else -1)
    print('\n'.join(map(str, out)))


main()
