// Writes the expected results of the corpus test (expected.json) with a real
// LibreOffice: for every file of the corpus it reads each story's text as the
// office shows it, makes a replacement list of words found there (letter case
// changed; values with Cyrillic, "&", "<", ">", quotes and a long text), has
// the office replace them all and reads the stories again. The stories the
// list changes are stored before and after. The fill engine's output for the
// same list is opened in the office too, story by story compared with the
// office's own result, and the stories that differ are stored as well; the
// engine's refusals are stored with their reason, and so are the files it
// sends to the office (FillNeedsOffice), which the office fills.
//
// Usage: ormena-corpus-expectations CORPUS_DIR [FILE...]
// (CORPUS_DIR holds files/ and MANIFEST.tsv; with FILE names only those are
// done again and the others are kept from the existing expected.json.)
#include "common/errors.h"
#include "docs/fill/fill_engine.h"
#include "docs/fill/fill_needs_office.h"
#include "docs/office/libreoffice_client.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

using Stories = QList<QPair<QString, QString>>;

// The values the found words are replaced with, in turn.
QStringList Values()
{
    return {
        QStringLiteral("Ёлка и Пётр"),
        QStringLiteral("A & B"),
        QStringLiteral("<x> & </x>"),
        QStringLiteral("«кавычки» \"двойные\" и 'одинарные'"),
        QStringLiteral("Длинная замена 0123456789, ").repeated(24),
        QStringLiteral("Ω>α<β"),
    };
}

// The word with its letter case changed: all upper, alternating, or the first
// letter's case turned.
QString MixCase(const QString &word, int variant)
{
    if (variant == 0)
        return word.toUpper() == word ? word.toLower() : word.toUpper();
    QString mixed = word;
    if (variant == 1) {
        for (qsizetype i = 0; i < mixed.size(); ++i)
            mixed[i] = i % 2 ? mixed[i].toLower() : mixed[i].toUpper();
        return mixed;
    }
    mixed[0] = mixed[0].isUpper() ? mixed[0].toLower() : mixed[0].toUpper();
    return mixed;
}

