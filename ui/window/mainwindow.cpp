/*
 * Builds and drives the main window over its MainViewModel. The constructor lays out the channel
 * grid, chart, status line, counter and scroll bar at fixed twip positions, then adds the menus,
 * limits panel, stretching and snapshot. The model's change signals drive SyncTexts, SyncChart and
 * UpdateActions, which copy its state into widgets only where it differs. Menu commands and widget
 * events call back into the model. An application-wide event filter turns arrow and paging keys
 * into browsing unless a dock list, the beacon box or the chart claims them.
 */
#include "ui/window/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <vector>

#include "files/nativepath.h"
#include "files/report.h"
#include "live/forwarding.h"
#include "present/format.h"
#include "present/programinfo.h"
#include "telemetry/mission.h"
#include "ui/chart/chartreach.h"
#include "ui/chart/chartwidget.h"
#include "ui/common/plaintext.h"
#include "ui/common/stretchlayout.h"
#include "ui/live/linkpanel.h"
#include "ui/live/listenarchive.h"
#include "ui/model/layout.h"
#include "ui/window/aboutbox.h"
#include "ui/window/gotodialog.h"
#include "ui/window/keytable.h"
#include "ui/window/limitspanel.h"
#include "ui/window/snapshot.h"
#include "ui/window/statusfit.h"

