// Step2: the preset lists on a first run, a stored index the list lacks,
// and class and format switches that keep the other choices.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTest>

#include "WizardTestSupport.h"
#include "profiles/FormatCatalogue.h"
#include "ui/ImageButton.h"
#include "ui/ImageComboBox.h"
#include "wizard/pages/OutputPage.h"

namespace mediaconv::wizard::test {

using mediaconv::test::FullEdition;
using mediaconv::test::CatalogueIndex;
using mediaconv::test::TWizardFixture;
using mediaconv::test::With;

class OutputPageTest : public QObject {
  Q_OBJECT

 private slots:
  void FirstRunShowsEachFormatsDefaultPreset() {
    TWizardFixture f(FullEdition());
    TOutputPage& page = *f.window->OutputPage();
    page.LoadOutputPage();
    // The page shows the stored or default choice only after LoadOutputPage, so each list is read
    // after the load; ItemIndex is the selected row, so WMV's default preset sits at row 16.
    QCOMPARE(page.PresetList(CatalogueIndex(profiles::kClassVideo, 6))->ItemIndex(), 16);  // WMV
    QCOMPARE(page.PresetList(CatalogueIndex(profiles::kClassAudio, 6))->ItemIndex(), 5);   // FLAC
    QCOMPARE(page.PresetList(CatalogueIndex(profiles::kClassDevice, 6))->ItemIndex(), 0);  // iPad
    // count is the full length of AVI's preset list, not the selection.
    QCOMPARE(page.PresetList(CatalogueIndex(profiles::kClassVideo, 0))->count(), 29);      // AVI
    // An exact text match at row 21 ties the list to the catalogue's wording and order, so a
    // reordered or renamed preset fails here.
    QCOMPARE(page.PresetList(CatalogueIndex(profiles::kClassVideo, 0))->itemText(21),
             QString("Nindendo Wii Clip"));
    int captions = 0;
    // Each format's list is reached through its CatalogueIndex, and the counts of every format's
    // list add up to 197 entries.
    for (const profiles::TFormatInfo& format : profiles::AllFormats())
      captions += page.PresetList(format.CatalogueIndex)->count();
    QCOMPARE(captions, 197);
  }

  // The edition's first choice may be one of the newer formats; each shows
  // its default preset and stores the choice under its own key.
  void TheNewerFormatsAreChosenByTheEditionAndStored() {
    // With adds these keys to the full edition; the settings are read before any page load, so the
    // edition's defaults already reach AppSettings when the window is made.
    TWizardFixture f(With(FullEdition(), {"DefaultClass=1", "DefaultVideo=10", "DefaultDevice=7",
                                          "DefaultAudio=8"}));
    app::AppSettings& settings = f.window->Settings();
    QCOMPARE(int(settings.OutputVideoFormat), 10);
    QCOMPARE(int(settings.OutputDeviceFormat), 7);
    QCOMPARE(int(settings.OutputAudioFormat), 8);
    TOutputPage& page = *f.window->OutputPage();
    page.LoadOutputPage();
    // CatalogueIndex turns a class and a format number into one index that keys both FormatButton
    // and PresetList.
    const int android = CatalogueIndex(profiles::kClassDevice, 7), opus = CatalogueIndex(profiles::kClassAudio, 8);
    QVERIFY(page.FormatButton(android)->isChecked());
    QCOMPARE(page.PresetList(android)->itemText(page.PresetList(android)->ItemIndex()),
             QString("Android Full HD 1080p (H264 High, CRF 21; AAC - 160 kbps)"));
    // No load follows the click, so Opus being checked shows that switching class alone brings
    // back the stored audio format.
    page.ClassButton(profiles::kClassAudio)->click();
    QVERIFY(page.FormatButton(opus)->isChecked());
    QCOMPARE(page.PresetList(opus)->ItemIndex(), 2);
    // SaveOutputPage copies the list's row into this format's own setting, here 4 into
    // OutputOpusPreset.
    page.PresetList(opus)->SetItemIndex(4);
    page.SaveOutputPage();
    QCOMPARE(settings.OutputOpusPreset, 4);
    // The settings file text is read after the window closes.
    f.window->close();
    // The newline on each side makes this a whole-line match, so a line such as
    // OutputOpusPreset=40 would not pass.
    QVERIFY(f.SettingsText().contains("\nOutputOpusPreset=4\n"));
    QVERIFY(f.SettingsText().contains("\nOutputAudioFormat=8\n"));
  }

  void AnIndexTheListLacksShowsNoneAndIsStoredAsMinusOne() {
    TWizardFixture f(FullEdition());
    // Row 7 is stored before the load as a row the iPhone list lacks; the load then selects
    // nothing (-1), and the save writes that -1 back instead of keeping 7.
    f.window->Settings().OutputiPhonePreset = 7;
    TOutputPage& page = *f.window->OutputPage();
    page.LoadOutputPage();
    QCOMPARE(page.PresetList(CatalogueIndex(profiles::kClassDevice, 1))->ItemIndex(), -1);
    page.SaveOutputPage();
    QCOMPARE(f.window->Settings().OutputiPhonePreset, -1);
  }

