#include "docs/fill/zip_package.h"
#include "zip_fixture.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <zip.h>

#include <vector>

namespace {

// A package of two stored parts, written by libzip itself.
QByteArray TwoPartPackage()
{
    return ZipOf({{"a.xml", "<first/>", true}, {"b.xml", "<second>keep me</second>", true}});
}

// The compression method and CRC libzip finds in the written package.
zip_stat_t StatOf(const QByteArray &package, const char *name)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(package.constData(), package.size(), 0, &error);
    zip_t *archive = zip_open_from_source(source, ZIP_CHECKCONS, &error);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (archive) {
        zip_stat(archive, name, 0, &stat);
        zip_discard(archive);
    } else {
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return stat;
}

} // namespace

// A replaced part is written DEFLATE-compressed with its true size and CRC
// (the reader checks both), whatever its contents; the other part keeps its bytes.
TEST(ZipPackageTest, AReplacedPartIsDeflatedAndReadsBackExactly)
{
    QByteArray random(300 * 1024, '\0');
    for (char &byte : random)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    const std::vector<std::pair<const char *, QByteArray>> cases{
        {"empty", QByteArray()},
        {"short", QByteArray("<a>Иванов &amp; сын</a>")},
        {"large and repetitive", QByteArray("<w:p><w:r><w:t>текст</w:t></w:r></w:p>").repeated(20000)},
        {"incompressible", random},
    };
    const QByteArray original = TwoPartPackage();
    for (const auto &[label, data] : cases) {
        SCOPED_TRACE(label);
        ZipPackage package(original);
        package.Replace(QStringLiteral("a.xml"), data);
        const QByteArray written = package.Save();
        const zip_stat_t stat = StatOf(written, "a.xml");
        ASSERT_TRUE(stat.valid & ZIP_STAT_COMP_METHOD);
        EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
        EXPECT_EQ(stat.size, static_cast<zip_uint64_t>(data.size()));
        ZipPackage reread(written);
        EXPECT_EQ(reread.Read(QStringLiteral("a.xml"), 1 << 24), data);
        EXPECT_EQ(reread.Read(QStringLiteral("b.xml"), 1 << 24), QByteArray("<second>keep me</second>"));
        EXPECT_EQ(StatOf(written, "b.xml").comp_method, ZIP_CM_STORE);
    }
}

// The buffers of a part read and of a part compressed are kept from one
// package to the next: a part still held keeps its bytes while others are
// read, two parts compressed for one package stay apart, and a smaller part
// after a larger one reads exactly (nothing of the larger one shows).
TEST(ZipPackageTest, KeptBuffersNeverMixThePartsOfOneOrSeveralPackages)
{
    const QByteArray large = QByteArray("<w:p><w:t>большой</w:t></w:p>").repeated(9000);
    const QByteArray small("<w:hdr>малый</w:hdr>");
    QByteArray both;
    {
        ZipPackage package(TwoPartPackage());
        package.Replace(QStringLiteral("a.xml"), large);
        package.Replace(QStringLiteral("b.xml"), small);
        both = package.Save();
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ZipPackage package(both);
        const QByteArray first = package.Read(QStringLiteral("a.xml"), 1 << 24);
        const QByteArray second = package.Read(QStringLiteral("b.xml"), 1 << 24);
        EXPECT_EQ(first, large);
        EXPECT_EQ(second, small);
        // Read again once the earlier copies are let go: the kept memory is reused.
        EXPECT_EQ(package.Read(QStringLiteral("b.xml"), 1 << 24), small);
        EXPECT_EQ(package.Read(QStringLiteral("a.xml"), 1 << 24), large);
        // Written anew with the parts swapped over: each compressed part keeps its own bytes.
        package.Replace(QStringLiteral("a.xml"), second);
        package.Replace(QStringLiteral("b.xml"), first);
        const QByteArray swapped = package.Save();
        ZipPackage reread(swapped);
        EXPECT_EQ(reread.Read(QStringLiteral("a.xml"), 1 << 24), small);
        EXPECT_EQ(reread.Read(QStringLiteral("b.xml"), 1 << 24), large);
    }
}