namespace kestrova {

namespace {

// The channel grid: one row per line of channels, -1 for an empty cell.
// Channel 4 has no place in it.
struct GridRow {
  // The row's y in twips, shared by the option, box and unit of all three columns.
  int top;
  // Channel per column, or -1 for an empty cell.
  int channel[3];
};
// Rows and columns are read in order by SelectAdjacentChannel, so this order is also the Up/Down
// order.
constexpr GridRow Grid[] = {
    {120, {3, 2, -1}},    {480, {5, 6, 7}},     {720, {8, 9, 10}},    {1080, {18, 19, 20}}, {1320, {22, 23, 24}},
    {1560, {27, 28, 29}}, {1920, {21, 16, 17}}, {2160, {11, 12, 26}}, {2400, {13, 14, 15}}, {2640, {0, 1, 25}},
    {2880, {30, 31, 32}}, {3360, {33, 34, -1}}, {3720, {38, 37, 39}}, {3960, {35, 36, -1}},
};
// Left edges of option button, value box and unit label in each column.
constexpr int ColumnLeft[3][3] = {{120, 2040, 2880}, {3480, 5400, 6240}, {6840, 8760, 9600}};
// Option button width and height in twips; UnitSize gives the same for the unit label.
constexpr int OptionSize[2] = {1815, 255};
constexpr int BoxHeight = 285;
constexpr int UnitSize[2] = {375, 255};

// Box width in twips: widest for a date, medium for a mode, narrow for a number.
int BoxWidth(int channel) { return IsDateChannel(channel) ? 2295 : IsModeChannel(channel) ? 1335 : 735; }
// Unit labels that lie outside the window: no widgets.
bool HasUnitLabel(int channel) { return !IsDateChannel(channel) && !IsModeChannel(channel); }
// These four value boxes show their text in grey, set once in BuildControls.
bool GreyText(int channel) { return channel == 18 || channel == 19 || channel == 20 || channel == 27; }

constexpr double BoldPoints = 9.75;

// Changes one role on a copy of the widget's palette, so the other roles stay as they were.
void SetColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(role, colour);
  w->setPalette(p);
}

// Room a QLineEdit leaves for its text: frame and inner margins.
constexpr int LineEditPadding = 7;

// The longest mode name sizes the mode boxes' font once, so every mode name fits.
QString LongestModeName() {
  QString longest;
  for (int mode = 0; mode < ModeCount; ++mode)
    if (ModeName(mode).size() > longest.size()) longest = ModeName(mode);
  return longest;
}

// The largest font, up to `font`'s size, at which `text` fits `box`.
QFont FittingFont(const QLineEdit* box, QFont font, const QString& text) {
  // Steps down one pixel at a time from the font's pixel size and stops at the first size that
  // fits. When none fits, the loop's last try, 7 pixels, is kept.
  for (int px = font.pixelSize(); px > 6; --px) {
    font.setPixelSize(px);
    if (QFontMetrics(font).horizontalAdvance(text) <= box->width() - LineEditPadding) break;
  }
  return font;
}

void FitFont(QLineEdit* box, const QString& text) { box->setFont(FittingFont(box, box->font(), text)); }

// Shows a value in its box; a value too long for the box's own font (a large
// counter, say) is shown in a smaller one rather than cut off.
void SetValueText(QLineEdit* box, const QFont& own, const QString& text) {
  // Unchanged text returns early and leaves the font as it is.
  if (box->text() == text) return;
  // The box's own font is tried first, so a value that fits again after a long one goes back to
  // full size.
  const bool fits = QFontMetrics(own).horizontalAdvance(text) <= box->width() - LineEditPadding;
  const QFont font = fits ? own : FittingFont(box, own, text);
  // The font is set only when it differs, so a refresh with the same font causes no new layout.
  if (box->font() != font) box->setFont(font);
  box->setText(text);
}

void SetTextIfChanged(QLineEdit* edit, const QString& text) {
  if (edit->text() != text) edit->setText(text);
}

// The status line's colours: grey for news, a dark red that reads on the
// window's grey for failures.
const QColor StatusGrey(128, 128, 128);
const QColor StatusFailureRed(160, 0, 0);

// The record scroll bar, with a focus frame when it has the keyboard focus.
class RecordScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  // Draws the focus frame over the normal bar, inset by one pixel, two pixels wide, in the
  // palette's highlight colour.
  void paintEvent(QPaintEvent* event) override {
    QScrollBar::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidth(2);
    painter.setPen(pen);
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
  }
};
// The default listen chooser, stored in listenChooser_. It returns nullopt when the dialog is
// cancelled.
std::optional<ListenChoice> ListenWithDialog(QWidget* parent, const ListenChoice& last) {
  ListenDialog dialog(last, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

// The default file chooser, stored in chooser_. It returns nullopt when nothing was chosen.
std::optional<QStringList> ChooseWithDialog(QWidget* parent) {
  const QStringList files =
      QFileDialog::getOpenFileNames(parent, QStringLiteral("Open KISS File"), QString(),
                                    QStringLiteral("Log Files (*.kss);;Text Files (*.txt);;All Files (*)"));
  if (files.isEmpty()) return std::nullopt;
  // The dialog gives names as text; one that is not UTF-8 has lost its bytes.
  QStringList paths, lost;
  // Names that ChosenPath cannot carry are collected and listed in one message while the rest
  // still open; if every name is lost, an empty list is returned, not nullopt.
  for (const QString& file : files) {
    if (const auto path = ChosenPath(file))
      paths << *path;
    else
      lost << file;
  }
  if (!lost.isEmpty())
    QMessageBox::information(parent, QStringLiteral("Open KISS File"),
                             QStringLiteral("These file names are not valid UTF-8 and cannot be opened from the "
                                            "dialog; drop them on the window or rename them:\n") +
                                 lost.join(u'\n'));
  return paths;
}

}  // namespace

// A blank programFolder falls back to the executable's folder, which the settings, the snapshots
// and the limits search then use.
MainWindow::MainWindow(const QString& programFolder, QWidget* parent)
    : QMainWindow(parent),
      programFolder_(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder),
      chooser_(ChooseWithDialog),
      listenChooser_(ListenWithDialog) {
  setObjectName(QStringLiteral("Form1"));
  title_ = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(ProgramTitle), QString::fromUtf8(MakerCallSign));
  setWindowTitle(title_);
  // ExitProgram is a replaceable hook that MenuFileExit calls once the window has closed.
  ExitProgram = [] { QCoreApplication::exit(0); };
  // Parented to the window; it reads the live state through the callback whenever it needs it.
  new LinkPanel([this] { return model_.Live(); }, this);

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Client"));
  // The original size, and the smallest; extra room goes to the chart and the status line.
  client->resize(Px(10095), Px(9915));
  client->setMinimumSize(client->size());
  client->setAutoFillBackground(true);
  SetColour(client, QPalette::Window, WindowBackground);
  client->setFont(ControlFont(client->font()));
  setCentralWidget(client);
  BuildControls(client);
  // Needs channelOption_, which BuildControls has just filled.
  channelButtons_ = new ChartChannelButtons(model_, channelOption_, this);
  // Must come before LimitsPanel, which finds MnuFile and MnuView by object name to add its items.
  BuildMenus();
  connect(chart_, &ChartWidget::menuBuilt, channelButtons_, &ChartChannelButtons::AddStripItems);
  limits_ = new LimitsPanel(*this);
  // Placed after limits_ exists, because the Placed hook calls SyncStatus, which asks the limits
  // panel for its alarm.
  BuildStretching(client);
  ConnectViewCommands();

  snapshot_ = new Snapshot(programFolder_, this);
  // The snapshot's news and failures go to the status line.
  connect(snapshot_, &Snapshot::statusChanged, &model_, &MainViewModel::SetStatusText);
  connect(snapshot_, &Snapshot::statusFailed, &model_, &MainViewModel::SetStatusFailure);

  connect(&model_, &MainViewModel::textsChanged, this, &MainWindow::SyncTexts);
  connect(&model_, &MainViewModel::chartChanged, this, &MainWindow::SyncChart);
  connect(&model_, &MainViewModel::runningChanged, this, &MainWindow::SetRunning);
  connect(&model_, &MainViewModel::exportingChanged, this, &MainWindow::SetExporting);
  // Application-wide, so browsing keys reach the window whatever widget has focus. The destructor
  // removes it.
  qApp->installEventFilter(this);
  connect(&model_, &MainViewModel::listeningChanged, this, &MainWindow::SetListening);

  // Labels, settings and limits are all in place before the first SyncTexts fills the widgets.
  model_.InitChannelLabels();
  settings_ = ReadSettings(programFolder_);
  snapshotButton_->setVisible(settings_.snapshotButton);
  limits_->LoadFromSearchPath(programFolder_);
  SyncTexts();

  setAcceptDrops(true);
  // The window opens at its smallest size; RememberGeometry may replace this with the saved
  // geometry.
  setMinimumSize(minimumSizeHint());
  resize(minimumSize());
}

