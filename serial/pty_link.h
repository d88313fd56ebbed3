#pragma once
// The symbolic link that names a virtual port's slave for the far end, as socat's "link=" does,
// without its habit of deleting whatever was there.
//
// What already sits at the link's path decides:
// - nothing: the link is made;
// - a stale link, one that points nowhere, or at a pseudo-terminal that was created after the link
//   (its number was given out again since the link was made): it is replaced, atomically;
// - anything else (a regular file, a directory, a link to a live device or to a pseudo-terminal that
//   the link was made for, which may be another program's virtual port): it is left exactly as it
//   is and the call fails.

#include <string>

namespace quelt {

// Makes `link` a symbolic link to `slave`; throws CommError(link, reason) when it may not.
void PlaceLink(const std::string& link, const std::string& slave);

// Removes `link` when it is still a symbolic link whose text is `slave`; true when it was removed.
bool RemoveLinkIfOurs(const std::string& link, const std::string& slave) noexcept;

}  // namespace quelt
