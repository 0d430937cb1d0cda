/*
 * Qt tests of the skin toolkit: image buttons draw the image of their state, show a focus ring
 * only after keyboard focus, press on Enter, take a fallback size and draw nothing when
 * transparent; skin bitmaps lose their magenta key colour; skinned frames mask out transparent
 * pixels; the application style draws its tick and dot; the image combo box refuses indexes it
 * lacks. Each slot builds its own widgets, renders them with grab() and checks single pixels or
 * counts of pixels rather than whole images.
 */
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <memory>
#include <QTemporaryDir>
#include <QTest>

#include "ui/ImageButton.h"
#include "ui/ImageComboBox.h"
#include "ui/SkinImage.h"
#include "ui/SkinnedFrame.h"
#include "ui/Style.h"

using namespace mediaconv::ui;

namespace {

// A solid pixmap; the default 40x20 is the size the first test then expects the button to take
// from its images.
QPixmap Filled(QColor colour, QSize size = {40, 20}) {
  QPixmap pixmap(size);
  pixmap.fill(colour);
  return pixmap;
}

// Samples two pixels in from the left at half height, e.g. (2, 10) on a 40x20 button.
QRgb Centre(QWidget& widget) {
  const QImage image = widget.grab().toImage();
  return image.pixel(2, image.height() / 2);
}

}  // namespace

class ToolkitTest : public QObject {
  Q_OBJECT

 private slots:
  void ButtonDrawsTheImageOfItsState() {
    TImageButton button;
    // The images go in state order as the checks below show: normal, hover, pressed, disabled,
    // then selected, left empty here.
    button.SetImages({Filled(Qt::red), Filled(Qt::green), Filled(Qt::blue), Filled(Qt::gray), {}});
    QCOMPARE(button.size(), QSize(40, 20));
    button.show();
    QCOMPARE(button.CurrentState(), TImageButton::bsNormal);
    QCOMPARE(QColor(Centre(button)), QColor(Qt::red));
    QTest::mouseMove(&button, {5, 5});
    // The enter event is sent by hand so that hover does not depend on the pointer reaching a real
    // window.
    QEnterEvent enter({5, 5}, {5, 5}, {5, 5});
    QCoreApplication::sendEvent(&button, &enter);
    QCOMPARE(button.CurrentState(), TImageButton::bsHover);
    QCOMPARE(QColor(Centre(button)), QColor(Qt::green));
    button.setDown(true);
    QCOMPARE(button.CurrentState(), TImageButton::bsPressed);
    QCOMPARE(QColor(Centre(button)), QColor(Qt::blue));
    // Released first, so the disabled image is checked apart from the pressed one.
    button.setDown(false);
    button.setEnabled(false);
    QCOMPARE(button.CurrentState(), TImageButton::bsDisabled);
    QCOMPARE(QColor(Centre(button)), QColor(Qt::gray));
    // Selected without an image of its own shows pressed.
    button.setEnabled(true);
    // A button that is not checkable ignores setChecked, so the selected state needs this.
    button.setCheckable(true);
    button.setChecked(true);
    QCOMPARE(button.CurrentState(), TImageButton::bsSelected);
    QCOMPARE(QColor(Centre(button)), QColor(Qt::blue));
  }

