/*
 * Turns engine bitmaps into images and thumbnail pixmaps, and shows a convert::TFileList as a Qt
 * table model. The model sets itself as the list's observer for its whole lifetime and turns each
 * notice into the matching begin and end call for insert, remove, move or reset. Thumbnails are
 * drawn lazily in data() and kept in a QCache by row id. Entries are dropped when a row changes or
 * goes, on reset, and when the pixel ratio changes. A drag carries only the source row number, and
 * the drop calls the list's Move, whose notice comes back through RowAboutToBeMoved.
 */
#include "wizard/pages/FileListModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QMimeData>
#include <QPainter>

#include "ui/Text.h"

namespace mediaconv::wizard {
namespace {

// The drag payload type; dropMimeData refuses data that lacks it.
constexpr const char* kRowMimeType = "application/x-mediaconv-file-row";

// Any other depth gives Format_Invalid, which BitmapImage turns into a null image.
QImage::Format ImageFormat(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 15:
      return QImage::Format_RGB555;
    case 16:
      return QImage::Format_RGB16;
    case 24:
      return QImage::Format_BGR888;
    case 32:
      return QImage::Format_ARGB32;  // B, G, R, A bytes on a little-endian machine
    default:
      return QImage::Format_Invalid;
  }
}

}  // namespace

QImage BitmapImage(const engine::TBitmap& bitmap) {
  const QImage::Format format = ImageFormat(bitmap.BitsPerPixel);
  // The buffer must hold at least Stride times Height bytes; a stride of 512 and a height of 100
  // need 51200.
  if (format == QImage::Format_Invalid || bitmap.Width <= 0 || bitmap.Height <= 0 ||
      bitmap.Bits.size() < static_cast<size_t>(bitmap.Stride) * bitmap.Height)
    return {};
  // Wrapped, then copied: the image outlives no bitmap.
  return QImage(bitmap.Bits.data(), bitmap.Width, bitmap.Height, bitmap.Stride, format).copy();
}

QPixmap ThumbnailPixmap(const engine::TBitmap& bitmap, qreal devicePixelRatio) {
  // A zero or negative ratio is treated as 1.
  const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
  // At ratio 1.5 the cell is 192 x 132 device pixels.
  QPixmap cell(qRound(TFileListModel::kThumbnailWidth * ratio),
               qRound(TFileListModel::kThumbnailHeight * ratio));
  cell.fill(Qt::transparent);
  const QImage image = BitmapImage(bitmap);
  if (!image.isNull()) {
    // Scaled and placed in device pixels, so a 2x screen gets every pixel the bitmap has.
    const QImage scaled = image.scaled(cell.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&cell);
    // The picture is centred; a 192 x 108 result in a 192 x 132 cell is drawn at (0, 12).
    painter.drawImage((cell.width() - scaled.width()) / 2, (cell.height() - scaled.height()) / 2, scaled);
  }
  // The ratio is set after painting, so drawing uses device pixels while the cell keeps a logical
  // size of 128 x 88.
  cell.setDevicePixelRatio(ratio);
  return cell;
}

TFileListModel::TFileListModel(convert::TFileList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
  list_.SetObserver(this);
}

TFileListModel::~TFileListModel() { list_.SetObserver(nullptr); }

// A flat table: no index has children.
int TFileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.Count(); }

int TFileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : convert::kFileListColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  // Indices past the end of the list, possible while the list is changing, give no data.
  if (!index.isValid() || index.row() >= list_.Count()) return {};
  const convert::TFileListRow& row = list_.Rows()[index.row()];
  const int column = index.column();
  switch (role) {
    case Qt::DecorationRole:
      if (column == convert::fcMainImage) return Thumbnail(row);
      return {};
    case Qt::DisplayRole:
      if (column == convert::fcMainImage) return {};
      // File-name columns go through FileNameText; all other columns are converted directly.
      if (column == convert::fcFileFullName || column == convert::fcFileMinName)
        return ui::FileNameText(row.Cells[column]);
      return ui::Q(row.Cells[column]);
    case Qt::ToolTipRole: {
      // The name, then the tracks when the file has any.
      const QString name = ui::FileNameText(row.FullName());
      const std::string& tracks = row.Cells[convert::fcTracks];
      return tracks.empty() ? name : name + "\n" + ui::Q(tracks);
    }
    case Qt::SizeHintRole:
      // A width of -1 leaves the width to the view; only the height is fixed.
      return QSize(-1, kSlideHeight);
    default:
      return {};
  }
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  // Empty space in the view accepts drops, so a row dropped below the last one lands at the end.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TFileListModel::mimeTypes() const { return {kRowMimeType}; }

