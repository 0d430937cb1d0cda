// The file grid's model over the file list, and the dialogs of the file list
// and the completion actions.
#include <QAbstractItemModelTester>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <QApplication>
#include <set>
#include <thread>
#include "app/QueueMainThread.h"
#include "convert/FileList.h"
#include "engine/loader/FFLoader.h"
#include "engine/prober/FFDecoder.h"
#include "support/Fixtures.h"
#include "support/MediaLibraries.h"
#include "wizard/desktop/FormShutdown.h"
#include "wizard/pages/FileListModel.h"
#include "wizard/pages/FormFailedAddFile.h"
#include "wizard/pages/Previewer.h"

namespace mediaconv::wizard {
namespace {

using test::MediaFixture;

// Records log lines and failed-file errors instead of showing them, and fakes text width at 6 per
// byte, so "abc" measures 18.
class TSilentView : public convert::TFileListView {
 public:
  void AppendLog(const std::string& line) override { Log.push_back(line); }
  void ShowFailedFiles(const std::vector<std::string>& errors) override { Failed = errors; }
  int TextWidth(const std::string& text) override { return static_cast<int>(text.size()) * 6; }
  std::vector<std::string> Log;
  std::vector<std::string> Failed;
};

// A row for a name that was never probed, so tests that only reorder rows need no real media.
convert::TFileListRow Row(const std::string& name) { return convert::UnprobedRow(name); }

// Reads the full-name column of each row, top to bottom, so a reorder shows as a changed list.
QStringList Names(const QAbstractItemModel& model) {
  QStringList names;
  for (int row = 0; row < model.rowCount(); ++row)
    names << model.index(row, convert::fcFileFullName).data().toString();
  return names;
}

}  // namespace

class FileListModelTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before all slots; if the media libraries fail to load, the test stops with the
  // reason.
  void initTestCase() {
    std::string reason;
    QVERIFY2(mediaconv::test::LoadMediaLibraries(reason), reason.c_str());
  }

  // Checks that reorders arrive as row moves and single deletes as row removals, with a model
  // reset only for Clear: a,b,c becomes b,a,c with MoveDown from 0, then c,b,a with Move(2,0),
  // which makes two rowsMoved.
  void RowOperationsReachTheModelAsMovesAndRemovals() {
    engine::TFFDecoder prober;
    TSilentView view;
    convert::TFileList list(prober, view);
    TFileListModel model(list);
    // Checks every begin/end pair and the indexes in between.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // The first argument of each SelectedChanged signal is the new selected index.
    QSignalSpy selected(&model, &TFileListModel::SelectedChanged);

    for (const char* name : {"/v/a.avi", "/v/b.avi", "/v/c.avi"}) list.AppendRow(Row(name));
    QCOMPARE(model.rowCount(), 3);
    list.Select(0);
    list.MoveDown();
    QCOMPARE(Names(model), QStringList({"/v/b.avi", "/v/a.avi", "/v/c.avi"}));
    list.Move(2, 0);
    QCOMPARE(Names(model), QStringList({"/v/c.avi", "/v/b.avi", "/v/a.avi"}));
    QCOMPARE(moved.count(), 2);
    list.Select(2);
    list.DeleteSelected();
    QCOMPARE(Names(model), QStringList({"/v/c.avi", "/v/b.avi"}));
    // Deleting the selected last row (index 2) of three moves the selection to the new last row,
    // index 1.
    QCOMPARE(selected.last().at(0).toInt(), 1);
    QCOMPARE(reset.count(), 0);
    list.Clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(reset.count(), 1);
  }

  // Drops go through the model's drag-and-drop API. Row 3 equals the row count, so the drop
  // appends a at the end and the selection follows it to 2. Row -1 with a valid parent drops onto
  // that row, so c goes to the top.
  void DraggedRowMovesInTheList() {
    engine::TFFDecoder prober;
    TSilentView view;
    convert::TFileList list(prober, view);
    TFileListModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const char* name : {"/v/a.avi", "/v/b.avi", "/v/c.avi"}) list.AppendRow(Row(name));

