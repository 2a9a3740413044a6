// One XML part of a spreadsheet package (.xlsx, .ods) read as a stream, with
// the limits a reader of files made elsewhere needs, applied while reading:
// the part's unpacked size, each token (a run of text, a tag, a comment, a
// CDATA section, a processing instruction), the nesting of elements and a
// character text are bounded before they are built, a document type declaration
// (whose entities could point outside the file or blow up) is refused, and
// a fault is named in Russian with its line and position in the part.
#pragma once

#include <QString>
#include <QXmlStreamReader>

#include <memory>

class ZipFileArchive;
class TableXmlPartDevice;

// The most a part may unpack to, as for the packages the documents are
// filled in: a sheet of a million rows of short texts fits.
inline constexpr qint64 kTableXmlPartLimit = 256LL * 1024 * 1024;

class TableXmlStream {
public:
    // Opens the part of archive (which must outlive the stream); maxSize
    // bounds its unpacked bytes. Fails with TableReadError when the part is
    // missing.
    TableXmlStream(const ZipFileArchive &archive, const QString &part, qint64 maxSize = kTableXmlPartLimit);
    ~TableXmlStream();

    // The next token; fails with TableReadError on a document type
    // declaration or elements nested deeper than any spreadsheet writes.
    // At a fault of the part it returns Invalid and AtEnd() is true.
    QXmlStreamReader::TokenType Next();
    bool AtEnd() const { return m_xml.atEnd(); }
    bool HasError() const { return m_xml.hasError(); }
    // The current element's name, namespace and attributes.
    const QXmlStreamReader &Xml() const { return m_xml; }
    // Passes over the current element to its end.
    void Skip();
    // The character data of the current element read to its end (child
    // elements passed over); false as soon as it would pass limit.
    bool Text(qsizetype limit, QString &text);
    // The Russian reason of the part's fault after HasError(): a damaged
    // archive, a limit passed, or the XML error with its line and position.
    QString Fault() const;
    const QString &Part() const { return m_part; }

private:
    std::unique_ptr<TableXmlPartDevice> m_device;
    QXmlStreamReader m_xml;
    QString m_part;
    int m_depth = 0;
};

// The deepest nesting of elements read: a sheet's XML nests a few levels.
inline constexpr int kTableXmlDepthLimit = 64;
// The longest token of a part (a run of text, a tag, a comment, a CDATA
// section, a processing instruction): a cell of the longest text with every
// character written as a character reference fits.
inline constexpr qint64 kTableXmlRunLimit = 1024 * 1024;
