// The production order of a replacement list: a name that begins another name
// waits for the longer one, everything else keeps its order; checked as a
// table of lists and through the real office with both orders and a chain.
#include "office_fixture.h"

#include "common/message_box_presenter.h"
#include "docs/fill/replace_order.h"
#include "docs/generation/word_automation.h"

#include <QDir>
#include <QSet>

namespace {

QStringList FindTexts(const TaReplace &list)
{
    QStringList texts;
    for (const TReplace &pair : list)
        texts << pair.FindText;
    return texts;
}

TaReplace Pairs(const QStringList &findTexts)
{
    TaReplace list;
    for (const QString &text : findTexts)
        list << TReplace{text, text.toLower()};
    return list;
}

} // namespace

TEST(ReplaceOrderTest, LongerNamesGoFirstAndEverythingElseKeepsItsOrder)
{
    struct Case {
        QStringList input;
        QStringList expected;
    };
    const QList<Case> cases = {
        {{}, {}},
        {{"&А", "&Б", "&В"}, {"&А", "&Б", "&В"}},
        {{"&ДАТА", "&ДАТАРОЖДЕНИЯ"}, {"&ДАТАРОЖДЕНИЯ", "&ДАТА"}},
        {{"&ДАТАРОЖДЕНИЯ", "&ДАТА"}, {"&ДАТАРОЖДЕНИЯ", "&ДАТА"}},
        // Letter case is ignored, Cyrillic included.
        {{"&дата", "&X", "&ДатаРождения"}, {"&X", "&ДатаРождения", "&дата"}},
        // A chain of prefixes: the longest first, each shorter one after.
        {{"&Н", "&НО", "&НОМ", "&Z"}, {"&НОМ", "&НО", "&Н", "&Z"}},
        // Pairs between the two keep their place before the longer name.
        {{"&ФИО", "&A", "&ФИОДИР", "&B"}, {"&A", "&ФИОДИР", "&ФИО", "&B"}},
        // Equal texts are not each other's beginning: list order stays.
        {{"&ИНН", "&инн"}, {"&ИНН", "&инн"}},
        // Two longer names: the shorter waits for both.
        {{"&ДОМ", "&ДОМ1", "&ДОМ2"}, {"&ДОМ1", "&ДОМ2", "&ДОМ"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.input.join(QLatin1Char(' ')).toStdString());
        const TaReplace ordered = OrderForProduction(Pairs(test.input));
        EXPECT_EQ(FindTexts(ordered), test.expected);
        // The pairs travel whole.
        for (const TReplace &pair : ordered)
            EXPECT_EQ(pair.ReplaceText, pair.FindText.toLower());
    }
}

TEST(ReplaceOrderTest, AGeneratedListKeepsEveryPairAndPutsEveryLongerNameBeforeItsBeginning)
{
    // Names over a two-letter alphabet, so that many are beginnings of others.
    QStringList names;
    for (int length = 1; length <= 5; ++length)
        for (int bits = 0; bits < (1 << length); ++bits) {
            QString name = QStringLiteral("&");
            for (int k = 0; k < length; ++k)
                name += (bits >> k & 1) ? QStringLiteral("Б") : QStringLiteral("а");
            names << name;
        }
    // A fixed shuffle.
    for (int i = 0; i < names.size(); ++i)
        names.swapItemsAt(i, (i * 37 + 11) % names.size());
    const QStringList ordered = FindTexts(OrderForProduction(Pairs(names)));
    ASSERT_EQ(ordered.size(), names.size());
    EXPECT_EQ(QSet<QString>(ordered.cbegin(), ordered.cend()), QSet<QString>(names.cbegin(), names.cend()));
    for (int i = 0; i < ordered.size(); ++i)
        for (int j = i + 1; j < ordered.size(); ++j)
            // A name placed earlier is never the beginning of one placed later.
            EXPECT_FALSE(IsNamePrefix(ordered.at(i), ordered.at(j)))
                << ordered.at(i).toStdString() << " before " << ordered.at(j).toStdString();
}

TEST(ReplaceOrderTest, PrefixIsAProperBeginningWithCaseIgnored)
{
    struct Case {
        const char *shorter;
        const char *longer;
        bool expected;
    };
    const Case cases[] = {
        {"ДАТА", "ДАТАРОЖДЕНИЯ", true}, {"дата", "ДАТАрождения", true}, {"ДАТА", "ДАТА", false},
        {"ДАТАРОЖДЕНИЯ", "ДАТА", false}, {"", "ДАТА", false},           {"ата", "ДАТА", false},
        {"ё", "Ёлка", true},
    };
    for (const Case &test : cases)
        EXPECT_EQ(IsNamePrefix(QString::fromUtf8(test.shorter), QString::fromUtf8(test.longer)), test.expected)
            << test.shorter << " / " << test.longer;
}

class ReplaceOrderOfficeTest : public OfficeTest {};

TEST_F(ReplaceOrderOfficeTest, ShorterNameNeverSpoilsTheLongerMarkerAndChainsStillWork)
{
    WordProcessor &word = GetWordApplication();
    QDir().mkpath(templateDir);
    const QString templatePath = MakeDocument(
        word, templateDir, QStringLiteral("даты"), QStringLiteral("odt"),
        FlatOdt({QStringLiteral("Родился &amp;ДатаРождения, подписано &amp;Дата."), QStringLiteral("Подписал &amp;ФИО.")},
                QStringLiteral("Шапка &amp;ДАТАРОЖДЕНИЯ"), QStringLiteral("Подвал &amp;дата")));

    const TReplace shortDate{QStringLiteral("&Дата"), QStringLiteral("01.02.2026 г.")};
    const TReplace longDate{QStringLiteral("&ДатаРождения"), QStringLiteral("03.04.1990")};
    // A value holding later markers: they are replaced by the pairs after it.
    const TReplace chain{QStringLiteral("&ФИО"), QStringLiteral("&Фамилия &Имя, &Дата")};
    const TReplace surname{QStringLiteral("&Фамилия"), QStringLiteral("Петров")};
    const TReplace name{QStringLiteral("&Имя"), QStringLiteral("Иван")};
    struct Case {
        const char *title;
        TaReplace list;
        QStringList expected;
    };
    const QString dates = QStringLiteral("Родился 03.04.1990, подписано 01.02.2026 г.");
    const QList<Case> cases = {
        {"short name first", {shortDate, longDate}, {dates, QStringLiteral("Шапка 03.04.1990"), QStringLiteral("Подвал 01.02.2026 г.")}},
        {"long name first", {longDate, shortDate}, {dates, QStringLiteral("Шапка 03.04.1990"), QStringLiteral("Подвал 01.02.2026 г.")}},
        {"chain", {chain, shortDate, surname, longDate, name},
         {dates, QStringLiteral("Подписал Петров Иван, 01.02.2026 г.."), QStringLiteral("Шапка 03.04.1990")}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.title);
        QString produced;
        SetDocumentWaitHook([&produced](WordProcessor &w, const QString &path) {
            for (const auto id : w.DocumentsAt(path)) {
                produced = w.DocumentText(id);
                w.CloseDocument(id);
            }
        });
        ScriptedMessageBoxes boxes;
        QString result;
        FillTemplateCopy(templatePath, test.list, result);
        ASSERT_FALSE(result.isEmpty());
        EXPECT_TRUE(boxes.Shown().isEmpty());
        for (const QString &line : test.expected)
            EXPECT_TRUE(produced.contains(line)) << line.toStdString() << "\n" << produced.toStdString();
        EXPECT_FALSE(produced.contains(QStringLiteral("Рождения"), Qt::CaseInsensitive)) << produced.toStdString();
        EXPECT_FALSE(produced.contains(QStringLiteral("&Дата"), Qt::CaseInsensitive)) << produced.toStdString();
    }
}