void MainWindow::BuildStretching(QWidget* client) {
  using S = StretchLayout;
  // The chart frame and chart grow with the window. The check boxes, counter and scroll bar keep
  // their place against the bottom-right corner. The status line widens and moves down, and the
  // snapshot button only moves down.
  auto* stretch = new StretchLayout(client);
  for (QWidget* w : {static_cast<QWidget*>(chartFrame_), static_cast<QWidget*>(chart_)})
    stretch->Add(w, S::GrowWide | S::GrowTall);
  for (QWidget* w : {static_cast<QWidget*>(barCheck_), static_cast<QWidget*>(timeCheck_),
                     static_cast<QWidget*>(counter_), static_cast<QWidget*>(recordScroll_)})
    stretch->Add(w, S::MoveRight | S::MoveDown);
  stretch->Add(statusLine_, S::GrowWide | S::MoveDown);
  stretch->Add(snapshotButton_, S::MoveDown);
  // After each placement, the status text is fitted again to the line's new width.
  stretch->Placed = [this] { SyncStatus(); };
}

void MainWindow::RememberGeometry() {
  // Only after this call does closeEvent save the geometry and the align setting.
  rememberGeometry_ = true;
  QSettings settings;
  // A restored geometry also counts as centred, so showEvent leaves the window where it was.
  if (restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray())) centred_ = true;
  alignAction_->setChecked(settings.value(QStringLiteral("view/alignByTime"), false).toBool());
}

MainWindow::~MainWindow() {
  // Removed first, so that no key event reaches the window while it is being destroyed.
  qApp->removeEventFilter(this);
  // The About box is made without a parent, so the window deletes it here; about_ is null when the
  // box was never opened.
  delete about_.data();
}

