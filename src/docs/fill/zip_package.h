// A template package (.docx, .odt) held in memory: its parts are read one at a
// time with a bound on their size, some are replaced, and the package is
// written anew. Parts that are not replaced are copied as they are stored,
// compressed bytes included, in their order.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QList>
#include <QPair>

#include <memory>

struct zip;
struct zip_source;
struct zip_stat;

class ZipPackage {
public:
    // Fails with OrmenaError (Russian reason) when data is not a readable zip
    // archive or any of its parts is encrypted.
    explicit ZipPackage(const QByteArray &data);
    ~ZipPackage();
    ZipPackage(const ZipPackage &) = delete;
    ZipPackage &operator=(const ZipPackage &) = delete;

    QStringList Names() const;
    bool Contains(const QString &name) const;
    // The part's bytes; fails when it is damaged or would unpack to more than
    // maxSize bytes (a zip bomb unpacks far beyond any template).
    QByteArray Read(const QString &name, qint64 maxSize) const;
    // Puts data in place of the part, compressed anew at once.
    void Replace(const QString &name, const QByteArray &data);
    // The package with the replaced parts.
    QByteArray Save();

private:
    qint64 IndexOf(const QString &name) const;
    QByteArray Inflate(qint64 index, const struct zip_stat &stat, const QString &name) const;

    zip_source *m_source = nullptr;
    zip *m_archive = nullptr;
    qint64 m_size = 0; // of the package's bytes
};

// A zip archive read from a file (a spreadsheet package), one part at a time
// as a stream, so that a part of any size is read in bounded memory. Fails
// with OrmenaError whose Russian reason starts with what: "Файл повреждён: …",
// "Файл защищён паролем", or the reason the file cannot be read.
class QIODevice;

class ZipFileArchive {
public:
    explicit ZipFileArchive(const QString &path);
    ~ZipFileArchive();
    ZipFileArchive(const ZipFileArchive &) = delete;
    ZipFileArchive &operator=(const ZipFileArchive &) = delete;

    bool Contains(const QString &name) const;
    // An open stream of the part's unpacked bytes; the archive must outlive it.
    // A damaged part fails on reading with the device's errorString() set.
    std::unique_ptr<QIODevice> Open(const QString &name) const;
    // The part's bytes, refused beyond maxSize.
    QByteArray Read(const QString &name, qint64 maxSize) const;

private:
    zip *m_archive = nullptr;
};

// Writes a new zip archive of the given parts, in this order, to path (which
// must not exist). Parts listed in stored are kept uncompressed (the
// "mimetype" part of an OpenDocument package). Fails with OrmenaError.
void WriteZipArchive(const QString &path, const QList<QPair<QString, QByteArray>> &parts,
                     const QStringList &stored);
