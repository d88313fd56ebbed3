"""Cutting what the far end read into streams, and timing them."""

import bisect


def split(data, terminator):
    """Streams that end in `terminator`; a cut-off tail is dropped."""
    out, pos = [], 0
    while True:
        end = data.find(terminator, pos)
        if end < 0:
            return out
        out.append(data[pos:end + len(terminator)])
        pos = end + len(terminator)


def arrival_times(chunks, start, offsets):
    """Time at which the byte at each offset (counted in the whole read) was read."""
    ends, total = [], 0
    for _, chunk in chunks:
        total += len(chunk)
        ends.append(total)
    times = []
    for off in offsets:
        i = bisect.bisect_right(ends, start + off)
        if i >= len(chunks):
            break
        times.append(chunks[i][0])
    return times


def gaps(chunks, start, stream_len):
    """Gaps between the first bytes of successive fixed-length streams read from `start` on."""
    total = sum(len(c) for _, c in chunks) - start
    t = arrival_times(chunks, start, range(0, total - stream_len + 1, stream_len))
    return [b - a for a, b in zip(t, t[1:])]
