#pragma once
// The standard streams the program was started without.

namespace quelt {

// A closed standard input, output or error is held by /dev/null opened for reading, before the
// program opens anything: otherwise the next device, pty or log it opens would take that number,
// and what is meant for standard output would go onto the line or into the log. Writing to the
// held stream fails as to a closed one (EBADF), so --echo still tells that it has nowhere to go.
void HoldClosedStandardStreams();

}  // namespace quelt