  // Video and audio choices are made one after the other; choosing MOV for video must leave audio
  // format 6, and returning to audio checks its button again.
  void SwitchingTheClassKeepsEachClasssFormat() {
    TWizardFixture f(FullEdition());
    app::AppSettings& settings = f.window->Settings();
    TOutputPage& page = *f.window->OutputPage();
    page.LoadOutputPage();
    page.ClassButton(profiles::kClassAudio)->click();
    page.FormatButton(CatalogueIndex(profiles::kClassAudio, 6))->click();  // FLAC
    page.ClassButton(profiles::kClassVideo)->click();
    page.FormatButton(CatalogueIndex(profiles::kClassVideo, 7))->click();  // MOV
    page.ClassButton(profiles::kClassAudio)->click();
    QCOMPARE(int(settings.OutputFormatClass), profiles::kClassAudio);
    QCOMPARE(int(settings.OutputAudioFormat), 6);
    QCOMPARE(int(settings.OutputVideoFormat), 7);
    QVERIFY(page.FormatButton(CatalogueIndex(profiles::kClassAudio, 6))->isChecked());
  }

  void TheKeepStreamsBoxShowsAndStoresTheSetting() {
    TWizardFixture f(FullEdition());
    app::AppSettings& settings = f.window->Settings();
    TOutputPage& page = *f.window->OutputPage();
    // The box's text is checked before any load.
    QCheckBox* box = page.KeepStreamsBox();
    QCOMPARE(box->text(), QString("Keep streams that already fit (faster, no quality loss)"));
    // On by default; a stored "off" is shown as off.
    page.LoadOutputPage();
    // The setting is on here, so the load checks the box.
    QVERIFY(box->isChecked());
    settings.KeepFittingStreams = false;
    // A second load shows the stored false, so the load sets the box both ways.
    page.LoadOutputPage();
    QVERIFY(!box->isChecked());
    // A click reaches the setting at once, as the format buttons do.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(settings.KeepFittingStreams);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(!settings.KeepFittingStreams);
  }

  void TheKeepTracksBoxShowsAndStoresTheSetting() {
    TWizardFixture f(FullEdition());
    app::AppSettings& settings = f.window->Settings();
    TOutputPage& page = *f.window->OutputPage();
    QCheckBox* box = page.KeepTracksBox();
    QCOMPARE(box->text(), QString("Keep every sound and subtitle track"));
    page.LoadOutputPage();
    QVERIFY(box->isChecked());
    settings.KeepAllTracks = false;
    page.LoadOutputPage();
    QVERIFY(!box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(settings.KeepAllTracks);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(!settings.KeepAllTracks);
    // The other box is a setting of its own.
    QVERIFY(settings.KeepFittingStreams);
    // Both boxes are whole on the page and clear of each other and of what follows.
    const QRect streams = page.KeepStreamsBox()->geometry();
    const QRect tracks = box->geometry();
    // The streams and tracks boxes must not overlap, and the tracks box must lie wholly inside the
    // page.
    QVERIFY(!streams.intersects(tracks));
    QVERIFY(page.rect().contains(tracks));
    // Only direct-child labels are checked, and a failure message names the overlapping label by
    // its text.
    for (QLabel* label : page.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      QVERIFY2(!label->geometry().intersects(tracks), qPrintable(label->text()));
  }

  void TheTracksChoiceSurvivesARestart() {
    QString stored;
    {
      // The first fixture lives in its own block, so its window has closed and the fixture is gone
      // before the second is built.
      TWizardFixture f(FullEdition());
      TOutputPage& page = *f.window->OutputPage();
      page.LoadOutputPage();
      QTest::mouseClick(page.KeepTracksBox(), Qt::LeftButton, {}, QPoint(8, page.KeepTracksBox()->height() / 2));
      QVERIFY(!f.window->Settings().KeepAllTracks);
      f.window->close();
      stored = f.SettingsText();
    }
    // No trailing newline is required, so a match at the very end of the file also passes.
    QVERIFY(stored.contains("\nKeepAllTracks=0"));
    // This fixture is built with false and gets its window only from Create, after the stored text
    // has been written as its system.dat.
    TWizardFixture again(FullEdition(), false);
    QDir().mkpath(again.paths.AppDataFolder + "Pelmora");
    mediaconv::test::WriteText(again.paths.AppDataFolder + "Pelmora/system.dat", stored);
    again.Create();
    again.window->OutputPage()->LoadOutputPage();
    QVERIFY(!again.window->Settings().KeepAllTracks);
    QVERIFY(!again.window->OutputPage()->KeepTracksBox()->isChecked());
  }
};

}  // namespace mediaconv::wizard::test

QTEST_MAIN(mediaconv::wizard::test::OutputPageTest)
#include "OutputPageTest.moc"