  void KeyboardFocusIsVisibleInEverySkinAndAClickLeavesNoRing() {
    // Image buttons (skins 0 to 2), transparent captions on the dark band
    // (skin 3), drawn buttons without images, and the window glyphs.
    // A selected format button is filled with the accent colour itself.
    struct TCase {
      const char* name;
      bool images, transparent, selected;
      TImageButton::TGlyph glyph;
    };
    for (const TCase& c : {TCase{"images", true, false, false, TImageButton::bgNone},
                           TCase{"selected", true, false, true, TImageButton::bgNone},
                           TCase{"transparent", false, true, false, TImageButton::bgNone},
                           TCase{"drawn", false, false, false, TImageButton::bgNone},
                           TCase{"glyph", false, false, false, TImageButton::bgClose}}) {
      QWidget window;
      window.setStyleSheet("background: #1F2A37;");
      // The first button holds focus before the check, so the Tab below gives the second one focus
      // by keyboard.
      auto* before = new TImageButton(&window);
      auto* button = new TImageButton(&window);
      button->move(100, 0);
      for (TImageButton* b : {before, button}) {
        if (c.images)
          b->SetImages({Filled(QColor(230, 232, 236), {88, 30}), {}, {}, {}, Filled(QColor(0x2F6FEB), {88, 30})});
        b->setCheckable(c.selected);
        b->setChecked(c.selected);
        b->SetTransparent(c.transparent);
        b->SetGlyph(c.glyph);
        if (c.glyph == TImageButton::bgNone) b->setText("Next");
      }
      window.resize(220, 40);
      window.show();
      window.activateWindow();
      // Tab only moves focus inside the active window.
      QVERIFY(QTest::qWaitForWindowActive(&window));
      before->setFocus(Qt::OtherFocusReason);
      const QImage plain = button->grab().toImage();
      QVERIFY(!button->ShowsFocus());
      QTest::keyClick(&window, Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(button));
      QVERIFY2(button->ShowsFocus(), c.name);
      const QImage ringed = button->grab().toImage();
      // The ring changes the edge, not only a pixel or two.
      int changed = 0;
      for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) changed += plain.pixel(x, y) != ringed.pixel(x, y);
      QVERIFY2(changed > plain.width(), c.name);
      // Focus taken by a click draws no ring.
      before->setFocus(Qt::OtherFocusReason);
      // Focus arrives by mouse here, which must not show the ring that Tab brought.
      QTest::mouseClick(button, Qt::LeftButton);
      QVERIFY(button->hasFocus());
      QVERIFY2(!button->ShowsFocus(), c.name);
    }
  }

  void EnterPressesAFocusedButton() {
    TImageButton button;
    button.setText("Back");
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    // Return and keypad Enter each count as a click; the disabled button adds none.
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(clicks, 2);
    button.setEnabled(false);
    QTest::keyClick(&button, Qt::Key_Return);
    QCOMPARE(clicks, 2);
  }

  void ButtonWithoutImagesTakesItsFallbackSize() {
    TImageButton button;
    button.SetFallbackSize({62, 57});
    QCOMPARE(button.size(), QSize(62, 57));
    // A non-null grab shows it paints at that size with no image at all.
    QVERIFY(!button.grab().toImage().isNull());
  }

  void TransparentButtonDrawsNoImage() {
    QWidget parent;
    parent.setStyleSheet("background: black");
    auto* button = new TImageButton(&parent);
    button->SetImages({Filled(Qt::red), {}, {}, {}, {}});
    button->SetTransparent(true);
    parent.resize(100, 40);
    parent.show();
    // Only absence of the image is checked: the black parent shows through instead of red.
    QVERIFY(QColor(Centre(*button)) != QColor(Qt::red));
  }

  void BitmapsLoseTheirMagenta() {
    QTemporaryDir dir;
    QImage image(4, 2, QImage::Format_RGB32);
    // Every pixel but the last one carries the key colour, so one pixel checks keying and the
    // other checks that other colours survive.
    image.fill(qRgb(255, 0, 255));
    image.setPixel(3, 1, qRgb(10, 20, 30));
    QVERIFY(image.save(dir.path() + "/skin.bmp"));
    QVERIFY(image.save(dir.path() + "/logo.png"));
    const QImage bmp = LoadSkinImage(dir.path() + "/", "skin.bmp").toImage();
    QCOMPARE(qAlpha(bmp.pixel(0, 0)), 0);
    QCOMPARE(bmp.pixel(3, 1), qRgb(10, 20, 30));
    // Only the bitmaps of the skin carry the key colour.
    QCOMPARE(qAlpha(LoadSkinImage(dir.path() + "/", "logo.png").toImage().pixel(0, 0)), 255);
    QVERIFY(LoadSkinImage(dir.path() + "/", "missing.bmp").isNull());
  }

  void FrameCutsOutTheTransparentPart() {
    TSkinnedFrame frame({20, 10});
    QImage skin(20, 10, QImage::Format_ARGB32);
    skin.fill(Qt::white);
    // A zero ARGB value is a fully transparent pixel, which the mask must leave out.
    skin.setPixel(0, 0, 0);
    frame.SetSkin(QPixmap::fromImage(skin));
    QVERIFY(!frame.mask().contains({0, 0}));
    QVERIFY(frame.mask().contains({10, 5}));
    // An empty skin leaves no mask.
    frame.SetSkin({});
    QVERIFY(frame.mask().isEmpty());
  }

  // A chosen box shows a tick and a chosen radio button a dot, in white on
  // the accent; an empty box is white inside.
  void ChecksAndChoicesShowTheirMark() {
    std::unique_ptr<QStyle> style(CreateApplicationStyle());
    const QColor accent(0x2F6FEB), white(Qt::white);
    struct TCase {
      bool radio, checked;
      int whiteInside, accentInside;  // least counts; -1: none at all
    };
    // The inner square is 8x8 (a 16-pixel indicator less 4 on each side, rows top+4 to top+11), so
    // 60 whites means nearly all 64 pixels of an empty box are white.
    const TCase cases[] = {{false, true, 4, 20}, {false, false, 60, -1}, {true, true, 8, 16}, {true, false, 60, -1}};
    for (const TCase& c : cases) {
      std::unique_ptr<QAbstractButton> button;
      if (c.radio)
        button = std::make_unique<QRadioButton>("Choice");
      else
        button = std::make_unique<QCheckBox>("Choice");
      // Qt does not take ownership of a style set this way; the style is declared before the loop
      // so it outlives each button.
      button->setStyle(style.get());
      button->setChecked(c.checked);
      // Sized to its hint so the grab contains the indicator.
      button->resize(button->sizeHint());
      QStyleOptionButton option;
      // Gives the option the button's state and rectangle, which subElementRect needs to place the
      // indicator.
      option.initFrom(button.get());
      const QRect indicator = style->subElementRect(
          c.radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button.get());
      QCOMPARE(indicator.size(), QSize(16, 16));
      const QImage image = button->grab().toImage();
      int whites = 0, accents = 0;
      // The inner square of the indicator, clear of its edge.
      for (int y = indicator.top() + 4; y <= indicator.bottom() - 4; ++y)
        for (int x = indicator.left() + 4; x <= indicator.right() - 4; ++x) {
          const QColor pixel(image.pixel(x, y));
          whites += pixel == white;
          accents += pixel == accent;
        }
      // The label names the case and the counts, so a failure reports what was actually found.
      const QString label = QString("%1 %2: %3 white, %4 accent")
                                .arg(c.radio ? "radio" : "box", c.checked ? "on" : "off")
                                .arg(whites)
                                .arg(accents);
      QVERIFY2(whites >= c.whiteInside, qPrintable(label));
      QVERIFY2(c.accentInside < 0 ? accents == 0 : accents >= c.accentInside, qPrintable(label));
    }
  }

  void ComboSelectsOnlyEntriesItHas() {
    TImageComboBox box;
    box.AddItem("one");
    box.AddItem("two", Filled(Qt::red, {16, 16}));
    box.SetItemIndex(1);
    QCOMPARE(box.ItemIndex(), 1);
    // An index past the two entries does not keep the old choice; it leaves none, -1.
    box.SetItemIndex(7);
    QCOMPARE(box.ItemIndex(), -1);
  }
};

// QTEST_MAIN creates the QApplication and runs the private slots.
QTEST_MAIN(ToolkitTest)
#include "ToolkitTest.moc"
