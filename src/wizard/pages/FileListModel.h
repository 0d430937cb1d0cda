#pragma once
#include <QAbstractTableModel>
#include <QCache>
#include <QPixmap>
#include <functional>
#include <memory>

#include "convert/FileList.h"

namespace mediaconv::wizard {

// A thumbnail as the grid shows it: scaled into 128 x 88 with its aspect
// kept, centred on a transparent cell, drawn at the screen's device pixel
// ratio. An empty bitmap gives an empty cell.
QPixmap ThumbnailPixmap(const engine::TBitmap& bitmap, qreal devicePixelRatio = 1.0);
QImage BitmapImage(const engine::TBitmap& bitmap);

// The file list as a Qt model: one row per file, the columns of the list
// (column 0 the thumbnail as its decoration). Changes of the list reach the
// views as row insertions, removals and moves, not as resets; rows dragged
// inside a view move in the list.
class TFileListModel : public QAbstractTableModel, private convert::TFileListObserver {
  Q_OBJECT

 public:
  static constexpr int kThumbnailWidth = 128;
  static constexpr int kThumbnailHeight = 88;
  static constexpr int kSlideHeight = 90;
  // Pictures kept ready to draw: a grid shows four rows, so a few screens' worth.
  static constexpr int kCachedThumbnails = 48;

  explicit TFileListModel(convert::TFileList& list, QObject* parent = nullptr);
  ~TFileListModel() override;

  convert::TFileList& List() { return list_; }
  // The pixel ratio of the screen the grid is on.
  void SetDevicePixelRatio(qreal ratio);
  // Asked with the id of a row whose picture is still to come when a view draws it.
  void SetThumbnailWanted(std::function<void(uint64_t)> wanted) { wanted_ = std::move(wanted); }
  int CachedThumbnails() const { return thumbnails_.count(); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 signals:
  // Around one AddFiles: the grid stops repainting in between.
  void AddStarted();
  void AddFinished();
  void SelectedChanged(int row);

 private:
  void AddBegun() override { emit AddStarted(); }
  void AddEnded() override { emit AddFinished(); }
  void RowsAboutToBeInserted(int first, int last) override { beginInsertRows({}, first, last); }
  void RowsInserted(int, int) override { endInsertRows(); }
  void RowsAboutToBeRemoved(int first, int last) override;
  void RowsRemoved(int, int) override { endRemoveRows(); }
  void RowAboutToBeMoved(int from, int to) override;
  void RowMoved(int, int) override { endMoveRows(); }
  void AboutToBeReset() override;
  void ResetDone() override { endResetModel(); }
  void SelectionChanged(int selected) override { emit SelectedChanged(selected); }
  void RowChanged(int index) override;

  QPixmap Thumbnail(const convert::TFileListRow& row) const;

  convert::TFileList& list_;
  qreal devicePixelRatio_ = 1.0;
  std::function<void(uint64_t)> wanted_;
  // Drawn pictures by row id, the least recently drawn dropped first; the
  // rows keep only their small bitmaps.
  mutable QCache<uint64_t, QPixmap> thumbnails_{kCachedThumbnails};
};

}  // namespace mediaconv::wizard
