#include "docs/fill/fill_engine.h"

#include "common/errors.h"
#include "docs/fill/fill_needs_office.h"
#include "docs/fill/markers_in_text.h"
#include "docs/fill/package_parts.h"
#include "docs/fill/paragraph_text.h"
#include "docs/fill/rtf_filler.h"
#include "docs/fill/xml_part_filler.h"
#include "docs/fill/xml_scanner.h"
#include "docs/fill/zip_package.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const QByteArray kZipSignature("PK\x03\x04", 4);
const QByteArray kEmptyZipSignature("PK\x05\x06", 4);
const QByteArray kCompoundSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// The most bound data the engine unpacks for one template, and the most of it
// that may hold a name and is read as XML: beyond either the office fills
// the template.
constexpr qint64 kMaxBoundDataUnpacked = FillEngine::kMaxSize;
constexpr qint64 kMaxBoundDataRead = 16 * 1024 * 1024;

// The offset of a document type declaration in a part stored as UTF-8 or
// UTF-16, and the text before it; -1 when it has none.
qsizetype DoctypeOffset(const QByteArray &xml, QString *before)
{
    static const QByteArray utf8("<!DOCTYPE");
    static const QByteArray utf16le("<\0!\0D\0O\0C\0T\0Y\0P\0E\0", 18);
    static const QByteArray utf16be("\0<\0!\0D\0O\0C\0T\0Y\0P\0E", 18);
    qsizetype at = xml.indexOf(utf8);
    if (at >= 0) {
        *before = QString::fromUtf8(xml.left(at));
        return at;
    }
    for (const QByteArray *pattern : {&utf16le, &utf16be}) {
        at = xml.indexOf(*pattern);
        if (at < 0)
            continue;
        QStringDecoder decoder(pattern == &utf16le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        *before = decoder.decode(xml.left(at));
        return at;
    }
    return -1;
}

// A part with a document type declaration is refused, as the story parts
// are: its entities could make a few bytes into any text (or any amount of it).
void RefuseDoctype(const QString &part, const QByteArray &xml)
{
    QString before;
    if (DoctypeOffset(xml, &before) < 0)
        return;
    const qsizetype lineStart = before.lastIndexOf(QLatin1Char('\n')) + 1;
    throw OrmenaError(TemplatePartFault(part, before.count(QLatin1Char('\n')) + 1, before.size() - lineStart + 1,
                                        QStringLiteral("недопустимое объявление типа документа (DOCTYPE)")));
}

// Whether a part the engine's own reader does not take (another encoding
// than UTF-8) may hold one of the folded names; one the reader here cannot
// read either counts as holding one.
bool PartMayHoldName(const QByteArray &xml, const std::vector<QString> &names)
{
    const auto holdsName = [&](const QString &text) {
        if (text.isEmpty())
            return false;
        const QString folded = FoldCase(text);
        return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) { return folded.contains(name); });
    };
    QXmlStreamReader reader(xml);
    QString characters; // an element's text, though the reader hands it over in several tokens
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Characters) {
            characters += reader.text();
            continue;
        }
        // Nothing is expanded: a declaration is refused before this reader runs.
        if (token == QXmlStreamReader::DTD)
            return true;
        if (holdsName(characters))
            return true;
        characters.clear();
        if (reader.isStartElement())
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                if (holdsName(attribute.value().toString()))
                    return true;
    }
    return reader.hasError() || holdsName(characters);
}