// Up to six words of four letters or more from the stories, spread over the
// document, one from a story other than the body first when there is one.
TaReplace MakeList(const Stories &stories)
{
    static const QRegularExpression word(QStringLiteral("\\w{4,}"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression digits(QStringLiteral("^[\\d_]+$"));
    QStringList words;
    QSet<QString> seen;
    QString fromOtherStory;
    for (const auto &[name, text] : stories) {
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QString found = it.next().captured();
            if (digits.match(found).hasMatch() || seen.contains(found.toCaseFolded()))
                continue;
            seen.insert(found.toCaseFolded());
            words << found;
            if (name != QLatin1String("body") && fromOtherStory.isEmpty())
                fromOtherStory = found;
        }
    }
    QStringList chosen;
    if (!fromOtherStory.isEmpty())
        chosen << fromOtherStory;
    const qsizetype wanted = std::min<qsizetype>(6, words.size());
    for (qsizetype i = 0; chosen.size() < wanted && i < wanted; ++i) {
        const QString &candidate = words.at(i * words.size() / wanted);
        if (!chosen.contains(candidate))
            chosen << candidate;
    }
    const QStringList values = Values();
    TaReplace list;
    for (qsizetype i = 0; i < chosen.size(); ++i)
        list.append({MixCase(chosen.at(i), static_cast<int>(i % 3)), values.at(i % values.size())});
    return list;
}

Stories Read(LibreOfficeClient &office, const QString &path, const TaReplace &list, bool replace)
{
    const WordProcessor::DocumentId document = office.OpenDocument(path);
    try {
        if (replace)
            for (const TReplace &pair : list)
                office.ReplaceAll(document, pair.FindText, pair.ReplaceText);
        const Stories stories = office.StoryTexts(document);
        office.CloseDocument(document);
        return stories;
    } catch (...) {
        office.CloseDocument(document);
        throw;
    }
}

QJsonObject Expect(std::unique_ptr<LibreOfficeClient> &office, const LibreOfficeSettings &settings,
                   const QString &path, const QString &scratch)
{
    QJsonObject entry;
    Stories before;
    try {
        before = Read(*office, path, {}, false);
    } catch (const OrmenaError &e) {
        // The office may have gone down with the file: a new one for the next.
        entry[QStringLiteral("office_error")] = e.Message();
        office = std::make_unique<LibreOfficeClient>(settings);
        office->Connect();
        return entry;
    }
    const TaReplace list = MakeList(before);
    QJsonArray pairs;
    for (const TReplace &pair : list)
        pairs.append(QJsonArray{pair.FindText, pair.ReplaceText});
    entry[QStringLiteral("pairs")] = pairs;
    const Stories after = Read(*office, path, list, true);
    QJsonArray changed;
    for (qsizetype i = 0; i < after.size() && i < before.size(); ++i)
        if (before[i].second != after[i].second)
            changed.append(QJsonObject{{QStringLiteral("story"), after[i].first},
                                       {QStringLiteral("before"), before[i].second},
                                       {QStringLiteral("after"), after[i].second}});
    entry[QStringLiteral("stories")] = changed;
    if (before.size() != after.size())
        entry[QStringLiteral("office_story_count_changed")] = true;

    QFile input(path);
    input.open(QIODevice::ReadOnly);
    const QByteArray data = input.readAll();
    QByteArray filled;
    try {
        filled = FillEngine::FillData(data, FillFormatOfPath(path), list);
    } catch (const FillNeedsOffice &e) {
        // The engine's route fills it through the office: the office's result is the fill.
        entry[QStringLiteral("office_route")] = e.Message();
        return entry;
    } catch (const OrmenaError &e) {
        entry[QStringLiteral("refusal")] = e.Message();
        return entry;
    }
    const QString enginePath = scratch + QStringLiteral("/engine.") + QFileInfo(path).suffix();
    QFile output(enginePath);
    output.open(QIODevice::WriteOnly | QIODevice::Truncate);
    output.write(filled);
    output.close();
    Stories byEngine;
    try {
        byEngine = Read(*office, enginePath, {}, false);
    } catch (const OrmenaError &e) {
        entry[QStringLiteral("engine_output_unreadable")] = e.Message();
        office = std::make_unique<LibreOfficeClient>(settings);
        office->Connect();
        return entry;
    }
    QJsonArray differ;
    if (byEngine.size() != after.size())
        differ.append(QJsonObject{{QStringLiteral("story"), QStringLiteral("(story count)")},
                                  {QStringLiteral("office"), QString::number(after.size())},
                                  {QStringLiteral("engine"), QString::number(byEngine.size())}});
    for (qsizetype i = 0; i < after.size() && i < byEngine.size(); ++i)
        if (after[i] != byEngine[i])
            differ.append(QJsonObject{{QStringLiteral("story"), after[i].first},
                                      {QStringLiteral("office"), after[i].second},
                                      {QStringLiteral("engine"), byEngine[i].second}});
    if (!differ.isEmpty())
        entry[QStringLiteral("engine_differs")] = differ;
    return entry;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [FILE...]\n", argv[0]);
        return 2;
    }
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    QStringList only;
    for (int i = 2; i < argc; ++i)
        only << QString::fromLocal8Bit(argv[i]);
    QJsonObject files;
    QFile stored(corpus.filePath(QStringLiteral("expected.json")));
    if (!only.isEmpty() && stored.open(QIODevice::ReadOnly)) {
        files = QJsonDocument::fromJson(stored.readAll()).object()[QStringLiteral("files")].toObject();
        stored.close();
    }
    QTemporaryDir scratch;
    LibreOfficeSettings settings;
    settings.pipeName = QStringLiteral("ormena-corpus-%1").arg(getpid());
    settings.profileDir = scratch.path() + QStringLiteral("/profile");
    settings.display = LibreOfficeSettings::Display::Headless;
    settings.stopWithProgram = true;
    auto office = std::make_unique<LibreOfficeClient>(settings);
    office->Connect();
    const QStringList names = QDir(corpus.filePath(QStringLiteral("files"))).entryList(QDir::Files, QDir::Name);
    int done = 0;
    for (const QString &name : names) {
        if (!only.isEmpty() && !only.contains(name))
            continue;
        QJsonObject entry;
        try {
            // The office reads a copy: its lock files, and whatever a crash
            // leaves behind, stay out of the committed corpus.
            const QString copy = scratch.filePath(QStringLiteral("original.") + QFileInfo(name).suffix());
            QFile::remove(copy);
            if (!QFile::copy(corpus.filePath(QStringLiteral("files/") + name), copy))
                throw OrmenaError(QStringLiteral("Не могу скопировать ") + name);
            entry = Expect(office, settings, copy, scratch.path());
        } catch (const OrmenaError &e) {
            entry = QJsonObject{{QStringLiteral("office_error"), e.Message()}};
            office = std::make_unique<LibreOfficeClient>(settings);
            office->Connect();
        }
        files[name] = entry;
        std::fprintf(stderr, "%d/%lld %s%s\n", ++done, static_cast<long long>(names.size()), qPrintable(name),
                     entry.contains(QStringLiteral("engine_differs")) ? "  (differs)" : "");
    }
    if (!stored.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(stored.fileName()));
        return 1;
    }
    stored.write(QJsonDocument(QJsonObject{{QStringLiteral("files"), files}}).toJson(QJsonDocument::Indented));
    return 0;
}
