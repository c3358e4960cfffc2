// Following symbolic links in the names of outputs. A link in a folder that
// anyone may write to (a shared /tmp) can be planted by another user to make
// an output replace a file of their choosing; outputs therefore follow links
// by the rule Linux applies with fs.protected_symlinks = 1, whether or not
// the system has it switched on:
//
//   a link is followed when the follower owns it, or when the folder holding
//   it is not both sticky and world-writable, or when the folder's owner owns
//   the link too.
//
// Root is no exception: it is the user such a link is planted for.
#pragma once

#include <sys/types.h>

#include <string>

namespace kestrova {

// What the rule looks at: the link's owner, and its folder's owner and mode.
struct LinkFacts {
  uid_t linkOwner = 0;
  uid_t folderOwner = 0;
  mode_t folderMode = 0;
};

// Whether a process with effective user `follower` may follow the link.
bool MayFollowLink(const LinkFacts& link, uid_t follower);

// `path` with each symbolic link in it followed, one by one as the system
// does, each only where MayFollowLink allows it for this process. A name
// that does not exist (yet) ends the resolution; the rest is kept as given.
struct ResolvedPath {
  std::string path;         // the path to write, free of followed links
  std::string refusedLink;  // the link that may not be followed (path then empty)
  uid_t refusedOwner = 0;   // its owner
  int error = 0;            // errno when the resolution failed (ELOOP ...)
  bool Ok() const { return refusedLink.empty() && error == 0; }
};
ResolvedPath ResolveForWriting(const std::string& path);

}  // namespace kestrova
