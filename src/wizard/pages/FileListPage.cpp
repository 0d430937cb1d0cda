/*
 * Builds the file-list page: a grid view on TFileListModel over files_, a column of buttons driven
 * by QActions, a hidden adding bar and a context menu. Names go through AddFileNames, which sizes
 * thumbnails for the current screen and hands the names to the TFileAdder; the adder reports
 * progress back to the adding bar, and the model asks it for a row's thumbnail when that row is
 * drawn. Selection is kept in step both ways: the view's current row goes to files_.Select, and
 * the model's SelectedChanged comes back through SelectRow. UpdateActions recomputes which actions
 * are enabled after every list change.
 */
#include "wizard/pages/FileListPage.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <vector>
#include <filesystem>
#include <system_error>

#include "app/AppSettings.h"
#include "convert/FileAdder.h"
#include "wizard/Dialogs.h"
#include "wizard/Shell.h"
#include "wizard/pages/FileListModel.h"
#include "wizard/pages/FileSlideDelegate.h"
#include "wizard/pages/FormFailedAddFile.h"

#include "ui/Palette.h"
#include "ui/Text.h"

namespace mediaconv::wizard {
namespace {

using ui::Q;

// Each name is turned into file-system bytes by FileNameBytes.
std::vector<std::string> Names(const QStringList& names) {
  std::vector<std::string> list;
  list.reserve(size_t(names.size()));
  for (const QString& name : names) list.push_back(ui::FileNameBytes(name));
  return list;
}

QString AddingText(int done, int total) {
  // With 0 of 5 done the text reads "Adding 1 of 5..."; with 5 of 5 done the first number is
  // capped at 5.
  return QString("Adding %1 of %2...").arg(std::min(done + 1, total)).arg(total);
}

}  // namespace

TFileListPage::TFileListPage(engine::TFFDecoder& prober, app::TMainThread& mainThread, TDialogs& dialogs,
                             app::AppSettings& settings, QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs),
      settings_(settings),
      files_(prober, *this),
      model_(std::make_unique<TFileListModel>(files_)),
      adder_(std::make_unique<convert::TFileAdder>(files_, mainThread)) {
  grid_ = new QListView(this);
  grid_->setObjectName("FileGrid");
  grid_->setModel(model_.get());
  grid_->setItemDelegate(new TFileSlideDelegate(grid_));
  grid_->setUniformItemSizes(true);
  // Shift and Ctrl pick several rows; Delete removes them all.
  grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Rows dropped inside the grid reach the model's dropMimeData as a move.
  grid_->setDragDropMode(QAbstractItemView::InternalMove);
  grid_->setDefaultDropAction(Qt::MoveAction);
  grid_->setDragEnabled(true);
  grid_->setAcceptDrops(true);
  grid_->setDropIndicatorShown(true);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);