// A content control bound to data shows, in the office, the value it reads
// from the package's custom XML or document properties, not the copy the
// story stores: the engine fills that data as it fills the stories, so the
// office shows the filled value. A part the engine's reader does not take is
// left to the office when a name of the list occurs in it (letter case
// ignored), as is more data than the engine reads.
void FillBoundData(ZipPackage &package, const TaReplace &list, qint64 maxPartSize, QByteArray &filled,
                   QString *markerText, bool &changed)
{
    std::vector<QString> names;
    bool everyNameHoldsAmpersand = true;
    for (const TReplace &pair : list)
        if (!pair.FindText.isEmpty()) {
            names.push_back(FoldCase(pair.FindText));
            everyNameHoldsAmpersand = everyNameHoldsAmpersand && pair.FindText.contains(QLatin1Char('&'));
        }
    const auto tooMuch = [] {
        return FillNeedsOffice(QStringLiteral("элемент управления содержимым шаблона показывает связанные с ним "
                                              "данные пакета, которых больше, чем читает программа"));
    };
    qint64 unpacked = kMaxBoundDataUnpacked;
    qint64 read = kMaxBoundDataRead;
    for (const QString &name : WordBoundDataParts(package, maxPartSize)) {
        const QByteArray xml = package.Read(name, maxPartSize);
        unpacked -= xml.size();
        if (unpacked < 0)
            throw tooMuch();
        RefuseDoctype(name, xml);
        // An "&" in text is written as a reference or inside a CDATA section,
        // both of which hold the byte of "&" in every encoding a reader
        // takes: without it no name is there, and no marker is left.
        if (everyNameHoldsAmpersand && !xml.contains('&'))
            continue;
        if (xml.size() > read)
            throw tooMuch();
        read -= xml.size();
        try {
            if (FillXmlDataPart(xml, list, name, filled, markerText)) {
                package.Replace(name, filled);
                changed = true;
            }
        } catch (const FillNeedsOffice &) {
            throw;
        } catch (const OrmenaError &) {
            if (PartMayHoldName(xml, names))
                throw FillNeedsOffice(QStringLiteral("элемент управления содержимым шаблона показывает связанные с ним "
                                                     "данные пакета, в которых может быть поле"));
        }
    }
}

QByteArray FillPackage(const QByteArray &data, FillFormat format, const TaReplace &list, qint64 maxPartSize,
                       QString *markerText)
{
    if (data.startsWith(kCompoundSignature))
        throw OrmenaError(QStringLiteral("Шаблон защищён паролем или сохранён в формате Word 97 под другим именем"));
    if (!data.startsWith(kZipSignature) && !data.startsWith(kEmptyZipSignature))
        throw OrmenaError(QStringLiteral("Шаблон повреждён: файл не является zip-архивом"));
    ZipPackage package(data);
    QStringList parts;
    XmlDialect dialect;
    if (format == FillFormat::Docx) {
        parts = WordStoryParts(package, maxPartSize);
        dialect = XmlDialect::WordprocessingML;
    } else {
        const QString manifest = QStringLiteral("META-INF/manifest.xml");
        if (package.Contains(manifest)
            && package.Read(manifest, maxPartSize).contains("encryption-data"))
            throw OrmenaError(QStringLiteral("Шаблон защищён паролем: его части зашифрованы"));
        parts = OdfTextParts(package, maxPartSize);
        dialect = XmlDialect::OpenDocument;
    }
    bool changed = false;
    bool dataBound = false;
    // The rewritten part's buffer stays from one fill to the next, as the
    // package's own buffers do (a part's size is mapped and unmapped by the C
    // library otherwise); a very large one is let go.
    static thread_local QByteArray filled;
    for (const QString &name : parts) {
        bool partDataBound = false;
        if (FillXmlPart(package.Read(name, maxPartSize), dialect, list, name, filled, markerText, &partDataBound)) {
            package.Replace(name, filled);
            changed = true;
        }
        dataBound = dataBound || partDataBound;
    }
    if (dataBound)
        FillBoundData(package, list, maxPartSize, filled, markerText, changed);
    if (filled.capacity() > 16 * 1024 * 1024)
        filled = QByteArray();
    return changed ? package.Save() : data;
}