void MainWindow::BuildControls(QWidget* client) {
  // One exclusive group for all channels; each button's id is its channel number.
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (const GridRow& row : Grid) {
    for (int col = 0; col < 3; ++col) {
      const int ch = row.channel[col];
      if (ch < 0) continue;
      const int* left = ColumnLeft[col];
      auto* option = new QRadioButton(client);
      option->setObjectName(QStringLiteral("Option1_%1").arg(ch));
      option->setGeometry(Twips{left[0], row.top, OptionSize[0], OptionSize[1]}.Rect());
      // Options take focus by Tab, not by a click.
      option->setFocusPolicy(Qt::TabFocus);
      group->addButton(option, ch);
      // A click goes only to the model; SyncTexts sets the check marks from the model's selection.
      connect(option, &QRadioButton::clicked, this, [this, ch] { model_.Option1_Click(ch); });
      channelOption_[static_cast<std::size_t>(ch)] = option;

      auto* box = new QLineEdit(client);
      box->setObjectName(QStringLiteral("Text1_%1").arg(ch));
      box->setGeometry(Twips{left[1], row.top, BoxWidth(ch), BoxHeight}.Rect());
      box->setReadOnly(true);
      box->setTextMargins(0, 0, 0, 0);
      if (GreyText(ch)) SetColour(box, QPalette::Text, QColor(128, 128, 128));
      // The mode font is fitted before the font is recorded in boxFont_, so SetValueText returns
      // to the fitted font.
      if (IsModeChannel(ch)) FitFont(box, LongestModeName());
      valueBox_[static_cast<std::size_t>(ch)] = box;
      boxFont_[static_cast<std::size_t>(ch)] = box->font();

      // Date and mode channels get no unit label. Their unitLabel_ entry stays null, and SyncTexts
      // skips it.
      if (HasUnitLabel(ch)) {
        auto* unit = new QLabel(client);
        unit->setObjectName(QStringLiteral("Label2_%1").arg(ch));
        unit->setGeometry(Twips{left[2], row.top, UnitSize[0], UnitSize[1]}.Rect());
        unitLabel_[static_cast<std::size_t>(ch)] = unit;
      }
    }
  }

  auto* line = new QFrame(client);
  line->setObjectName(QStringLiteral("Line1"));
  // A one-pixel divider across the client.
  line->setGeometry(Px(120), Px(3240), Px(9960) - Px(120), 1);
  line->setAutoFillBackground(true);
  SetColour(line, QPalette::Window, QColor(224, 224, 224));

  auto* label1 = new QLabel(QStringLiteral("beacon message"), client);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->setGeometry(Twips{360, 4320, 1455, 255}.Rect());
  beaconLabel_ = label1;

  beaconBox_ = new QLineEdit(client);
  beaconBox_->setObjectName(QStringLiteral("Text6"));
  beaconBox_->setGeometry(Twips{2040, 4320, 4095, 285}.Rect());
  beaconBox_->setReadOnly(true);  // what was received: it can be selected and copied, never changed

  QFont bold = client->font();
  bold.setPointSizeF(BoldPoints);
  bold.setBold(true);
  stampLabel_ = new QLabel(client);
  stampLabel_->setObjectName(QStringLiteral("Label5"));
  stampLabel_->setGeometry(Twips{6840, 4320, 3135, 255}.Rect());
  stampLabel_->setFont(bold);
  SetColour(stampLabel_, QPalette::WindowText, QColor(64, 64, 64));

  chartFrame_ = new QGroupBox(client);
  chartFrame_->setObjectName(QStringLiteral("Frame1"));
  chartFrame_->setGeometry(Twips{120, 4680, 9855, 4695}.Rect());
  chartFrame_->setFont(bold);

  chart_ = new ChartWidget(chartFrame_);
  chart_->setObjectName(QStringLiteral("MSChart1"));
  chart_->setGeometry(Twips{120, 240, 9615, 4335}.Rect());
  chart_->setToolTip(QStringLiteral("graphical value"));
  chart_->setFont(client->font());

  barCheck_ = new QCheckBox(QStringLiteral("B"), chartFrame_);
  barCheck_->setObjectName(QStringLiteral("Check1"));
  barCheck_->setGeometry(Twips{9240, 4320, 375, 255}.Rect());
  barCheck_->setFont(client->font());
  barCheck_->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
  // Starts checked, which means bars; each toggle tells the model.
  barCheck_->setChecked(true);
  // Raised above the chart, which shares the frame and overlaps this spot.
  barCheck_->raise();
  connect(barCheck_, &QCheckBox::toggled, &model_, &MainViewModel::SetBarStyle);
  BuildChartControls(client);

  snapshotButton_ = new QPushButton(QStringLiteral("S"), client);
  snapshotButton_->setObjectName(QStringLiteral("Command1"));
  snapshotButton_->setGeometry(Twips{120, 9480, 495, 315}.Rect());
  connect(snapshotButton_, &QPushButton::clicked, this, &MainWindow::Command1_Click);

  // The counter keeps its right edge and grows to the left into the status
  // line's end, so that "#10000000 / 10000000" shows whole.
  constexpr int CounterRight = 7680 + 855, CounterWidth = 2025, CounterGap = 90;
  statusLine_ = new QLineEdit(client);
  statusLine_->setObjectName(QStringLiteral("Text4"));
  // The line runs from 720 twips to the gap before the counter: 8535 − 2025 − 90 − 720 = 5700
  // twips wide.
  statusLine_->setGeometry(Twips{720, 9480, CounterRight - CounterWidth - CounterGap - 720, 285}.Rect());
  statusLine_->setReadOnly(true);
  statusLine_->setFrame(false);
  SetColour(statusLine_, QPalette::Text, QColor(128, 128, 128));
  SetColour(statusLine_, QPalette::Base, WindowBackground);

  counter_ = new QLineEdit(client);
  counter_->setObjectName(QStringLiteral("Text2"));
  // Starts at 8535 − 2025 = 6510 twips and is right-aligned, so a long counter still ends at the
  // same edge.
  counter_->setGeometry(Twips{CounterRight - CounterWidth, 9480, CounterWidth, 285}.Rect());
  counter_->setReadOnly(true);
  counter_->setFrame(false);
  counter_->setAlignment(Qt::AlignRight);
  SetColour(counter_, QPalette::Base, WindowBackground);
  // Kept as the counter's own font, which SetValueText goes back to once the text fits again.
  counterFont_ = counter_->font();

  recordScroll_ = new RecordScrollBar(Qt::Horizontal, client);
  recordScroll_->setObjectName(QStringLiteral("HScroll1"));
  recordScroll_->setGeometry(Twips{8640, 9480, 1335, 375}.Rect());
  recordScroll_->setSingleStep(1);
  recordScroll_->setPageStep(1);
  // Records are counted from 1, so the bar starts at 1 and steps one record at a time.
  recordScroll_->setRange(1, ScrollMaximumInitial);
  recordScroll_->setValue(1);
  // Takes focus by Tab and by click; the overridden paint shows a frame while it has focus.
  recordScroll_->setFocusPolicy(Qt::StrongFocus);
  // Scrolling by the user goes to the model; SyncTexts blocks this signal while it writes the
  // model's value back.
  connect(recordScroll_, &QScrollBar::valueChanged, &model_, &MainViewModel::SetScrollValue);
}