  CreateActions();
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(ui::kGrid);
  // One button per action, each triggering its action, so a button and its shortcut run the same
  // method.
  for (size_t i = 0; i < actions_.size(); ++i) {
    buttons_[i] = new QPushButton(actions_[i]->text(), this);
    connect(buttons_[i], &QPushButton::clicked, actions_[i], &QAction::trigger);
    buttons->addWidget(buttons_[i]);
  }
  // Spacing goes after the third button and, counting that spacing as an item, before the sixth,
  // so the buttons form groups of three, two and one.
  buttons->insertSpacing(3, ui::kGrid);
  buttons->insertSpacing(6, ui::kGrid);
  buttons->addStretch(1);
  addingBar_ = new QWidget(this);
  addingBar_->setObjectName("AddingBar");
  addingLabel_ = new QLabel(addingBar_);
  cancelAdding_ = new QPushButton("Cancel", addingBar_);
  auto* adding = new QHBoxLayout(addingBar_);
  adding->setContentsMargins(0, 0, 0, 0);
  adding->addWidget(addingLabel_, 1);
  adding->addWidget(cancelAdding_);
  // The bar stays hidden until the adder reports an active add.
  addingBar_->hide();
  connect(cancelAdding_, &QPushButton::clicked, this, &TFileListPage::CancelAdding);
  auto* gridColumn = new QVBoxLayout;
  gridColumn->setSpacing(ui::kGrid);
  gridColumn->addWidget(grid_, 1);
  gridColumn->addWidget(addingBar_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(ui::kPageMargin, 0, 2 * ui::kGrid, ui::kGrid);
  layout->setSpacing(2 * ui::kGrid);
  layout->addLayout(gridColumn, 1);
  layout->addLayout(buttons);

  adder_->SetProgressHandler([this](const convert::TFileAdder::TProgress& progress) {
    ShowAddingProgress(progress.Active, progress.Done, progress.Total);
  });
  // Drawing a row with no picture yet asks the adder for that row's thumbnail by id.
  model_->SetThumbnailWanted([this](uint64_t id) { adder_->WantThumbnail(id); });

  menu_ = new QMenu(this);
  // A negative entry is a separator; any other entry indexes actions_.
  for (int entry : convert::kFileListMenu) {
    if (entry < 0)
      menu_->addSeparator();
    else
      menu_->addAction(actions_[size_t(entry)]);
  }
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(grid_->viewport()->mapToGlobal(at)); });
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // The list is told only of a different row, so selecting the row it already has does
            // not notify it again.
            if (current.row() != files_.Selected()) files_.Select(current.row());
            UpdateActions();
          });
  connect(grid_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    // The clicked row is selected first so that PlaySelected opens that row.
    files_.Select(index.row());
    PlaySelected();
  });
  connect(model_.get(), &TFileListModel::SelectedChanged, this, &TFileListPage::SelectRow);
  // No repainting while files are added one after another (the synchronous add).
  connect(model_.get(), &TFileListModel::AddStarted, this, [this] { grid_->setUpdatesEnabled(false); });
  connect(model_.get(), &TFileListModel::AddFinished, this, [this] { grid_->setUpdatesEnabled(true); });
  // Inserting, removing or resetting rows can change which actions apply.
  connect(model_.get(), &QAbstractItemModel::rowsInserted, this, &TFileListPage::UpdateActions);
  connect(model_.get(), &QAbstractItemModel::rowsRemoved, this, &TFileListPage::UpdateActions);
  connect(model_.get(), &QAbstractItemModel::modelReset, this, &TFileListPage::UpdateActions);
  UpdateActions();
}

TFileListPage::~TFileListPage() {
  // The worker stops before the list it fills; the view lets go of the model before the model goes.
  adder_.reset();
  grid_->setModel(nullptr);
}

void TFileListPage::CreateActions() {
  using Method = void (TFileListPage::*)();
  // The order must match convert::kFileListActions and the enabled array in UpdateActions.
  constexpr std::array<Method, convert::kFileListActionCount> kMethods = {
      &TFileListPage::AddVideo, &TFileListPage::DeleteSelected, &TFileListPage::Clear,
      &TFileListPage::MoveUp,   &TFileListPage::MoveDown,       &TFileListPage::PlaySelected};
  for (size_t i = 0; i < actions_.size(); ++i) {
    // The window owns the shortcuts, so that they act only on this page.
    const convert::TActionText& text = convert::kFileListActions[i];
    actions_[i] = new QAction(text.Caption, this);
    actions_[i]->setShortcut(QKeySequence(text.Shortcut));
    actions_[i]->setShortcutContext(Qt::WidgetShortcut);
    connect(actions_[i], &QAction::triggered, this, kMethods[i]);
  }
}

void TFileListPage::Clear() {
  adder_->Cancel(true);
  files_.Clear();
}

void TFileListPage::AddFiles(const QStringList& names) { AddFileNames(Names(names)); }

void TFileListPage::AddFileNames(const std::vector<std::string>& names) {
  // An empty list does nothing, not even a screen check.
  if (names.empty()) return;
  // Runs before each add, so the thumbnails of this add match the screen the page is on now.
  FollowScreen();
  adder_->Add(names);
}

void TFileListPage::AddDroppedFiles(const QStringList& names) { AddDroppedFiles(Names(names)); }

void TFileListPage::AddDroppedFiles(const std::vector<std::string>& names) {
  std::vector<convert::TDroppedItem> items;
  for (const std::string& name : names) {
    std::error_code error;
    // The bytes as they are: no round trip through a QString.
    items.push_back({name, std::filesystem::is_directory(std::filesystem::path(name), error)});
  }
  AddFileNames(convert::DroppedFiles(items));
}

bool TFileListPage::Adding() const { return adder_->Adding(); }

void TFileListPage::StopAdding() { adder_->Stop(); }

bool TFileListPage::ThumbnailsPending() const { return adder_->ThumbnailsPending(); }

void TFileListPage::CancelAdding() { adder_->Cancel(false); }

