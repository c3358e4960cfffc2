// Outputs that would destroy each other or an input: two outputs that are the
// same file, or an output that is an input (a capture file, the TNC's serial
// device). Files are compared by device and inode (hard and symbolic links
// count); a file that does not exist yet by its folder's device and inode and
// its name. "-" is standard output.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kestrova {

struct NamedOutput {
  QString option;  // "--json"
  QString path;    // "-": standard output
};

// The first clash as a message ("--json: out.kss: is also the --recording
// output"), or nullopt when every output is a file of its own.
std::optional<QString> OutputClash(const QList<NamedOutput>& outputs, const QStringList& inputs);

}  // namespace kestrova
