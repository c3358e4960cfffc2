/*
 * Builds the fixed-size, white About window. A table of labels is placed in twips, and single
 * labels are then looked up again by object name to restyle them: the larger title, the bold call
 * sign, the two link-styled labels and the grey, wrapped disclaimer. A group box holds the version
 * line. The picture comes from this library's Qt resources, which are registered first. Esc
 * without modifiers closes the window; every other key goes on to QWidget.
 */
#include "ui/window/aboutbox.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>

#include "present/programinfo.h"
#include "ui/model/layout.h"

// The picture lives in this library's resources; a static library must
// register them itself.
static void InitUiResources() { Q_INIT_RESOURCE(ui); }

namespace kestrova {

namespace {

// Shown verbatim as plain text in Label11, wrapped to fit its box.
const char* const Disclaimer =
    "THE SOFTWARE IS PROVIDED AS IT IS, WITHOUT ANY WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING "
    "ANY WARRANTY THAT IT IS MERCHANTABLE OR FIT FOR A PARTICULAR PURPOSE. ITS AUTHORS ACCEPT NO LIABILITY "
    "FOR ANY DAMAGES, HOWEVER CAUSED, ARISING FROM THE USE OR THE PERFORMANCE OF THE SOFTWARE. YOU USE IT "
    "AT YOUR OWN RISK.";

// One label of the box: its object name, its place in twips and its text.
struct AboutLabel {
  const char* name;
  Twips place;
  QString text;
};

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint) {
  // Registration has to happen before the pixmap below is loaded from the resource path; an
  // unregistered resource gives an empty pixmap.
  InitUiResources();
  setObjectName(QStringLiteral("Info"));
  setWindowTitle(QStringLiteral("Info"));
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  // The window's size in twips, converted to pixels like every geometry below.
  setFixedSize(Px(8550), Px(4620));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setFont(ControlFont(font()));

  const AboutLabel labels[] = {
      {"Label1", {120, 120, 5895, 375}, QStringLiteral("Kestrova-1 Telemetry Decoder")},
      {"Label3", {120, 600, 3255, 255}, QString::fromUtf8(RightsNotice)},
      {"Label10", {120, 840, 3255, 255}, QStringLiteral("All Rights Reserved.")},
      {"Label8", {120, 1080, 735, 255}, QString::fromUtf8(MakerCallSign)},
      {"Label6", {120, 2280, 855, 255}, QStringLiteral("Homepage:")},
      {"Label4", {1080, 2280, 1815, 255}, QString::fromUtf8(MakerHomepage)},
      {"Label7", {120, 2520, 615, 255}, QStringLiteral("e-mail:")},
      {"Label5", {1080, 2520, 1815, 255}, QString::fromUtf8(MakerEmail)},
      {"Label11", {120, 3360, 8295, 1095}, QString::fromUtf8(Disclaimer)},
  };
  for (const AboutLabel& l : labels) {
    auto* label = new QLabel(l.text, this);
    label->setObjectName(QString::fromLatin1(l.name));
    label->setGeometry(l.place.Rect());
    // Plain text, so the notice, homepage and e-mail strings are never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
  }
  // These lookups depend on the names set in the table above; a name that is not there makes
  // findChild return null.
  auto* title = findChild<QLabel*>(QStringLiteral("Label1"));
  QFont f = title->font();
  f.setPixelSize(18);  // 13.5 pt
  title->setFont(f);
  auto* call = findChild<QLabel*>(QStringLiteral("Label8"));
  f = call->font();
  f.setBold(true);
  call->setFont(f);
  for (const char* name : {"Label4", "Label5"}) {
    auto* link = findChild<QLabel*>(QString::fromLatin1(name));
    QFont lf = link->font();
    lf.setUnderline(true);
    link->setFont(lf);
    QPalette lp = link->palette();
    // The links only look like links: NoTextInteraction, set above, means they cannot be clicked.
    lp.setColor(QPalette::WindowText, QColor(0, 0, 255));
    link->setPalette(lp);
  }
  auto* disclaimer = findChild<QLabel*>(QStringLiteral("Label11"));
  disclaimer->setWordWrap(true);
  disclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  disclaimer->setFont(ControlFont(disclaimer->font(), 11));  // Arial 8.25 pt or its metric twin
  QPalette dp = disclaimer->palette();
  dp.setColor(QPalette::WindowText, QColor(128, 128, 128));
  disclaimer->setPalette(dp);

  auto* frame = new QGroupBox(this);
  frame->setObjectName(QStringLiteral("Frame1"));
  frame->setGeometry(Twips{120, 1440, 3375, 615}.Rect());
  // Parented to the group box, so its geometry is relative to the frame, not to the window.
  auto* version = new QLabel(QString::fromLatin1(VersionLine), frame);
  version->setObjectName(QStringLiteral("Label2"));
  version->setGeometry(Twips{120, 240, 3135, 255}.Rect());
  version->setAlignment(Qt::AlignCenter);

  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("Image1"));
  image->setGeometry(Twips{4200, 120, 4275, 3060}.Rect());
  image->setPixmap(QPixmap(QStringLiteral(":/kestrova/satellite.png")));
  // The pixmap is stretched to the label's rectangle whatever its own size.
  image->setScaledContents(true);
}

void AboutBox::keyPressEvent(QKeyEvent* event) {
  // Only a bare Esc closes the box; with modifiers the key goes on to QWidget.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace kestrova
