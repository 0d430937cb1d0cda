/*
 * Renders the PNG images for the program's buttons: a format button and a class button for each of
 * the four states in kStates, plus one audio picture. Each writer crosses a fixed table with
 * kStates, names each file "<key>_<state>", and hands WritePng a lambda. That lambda paints a
 * card, a pictogram and a caption in the state's colours. WriteButtonImages is the entry point; it
 * creates the "formats" and "classes" subfolders before their writers run and puts the audio
 * picture straight into the images folder.
 */
#include "ButtonImages.h"

#include <QFontMetricsF>
#include <QLinearGradient>

#include "Canvas.h"
#include "Drawing.h"
#include "Palette.h"
#include "Pictograms.h"

namespace assetgen {
namespace {

// Pixel sizes of the three kinds of image; the drawing offsets below are laid out for exactly
// these sizes.
constexpr QSize kFormatButton{62, 57};
constexpr QSize kClassButton{171, 32};
constexpr QSize kAudioPicture{118, 78};

// One look of a button; name becomes the file-name suffix after the underscore.
struct TButtonState {
  const char* name;
  QColor fill, border, glyph, text;
};

// Selected is how the program shows the chosen format or class (the button
// is disabled then), so it is the strongest state.
const TButtonState kStates[] = {
    {"normal", kWhite, kBorder, kSecondaryText, kText},
    {"hover", kAccentTint, kAccent, kAccent, kText},
    {"pressed", kAccentPress, kAccentHover, kAccentHover, kText},
    {"selected", kAccent, kAccent, kWhite, kWhite},
};

// file forms the first part of the PNG name, caption is the text drawn under the pictogram.
struct TFormatImage {
  const char* file;  // the edition file's key, lower case
  const char* caption;
  TPictogram glyph;
};

// In button order: video formats, devices, audio formats.
const TFormatImage kFormats[] = {
    {"avi", "AVI", pgVideo},
    {"mp4", "MP4", pgVideo},
    {"flv", "FLV", pgVideo},
    {"swf", "SWF", pgVideo},
    {"mpeg", "MPEG", pgFilm},
    {"rm", "RM", pgVideo},
    {"wmv", "WMV", pgVideo},
    {"mov", "MOV", pgFilm},
    {"3gp", "3GP", pgPhone},
    {"mkv", "MKV", pgFilm},
    {"webm", "WebM", pgVideo},
    {"ipod", "iPod", pgPlayer},
    {"iphone", "iPhone", pgPhone},
    {"appletv", "Apple TV", pgTv},
    {"psp", "PSP", pgHandheld},
    {"blackberry", "BlackBerry", pgKeyPhone},
    {"mobilephone", "Mobile", pgMobile},
    {"ipad", "iPad", pgTablet},
    {"android", "Android", pgRobot},
    {"wav", "WAV", pgWave},
    {"mp3", "MP3", pgAudio},
    {"wma", "WMA", pgAudio},
    {"ogg", "OGG", pgAudio},
    {"aac", "AAC", pgAudio},
    {"m4a", "M4A", pgAudio},
    {"flac", "FLAC", pgWave},
    {"mp2", "MP2", pgAudio},
    {"opus", "Opus", pgWave},
};

// Same shape as TFormatImage, but drawn with the pictogram and caption side by side on one line.
struct TClassImage {
  const char* file;
  const char* caption;
  TPictogram glyph;
};

const TClassImage kClasses[] = {
    {"video", "Video", pgVideo},
    {"device", "Device", pgPhone},
    {"audio", "Audio", pgAudio},
};

// 28 formats times 4 states gives 112 files, for example "mp4_hover".
void WriteFormatButtons(const QString& folder) {
  for (const auto& format : kFormats)
    for (const auto& state : kStates)
      WritePng(folder, QStringLiteral("%1_%2").arg(format.file, state.name), kFormatButton,
               [&](QPainter& painter) {
                 // The card fills the whole 62 by 57 button.
                 Card(painter, QRectF(QPointF(0, 0), QSizeF(kFormatButton)), state.fill, state.border);
                 // A 24-px pictogram at x 19 leaves 19 px on each side of the 62-px button, so it
                 // sits centred.
                 DrawPictogram(painter, format.glyph, QRectF(19, 8, 24, 24), state.glyph);
                 const QString caption = QString::fromLatin1(format.caption);
                 // The text box spans x 3 to 59 (56 px), while the font is fitted to 54 px so long
                 // captions such as "BlackBerry" or "Apple TV" keep a margin inside it.
                 CentredText(painter, QRectF(3, 35, kFormatButton.width() - 6, 16), caption,
                             FittingFont(caption, 11, kFormatButton.width() - 8, true), state.text);
               });
}

// The class buttons touch each other (pitch equal to their width), so each
// draws its card 2 px in from the sides and the row reads as three buttons.
void WriteClassButtons(const QString& folder) {
  // 3 classes times 4 states gives 12 files.
  for (const auto& buttonClass : kClasses)
    for (const auto& state : kStates)
      WritePng(folder, QStringLiteral("%1_%2").arg(buttonClass.file, state.name), kClassButton,
               [&](QPainter& painter) {
                 // Card from x 2, 167 px wide, so neighbouring buttons show a 4-px gap between
                 // cards.
                 Card(painter, QRectF(2, 0, kClassButton.width() - 4, kClassButton.height()), state.fill,
                      state.border);
                 const QString caption = QString::fromLatin1(buttonClass.caption);
                 const QFont font = Font(13, true);
                 const double textWidth = QFontMetricsF(font).horizontalAdvance(caption);
                 // Centres the group of a 24-px glyph, an 8-px gap and the measured text; with a
                 // 40-px text, (171 - 72) / 2 = 49.5, rounded to 50, so the glyph starts at 50 and
                 // the text at 82.
                 const double groupLeft = (kClassButton.width() - (24 + 8 + textWidth)) / 2;
                 DrawPictogram(painter, buttonClass.glyph, QRectF(std::round(groupLeft), 4, 24, 24),
                               state.glyph);
                 painter.setFont(font);
                 painter.setPen(state.text);
                 // Reuses the rounded left so the 8-px gap holds exactly; the box gets 2 px over
                 // the measured width as slack and spans the full height so AlignVCenter centres
                 // the line.
                 painter.drawText(QRectF(std::round(groupLeft) + 32, 0, textWidth + 2, kClassButton.height()),
                                  Qt::AlignVCenter | Qt::AlignLeft, caption);
               });
}

// A single picture: a vertical gradient from the tint at the top to the pressed colour at the
// bottom, with a music note in the middle.
void WriteAudioPicture(const QString& folder) {
  WritePng(folder, "audio", kAudioPicture, [](QPainter& painter) {
    const QRectF whole(QPointF(0, 0), QSizeF(kAudioPicture));
    QLinearGradient ground(whole.topLeft(), whole.bottomLeft());
    ground.setColorAt(0, kAccentTint);
    ground.setColorAt(1, kAccentPress);
    // No pen, so the rounded rectangle is filled with the gradient and has no outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(whole, kRadius, kRadius);
    // The 118 by 78 picture has its centre at (59, 39), so the 36-px box starts at (41, 21).
    DrawPictogram(painter, pgAudio, QRectF(whole.center().x() - 18, whole.center().y() - 18, 36, 36),
                  kAccent);
  });
}

}  // namespace

// imagesFolder is joined to the subfolder names with no separator, so it must already end in one.
void WriteButtonImages(const QString& imagesFolder) {
  WriteFormatButtons(MakeFolder(imagesFolder + "formats"));
  WriteClassButtons(MakeFolder(imagesFolder + "classes"));
  WriteAudioPicture(imagesFolder);
}

}  // namespace assetgen