// The result replaces the output file only once it is complete. No sync to the
// disk: a produced document is a working copy, and a sync costs more than the fill.
void WriteWhole(const QString &outputPath, const QByteArray &data)
{
    const QFileInfo target(outputPath);
    // Created 0600: produced documents may hold secret values.
    QTemporaryFile file(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    QString reason;
    if (!file.open())
        reason = file.errorString();
    else if (file.write(data) != data.size() || !file.flush())
        reason = file.errorString();
    else if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(outputPath).constData()) != 0)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    else
        file.setAutoRemove(false);
    if (!reason.isEmpty())
        throw OrmenaError(QStringLiteral("Не удалось записать документ\r") + outputPath + QStringLiteral("\r") + reason);
}

} // namespace

FillFormat FillFormatOfPath(const QString &path)
{
    const QString suffix = QFileInfo(path.trimmed()).suffix().toLower();
    if (suffix == QLatin1String("docx"))
        return FillFormat::Docx;
    if (suffix == QLatin1String("odt"))
        return FillFormat::Odt;
    if (suffix == QLatin1String("fodt"))
        return FillFormat::Fodt;
    if (suffix == QLatin1String("rtf"))
        return FillFormat::Rtf;
    return FillFormat::None;
}

bool FillEngineReads(const QString &path)
{
    const FillFormat format = FillFormatOfPath(path);
    if (format == FillFormat::None)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // the engine reports why it cannot be read
    const QByteArray head = file.read(8);
    // A package format gives the engine's own reason (password, Word 97 content).
    if (head.startsWith(kCompoundSignature))
        return format == FillFormat::Docx || format == FillFormat::Odt;
    return true;
}

QByteArray FillEngine::FillData(const QByteArray &data, FillFormat format, const TaReplace &list,
                                qint64 maxPartSize, QStringList *markersLeft)
{
    // The text of the paragraphs that hold "&" after the fill, read once for
    // markers at the end: the first spelling of a marker over all stories is kept.
    QString markerText;
    QString *text = markersLeft ? &markerText : nullptr;
    QByteArray filled;
    QByteArray result;
    switch (format) {
    case FillFormat::Docx:
    case FillFormat::Odt:
        result = FillPackage(data, format, list, maxPartSize, text);
        break;
    case FillFormat::Fodt:
        result = FillXmlPart(data, XmlDialect::OpenDocument, list, QStringLiteral("fodt"), filled, text) ? filled
                                                                                                           : data;
        break;
    case FillFormat::Rtf:
        result = FillRtf(data, list, filled, text) ? filled : data;
        break;
    case FillFormat::None:
        throw OrmenaError(QStringLiteral("Формат шаблона не поддерживается"));
    }
    if (markersLeft)
        *markersLeft = markerText.isEmpty() ? QStringList() : MarkersInText(markerText);
    return result;
}

void FillEngine::Fill(const QString &templatePath, const TaReplace &list, const QString &outputPath,
                      const Progress &progress)
{
    m_markersLeft.reset();
    // All pairs are applied in one pass over the document; the caller still
    // sees each pair once, in list order.
    if (progress)
        for (int k = 0; k < list.size(); ++k)
            progress(k, list.at(k));
    QFile input(templatePath);
    if (!input.open(QIODevice::ReadOnly))
        throw OrmenaError(QStringLiteral("Не удалось прочитать шаблон\r") + templatePath + QStringLiteral("\r")
                          + input.errorString());
    if (input.size() > kMaxSize)
        throw OrmenaError(QStringLiteral("Шаблон слишком велик\r") + templatePath);
    const QByteArray data = input.readAll();
    input.close();
    QByteArray filled;
    QStringList markersLeft;
    try {
        filled = FillData(data, FillFormatOfPath(templatePath), list, kMaxSize, &markersLeft);
    } catch (const FillNeedsOffice &) {
        throw; // the caller takes the word processor's route
    } catch (const OrmenaError &e) {
        throw OrmenaError(e.Message() + QStringLiteral("\r") + templatePath);
    }
    WriteWhole(outputPath, filled);
    m_markersLeft = std::move(markersLeft);
}