void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("MnuFile"));
  // Each object name is what InstallShortcuts and LimitsPanel look up, so renaming an action loses
  // its shortcut or its place.
  openAction_ = file->addAction(QStringLiteral("&Open KISS File"), this, &MainWindow::MenuFileOpen);
  openAction_->setObjectName(QStringLiteral("MenuFileOpen"));
  BuildArchiveMenu(file);
  goToAction_ = file->addAction(QStringLiteral("&Go to\u2026"), this, &MainWindow::MenuFileGoTo);
  goToAction_->setObjectName(QStringLiteral("MenuFileGoTo"));
  stopAction_ = file->addAction(QStringLiteral("&Stop"), this, &MainWindow::MenuFileStop);
  stopAction_->setObjectName(QStringLiteral("MenuFileStop"));
  // Both Stop items start disabled, and UpdateActions enables them from the model's rules.
  stopAction_->setEnabled(false);
  listenAction_ = file->addAction(QStringLiteral("&Listen to TNC…"), this, &MainWindow::MenuFileListen);
  listenAction_->setObjectName(QStringLiteral("MenuFileListen"));
  stopListeningAction_ = file->addAction(QStringLiteral("Stop l&istening"), this, &MainWindow::MenuFileStopListening);
  stopListeningAction_->setObjectName(QStringLiteral("MenuFileStopListening"));
  stopListeningAction_->setEnabled(false);
  QAction* exit = file->addAction(QStringLiteral("E&xit"), this, &MainWindow::MenuFileExit);
  exit->setObjectName(QStringLiteral("MenuFileExit"));

  QMenu* tlm = bar->addMenu(QStringLiteral("&TLM File"));
  tlm->setObjectName(QStringLiteral("MnuSettings"));
  csvAction_ = tlm->addAction(QStringLiteral("Write &CSV File"), this, &MainWindow::WriteCsvFile);
  csvAction_->setObjectName(QStringLiteral("WriteCSVFile"));
  tlmAction_ = tlm->addAction(QStringLiteral("Write T&LM File"), this, &MainWindow::WriteTlmFile);
  tlmAction_->setObjectName(QStringLiteral("WriteTLMFile"));

  exportRangeAction_ = tlm->addAction(QStringLiteral("&Export range\u2026"), this, &MainWindow::MenuExportRange);
  exportRangeAction_->setObjectName(QStringLiteral("ExportRange"));

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("MnuView"));
  view->addAction(QStringLiteral("&Beacons\u2026"), this, &MainWindow::MenuViewBeacons)
      ->setObjectName(QStringLiteral("ViewBeacons"));
  BuildAlignControls(view);

  // Info is an action on the bar itself, not a menu, and opens the About box directly.
  QAction* info = bar->addAction(QStringLiteral("&Info"), this, &MainWindow::MnuInfo);
  info->setObjectName(QStringLiteral("MnuInfo"));

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("MnuHelp"));
  help->addAction(QStringLiteral("&Keyboard shortcuts"), this, &MainWindow::MenuHelpKeys)
      ->setObjectName(QStringLiteral("HelpKeys"));
  // Run last, so every action the key table names exists; items added afterwards by other code get
  // no key here.
  InstallShortcuts(this);
}

