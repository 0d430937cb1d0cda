#pragma once
#include <QFile>
#include <QString>
#include <QUrl>
#include <string>
#include <string_view>

namespace mediaconv::ui {

// The plain layers keep texts as UTF-8; this is the one way they become QStrings.
inline QString Q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// File names are bytes that need not be UTF-8. Shown through the local 8-bit
// encoding; kept as bytes, since a QString cannot hold such a name whole.
inline QString FileNameText(std::string_view name) {
  return QFile::decodeName(QByteArray(name.data(), qsizetype(name.size())));
}
inline std::string FileNameBytes(const QString& name) { return QFile::encodeName(name).toStdString(); }
// The bytes of a local file URL's path, taken from its percent-encoding:
// QUrl::toLocalFile turns bytes that are not UTF-8 into replacement characters.
inline std::string LocalFileBytes(const QUrl& url) {
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

// A text for one line of a list: line breaks in a name show as a return sign.
inline QString OneLine(QString text) {
  text.replace(QLatin1String("\r\n"), QString(QChar(0x21B5)));
  text.replace(QLatin1Char('\n'), QChar(0x21B5));
  text.replace(QLatin1Char('\r'), QChar(0x21B5));
  return text;
}

}  // namespace mediaconv::ui
