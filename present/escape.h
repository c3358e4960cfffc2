// Texts from outside (a capture's beacon and stamps, file names) shown on a
// terminal or in a single line: control characters must not act, so they are
// shown, never passed on.
#pragma once

#include <QString>
#include <QStringView>

namespace kestrova {

// `text` with every control character (C0 U+0000..U+001F, DEL U+007F and C1
// U+0080..U+009F) written as "\xNN", NN its code in upper-case hex. Bytes of
// a file name that are not UTF-8 (carried as U+DC80..U+DCFF, see
// files/nativepath.h) are written as "\xNN" of the byte. Windows-1252 text
// decoded by FromCp1252 holds C1 characters only for the bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D); its printable 0x80..0x9F
// (the euro sign, quotes, dashes) stay as they are. Invisible characters
// that act on the text around them (format characters such as the bidi
// overrides U+202A..U+202E and isolates U+2066..U+2069, the marks U+200E and
// U+200F, zero-width characters, tags; the line and paragraph separators)
// are written as "\uXXXX" ("\UXXXXXXXX" beyond U+FFFF).
QString EscapeControls(QStringView text);

// For a text box: as EscapeControls, but C0 characters and DEL as their
// visible control pictures (U+2400..U+241F, U+2421).
QString ShowControls(QStringView text);

}  // namespace kestrova