void MainWindow::SyncTexts() {
  const MainViewModel& m = model_;
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const auto i = static_cast<std::size_t>(ch);
    if (QRadioButton* option = channelOption_[i]) {
      if (option->text() != m.Captions()[i]) option->setText(m.Captions()[i]);
      const bool selected = m.HasSelection() && m.SelectedChannel() == ch;
      if (option->isChecked() != selected) {
        // An exclusive group cannot uncheck its last button directly.
        option->group()->setExclusive(false);
        option->setChecked(selected);
        option->group()->setExclusive(true);
      }
    }
    if (QLineEdit* box = valueBox_[i]) {
      // The limits panel marks the text, and SetValueText then shrinks the font if the marked text
      // is too long.
      SetValueText(box, boxFont_[i], limits_->BoxText(ch, m.ValueTexts()[i]));
      // StyleBox may reset the palette, so the cached background is cleared to force the SetColour
      // below.
      if (limits_->StyleBox(*box, ch)) shownBackground_[i] = QColor();  // the look changed: colours again
      const QColor bg = m.ValueBackground(ch);
      // The cached colour skips the palette change when the background is the same.
      if (shownBackground_[i] != bg) {
        shownBackground_[i] = bg;
        SetColour(box, QPalette::Base, bg);
      }
    }
    if (QLabel* unit = unitLabel_[i]; unit && unit->text() != m.Units()[i]) unit->setText(m.Units()[i]);
  }
  SetPlainText(*stampLabel_, m.StampText());
  if (chartFrame_->title() != m.FrameCaption()) chartFrame_->setTitle(m.FrameCaption());
  SetValueText(counter_, counterFont_, m.CounterText());
  SyncStatus();
  // The base title plus the model's suffix and the limits' suffix.
  if (const QString title = title_ + m.TitleSuffix() + limits_->TitleSuffix(); windowTitle() != title)
    setWindowTitle(title);
  SetTextIfChanged(beaconBox_, m.BeaconText());
  // While a live pass is followed the box shows the newest beacon and says so.
  if (const QString caption = m.BeaconIsNewest() ? QStringLiteral("newest beacon") : QStringLiteral("beacon message");
      beaconLabel_->text() != caption)
    beaconLabel_->setText(caption);
  if (const QString tip = m.BeaconStamp().isEmpty() ? QString() : QStringLiteral("received %1").arg(m.BeaconStamp());
      beaconBox_->toolTip() != tip)
    beaconBox_->setToolTip(tip);

  // Blocked so that writing the model's values back does not come back through valueChanged into
  // SetScrollValue.
  const QSignalBlocker block(recordScroll_);
  // The maximum is never below the minimum, so minimum 1 with maximum 0 gives the range 1–1.
  recordScroll_->setRange(m.ScrollMinimum(), std::max(m.ScrollMinimum(), m.ScrollMaximum()));
  recordScroll_->setValue(m.ScrollValue());
  recordScroll_->setEnabled(m.ScrollEnabled());
}

void MainWindow::SyncStatus() {
  // A text too long for the line is shortened, a live alarm at its end never;
  // the tooltip holds it whole.
  const QString alarm = limits_ ? limits_->LiveAlarm() : QString();
  const QString full = JoinStatusLine(model_.StatusText(), alarm);
  const QString shown =
      FitStatusLine(model_.StatusText(), alarm, statusLine_->width() - LineEditPadding, statusLine_->fontMetrics());
  SetTextIfChanged(statusLine_, shown);
  // The tooltip is set only when the shown text was shortened.
  const QString tip = PlainToolTip(shown == full ? QString() : full);
  if (statusLine_->toolTip() != tip) statusLine_->setToolTip(tip);
  const QColor colour = model_.StatusIsFailure() ? StatusFailureRed : StatusGrey;
  if (statusLine_->palette().color(QPalette::Text) != colour) SetColour(statusLine_, QPalette::Text, colour);
}

void MainWindow::SyncChart() {
  // completeBaseName drops only the last suffix: "a.b.kss" gives "a.b".
  chart_->SetCaptureName(QFileInfo(model_.CurrentFile()).completeBaseName());
  chart_->SetContent(model_.Chart());
}

