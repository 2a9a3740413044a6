// The fill engine on a corpus of real documents from public test suites of
// office libraries and converters (tests/docs/fill/corpus, origins and licences in
// its MANIFEST.tsv). The office's results are stored (expected.json, written
// by ormena-corpus-expectations with a real LibreOffice): for each file a
// replacement list of words found in it, and the text of every story the
// office's replace-all changed, before and after. Here, without the office,
// each file is filled by the engine, and each name of the list must be
// replaced as many times as the office replaced it (its occurrences and its
// value's change alike). The engine's refusals must be the stored
// ones, the files it sends to the office (FillNeedsOffice: the office fills
// them, so its result is theirs) the listed ones, and a list that matches
// nothing gives every file back byte for byte.
#include "corpus_fixture.h"

#include "common/errors.h"
#include "docs/fill/fill_engine.h"
#include "docs/fill/fill_needs_office.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <iostream>

namespace {

const QString kCorpus = QStringLiteral(ORMENA_SOURCE_DIR "/tests/docs/fill/corpus");

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList CorpusFiles()
{
    return QDir(kCorpus + QStringLiteral("/files")).entryList(QDir::Files, QDir::Name);
}

QJsonObject Expected()
{
    static const QJsonObject files =
        QJsonDocument::fromJson(ReadAll(kCorpus + QStringLiteral("/expected.json"))).object()[QStringLiteral("files")].toObject();
    return files;
}

// The first column of a tab-separated list with a header line -> the rest of the line.
QHash<QString, QStringList> ReadTable(const QString &name)
{
    QHash<QString, QStringList> rows;
    const QList<QByteArray> lines = ReadAll(kCorpus + QStringLiteral("/") + name).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        QStringList fields = QString::fromUtf8(lines[i]).split(QLatin1Char('\t'));
        const QString file = fields.takeFirst();
        rows.insert(file, fields);
    }
    return rows;
}

TaReplace Pairs(const QJsonObject &entry)
{
    TaReplace list;
    for (const QJsonValue &pair : entry[QStringLiteral("pairs")].toArray())
        list.append({pair[0].toString(), pair[1].toString()});
    return list;
}

// For each pair of the list: how many more (or fewer) times its name and its
// value occur in after than in before, letter case ignored. Counting the text
// itself, not words, leaves out how a reader cuts the text into words.
QList<int> ReplacementChange(const TaReplace &list, const QString &before, const QString &after)
{
    QList<int> change;
    for (const TReplace &pair : list) {
        change << static_cast<int>(after.count(pair.FindText, Qt::CaseInsensitive)
                                   - before.count(pair.FindText, Qt::CaseInsensitive));
        change << (pair.ReplaceText.isEmpty() ? 0
                                              : static_cast<int>(after.count(pair.ReplaceText, Qt::CaseInsensitive)
                                                                 - before.count(pair.ReplaceText, Qt::CaseInsensitive)));
    }
    return change;
}

QString Describe(const TaReplace &list, const QList<int> &change)
{
    QStringList parts;
    for (qsizetype k = 0; k < list.size(); ++k)
        parts << QStringLiteral("«%1» %2, «%3» %4")
                     .arg(list[k].FindText)
                     .arg(change[2 * k])
                     .arg(list[k].ReplaceText.left(20))
                     .arg(change[2 * k + 1]);
    return parts.join(QStringLiteral("; "));
}

} // namespace

TEST(CorpusFillTest, CorpusIsListedWithOriginAndLicenceAndStaysSmall)
{
    const QStringList files = CorpusFiles();
    const QHash<QString, QStringList> manifest = ReadTable(QStringLiteral("MANIFEST.tsv"));
    EXPECT_GE(files.size(), 300);
    qint64 total = 0;
    int docx = 0, odt = 0, rtf = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        total += QFileInfo(kCorpus + QStringLiteral("/files/") + file).size();
        const QStringList row = manifest.value(file);
        ASSERT_EQ(row.size(), 3) << "no origin in MANIFEST.tsv";
        EXPECT_FALSE(row[0].isEmpty());
        EXPECT_FALSE(row[2].isEmpty());
        EXPECT_TRUE(Expected().contains(file)) << "no expected result: run ormena-corpus-expectations";
        const FillFormat format = FillFormatOfPath(file);
        docx += format == FillFormat::Docx;
        odt += format == FillFormat::Odt;
        rtf += format == FillFormat::Rtf;
    }
    EXPECT_EQ(manifest.size(), files.size());
    EXPECT_LE(total, 15LL * 1024 * 1024);
    // Every format is there in numbers.
    EXPECT_GE(docx, 100);
    EXPECT_GE(odt, 50);
    EXPECT_GE(rtf, 50);
}

