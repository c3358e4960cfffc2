/*
 * Builds the archive's "Open archive" and "Import into archive" dialogs around a shared
 * ArchiveTargetEdit, which owns no widgets but wires a target box, a Browse button and a password
 * box that is enabled only for PostgreSQL targets. ArchiveDialog reads an archive's pass list on a
 * reader thread and posts results back to the GUI thread tagged with a generation number. Each
 * Read bumps that number, so results from an earlier target are dropped. Once the passes arrive,
 * the list and station choice are filled and the remembered range is restored. SyncButtons then
 * recomputes the range through ChooseRange and enables Open only when the archive opened and the
 * range is valid. Alarm counts are filled in by a second reader, and the destructor stops and
 * joins every reader.
 */
#include "ui/archive/archivedialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "archive/target.h"
#include "files/nativepath.h"
#include "present/escape.h"
#include "ui/model/passalarms.h"

namespace kestrova {
namespace {

// Settings key shared by LoadArchiveTarget and SaveArchiveTarget, so both read and write the same
// entry.
constexpr const char* TargetKey = "archive/target";
// One hour in milliseconds; the default From box is 24 * HourMs = 86,400,000 ms before nowMs_.
constexpr std::int64_t HourMs = 3600 * 1000;

// Formats epoch milliseconds as UTC text to the second; used for the default From/To times and for
// the span of the passes read.
QString Utc(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A station's name (bytes, not necessarily UTF-8) as plain text for a widget.
QString StationText(const std::string& name) { return EscapeControls(PathFromNative(QByteArray::fromStdString(name))); }

// A time typed as text and read exactly as typed (a date-time edit's
// sections took "2026-12-13 10:00:00" typed over them for another time).
QLineEdit* NewTimeEdit(QWidget* parent, const QString& name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setPlaceholderText(QStringLiteral("2026-12-13 08:31:00"));
  // Wide enough for the placeholder's full text plus a 16 px margin, so a whole time shows without
  // scrolling.
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-13 08:31:00")) + 16);
  return edit;
}

}  // namespace

// Trims, converts to the native path form, then lets TargetWithPassword add the password; the
// result goes only to Archive::Open on reader threads.
std::string ArchiveTarget::Full() const {
  return TargetWithPassword(NativePath(target.trimmed()).toStdString(), password.toStdString());
}

// A PostgreSQL target is shown masked and escaped; anything else is shown by its file name alone,
// so the directory never reaches the status line.
QString ArchiveTarget::Shown() const {
  const QString t = target.trimmed();
  const std::string native = NativePath(t).toStdString();
  if (IsPostgresTarget(native)) return EscapeControls(QString::fromStdString(MaskedTarget(native)));
  return ShownPath(QFileInfo(t).fileName());
}

// The stored value is passed through TargetWithoutPassword again, so a password written into the
// settings by other means is not returned.
QString LoadArchiveTarget(QSettings& settings) {
  // Written without a password; one that came from elsewhere is not offered.
  const std::string t = settings.value(QString::fromLatin1(TargetKey)).toString().toStdString();
  return QString::fromStdString(TargetWithoutPassword(t));
}

// Trimmed and stripped of any password before it is written.
void SaveArchiveTarget(QSettings& settings, const QString& target) {
  settings.setValue(QString::fromLatin1(TargetKey),
                    QString::fromStdString(TargetWithoutPassword(target.trimmed().toStdString())));
}

// Every widget is parented to `parent`, not to this QObject; the caller places them in its own
// layout, and this object only holds the connections.
ArchiveTargetEdit::ArchiveTargetEdit(const QString& target, bool forImport, QWidget* parent) : QObject(parent) {
  targetLabel_ = new QLabel(QStringLiteral("Ar&chive:"), parent);
  target_ = new QLineEdit(target, parent);
  target_->setObjectName(QStringLiteral("ArchiveTarget"));
  target_->setPlaceholderText(QStringLiteral("a SQLite file, or postgresql://user@host/database"));
  target_->setMinimumWidth(420);
  targetLabel_->setBuddy(target_);
  browse_ = new QPushButton(QStringLiteral("&Browse\u2026"), parent);
  browse_->setObjectName(QStringLiteral("ArchiveBrowse"));
  passwordLabel_ = new QLabel(QStringLiteral("Pass&word:"), parent);
  password_ = new QLineEdit(parent);
  password_->setObjectName(QStringLiteral("ArchivePassword"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setPlaceholderText(QStringLiteral("PostgreSQL only; empty: ~/.pgpass or PGPASSWORD"));
  passwordLabel_->setBuddy(password_);
  // A PostgreSQL URI is no path, so the file dialog then starts with no directory. For import, the
  // save dialog without overwrite confirmation lets a new or an existing file be named. Otherwise
  // an existing file must be picked.
  connect(browse_, &QPushButton::clicked, this, [this, parent, forImport] {
    const QString start = IsPostgresTarget(target_->text().toStdString()) ? QString() : target_->text().trimmed();
    const QString filter = QStringLiteral("Archives (*.db *.sqlite *.sqlite3);;All Files (*)");
    const QString chosen = forImport ? QFileDialog::getSaveFileName(parent, QStringLiteral("Archive"), start, filter,
                                                                    nullptr, QFileDialog::DontConfirmOverwrite)
                                     : QFileDialog::getOpenFileName(parent, QStringLiteral("Archive"), start, filter);
    // Cancelling the file dialog returns an empty name and leaves the box untouched.
    if (chosen.isEmpty()) return;
    target_->setText(chosen);
    // Lets ArchiveDialog read the chosen file at once.
    emit changed();
  });
  // Leaving the box moves a password out of the URI, and every change re-enables or disables the
  // password box. Return asks the dialog to read.
  connect(target_, &QLineEdit::editingFinished, this, &ArchiveTargetEdit::TakePassword);
  connect(target_, &QLineEdit::textChanged, this, &ArchiveTargetEdit::SyncPassword);
  connect(target_, &QLineEdit::returnPressed, this, &ArchiveTargetEdit::changed);
  // Sets the password box's enabled state for the initial target before any edit.
  SyncPassword();
}

// When the URI holds no password, the text is left alone; otherwise the box gets the password-less
// URI and the password box is overwritten with the one found.
void ArchiveTargetEdit::TakePassword() {
  std::string password;
  const std::string without = TargetWithoutPassword(target_->text().toStdString(), &password);
  if (password.empty()) return;
  target_->setText(QString::fromStdString(without));
  password_->setText(QString::fromStdString(password));
}

// Trimmed before the test, so leading spaces do not keep a PostgreSQL URI's password box disabled.
void ArchiveTargetEdit::SyncPassword() {
  const bool pg = IsPostgresTarget(target_->text().trimmed().toStdString());
  password_->setEnabled(pg);
  passwordLabel_->setEnabled(pg);
}

// A password written in the URI wins over the masked box: box "a" with a URI carrying "b" gives
// "b". A non-PostgreSQL target never carries a password.
ArchiveTarget ArchiveTargetEdit::Target() const {
  std::string password;
  const std::string text = target_->text().trimmed().toStdString();
  std::string without = TargetWithoutPassword(text, &password);
  // A target libpq cannot read goes to the archive as typed, which says why
  // (its password masked); it is never stored (SaveArchiveTarget).
  if (without.empty()) without = text;
  ArchiveTarget t{QString::fromStdString(without), password_->text()};
  if (!password.empty()) t.password = QString::fromStdString(password);
  if (!IsPostgresTarget(without)) t.password.clear();
  return t;
}

// A negative nowMs means the current clock time, fixed once for the dialog's life so the day and
// week ranges do not drift while it is open.
ArchiveDialog::ArchiveDialog(const ArchiveTarget& target, QWidget* parent, std::int64_t nowMs)
    : QDialog(parent), nowMs_(nowMs >= 0 ? nowMs : QDateTime::currentMSecsSinceEpoch()) {
  setObjectName(QStringLiteral("ArchiveDialog"));
  setWindowTitle(QStringLiteral("Open archive"));
  auto* layout = new QVBoxLayout(this);

  auto* grid = new QGridLayout;
  // false: Browse opens an existing file rather than naming a new one.
  edit_ = new ArchiveTargetEdit(target.target, false, this);
  edit_->PasswordBox()->setText(target.password);
  auto* read = new QPushButton(QStringLiteral("&Read"), this);
  read->setObjectName(QStringLiteral("ArchiveRead"));
  // Keeps Read from becoming the default button when focused, so Enter in the time boxes still
  // reaches Open.
  read->setAutoDefault(false);
  grid->addWidget(edit_->TargetLabel(), 0, 0);
  grid->addWidget(edit_->TargetBox(), 0, 1);
  grid->addWidget(edit_->BrowseButton(), 0, 2);
  grid->addWidget(edit_->PasswordLabel(), 1, 0);
  grid->addWidget(edit_->PasswordBox(), 1, 1);
  grid->addWidget(read, 1, 2);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  connect(read, &QPushButton::clicked, this, &ArchiveDialog::Read);
  // Read runs from the button, from Return in the target box and from a Browse choice.
  connect(edit_, &ArchiveTargetEdit::changed, this, &ArchiveDialog::Read);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("ArchiveStatus"));
  // Plain text, so archive names and error messages are never taken as markup.
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  layout->addWidget(status_);

  auto* listLabel = new QLabel(QStringLiteral("Pa&sses (UTC):"), this);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("ArchivePasses"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  // Frames once each, however many stations heard them; receptions beside.
  list_->setHeaderLabels({QStringLiteral("Start"), QStringLiteral("Duration"), QStringLiteral("Stations"),
                          QStringLiteral("Frames"), QStringLiteral("Receptions"), QStringLiteral("Alarms")});
  // Column 5; SetLimits shows it.
  list_->setColumnHidden(AlarmsColumn, true);  // until limits are given
  list_->header()->setStretchLastSection(false);
  // Only the Stations column stretches; PassesArrived sizes the others to their contents.
  list_->header()->setSectionResizeMode(2, QHeaderView::Stretch);
  list_->setMinimumHeight(200);
  listLabel->setBuddy(list_);
  layout->addWidget(listLabel);
  layout->addWidget(list_, 1);

  // The group is exclusive, so exactly one range radio is checked once one has been set.
  ranges_ = new QButtonGroup(this);
  auto radio = [this](const QString& text, const QString& name) {
    auto* r = new QRadioButton(text, this);
    r->setObjectName(name);
    ranges_->addButton(r);
    return r;
  };
  selected_ = radio(QStringLiteral("Selected &pass"), QStringLiteral("RangeSelectedPass"));
  last_ = radio(QStringLiteral("&Last pass"), QStringLiteral("RangeLastPass"));
  day_ = radio(QStringLiteral("Last &24 hours"), QStringLiteral("RangeDay"));
  week_ = radio(QStringLiteral("Last &7 days"), QStringLiteral("RangeWeek"));
  all_ = radio(QStringLiteral("&All"), QStringLiteral("RangeAll"));
  between_ = radio(QStringLiteral("&From"), QStringLiteral("RangeBetween"));
  from_ = NewTimeEdit(this, QStringLiteral("RangeFrom"));
  to_ = NewTimeEdit(this, QStringLiteral("RangeTo"));
  {
    // Scoped so the settings object is released before the rest of the dialog is built.
    QSettings settings;
    remembered_ = LoadArchiveRange(settings);
  }
  // Remembered From/To texts are restored only for a Between range; otherwise the last 24 hours
  // are shown until PassesArrived replaces them with the passes' span.
  from_->setText(remembered_.kind == RangeKind::Between ? remembered_.from : Utc(nowMs_ - 24 * HourMs));
  to_->setText(remembered_.kind == RangeKind::Between ? remembered_.to : Utc(nowMs_));
  auto* toLabel = new QLabel(QStringLiteral("&to"), this);
  toLabel->setBuddy(to_);
  auto* rangeGrid = new QGridLayout;
  rangeGrid->addWidget(selected_, 0, 0);
  rangeGrid->addWidget(last_, 0, 1);
  rangeGrid->addWidget(day_, 1, 0);
  rangeGrid->addWidget(week_, 1, 1);
  rangeGrid->addWidget(all_, 2, 0);
  auto* betweenRow = new QHBoxLayout;
  betweenRow->addWidget(between_);
  betweenRow->addWidget(from_);
  betweenRow->addWidget(toLabel);
  betweenRow->addWidget(to_);
  betweenRow->addStretch(1);
  rangeGrid->addLayout(betweenRow, 3, 0, 1, 2);
  layout->addLayout(rangeGrid);
  // textEdited fires only for the operator's typing, not for setText, so filling in the passes'
  // span does not switch to From/to.
  for (QLineEdit* e : {from_, to_})
    connect(e, &QLineEdit::textEdited, this, [this] {
      between_->setChecked(true);
      SyncButtons();
    });
  // Choosing a row selects "Selected pass"; a null item (the list was cleared) only resyncs.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) selected_->setChecked(true);
    SyncButtons();
  });
  // buttonToggled fires for the button unchecked and the one checked, so SyncButtons may run twice
  // per switch; it only reads state, so the repeat is harmless.
  connect(ranges_, &QButtonGroup::buttonToggled, this, [this] { SyncButtons(); });

  auto* stationRow = new QHBoxLayout;
  auto* stationLabel = new QLabel(QStringLiteral("Statio&n:"), this);
  station_ = new QComboBox(this);
  station_->setObjectName(QStringLiteral("ArchiveStation"));
  // Index 0 is the all-stations entry: Read keeps it, and Range treats only indexes above 0 as a
  // station.
  station_->addItem(QStringLiteral("All stations (each frame once)"));
  stationLabel->setBuddy(station_);
  stationRow->addWidget(stationLabel);
  stationRow->addWidget(station_, 1);
  layout->addLayout(stationRow);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  open_ = buttons->addButton(QStringLiteral("&Open"), QDialogButtonBox::AcceptRole);
  open_->setObjectName(QStringLiteral("ArchiveOpen"));
  open_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(720, 560);

  // Selected pass and Last pass fall back to All here because both radios need passes;
  // PassesArrived restores them once the list is read.
  switch (remembered_.kind) {  // the passes are not read yet: the pass choices wait for them
    case RangeKind::Day: day_->setChecked(true); break;
    case RangeKind::Week: week_->setChecked(true); break;
    case RangeKind::Between: between_->setChecked(true); break;
    default: all_->setChecked(true); break;
  }
  SyncButtons();
  // An empty target is not read; the operator names one first.
  if (!target.target.trimmed().isEmpty()) Read();
}

namespace {
// Thrown from a reader's poll to leave the pass list unread.
struct ReadStopped {};
}  // namespace

// All stop flags are set before any join, so the readers wind down together. Each join waits for
// that reader's current step. Results posted later are dropped by their QPointer check.
ArchiveDialog::~ArchiveDialog() {
  for (Reader& r : readers_) *r.stop = true;
  for (Reader& r : readers_) r.thread.join();
}

// Takes the target before anything is cleared, then bumps the generation, so every result still
// queued from an earlier read is ignored.
void ArchiveDialog::Read() {
  const ArchiveTarget target = edit_->Target();
  ++generation_;
  opened_ = passesRead_ = false;
  passes_.clear();
  summary_.clear();
  list_->clear();
  while (station_->count() > 1) station_->removeItem(1);
  SyncButtons();
  // With no target, no thread starts and the status says what to enter.
  if (target.target.isEmpty())
    return SetStatus(QStringLiteral("Name an archive: a SQLite file or a postgresql:// URI."), true);
  SetStatus(QStringLiteral("Reading %1\u2026").arg(target.Shown()), false);
  // Opened and read on a thread of its own: a large archive's pass list
  // takes a while, and a server may be slow to answer.
  const QPointer<ArchiveDialog> self(this);
  // Earlier readers are told to stop but stay in readers_ until the destructor joins them.
  for (Reader& r : readers_) *r.stop = true;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // Captures the generation and the full target, password included, by value, so the thread never
  // reads the dialog's members.
  std::thread thread([self, stop, generation = generation_, full = target.Full()] {
    // Queues fn onto qApp's thread; it runs there only if the dialog still exists.
    auto post = [&self](auto fn) {
      QMetaObject::invokeMethod(
          qApp,
          [self, fn]() mutable {
            if (self) fn(*self);
          },
          Qt::QueuedConnection);
    };
    std::vector<PassSummary> passes;
    try {
      const std::unique_ptr<Archive> archive = Archive::Open(full, false);
      // Reported before the passes are read, so the status can change and Open can be enabled
      // while a long list is still loading.
      post([generation](ArchiveDialog& d) { d.ArchiveOpened(generation, true, QString()); });
      // The poll throws ReadStopped once stop is set; this unwinds out of Passes to the catch
      // below, which posts nothing.
      passes = archive->Passes(FrameRange{}, [&stop] {
        if (*stop) throw ReadStopped{};
      });
    } catch (const ReadStopped&) {
      return;
    } catch (const ArchiveError& e) {
      const QString why = QString::fromLocal8Bit(e.what());
      post([generation, why](ArchiveDialog& d) { d.ArchiveOpened(generation, false, why); });
      return;
    } catch (const std::bad_alloc&) {
      // Running out of memory is reported as a failed open, which also marks the pass list as
      // read.
      post([generation](ArchiveDialog& d) { d.ArchiveOpened(generation, false, QStringLiteral("out of memory")); });
      return;
    }
    // The vector is moved into the posted lambda, so the list is not copied on its way to the GUI
    // thread.
    post([generation, passes = std::move(passes)](ArchiveDialog& d) mutable {
      d.PassesArrived(generation, std::move(passes), QString());
    });
  });
  readers_.push_back({std::move(thread), std::move(stop)});
}

// Stale generations are ignored. On success, the password-less target is saved as the last one
// used. On failure, passesRead_ is set and the signal emitted, so anything waiting for the list is
// released.
void ArchiveDialog::ArchiveOpened(std::uint64_t generation, bool ok, const QString& message) {
  if (generation != generation_) return;
  opened_ = ok;
  if (ok) {
    SetStatus(QStringLiteral("%1: reading the passes\u2026").arg(edit_->Target().Shown()), false);
    QSettings settings;
    SaveArchiveTarget(settings, edit_->Target().target);
  } else {
    SetStatus(EscapeControls(message), true);
    passesRead_ = true;
    emit passesRead();
  }
  SyncButtons();
}

// Rows are added in passes_ order, so row i stands for passes_[i]; Range and AlarmsArrived rely on
// this.
void ArchiveDialog::PassesArrived(std::uint64_t generation, std::vector<PassSummary> passes, const QString&) {
  if (generation != generation_) return;
  passes_ = std::move(passes);
  passesRead_ = true;
  const QLocale locale;
  QList<QTreeWidgetItem*> items;
  for (const PassSummary& p : passes_) {
    auto* item = new QTreeWidgetItem(PassRowTexts(p, locale));
    // Frames, Receptions and Alarms are counts, so they are right-aligned.
    for (int c : {3, 4, AlarmsColumn}) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    items << item;
  }
  list_->addTopLevelItems(items);
  for (int c = 0; c < list_->columnCount(); ++c)
    if (c != 2) list_->resizeColumnToContents(c);
  // Station names as they were stored: the choice keeps the bytes.
  std::vector<std::string> raw;
  for (const PassSummary& p : passes_)
    for (const auto& [name, count] : p.stations)
      if (std::find(raw.begin(), raw.end(), name) == raw.end()) raw.push_back(name);
  std::sort(raw.begin(), raw.end());
  for (const std::string& name : raw) {
    station_->addItem(StationText(name), QByteArray::fromStdString(name));
    // Restores the station chosen last time when this archive has it.
    if (remembered_.station == name) station_->setCurrentIndex(station_->count() - 1);
  }
  if (!passes_.empty()) {
    // The passes' span, unless the operator's own times were remembered.
    if (remembered_.kind != RangeKind::Between) {
      // From the first pass's start to the last pass's end, so From/to opens on what the archive
      // holds.
      from_->setText(Utc(passes_.front().startMs));
      to_->setText(Utc(passes_.back().endMs));
    }
    // Defaults to the last row. A remembered pass is found by its exact start time, and if several
    // rows share it, the last match wins.
    QTreeWidgetItem* current = items.back();
    if (remembered_.kind == RangeKind::SelectedPass && remembered_.passStartMs)
      for (std::size_t i = 0; i < passes_.size(); ++i)
        if (passes_[i].startMs == *remembered_.passStartMs) current = items[static_cast<qsizetype>(i)];
    list_->scrollToItem(current);
    // Setting the current item fires currentItemChanged, which checks "Selected pass".
    if (remembered_.kind == RangeKind::SelectedPass && current != items.back()) list_->setCurrentItem(current);
    // passes_ is already filled, so the SyncButtons this toggle triggers enables Last pass instead
    // of falling back to All.
    if (remembered_.kind == RangeKind::LastPass) last_->setChecked(true);
  }
  // Kept so SyncButtons can restore the counts once a range error is gone.
  summary_ = PassListSummary(edit_->Target().Shown(), passes_, locale);
  SetStatus(summary_, false);
  SyncButtons();
  CountAlarms();
  emit passesRead();
}

// Shows the column at once. When the passes are not yet read, PassesArrived counts them later.
// When reading failed, passes_ is empty and CountAlarms does nothing.
void ArchiveDialog::SetLimits(const LimitSet& limits) {
  limits_ = limits;
  list_->setColumnHidden(AlarmsColumn, false);
  if (passesRead_) CountAlarms();
}

// Each pass replayed and judged over a connection of its own, on a thread of
// its own (a reader: it stops when the dialog closes or reads again).
void ArchiveDialog::CountAlarms() {
  // Each row shows an ellipsis until its count arrives.
  if (!limits_ || passes_.empty()) return;
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    list_->topLevelItem(i)->setText(AlarmsColumn, QStringLiteral("\u2026"));
  list_->resizeColumnToContents(AlarmsColumn);
  const QPointer<ArchiveDialog> self(this);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread thread(
      [self, stop, generation = generation_, full = edit_->Target().Full(), passes = passes_, limits = *limits_] {
        auto post = [&self, generation](std::size_t pass, const QString& text, const QString& why) {
          QMetaObject::invokeMethod(
              qApp,
              [self, generation, pass, text, why] {
                if (self) self->AlarmsArrived(generation, pass, text, why);
              },
              Qt::QueuedConnection);
        };
        std::size_t i = 0;
        try {
          ArchiveWaits waits;
          // Lets the archive end its waits once the dialog stops this reader.
          waits.stopped = [&stop] { return stop->load(); };
          const std::unique_ptr<Archive> archive = Archive::Open(full, false, waits);
          // Stop is checked between passes, and each count is posted alone, so rows fill in one at
          // a time.
          for (; i < passes.size() && !*stop; ++i)
            post(i, QString::number(ArchivedPassAlarms(*archive, passes[i], limits)), QString());
        } catch (const ArchiveError& e) {
          // After a stop, the error is expected and nothing is posted. Otherwise every pass not
          // yet counted gets "?" with the reason: a failure at pass 3 of 10 marks rows 3 to 9.
          if (*stop) return;
          const QString why = QString::fromLocal8Bit(e.what());
          for (; i < passes.size(); ++i) post(i, QStringLiteral("?"), why);
        } catch (const std::bad_alloc&) {
          for (; i < passes.size(); ++i) post(i, QStringLiteral("?"), QStringLiteral("out of memory"));
        }
      });
  readers_.push_back({std::move(thread), std::move(stop)});
}

// Ignores results of an earlier read and indexes past the list, which a newer Read may have
// cleared.
void ArchiveDialog::AlarmsArrived(std::uint64_t generation, std::size_t pass, const QString& text, const QString& why) {
  if (generation != generation_ || pass >= static_cast<std::size_t>(list_->topLevelItemCount())) return;
  QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(pass));
  item->setText(AlarmsColumn, text);
  // The reason shows as the cell's tooltip, escaped, since it comes from the archive.
  if (!why.isEmpty()) item->setToolTip(AlarmsColumn, EscapeControls(why));
}

// A non-failure status gets the dialog's own text colour back, so an earlier red does not stay.
void ArchiveDialog::SetStatus(const QString& text, bool failure) {
  status_->setText(text);
  QPalette p = status_->palette();
  p.setColor(QPalette::WindowText, failure ? QColor(160, 0, 0) : palette().color(QPalette::WindowText));
  status_->setPalette(p);
}

QString ArchiveDialog::StatusText() const { return status_->text(); }

// "Selected pass" needs a current row. A checked radio that has just been disabled falls back to
// All, so some valid choice is always checked.
void ArchiveDialog::SyncButtons() {
  const bool havePasses = !passes_.empty();
  last_->setEnabled(havePasses);
  selected_->setEnabled(havePasses && list_->currentItem());
  if ((selected_->isChecked() && !selected_->isEnabled()) || (last_->isChecked() && !last_->isEnabled()))
    all_->setChecked(true);
  // Typed times that give no range say why where the counts stand.
  const RangeResult range = Range();
  // The summary is restored only when an error shown here clears, so statuses such as "Reading…"
  // are not overwritten meanwhile.
  if (!range.error.isEmpty()) {
    SetStatus(range.error, true);
    rangeErrorShown_ = true;
  } else if (rangeErrorShown_) {
    SetStatus(summary_, false);
    rangeErrorShown_ = false;
  }
  // Open needs an opened archive as well as a valid range.
  open_->setEnabled(opened_ && range.error.isEmpty());
}

// Checks the radios in priority order. When none applies, in.kind stays as RangeInput sets it.
// in.pass points into passes_ and is used only by the ChooseRange call below.
RangeResult ArchiveDialog::Range() const {
  RangeInput in;
  in.nowMs = nowMs_;
  in.from = from_->text();
  in.to = to_->text();
  if (selected_->isChecked() && list_->currentItem()) {
    in.kind = RangeKind::SelectedPass;
    // Row index maps straight to passes_ because rows were added in that order.
    in.pass = &passes_[static_cast<std::size_t>(list_->indexOfTopLevelItem(list_->currentItem()))];
  } else if (last_->isChecked() && !passes_.empty()) {
    in.kind = RangeKind::LastPass;
    in.pass = &passes_.back();
  } else if (day_->isChecked()) {
    in.kind = RangeKind::Day;
  } else if (week_->isChecked()) {
    in.kind = RangeKind::Week;
  } else if (between_->isChecked()) {
    in.kind = RangeKind::Between;
  }
  if (station_->currentIndex() > 0) {
    // The raw stored bytes select the station; the shown text is only for the range's description.
    in.station = station_->currentData().toByteArray().toStdString();
    in.stationShown = station_->currentText();
  }
  return ChooseRange(in);
}

ArchiveChoice ArchiveDialog::Choice() const {
  RangeResult r = Range();
  return {edit_->Target(), std::move(r.range), std::move(r.text), std::move(r.error)};
}

// A range error keeps the dialog open and says why. Otherwise the radio state, typed times,
// selected pass start and station are saved for the next time the dialog opens.
void ArchiveDialog::accept() {
  const RangeResult range = Range();
  if (!range.error.isEmpty()) return SetStatus(range.error, true);
  RememberedRange r;
  r.kind = selected_->isChecked()  ? RangeKind::SelectedPass
           : last_->isChecked()    ? RangeKind::LastPass
           : day_->isChecked()     ? RangeKind::Day
           : week_->isChecked()    ? RangeKind::Week
           : between_->isChecked() ? RangeKind::Between
                                   : RangeKind::All;
  r.from = from_->text().trimmed();
  r.to = to_->text().trimmed();
  // For a selected pass, the range's start is that pass's start, which PassesArrived matches by
  // startMs.
  if (r.kind == RangeKind::SelectedPass && range.range.sinceMs) r.passStartMs = range.range.sinceMs;
  r.station = range.range.station;
  QSettings settings;
  SaveArchiveRange(settings, r);
  QDialog::accept();
}

ArchiveImportDialog::ArchiveImportDialog(const ArchiveTarget& target, const QString& station, const QStringList& files,
                                         QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("ArchiveImportDialog"));
  setWindowTitle(QStringLiteral("Import into archive"));
  auto* layout = new QVBoxLayout(this);
  QStringList names;
  // Only file names are listed, passed through ShownPath.
  for (const QString& f : files) names << ShownPath(QFileInfo(f).fileName());
  // One file is named alone; three files read "Import these 3 capture files into the archive:"
  // followed by their names.
  auto* what = new QLabel(files.size() == 1 ? QStringLiteral("Import %1 into the archive.").arg(names.front())
                                            : QStringLiteral("Import these %1 capture files into the archive: %2")
                                                  .arg(files.size())
                                                  .arg(names.join(QStringLiteral(", "))),
                          this);
  what->setTextFormat(Qt::PlainText);
  what->setWordWrap(true);
  layout->addWidget(what);
  auto* grid = new QGridLayout;
  // true: Browse may name a SQLite file that does not exist yet.
  edit_ = new ArchiveTargetEdit(target.target, true, this);
  edit_->PasswordBox()->setText(target.password);
  grid->addWidget(edit_->TargetLabel(), 0, 0);
  grid->addWidget(edit_->TargetBox(), 0, 1);
  grid->addWidget(edit_->BrowseButton(), 0, 2);
  grid->addWidget(edit_->PasswordLabel(), 1, 0);
  grid->addWidget(edit_->PasswordBox(), 1, 1);
  auto* stationLabel = new QLabel(QStringLiteral("&Station:"), this);
  station_ = new QLineEdit(station, this);
  station_->setObjectName(QStringLiteral("ImportStation"));
  station_->setPlaceholderText(QStringLiteral("this receiving station's name (STATION in conf.ini)"));
  stationLabel->setBuddy(station_);
  grid->addWidget(stationLabel, 2, 0);
  grid->addWidget(station_, 2, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  auto* note = new QLabel(QStringLiteral("A SQLite file that does not exist yet is created. Frames already in the "
                                         "archive are not stored twice."),
                          this);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  import_ = buttons->addButton(QStringLiteral("&Import"), QDialogButtonBox::AcceptRole);
  import_->setObjectName(QStringLiteral("ImportStart"));
  import_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Import is enabled only while both the target and the station are non-empty after trimming.
  connect(edit_->TargetBox(), &QLineEdit::textChanged, this, &ArchiveImportDialog::SyncButtons);
  connect(station_, &QLineEdit::textChanged, this, &ArchiveImportDialog::SyncButtons);
  SyncButtons();
}

void ArchiveImportDialog::SyncButtons() {
  import_->setEnabled(!edit_->TargetBox()->text().trimmed().isEmpty() && !station_->text().trimmed().isEmpty());
}

ArchiveImportChoice ArchiveImportDialog::Choice() const { return {edit_->Target(), station_->text().trimmed()}; }

}  // namespace kestrova