QMimeData* TFileListModel::mimeData(const QModelIndexList& indexes) const {
  if (indexes.isEmpty()) return nullptr;
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  // Only the first index's row is carried, so a drag moves a single row.
  stream << indexes.front().row();
  auto* mime = new QMimeData;
  mime->setData(kRowMimeType, bytes);
  return mime;
}

bool TFileListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                  const QModelIndex& parent) {
  if (action != Qt::MoveAction || !data || !data->hasFormat(kRowMimeType)) return false;
  int from = -1;
  QDataStream stream(data->data(kRowMimeType));
  stream >> from;
  if (from < 0 || from >= list_.Count()) return false;
  // row is the place before which to insert; dropped onto a row, that row's.
  int before = row >= 0 ? row : parent.isValid() ? parent.row() : list_.Count();
  // Taking the source row out shifts later rows up: from 2, dropped before row 5, the row ends at
  // 4; from 5, dropped before row 1, it ends at 1.
  int to = before > from ? before - 1 : before;
  // A drop at the end gives before = Count, so from 0 in a list of 4 the target is clamped to 3.
  to = std::clamp(to, 0, list_.Count() - 1);
  list_.Move(from, to);
  // The list moved the row itself: nothing for the view to remove.
  return false;
}

void TFileListModel::RowAboutToBeMoved(int from, int to) {
  // Qt wants the destination as the row before which to insert, in the numbering before the move,
  // so moving down adds one: from 1 to 3 gives 4.
  beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
}

QPixmap TFileListModel::Thumbnail(const convert::TFileListRow& row) const {
  if (!row.Thumbnail) {
    // Still to come: an empty cell now, and this row's picture before the others.
    if (wanted_) wanted_(row.Id);
    // A missing picture is not cached, so the row is asked for again each time it is drawn until
    // its bitmap arrives.
    return ThumbnailPixmap({}, devicePixelRatio_);
  }
  if (const QPixmap* cached = thumbnails_.object(row.Id)) return *cached;
  QPixmap pixmap = ThumbnailPixmap(*row.Thumbnail, devicePixelRatio_);
  // The cache owns the new copy and may drop it at any time; the caller gets its own pixmap.
  thumbnails_.insert(row.Id, new QPixmap(pixmap));
  return pixmap;
}

void TFileListModel::SetDevicePixelRatio(qreal ratio) {
  // An unchanged ratio keeps the cache and sends no change notice.
  if (qFuzzyCompare(ratio, devicePixelRatio_)) return;
  devicePixelRatio_ = ratio;
  thumbnails_.clear();
  // Only column 0's decoration is announced as changed, so views redraw the pictures without
  // refetching the text.
  if (list_.Count() > 0) emit dataChanged(index(0, 0), index(list_.Count() - 1, 0), {Qt::DecorationRole});
}

void TFileListModel::RowsAboutToBeRemoved(int first, int last) {
  // Cache entries are evicted before beginRemoveRows, while the rows are still in the list to read
  // their ids; the bound on Count guards a range reaching past the end.
  for (int row = first; row <= last && row < list_.Count(); ++row) thumbnails_.remove(list_.Rows()[row].Id);
  beginRemoveRows({}, first, last);
}

void TFileListModel::AboutToBeReset() {
  thumbnails_.clear();
  beginResetModel();
}

void TFileListModel::RowChanged(int row) {
  if (row < 0 || row >= list_.Count()) return;
  // The old picture is evicted so the next draw renders the row's current bitmap.
  thumbnails_.remove(list_.Rows()[row].Id);
  emit dataChanged(index(row, 0), index(row, convert::kFileListColumnCount - 1));
}

}  // namespace mediaconv::wizard