TEST(CorpusFillTest, ListThatMatchesNothingGivesEveryFileBackByteForByte)
{
    const QHash<QString, QStringList> refusals = ReadTable(QStringLiteral("refusals.tsv"));
    const QHash<QString, QStringList> officeRoute = ReadTable(QStringLiteral("office_route.tsv"));
    const TaReplace nothing{{QStringLiteral("&&НетТакогоСлова&&"), QStringLiteral("значение")}};
    int same = 0;
    for (const QString &file : CorpusFiles()) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray data = ReadAll(kCorpus + QStringLiteral("/files/") + file);
        ASSERT_FALSE(data.isEmpty());
        for (const TaReplace &list : {TaReplace{}, nothing}) {
            try {
                EXPECT_TRUE(FillEngine::FillData(data, FillFormatOfPath(file), list) == data);
                ++same;
            } catch (const FillNeedsOffice &e) {
                EXPECT_TRUE(officeRoute.contains(file)) << e.Message().toStdString();
            } catch (const OrmenaError &e) {
                // Only a file the engine refuses whatever the list, with its judged reason.
                EXPECT_TRUE(refusals.contains(file)) << e.Message().toStdString();
            }
        }
    }
    EXPECT_GT(same, 500);
}

TEST(CorpusFillTest, EveryNameIsReplacedAsOftenAsTheOfficeReplacesIt)
{
    const QHash<QString, QStringList> known = ReadTable(QStringLiteral("known_differences.tsv"));
    const QHash<QString, QStringList> refusals = ReadTable(QStringLiteral("refusals.tsv"));
    const QHash<QString, QStringList> officeRoute = ReadTable(QStringLiteral("office_route.tsv"));
    const QJsonObject expected = Expected();
    int compared = 0, changed = 0, byOffice = 0;
    QStringList nowSame;
    for (const QString &file : CorpusFiles()) {
        SCOPED_TRACE(file.toStdString());
        const QJsonObject entry = expected[file].toObject();
        if (entry.contains(QStringLiteral("office_error"))) {
            // The office cannot open it either: the engine must refuse or leave it alone.
            continue;
        }
        const TaReplace list = Pairs(entry);
        const FillFormat format = FillFormatOfPath(file);
        const QByteArray data = ReadAll(kCorpus + QStringLiteral("/files/") + file);
        QByteArray filled;
        try {
            filled = FillEngine::FillData(data, format, list);
        } catch (const FillNeedsOffice &e) {
            // The engine's route fills it through the office: its result is the office's.
            EXPECT_TRUE(officeRoute.contains(file)) << "sent to the office: " << e.Message().toStdString();
            EXPECT_EQ(e.Message().toStdString(), entry[QStringLiteral("office_route")].toString().toStdString());
            ++byOffice;
            continue;
        } catch (const OrmenaError &e) {
            EXPECT_TRUE(refusals.contains(file)) << "refused: " << e.Message().toStdString();
            EXPECT_EQ(e.Message().toStdString(), entry[QStringLiteral("refusal")].toString().toStdString());
            continue;
        }
        // What the office's replace-all changed, story by story. A header or
        // footer shared by several page styles is listed under each: counted once.
        QString officeBefore, officeAfter;
        QSet<QString> seenShared;
        for (const QJsonValue &story : entry[QStringLiteral("stories")].toArray()) {
            const QString name = story[QStringLiteral("story")].toString();
            const QString before = story[QStringLiteral("before")].toString();
            const QString after = story[QStringLiteral("after")].toString();
            if (name.startsWith(QLatin1String("header")) || name.startsWith(QLatin1String("footer"))) {
                const QString key = before + QChar(0) + after;
                if (seenShared.contains(key))
                    continue;
                seenShared.insert(key);
            }
            officeBefore += before + QLatin1Char('\n');
            officeAfter += after + QLatin1Char('\n');
        }
        const QList<int> officeChange = ReplacementChange(list, officeBefore, officeAfter);
        const QList<int> engineChange = ReplacementChange(list, CorpusText(data, format), CorpusText(filled, format));
        ++compared;
        changed += officeChange != QList<int>(officeChange.size(), 0);
        const bool same = engineChange == officeChange;
        if (known.contains(file)) {
            // Files the office found different when it read the engine's
            // output stay listed until the results are made again.
            if (same && !entry.contains(QStringLiteral("engine_differs")))
                nowSame << file;
            continue;
        }
        EXPECT_TRUE(same) << "office: " << Describe(list, officeChange).toStdString()
                          << "\nengine: " << Describe(list, engineChange).toStdString();
        // The office read the engine's output when the results were made: every
        // story must have read as the office's own result.
        EXPECT_FALSE(entry.contains(QStringLiteral("engine_differs")))
            << QJsonDocument(entry[QStringLiteral("engine_differs")].toArray()).toJson().left(2000).toStdString();
    }
    EXPECT_EQ(byOffice, officeRoute.size()) << "a file of office_route.tsv the engine fills itself";
    EXPECT_GE(compared, 300);
    EXPECT_GE(changed, 250); // the lists do change the documents
    for (const QString &file : nowSame)
        std::cout << "[ note ] " << file.toStdString()
                  << " now fills as the office does: check it and take it off known_differences.tsv\n";
}
