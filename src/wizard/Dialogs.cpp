/*
 * Wraps Qt message boxes and file dialogs behind TQtDialogs, titling every box with Caption()
 * except AskYesNoCancel, which takes its own title. File filters arrive as
 * "description|patterns|description|patterns" and NameFilters turns them into Qt's "description
 * (patterns)" strings before a dialog opens. A cancelled folder or save choice comes back as
 * std::nullopt, and a cancelled open as an empty list.
 */
#include "wizard/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace mediaconv::wizard {

// Example: "Log-Files (*.log)|*.log|All Files (*.*)|*.*" gives "Log-Files (*.log)" and "All Files
// (*)". The description loses its own "(...)" and gets the rebuilt patterns appended.
QStringList NameFilters(const QString& filter) {
  const QStringList parts = filter.split('|', Qt::SkipEmptyParts);
  QStringList filters;
  // Parts are taken in pairs, so a trailing description with no patterns after it is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      // "*" also matches names without a dot, which "*.*" would not.
      if (pattern == "*.*") {
        patterns << "*";
        continue;
      }
      // GTK and portal dialogs match patterns case-sensitively: "*.AVI"
      // alone would hide "clip.avi".
      for (const QString& form : {pattern, pattern.toLower()})
        if (!patterns.contains(form)) patterns << form;
    }
    QString description = parts[i];
    // A description that names its patterns already keeps them for the eye;
    // Qt reads the patterns from the last parentheses.
    const qsizetype open = description.lastIndexOf('(');
    // Only a parenthesis after the first character counts, so a description that begins with "("
    // is kept whole.
    if (open > 0 && description.endsWith(')')) description = description.left(open).trimmed();
    filters << description + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

void TQtDialogs::Notice(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, Caption(), text, QMessageBox::Ok);
}

bool TQtDialogs::NoticeOkCancel(QWidget* parent, const QString& text) {
  return QMessageBox::information(parent, Caption(), text, QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

bool TQtDialogs::Confirm(QWidget* parent, const QString& text) {
  return QMessageBox::question(parent, Caption(), text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

TAnswer TQtDialogs::AskYesNoCancel(QWidget* parent, const QString& title, const QString& text) {
  QApplication::beep();
  const auto button =
      QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // Any answer other than Yes or No, including closing the box with Escape, counts as anCancel.
  return button == QMessageBox::Yes ? anYes : button == QMessageBox::No ? anNo : anCancel;
}

void TQtDialogs::Error(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, Caption(), text, QMessageBox::Ok);
}

std::optional<QString> TQtDialogs::SelectFolder(QWidget* parent, const QString& title,
                                                const QString& initialFolder) {
  const QString folder =
      QFileDialog::getExistingDirectory(parent, title, initialFolder, QFileDialog::ShowDirsOnly);
  // A cancelled dialog returns an empty string.
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

std::optional<QString> TQtDialogs::SaveFileName(QWidget* parent, const QString& filter,
                                                const QString& defaultSuffix) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(NameFilters(filter));
  dialog.setDefaultSuffix(defaultSuffix);
  // A cancelled dialog, or an accepted one with nothing chosen, gives no name.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

QStringList TQtDialogs::OpenFileNames(QWidget* parent, const QString& folder, const QString& filter) {
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setDirectory(folder);
  dialog.setNameFilters(NameFilters(filter));
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

int TQtDialogs::ShowModal(QDialog& dialog) { return dialog.exec(); }

}  // namespace mediaconv::wizard
