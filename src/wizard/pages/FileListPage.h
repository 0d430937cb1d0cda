#pragma once
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "convert/FileList.h"
#include "convert/RunTexts.h"

class QAction;
class QLabel;
class QListView;
class QMenu;
class QPushButton;

namespace mediaconv::app {
struct AppSettings;
class TMainThread;
}  // namespace mediaconv::app

namespace mediaconv::convert {
class TFileAdder;
}

namespace mediaconv::wizard {

class TDialogs;
class TFileListModel;

// Step1: the files to convert, in conversion order: a grid of slides over
// the file-list model, the buttons beside it and the same actions in the
// grid's pop-up menu.
class TFileListPage : public QWidget, private convert::TFileListView {
  Q_OBJECT
 public:
  TFileListPage(engine::TFFDecoder& prober, app::TMainThread& mainThread, TDialogs& dialogs,
                app::AppSettings& settings, QWidget* parent = nullptr);
  ~TFileListPage() override;

  convert::TFileList& Files() { return files_; }
  int Count() const { return files_.Count(); }
  // Empties the list; an add in progress ends with it.
  void Clear();
  // Lists the files as a worker probes them, in order, behind those still
  // being added; returns at once. "Adding n of N..." shows meanwhile.
  void AddFiles(const QStringList& names);
  // The same with names as the file system's bytes.
  void AddFileNames(const std::vector<std::string>& names);
  // A drop of local files and folders: those the list takes are added.
  void AddDroppedFiles(const QStringList& names);
  void AddDroppedFiles(const std::vector<std::string>& names);
  // An add is in progress (its rows are still coming).
  bool Adding() const;
  // Stops the add: the names not yet listed are dropped.
  void CancelAdding();
  // Serves the window until the add has listed every name; false after timeoutMs.
  bool WaitUntilAdded(int timeoutMs);
  // Ends adding for good: the window is going.
  void StopAdding();
  // Thumbnails still to be decoded.
  bool ThumbnailsPending() const;
  // The same until the thumbnails are drawn too.
  bool WaitUntilIdle(int timeoutMs);
  // Shows the actions' states again (the model shows the rows by itself).
  void Refresh();
  // "More Information..." of the failed window.
  void SetSupportPage(std::function<void()> open) { openSupportPage_ = std::move(open); }

  // The actions of the page.
  void AddVideo();
  void DeleteSelected();
  void MoveUp();
  void MoveDown();
  void PlaySelected();

  QListView* Grid() const { return grid_; }
  TFileListModel* Model() const { return model_.get(); }
  QAction* Action(convert::TFileListAction action) const { return actions_[size_t(action)]; }
  QPushButton* Button(convert::TFileListAction action) const { return buttons_[size_t(action)]; }
  QMenu* PopupMenu() const { return menu_; }
  QWidget* AddingBar() const { return addingBar_; }
  QLabel* AddingLabel() const { return addingLabel_; }
  QPushButton* CancelAddingButton() const { return cancelAdding_; }

 signals:
  void LogLine(const QString& line);

 private:
  void AppendLog(const std::string& line) override;
  void ShowFailedFiles(const std::vector<std::string>& errors) override;
  int TextWidth(const std::string& text) override;
  void UpdateActions();
  void CreateActions();
  void SelectRow(int row);
  void ShowAddingProgress(bool active, int done, int total);
  void FollowScreen();

  TDialogs& dialogs_;
  app::AppSettings& settings_;
  convert::TFileList files_;
  std::unique_ptr<TFileListModel> model_;
  // After the list and the model: it goes first, and its last rows with it.
  std::unique_ptr<convert::TFileAdder> adder_;
  QListView* grid_;
  QWidget* addingBar_;
  QLabel* addingLabel_;
  QPushButton* cancelAdding_;
  QMenu* menu_;
  std::array<QAction*, convert::kFileListActionCount> actions_{};
  std::array<QPushButton*, convert::kFileListActionCount> buttons_{};
  std::function<void()> openSupportPage_;
};

}  // namespace mediaconv::wizard
