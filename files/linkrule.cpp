#include "files/linkrule.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace kestrova {

bool MayFollowLink(const LinkFacts& link, uid_t follower) {
  if (link.linkOwner == follower) return true;
  const mode_t shared = S_ISVTX | S_IWOTH;
  if ((link.folderMode & shared) != shared) return true;
  return link.folderOwner == link.linkOwner;
}

namespace {

// Path components, without empty ones and ".".
std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start && path.compare(start, end - start, ".") != 0) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::string Join(bool absolute, const std::vector<std::string>& parts) {
  std::string path = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) path += (i ? "/" : "") + parts[i];
  return path.empty() ? "." : path;
}

}  // namespace

ResolvedPath ResolveForWriting(const std::string& path) {
  ResolvedPath result;
  if (path.empty()) {
    result.error = ENOENT;
    return result;
  }
  // The links are followed by hand, each against its own folder: the rule
  // needs the folder that holds each link, which realpath() does not give.
  bool absolute = path.front() == '/';
  std::vector<std::string> done;  // resolved folders, free of links
  std::deque<std::string> rest = Components(path);
  int links = 0;
  while (!rest.empty()) {
    std::string part = std::move(rest.front());
    rest.pop_front();
    if (part == "..") {
      // A resolved folder's parent is its real parent; above the start of a
      // relative path ".." stays.
      if (!done.empty() && done.back() != "..")
        done.pop_back();
      else if (!absolute)
        done.push_back(part);
      continue;
    }
    done.push_back(part);
    const std::string here = Join(absolute, done);
    struct stat st;
    if (::lstat(here.c_str(), &st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) {
        result.error = errno;
        return result;
      }
      // Not there (yet): the rest is the system's to resolve or refuse.
      for (std::string& p : rest) done.push_back(std::move(p));
      rest.clear();
      break;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    done.pop_back();
    struct stat folder;
    struct statfs fs;
    const std::string folderPath = Join(absolute, done);
    if (::stat(folderPath.c_str(), &folder) != 0 || ::statfs(folderPath.c_str(), &fs) != 0) {
      result.error = errno;
      return result;
    }
    if (fs.f_type == PROC_SUPER_MAGIC) {
      // /proc/self/fd/1 and its kind name open files, not paths: the system
      // follows them (no one else's links live there).
      done.push_back(std::move(part));
      for (std::string& p : rest) done.push_back(std::move(p));
      rest.clear();
      break;
    }
    if (!MayFollowLink({st.st_uid, folder.st_uid, folder.st_mode}, ::geteuid())) {
      result.refusedLink = here;
      result.refusedOwner = st.st_uid;
      return result;
    }
    if (++links > 40) {
      result.error = ELOOP;
      return result;
    }
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(here.c_str(), buf, sizeof buf);
    if (n < 0 || n == static_cast<ssize_t>(sizeof buf)) {
      result.error = n < 0 ? errno : ENAMETOOLONG;
      return result;
    }
    const std::string target(buf, static_cast<std::size_t>(n));
    if (!target.empty() && target.front() == '/') {
      absolute = true;
      done.clear();
    }
    std::deque<std::string> spliced = Components(target);
    for (auto it = spliced.rbegin(); it != spliced.rend(); ++it) rest.push_front(std::move(*it));
  }
  result.path = Join(absolute, done);
  return result;
}

}  // namespace kestrova
