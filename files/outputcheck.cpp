#include "files/outputcheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

#include "files/nativepath.h"

namespace kestrova {

namespace {

// What a path names: the file's device and inode, or for a file yet to be
// made its folder's and its name.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  QString name;         // empty for an existing file
  bool device = false;  // a character device (a terminal, /dev/null): outputs may share it
  bool operator==(const Identity& o) const { return dev == o.dev && ino == o.ino && name == o.name; }
};

std::optional<Identity> IdentityOf(const QString& path) {
  struct stat st;
  if (path == QLatin1String("-")) {
    if (::fstat(STDOUT_FILENO, &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, {}, S_ISCHR(st.st_mode)};
  }
  if (::stat(NativePath(path).constData(), &st) == 0) return Identity{st.st_dev, st.st_ino, {}, S_ISCHR(st.st_mode)};
  const QFileInfo info(path);
  QString folder = info.path();
  if (folder.isEmpty()) folder = QStringLiteral(".");
  if (::stat(NativePath(folder).constData(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino, info.fileName()};
}

}  // namespace

std::optional<QString> OutputClash(const QList<NamedOutput>& outputs, const QStringList& inputs) {
  for (qsizetype i = 0; i < outputs.size(); ++i) {
    const std::optional<Identity> out = IdentityOf(outputs[i].path);
    if (!out) continue;  // cannot be opened either: its own error follows
    const QString shown =
        outputs[i].option + QStringLiteral(": ") +
        (outputs[i].path == QLatin1String("-") ? QStringLiteral("standard output") : ShownPath(outputs[i].path));
    for (const QString& input : inputs) {
      const std::optional<Identity> in = IdentityOf(input);
      if (in && in->name.isEmpty() && *in == *out) return shown + QStringLiteral(": is an input of this run");
    }
    for (qsizetype j = 0; j < i; ++j) {
      const std::optional<Identity> other = IdentityOf(outputs[j].path);
      if (other && *other == *out && !out->device)
        return shown + QStringLiteral(": is also the %1 output").arg(outputs[j].option);
    }
  }
  return std::nullopt;
}

}  // namespace kestrova