    // Dropped below the last row, then onto the first.
    std::unique_ptr<QMimeData> first(model.mimeData({model.index(0, 0)}));
    model.dropMimeData(first.get(), Qt::MoveAction, 3, 0, {});
    QCOMPARE(Names(model), QStringList({"/v/b.avi", "/v/c.avi", "/v/a.avi"}));
    QCOMPARE(list.Selected(), 2);
    std::unique_ptr<QMimeData> last(model.mimeData({model.index(2, 0)}));
    model.dropMimeData(last.get(), Qt::MoveAction, -1, -1, model.index(0, 0));
    QCOMPARE(Names(model), QStringList({"/v/a.avi", "/v/b.avi", "/v/c.avi"}));
  }

  void AddedFilesShowTheirCellsAndThumbnails() {
    const std::string mp3 = MediaFixture(
        "grid_tone.mp3",
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:a libmp3lame -b:a 128k");
    const std::string wide =
        MediaFixture("grid_wide.mkv", "-f lavfi -i testsrc2=size=320x120:rate=25:duration=1 -c:v mpeg4");
    engine::TFFDecoder prober;
    TSilentView view;
    convert::TFileList list(prober, view);
    TFileListModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Both signals have fired once right after AddFiles returns, so in this setup the add has
    // finished by then.
    QSignalSpy started(&model, &TFileListModel::AddStarted);
    QSignalSpy finished(&model, &TFileListModel::AddFinished);
    list.AddFiles({mp3, wide});
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(model.rowCount(), 2);
    // Cells hold ready-made display text, label included.
    QCOMPARE(model.index(0, convert::fcBitrate).data().toString(), QString("Audio Bit rate: 128 Kbps"));
    QCOMPARE(model.index(1, convert::fcDimension).data().toString(), QString("Dimension: 320 x 120"));
    // The tracks: their cell, and under the name in the tooltip; a file without
    // sound or subtitles has neither.
    QCOMPARE(model.index(0, convert::fcTracks).data().toString(), QString("Audio: 1 track"));
    QCOMPARE(model.index(0, convert::fcFileMinName).data(Qt::ToolTipRole).toString(),
             QString::fromStdString(mp3) + "\nAudio: 1 track");
    QCOMPARE(model.index(1, convert::fcTracks).data().toString(), QString());
    QCOMPARE(model.index(1, convert::fcFileMinName).data(Qt::ToolTipRole).toString(), QString::fromStdString(wide));

    // The 8:3 picture fills the cell's width; the bands above and below stay clear.
    const QPixmap thumbnail = model.index(1, 0).data(Qt::DecorationRole).value<QPixmap>();
    // The 320x120 picture scaled to width 128 is 48 high, which leaves (88 - 48) / 2 = 20 clear
    // rows above and below it. So y = 2 is transparent, y = 44 is opaque, and x = 1 being opaque
    // shows that the picture spans the whole width.
    QCOMPARE(thumbnail.size(), QSize(128, 88));
    const QImage image = thumbnail.toImage();
    QCOMPARE(qAlpha(image.pixel(64, 2)), 0);
    QCOMPARE(qAlpha(image.pixel(64, 44)), 255);
    QCOMPARE(qAlpha(image.pixel(1, 44)), 255);
    // The audio picture is drawn, not left empty.
    const QImage audio = model.index(0, 0).data(Qt::DecorationRole).value<QPixmap>().toImage();
    QCOMPARE(qAlpha(audio.pixel(64, 44)), 255);
  }

  // A 1280x720 frame becomes 128x72. The bound allows 128 pixels of 3 bytes, plus up to 3 bytes of
  // row padding, on each of the 72 rows.
  void RowsKeepOnlyTheirThumbnailAndClearFreesThePictures() {
    const std::string large =
        MediaFixture("grid_large.mkv", "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=1 -c:v mpeg4");
    engine::TFFDecoder prober;
    TSilentView view;
    convert::TFileList list(prober, view);
    TFileListModel model(list);
    list.AddFiles({large});
    QCOMPARE(list.Count(), 1);
    // The 16:9 frame is kept only as its thumbnail.
    const engine::TBitmap& thumbnail = *list.Rows()[0].Thumbnail;
    QCOMPARE(thumbnail.Width, 128);
    QCOMPARE(thumbnail.Height, 72);
    QVERIFY(thumbnail.Bits.size() <= size_t(128 * 3 + 3) * 72);
    // Asks for the picture of all 201 rows; the model's cache must stay at its cap however many
    // rows have drawn.
    for (int i = 0; i < 200; ++i) list.AppendRow(Row("/v/" + std::to_string(i) + ".avi"));
    for (int row = 0; row < model.rowCount(); ++row) model.index(row, 0).data(Qt::DecorationRole);
    // A few screens of pictures, not one per row ever drawn.
    QVERIFY(model.CachedThumbnails() <= TFileListModel::kCachedThumbnails);
    // The weak pointer expires only if neither the list nor the model still holds the bitmap once
    // the rows are cleared.
    const std::weak_ptr<const engine::TBitmap> first = list.Rows()[0].Thumbnail;
    model.index(0, 0).data(Qt::DecorationRole);
    list.Clear();
    // Nothing of the cleared rows stays with the window.
    QCOMPARE(model.CachedThumbnails(), 0);
    QVERIFY(first.expired());
  }

  // A view draws only the rows it shows; those ask for their pictures, so
  // the worker decodes them before the rest.
  void OnlyTheRowsInViewAskForTheirThumbnails() {
    // Ids run from 1000 to 1199 and every thumbnail is unset, so each painted row reports its id
    // through the wanted callback.
    engine::TFFDecoder prober;
    TSilentView view;
    convert::TFileList list(prober, view);
    TFileListModel model(list);
    for (int i = 0; i < 200; ++i) {
      convert::TFileListRow row = Row("/v/" + std::to_string(i) + ".avi");
      row.Id = uint64_t(1000 + i);
      row.Thumbnail.reset();  // still to come
      list.AppendRow(std::move(row));
    }
    std::set<uint64_t> asked;
    model.SetThumbnailWanted([&asked](uint64_t id) { asked.insert(id); });
    QListView grid;
    grid.setModel(&model);
    grid.resize(300, 400);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.scrollToBottom();
    // Cleared after scrolling, so only requests from the repaint of the bottom rows are counted.
    asked.clear();
    grid.viewport()->repaint();
    QVERIFY(!asked.empty());
    QVERIFY(asked.size() < 50);
    QVERIFY(asked.count(1199));
    // Every id asked for must belong to the last 50 rows, 1150 to 1199, which is all the bottom of
    // the view can show.
    for (const uint64_t id : asked) QVERIFY2(id >= 1150, qPrintable(QString::number(id)));
  }

  void ThumbnailsAreDrawnAtTheScreensPixelRatio() {
    engine::TBitmap bitmap;
    bitmap.Width = 256;
    bitmap.Height = 144;
    bitmap.BitsPerPixel = 24;
    bitmap.Stride = 256 * 3;
    bitmap.Bits.assign(size_t(bitmap.Stride) * bitmap.Height, 200);
    // At ratio 2 the cell is 256x176 device pixels, 128x88 logical; the 256x144 bitmap fills the
    // width, which leaves (176 - 144) / 2 = 16 clear rows above and below.
    const QPixmap sharp = ThumbnailPixmap(bitmap, 2.0);
    QCOMPARE(sharp.size(), QSize(256, 176));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    QCOMPARE(sharp.deviceIndependentSize(), QSizeF(128, 88));
    // Every row of the bitmap is a row of the picture: no band is left clear inside it.
    const QImage image = sharp.toImage();
    // Row 17 lies inside the picture and row 15 inside the top band.
    QCOMPARE(qAlpha(image.pixel(128, 17)), 255);
    QCOMPARE(qAlpha(image.pixel(128, 15)), 0);

    engine::TFFDecoder prober;
    TSilentView view;
    convert::TFileList list(prober, view);
    TFileListModel model(list);
    convert::TFileListRow row = Row("/v/a.avi");
    row.Thumbnail = std::make_shared<engine::TBitmap>(bitmap);
    list.AppendRow(row);
    // The ratio given to the model reaches the pixmaps it hands to views.
    model.SetDevicePixelRatio(2.0);
    QCOMPARE(model.index(0, 0).data(Qt::DecorationRole).value<QPixmap>().devicePixelRatio(), 2.0);
  }

  // The count starts at 30, and 30 ticks reach 0 with the dialog still open; only the 31st tick
  // accepts it.
  void ShutdownCountdownRunsOutOnTheThirtyFirstTick() {
    TFormShutdown form("Media Converter");
    form.show();
    QCOMPARE(form.TimeLeftText(), QString("Time left: 30"));
    QCOMPARE(form.DescriptionText(),
             QString("If you don't press cancel now, \nMedia Converter\nwill shut down the computer."));
    for (int tick = 0; tick < 30; ++tick) form.Tick();
    QCOMPARE(form.TimeLeftText(), QString("Time left: 0"));
    QVERIFY(form.isVisible());
    form.Tick();
    QCOMPARE(form.result(), int(QDialog::Accepted));
  }

  void PreviewerShowsFramesOnTheMainThreadUntilClosed() {
    app::TQueueMainThread mainThread;
    // Installs the previewer factory that CreatePreviewWindow uses; it posts its work to this
    // queue.
    TPreviewer::Install(mainThread);
    std::unique_ptr<engine::IPreviewWindow> previewer = engine::CreatePreviewWindow();
    QVERIFY(previewer);
    engine::TBitmap frame;
    frame.Width = 96;
    frame.Height = 54;
    frame.BitsPerPixel = 24;
    frame.Stride = 96 * 3;
    frame.Bits.assign(size_t(frame.Stride) * frame.Height, 200);
    bool wanted = false;
    // Show is called from a worker thread and returns true while the preview is still wanted; no
    // window exists until the queue is served on this thread.
    std::thread task([&] { wanted = previewer->Show(frame, 1'500'000); });
    task.join();
    QVERIFY(wanted);
    mainThread.ServePending();
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == "Previewer") window = widget;
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->size(), QSize(96, 54));
    // The timestamp is in microseconds: 1,500,000 is shown as 00:00:01.500.
    QCOMPARE(window->windowTitle(), QString("00:00:01.500"));
    window->close();
    // Once the user has closed the window, Show returns false.
    QVERIFY(!previewer->Show(frame, 1'540'000));
    previewer.reset();
    // Serves whatever the destroyed previewer queued, then clears the factory so later code does
    // not use this queue.
    mainThread.ServePending();
    engine::SetPreviewWindowFactory({});
  }

  // The callback runs once per click on MoreInformation, and the dialog stays open after it.
  void FailedWindowListsEachErrorAndOpensTheSupportPage() {
    int opened = 0;
    TFormFailedAddFile form({"/v/a.avi: Invalid data", "/v/b.mp4: No such file"}, [&] { ++opened; });
    QCOMPARE(form.Entries(), QStringList({"/v/a.avi: Invalid data", "/v/b.mp4: No such file"}));
    form.show();
    auto* more = form.findChild<QPushButton*>("MoreInformation");
    QVERIFY(more);
    QTest::mouseClick(more, Qt::LeftButton);
    QCOMPARE(opened, 1);
    QVERIFY(form.isVisible());
  }
};

}  // namespace mediaconv::wizard

QTEST_MAIN(mediaconv::wizard::FileListModelTest)
#include "FileListModelTest.moc"
