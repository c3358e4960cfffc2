// The mission archive's dialogs: "Open archive…" (which archive, then one of
// its passes or a time range) and "Import into archive…" (which archive and
// station). An archive is a SQLite file or a postgresql:// URI; a password
// is typed into its own masked box and is never stored.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "limits/limits.h"
#include "ui/model/archivechoice.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSettings;
class QTreeWidget;

namespace kestrova {

// Which archive: its target without a password, and the password typed for it.
struct ArchiveTarget {
  QString target;
  QString password;
  // The target with its password, for the archive to open.
  std::string Full() const;
  // The target as the window names it: a SQLite file by its name, a URI with
  // its password masked.
  QString Shown() const;
};

// The target last used, from the settings (never a password).
QString LoadArchiveTarget(QSettings& settings);
void SaveArchiveTarget(QSettings& settings, const QString& target);

// The archive's box, its "Browse…" button and the password box (for a
// PostgreSQL URI only). A password typed into the URI moves into the masked
// box when the URI is left.
class ArchiveTargetEdit : public QObject {
  Q_OBJECT
 public:
  // `forImport`: the file dialog may name a new file.
  ArchiveTargetEdit(const QString& target, bool forImport, QWidget* parent);
  ArchiveTarget Target() const;
  QLineEdit* TargetBox() const { return target_; }
  QLineEdit* PasswordBox() const { return password_; }
  QLabel* TargetLabel() const { return targetLabel_; }
  QLabel* PasswordLabel() const { return passwordLabel_; }
  QPushButton* BrowseButton() const { return browse_; }

 signals:
  void changed();

 private:
  void TakePassword();
  void SyncPassword();
  QLineEdit* target_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLabel* targetLabel_ = nullptr;
  QLabel* passwordLabel_ = nullptr;
  QPushButton* browse_ = nullptr;
};

struct ArchiveChoice {
  ArchiveTarget target;
  FrameRange range;
  QString rangeText;   // "last pass (2026-12-13 08:31 UTC)", "all", ...
  QString rangeError;  // typed times that give no range
};

class ArchiveDialog : public QDialog {
  Q_OBJECT
 public:
  // Reads the passes of `target` at once unless it is empty. `nowMs`: the
  // time "last 24 hours" and "last 7 days" count back from (the clock's
  // time by default).
  explicit ArchiveDialog(const ArchiveTarget& target, QWidget* parent = nullptr, std::int64_t nowMs = -1);
  ~ArchiveDialog() override;

  // The choice; its range's `error` (typed times that are not a range)
  // leaves Open disabled.
  ArchiveChoice Choice() const;
  // Reads the archive named now (the "Read" button).
  void Read();
  bool Opened() const { return opened_; }          // the archive opened: Open may be pressed
  bool PassesRead() const { return passesRead_; }  // the pass list is complete
  const std::vector<PassSummary>& Passes() const { return passes_; }
  // The limits in force in the window: the pass list gets an "Alarms"
  // column, each pass's alarms under them (ArchivedPassAlarms), counted on a
  // thread of its own once the passes are read ("\u2026" until its count
  // arrives). Without limits the column stays hidden.
  void SetLimits(const LimitSet& limits);
  static constexpr int AlarmsColumn = 5;
  QString StatusText() const;
  // Open: the choice of range is remembered (settings); typed times that
  // give no range keep the dialog open and say why.
  void accept() override;

 signals:
  void passesRead();  // the list is filled, or reading failed

 private:
  void ArchiveOpened(std::uint64_t generation, bool ok, const QString& message);
  void PassesArrived(std::uint64_t generation, std::vector<PassSummary> passes, const QString& error);
  void CountAlarms();
  void AlarmsArrived(std::uint64_t generation, std::size_t pass, const QString& text, const QString& why);
  void SetStatus(const QString& text, bool failure);
  void SyncButtons();
  RangeResult Range() const;

  ArchiveTargetEdit* edit_ = nullptr;
  QLabel* status_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QButtonGroup* ranges_ = nullptr;
  QRadioButton *selected_ = nullptr, *last_ = nullptr, *day_ = nullptr, *week_ = nullptr, *all_ = nullptr,
               *between_ = nullptr;
  QLineEdit *from_ = nullptr, *to_ = nullptr;  // read as typed (ChooseRange)
  QComboBox* station_ = nullptr;
  QPushButton* open_ = nullptr;
  std::int64_t nowMs_ = 0;
  std::vector<PassSummary> passes_;
  std::optional<LimitSet> limits_;
  QString summary_;               // the pass list's counts
  bool rangeErrorShown_ = false;  // the status line says why the typed times give no range
  RememberedRange remembered_;    // the range chosen last time
  bool opened_ = false, passesRead_ = false;
  std::uint64_t generation_ = 0;
  // A reader of an earlier target, or of this one when the dialog closes,
  // is told to stop and stops at its next step.
  struct Reader {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop;
  };
  std::vector<Reader> readers_;
};

struct ArchiveImportChoice {
  ArchiveTarget target;
  QString station;
};

class ArchiveImportDialog : public QDialog {
  Q_OBJECT
 public:
  // `station`: conf.ini's STATION (may be empty: the operator names one).
  ArchiveImportDialog(const ArchiveTarget& target, const QString& station, const QStringList& files,
                      QWidget* parent = nullptr);
  ArchiveImportChoice Choice() const;

 private:
  void SyncButtons();
  ArchiveTargetEdit* edit_ = nullptr;
  QLineEdit* station_ = nullptr;
  QPushButton* import_ = nullptr;
};

}  // namespace kestrova
