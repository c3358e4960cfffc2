// Text from a capture or a TNC (stamps, beacons, source and file names) is
// shown as the characters it holds, never read as markup: every label and
// tooltip that may carry such text goes through these.
#pragma once

#include <QString>

class QLabel;

namespace kestrova {

// Sets `text` on `label` as plain text.
void SetPlainText(QLabel& label, const QString& text);

// `text` as a tooltip shows it, line breaks kept; empty stays empty (no tooltip).
QString PlainToolTip(const QString& text);

}  // namespace kestrova
