"""The receive log block as a pattern: every byte fixed except the two times, which must match
their renderings (run stamp "mm/dd/yyyy hh:mm:ss AM", closing time "hh:mm:ss AM")."""

import re
import time

STARS = b"*" * 70
RUN_STAMP = rb"(?P<stamp>(?:0[1-9]|1[0-2])/(?:0[1-9]|[12]\d|3[01])/\d{4} (?:0[1-9]|1[0-2]):[0-5]\d:[0-5]\d [AP]M)"
CLOSING = rb"(?P<closed>(?:0[1-9]|1[0-2]):[0-5]\d:[0-5]\d [AP]M)"


def block_pattern(stream, ascii_view, decimal_view, com=b"COM 1", details=b"1200,N,8,1"):
    e = re.escape
    return (b"\r\n\r\nData retrieved on:  " + RUN_STAMP + b"\r\n"
            + e(com) + b"     " + e(details) + b"\r\n\r\n"
            + b"The original Stream: \r\n\r\n" + e(stream) + b"\r\n" + e(STARS) + b"\r\n"
            + b"\r\n\r\nASCII view: \r\n\r\n" + e(ascii_view) + b"\r\n" + e(STARS) + b"\r\n"
            + b"\r\n\r\nDecimal view: \r\n\r\n" + e(decimal_view) + b"\r\n" + e(STARS) + b"\r\n"
            + b"Closed  " + CLOSING + b"\r\n")


def match_blocks(test, data, blocks):
    """Asserts that `data` is exactly the given blocks, one after the other; returns their matches.
    Each block is (stream, ascii view, decimal view[, com caption, settings caption])."""
    matches, pos = [], 0
    for n, block in enumerate(blocks, 1):
        m = re.compile(block_pattern(*block), re.S).match(data, pos)
        if m is None:
            test.fail(f"block {n} of the log does not match; from byte {pos}: {data[pos:pos + 400]!r}")
        matches.append(m)
        pos = m.end()
    test.assertEqual(data[pos:], b"", "bytes after the last block")
    return matches


def check_times(test, match, started, ended):
    """The run stamp and the closing time lie within the run (local time, a second of slack)."""
    stamp = time.mktime(time.strptime(match.group("stamp").decode(), "%m/%d/%Y %I:%M:%S %p"))
    test.assertTrue(started - 2 <= stamp <= ended + 2, f"run stamp {match.group('stamp')}")
    closed = time.strptime(match.group("closed").decode(), "%I:%M:%S %p")
    secs = closed.tm_hour * 3600 + closed.tm_min * 60 + closed.tm_sec
    lt = time.localtime(ended)
    now = lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec
    test.assertLess(min(abs(now - secs), 86400 - abs(now - secs)), 5, f"closing time {match.group('closed')}")