void MainWindow::SetRunning(bool running) {
  UpdateActions();
  // Qt's override cursors stack, so each run start pushes one and each end pops one; starts and
  // ends must pair.
  if (running)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// Both only refresh which commands are enabled.
void MainWindow::SetExporting(bool) { UpdateActions(); }
void MainWindow::SetListening(bool) { UpdateActions(); }

// The model's start rules decide what may start.
void MainWindow::UpdateActions() {
  openAction_->setEnabled(model_.CanOpen());
  csvAction_->setEnabled(model_.CanExportCsv());
  listenAction_->setEnabled(model_.CanListen());
  tlmAction_->setEnabled(model_.CanExportTlm());
  goToAction_->setEnabled(model_.CanGoTo());
  stopAction_->setEnabled(model_.CanStop());
  stopListeningAction_->setEnabled(model_.CanStopListening());
  exportRangeAction_->setEnabled(model_.CanExportRange());
  snapshotButton_->setEnabled(model_.CanSnapshot());
  UpdateArchiveActions();
}

void MainWindow::MenuFileListen() {
  if (!model_.CanListen() || !listenChooser_) return;
  QSettings settings;
  // The last choice from QSettings fills the dialog. An accepted choice is saved before it is
  // checked, so a source that fails to parse still comes back next time.
  const std::optional<ListenChoice> choice = listenChooser_(this, LoadListenChoice(settings));
  if (!choice) return;
  SaveListenChoice(settings, *choice);
  QString error;
  const std::optional<LiveSource> source = ParseSource(choice->source, &error);
  // A bad source ends here with the reason on the status line, before any archive or forwarder is
  // opened.
  if (!source) return model_.SetStatusText(error);
  std::unique_ptr<LiveArchiver> archiver;
  if (choice->archive) {
    archiver = OpenListenArchive(
        choice->archiveTarget, choice->station, *source, this,
        [this](const QString& text) { model_.SetStatusText(text); }, &error);
    if (!archiver) return model_.SetStatusText(error);
  }
  // An empty recording name means no recording.
  const QString recording = choice->record ? choice->folder + '/' + DefaultRecordingName() : QString();
  std::unique_ptr<ForwardRun> forwarding;
  if (const QStringList urls = ForwardUrls(choice->forwardTo); !urls.isEmpty()) {
    int status = 0;
    // The forwarders' notices come from their threads: told on this one.
    forwarding = ForwardRun::Start(
        urls, settings_, QString(), recording, QString(),
        [this](const QString& text) {
          // Queued onto the window's thread, so the model is touched only there.
          QMetaObject::invokeMethod(
              this, [this, text] { model_.SetStatusText(text); }, Qt::QueuedConnection);
        },
        &error, &status);
    // On failure, the archiver opened above is destroyed with its unique_ptr as this returns.
    if (!forwarding) return model_.SetStatusText(error);
  }
  // The archiver and forwarder are moved into the model.
  model_.StartListening(*source, recording, std::move(archiver), std::move(forwarding));
}

void MainWindow::MenuFileStopListening() { model_.StopListening(); }

// Starts listening from a source text with no dialog, archive or forwarding. Returns false when
// the text does not parse or the model refuses.
bool MainWindow::Listen(const QString& sourceText) {
  QString error;
  const std::optional<LiveSource> source = ParseSource(sourceText, &error);
  if (!source) {
    model_.SetStatusText(error);
    return false;
  }
  return model_.StartListening(*source, QString());
}

void MainWindow::MenuFileOpen() {
  if (!model_.CanOpen()) return;
  // The model asks for files through this callback; without a chooser it gets nullopt, as if
  // cancelled.
  model_.OpenCommand([this] { return chooser_ ? chooser_(this) : std::nullopt; });
}

void MainWindow::OpenFiles(const QStringList& files) {
  if (!model_.CanOpen() || files.isEmpty()) return;
  model_.OpenFiles(files);
}

void MainWindow::MenuFileGoTo() {
  if (!model_.CanGoTo()) return;
  // Created on first use and kept, so the last input survives. Its callback hands the text to the
  // model and returns the model's reason, if any.
  if (!goTo_) goTo_ = new GoToDialog([this](const QString& text) { return model_.GoTo(text); }, this);
  // The note is refreshed on every opening, because the stamp order changes with the records.
  goTo_->SetNote(model_.StampOrderNote());
  goTo_->Reopen();
  // open() shows the dialog window-modal and returns at once; the callback does the work.
  goTo_->open();
}

void MainWindow::MenuFileStop() {
  model_.Stop();
  if (import_->Running()) import_->Cancel();
}

bool MainWindow::BrowseKey(int key) {
  switch (key) {
    // Arrows step by one record and paging keys by 100.
    case Qt::Key_Left: model_.BrowseBy(-1); return true;
    case Qt::Key_Right: model_.BrowseBy(1); return true;
    case Qt::Key_PageUp: model_.BrowseBy(-100); return true;
    case Qt::Key_PageDown: model_.BrowseBy(100); return true;
    case Qt::Key_Home: model_.BrowseToFirst(); return true;
    case Qt::Key_End: model_.BrowseToLast(); return true;
    default: return false;
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on widgets count; returning false lets every other event through untouched.
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // Keys aimed at other top-level windows, such as the About box, are left alone.
  if (widget->window() != this) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // The keypad flag is masked off, so keypad arrows count as plain arrows.
  const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
  const bool inBeacon = widget == beaconBox_ || QApplication::focusWidget() == beaconBox_;
  // The docks' lists keep their own keys.
  if (limits_->OwnsKeys(widget)) return false;
  // Up and Down select the channel before or after the shown one; Ctrl+Up
  // and Ctrl+Down do so from every control.
  if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
      (modifiers == Qt::ControlModifier || (modifiers == Qt::NoModifier && !inBeacon))) {
    SelectAdjacentChannel(key->key() == Qt::Key_Up ? -1 : 1);
    return true;
  }
  // The chart gets its keys before browsing does.
  if (ChartKey(QApplication::focusWidget(), *key)) return true;
  // Any modifier, or a key aimed at the beacon box, is left to the widget.
  if (inBeacon || modifiers != Qt::NoModifier) return false;
  return BrowseKey(key->key());
}

void MainWindow::SelectAdjacentChannel(int step) {
  std::vector<int> order;  // the grid's reading order
  for (const GridRow& row : Grid)
    for (int ch : row.channel)
      if (ch >= 0) order.push_back(ch);
  const auto n = static_cast<int>(order.size());
  // With no selection, Down gives −1 + 1 = 0, the first channel, and Up gives n − 1, the last.
  int at = step > 0 ? -1 : n;  // before any selection: the first or the last
  if (model_.HasSelection())
    at = static_cast<int>(std::find(order.begin(), order.end(), model_.SelectedChannel()) - order.begin());
  // Clamped, not wrapped: at either end the step stays put.
  const int next = std::clamp(at + step, 0, n - 1);
  // At an end the selection is unchanged, so nothing is clicked again.
  if (model_.HasSelection() && order[static_cast<std::size_t>(next)] == model_.SelectedChannel()) return;
  model_.Option1_Click(order[static_cast<std::size_t>(next)]);
  // Focus moves to the new button only when a radio button already had focus, so keyboard users
  // follow the selection.
  if (QRadioButton* option = channelOption_[static_cast<std::size_t>(model_.SelectedChannel())];
      option && QApplication::focusWidget() && QApplication::focusWidget()->inherits("QRadioButton"))
    option->setFocus();
}

// Exit closes the window as its close button does (the question while
// recording, the settings saved), then ends the program even with the About
// box open.
void MainWindow::MenuFileExit() {
  // close() is false when closeEvent ignored the event, and then the program keeps running.
  if (close() && ExitProgram) ExitProgram();
}

void MainWindow::WriteCsvFile() { model_.WriteCsvFile(); }
void MainWindow::WriteTlmFile() { model_.WriteTlmFile(); }

void MainWindow::MnuInfo() {
  if (!about_) {
    about_ = new AboutBox();
    // Centred on the window's screen only when first made; later openings keep it where it was
    // left.
    if (QScreen* s = screen()) about_->move(s->availableGeometry().center() - about_->rect().center());
  }
  about_->show();
  about_->raise();
  about_->activateWindow();
}

void MainWindow::Command1_Click() {
  if (!model_.CanSnapshot()) return;
  snapshot_->Take(centralWidget(), {barCheck_, timeCheck_, snapshotButton_}, settings_.ImagePath, model_.CurrentFile());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open when the recording is not confirmed stopped.
  if (!ConfirmStopRecording(this, model_.Live())) return event->ignore();
  // Listening stops (the recording ends whole), a run in progress is
  // abandoned; an open About box keeps the program going.
  model_.StopListening();
  model_.Abort();
  // Saved only when RememberGeometry was called.
  if (rememberGeometry_) {
    QSettings settings;
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("view/alignByTime"), alignAction_->isChecked());
  }
  event->accept();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Centres on the first show only.
  if (!centred_) {
    centred_ = true;
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  // The drop is accepted only while opening is allowed and every URL is a local file; one remote
  // URL refuses the whole drop.
  if (!model_.CanOpen() || !mime->hasUrls()) return;
  for (const QUrl& url : mime->urls())
    if (!url.isLocalFile()) return;
  event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
    if (const auto path = ChosenPath(url)) files << *path;
  event->acceptProposedAction();
  // Decode after the drop has been answered, so the dragging program is not kept waiting.
  QTimer::singleShot(0, this, [this, files] { OpenFiles(files); });
}

// The chart's own controls: the time axis check box "T" above "B", and the
// chart's links to the shown record and the status line.
void MainWindow::BuildChartControls(QWidget* client) {
  timeCheck_ = new QCheckBox(QStringLiteral("T"), chartFrame_);
  timeCheck_->setObjectName(QStringLiteral("Check2"));
  timeCheck_->setGeometry(Twips{9240, 4050, 375, 255}.Rect());
  timeCheck_->setFont(client->font());
  timeCheck_->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
  timeCheck_->raise();
  // T is enabled only while the chart can offer a time axis; otherwise its tooltip gives the
  // chart's reason.
  auto syncAvailable = [this](bool available) {
    timeCheck_->setEnabled(available);
    timeCheck_->setToolTip(available ? QStringLiteral("time axis: records placed by their Stamps")
                                     : chart_->TimeAxisReason());
  };
  syncAvailable(chart_->TimeAxisAvailable());
  connect(chart_, &ChartWidget::timeAxisAvailableChanged, this, syncAvailable);
  // A two-way link: setChecked on an unchanged state emits no toggled, so the round trip stops
  // there.
  connect(timeCheck_, &QCheckBox::toggled, chart_, &ChartWidget::SetTimeAxis);
  connect(chart_, &ChartWidget::timeAxisChanged, timeCheck_, &QCheckBox::setChecked);
  connect(chart_, &ChartWidget::recordClicked, &model_, [this](std::size_t record) {
    // Record numbers beyond INT_MAX are clamped to fit the scroll value.
    model_.SetScrollValue(static_cast<int>(std::min<std::size_t>(record, INT_MAX)));
  });
  connect(&model_, &MainViewModel::textsChanged, chart_,
          [this] { chart_->SetMarker(static_cast<std::size_t>(std::max(0, model_.ScrollValue()))); });
  connect(chart_, &ChartWidget::statusMessage, &model_, &MainViewModel::SetStatusText);
}

}  // namespace kestrova