bool TFileListPage::WaitUntilAdded(int timeoutMs) {
  // The deadline is now plus the timeout, and the adder's result is returned unchanged.
  return adder_->WaitUntilListed(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool TFileListPage::WaitUntilIdle(int timeoutMs) {
  return adder_->WaitUntilIdle(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

void TFileListPage::FollowScreen() {
  // Thumbnails are decoded at the size the screen draws them.
  const qreal ratio = devicePixelRatioF();
  // At ratio 2.0 the model drops its cached pictures and the adder gets a box of 256 x 176.
  model_->SetDevicePixelRatio(ratio);
  adder_->SetThumbnailBox(
      {qRound(TFileListModel::kThumbnailWidth * ratio), qRound(TFileListModel::kThumbnailHeight * ratio)});
}

void TFileListPage::ShowAddingProgress(bool active, int done, int total) {
  addingBar_->setVisible(active);
  if (active) addingLabel_->setText(AddingText(done, total));
  UpdateActions();
}

void TFileListPage::AddVideo() {
  const QStringList names =
      dialogs_.OpenFileNames(this, Q(settings_.LastOpenDir), Q(std::string(convert::kAddDialogFilter)));
  // A cancelled dialog adds nothing and keeps the last folder.
  if (names.isEmpty()) return;
  AddFiles(names);
  // The next dialog opens in the folder AddDialogFollowUp derives from the chosen names.
  settings_.LastOpenDir = convert::AddDialogFollowUp(Names(names), settings_.LastOpenDir).LastOpenDir;
}

void TFileListPage::DeleteSelected() {
  // The view shows the first column only: a row is selected when its cell there is.
  std::vector<int> rows;
  for (const QModelIndex& index : grid_->selectionModel()->selectedIndexes())
    if (index.column() == 0) rows.push_back(index.row());
  // With zero or one picked row, the list's own selection is deleted as it stands.
  if (rows.size() < 2) {
    files_.DeleteSelected();
    return;
  }
  // From the last up, so the rows still to go keep their places; the row
  // that takes the first one's place ends selected.
  std::sort(rows.begin(), rows.end(), std::greater<>());
  for (int row : rows) {
    files_.Select(row);
    files_.DeleteSelected();
  }
}
void TFileListPage::MoveUp() { files_.MoveUp(); }
void TFileListPage::MoveDown() { files_.MoveDown(); }

void TFileListPage::PlaySelected() {
  // Nothing selected, nothing opened.
  if (files_.Selected() < 0) return;
  ShellOpen(ui::FileNameText(files_.Rows()[static_cast<size_t>(files_.Selected())].FullName()));
}

void TFileListPage::Refresh() {
  SelectRow(files_.Selected());
  UpdateActions();
}

void TFileListPage::SelectRow(int row) {
  const QModelIndex index = model_->index(row, 0);
  // The row the user just made current keeps the rows picked with it (the
  // view adds it to them after this).
  if (index.isValid() && index == grid_->currentIndex() && grid_->selectionModel()->hasSelection()) {
    UpdateActions();
    return;
  }
  // An invalid index, such as for row -1, clears the view's selection.
  if (index.isValid())
    grid_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  else
    grid_->selectionModel()->clear();
  UpdateActions();
}

void TFileListPage::UpdateActions() {
  // Adding is always enabled; the others come from the list's state, in action order.
  const bool enabled[convert::kFileListActionCount] = {true,
                                                       files_.CanDelete(),
                                                       files_.CanClear(),
                                                       files_.CanMoveUp(),
                                                       files_.CanMoveDown(),
                                                       files_.CanPlay()};
  for (size_t i = 0; i < actions_.size(); ++i) {
    actions_[i]->setEnabled(enabled[i]);
    // Actions built before their buttons leave null entries here, which are skipped.
    if (buttons_[i]) buttons_[i]->setEnabled(enabled[i]);
  }
}

void TFileListPage::AppendLog(const std::string& line) { emit LogLine(Q(line)); }

void TFileListPage::ShowFailedFiles(const std::vector<std::string>& errors) {
  // Shown from the event loop, not from inside the hand-off that ended the add.
  QTimer::singleShot(0, this, [this, errors] {
    TFormFailedAddFile form(errors, openSupportPage_, window());
    dialogs_.ShowModal(form);
  });
}

int TFileListPage::TextWidth(const std::string& text) {
  // The width of the name as shown, in the page's font.
  return QFontMetrics(font()).horizontalAdvance(ui::FileNameText(text));
}

}  // namespace mediaconv::wizard
