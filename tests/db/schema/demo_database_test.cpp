// The demonstration database built from the repository's data set, read back
// through the program's own data module: templates, dictionary, documents,
// value rows and the reserved fields, plus the data set's own checks.
#include "common/errors.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/data_module.h"
#include "db/schema/demo_database.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The path is joined at compile time from the ORMENA_SOURCE_DIR macro and a fixed literal, so
// every test reads the data set from the source tree itself.
QString DemoDataPath()
{
    return QStringLiteral(ORMENA_SOURCE_DIR "/data/demo/demo_data.json");
}

QByteArray DemoJson()
{
    // EXPECT_TRUE is used because a fatal ASSERT cannot be used in a function that returns a
    // value. If the open fails, readAll yields empty bytes, and the caller's emptiness check then
    // stops the test.
    QFile file(DemoDataPath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << DemoDataPath().toStdString();
    return file.readAll();
}

// Each test gets its own workspace, settings folder and freshly read data set. A test can
// therefore change the data before building without affecting the others.
class DemoDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ws.MakeTemplateFolder();
        // ReadDemoData throws OrmenaError on an unreadable or invalid file. An exception thrown
        // here fails the test before its body runs.
        data = ReadDemoData(DemoDataPath());
    }

    // Builds OrmenaDemo.mdb in the workspace and opens it as "Открыть демонстрационную базу" does.
    void BuildAndOpen()
    {
        // The database is always written into the workspace under one fixed name, and any file
        // from an earlier build there is replaced.
        BuildDemoDatabase(data, ws.File(QStringLiteral("OrmenaDemo.mdb")));
        module = std::make_unique<TfData>();
        // ProgramDir is set to the workspace folder, the same folder the file was just built in,
        // before the database is opened.
        module->ProgramDir = ws.path();
        // Any message box raised while opening is captured instead of shown, so the open runs
        // without waiting for an answer.
        ScriptedMessageBoxes quiet;
        module->OpenDatabase(true);
        // gtest evaluates the streamed message only when the assertion fails. At that point the
        // list is non-empty, so first() has an element to read.
        ASSERT_TRUE(quiet.Shown().isEmpty()) << quiet.Shown().first().text.toStdString();
    }

    // The returned pointers point into data.documents and stay valid only while that list is not
    // changed. The order is the data set's own order.
    QList<const DemoDocument *> DocumentsOf(const DemoTemplate &entry) const
    {
        QList<const DemoDocument *> result;
        for (const DemoDocument &document : data.documents)
            if (document.templateName == entry.name)
                result << &document;
        return result;
    }

    TempWorkspace ws;
    // ws is declared before settings, so it is constructed first and ws.File is already usable in
    // this initializer. Destruction runs in the reverse order.
    ScopedSettingsFolder settings{ws.File(QStringLiteral("config"))};
    DemoData data;
    // The module is created only by BuildAndOpen, so it stays null in tests that never open the
    // database.
    std::unique_ptr<TfData> module;
};

} // namespace

TEST_F(DemoDatabaseTest, DataSetIsAnOfficeOfTheRightSize)
{
    EXPECT_GE(data.templates.size(), 5);
    EXPECT_LE(data.templates.size(), 6);
    // The +3 counts the three reserved dictionary rows. For example, 22 data-set fields give 25
    // dictionary rows, which is the lowest size accepted here.
    EXPECT_GE(data.fields.size() + 3, 25);
    EXPECT_LE(data.fields.size() + 3, 32);
    EXPECT_GE(data.documents.size(), 20);
    EXPECT_LE(data.documents.size(), 40);
    // Secret fields are counted so the data set is known to exercise the masking checked later.
    int secret = 0;
    for (const DemoField &field : data.fields)
        secret += field.secret ? 1 : 0;
    EXPECT_GE(secret, 2) << "passport data are secret fields";

    QStringList extensions;
    for (const DemoTemplate &entry : data.templates) {
        // The suffix is lowercased, so a template named "X.DOC" still counts as "doc".
        extensions << QFileInfo(entry.file).suffix().toLower();
        // Every template must have at least one document; otherwise the per-template checks in the
        // later test would have nothing to read.
        EXPECT_FALSE(DocumentsOf(entry).isEmpty()) << entry.name.toStdString();
    }
    EXPECT_TRUE(extensions.contains(QStringLiteral("rtf")));
    EXPECT_TRUE(extensions.contains(QStringLiteral("doc")));
}

TEST_F(DemoDatabaseTest, NoFieldNameBeginsAnother)
{
    // The three reserved names are also dictionary names, so they take part in the prefix check
    // alongside the data set's fields.
    QStringList names{QStringLiteral("НОМДОК"), QStringLiteral("НШ"), QStringLiteral("НД")};
    for (const DemoField &field : data.fields)
        names << field.name;
    // An empty list means no name is a case-insensitive prefix of another. In the rule check that
    // follows, "Дата" begins both ДАТАРОЖД and ДАТАДОК, so it yields two pairs. Each pair is
    // written with the shorter name first, spelled as it was given.
    EXPECT_EQ(FieldNamePrefixConflicts(names), QStringList());

    // The rule itself: letters' case ignored, each offending pair named once.
    EXPECT_EQ(FieldNamePrefixConflicts({QStringLiteral("НДС"), QStringLiteral("нд"), QStringLiteral("ДАТАРОЖД"),
                                        QStringLiteral("Дата"), QStringLiteral("ДАТАДОК"), QStringLiteral("ФИО")}),
              (QStringList{QStringLiteral("нд — НДС"), QStringLiteral("Дата — ДАТАРОЖД"),
                           QStringLiteral("Дата — ДАТАДОК")}));
}

TEST_F(DemoDatabaseTest, DataModuleShowsTemplatesDictionaryDocumentsAndValues)
{
    BuildAndOpen();

    // Dictionary: the three reserved rows first, then the data set's fields in order.
    ASSERT_EQ(module->tSprField->RecordCount(), data.fields.size() + 3);
    // Each name is mapped to its dictionary number, so template field rows and value rows can
    // later be checked against the same numbering.
    QHash<QString, int> numberOf;
    for (int row = 0; row < module->tSprField->RecordCount(); ++row) {
        const QString name = module->tSprField->ValueAt(row, QStringLiteral("Name")).toString();
        const int npp = module->tSprField->ValueAt(row, QStringLiteral("Npp")).toInt();
        // The numbers run 1, 2, 3… in the order the rows come back, with no gaps.
        EXPECT_EQ(npp, row + 1) << name.toStdString();
        numberOf.insert(name, npp);
        const bool reserved = row < 3;
        // isEdit is true for exactly the first three rows, the reserved ones, and false for every
        // data-set field.
        EXPECT_EQ(module->tSprField->ValueAt(row, QStringLiteral("isEdit")).toBool(), reserved) << name.toStdString();
        if (!reserved) {
            // The offset skips the reserved rows: dictionary row 3 corresponds to data.fields[0].
            const DemoField &field = data.fields.at(row - 3);
            EXPECT_EQ(name, field.name);
            EXPECT_EQ(module->tSprField->ValueAt(row, QStringLiteral("Skript")).toString(), field.description);
            EXPECT_EQ(module->tSprField->ValueAt(row, QStringLiteral("isSecure")).toBool(), field.secret);
        }
    }

    ASSERT_EQ(module->Shablon->RecordCount(), data.templates.size());
    int documentsSeen = 0;
    for (const DemoTemplate &entry : data.templates) {
        SCOPED_TRACE(entry.name.toStdString());
        // Locate moves the template cursor. The loads that follow read the template the cursor now
        // stands on.
        ASSERT_TRUE(module->Shablon->Locate(QStringLiteral("Name"), entry.name));
        EXPECT_EQ(module->Shablon->AsString(QStringLiteral("Shablon")), entry.file);

        // The template's field list holds exactly its fields, each under its dictionary number.
        module->LoadTemplateFields(0);
        QStringList listed;
        for (int row = 0; row < module->ShablonFld->RecordCount(); ++row) {
            const QString name = module->ShablonFld->ValueAt(row, QStringLiteral("Name")).toString();
            listed << name;
            EXPECT_EQ(module->ShablonFld->ValueAt(row, QStringLiteral("Npp")).toInt(), numberOf.value(name));
        }
        QStringList expected = entry.fields;
        // Both lists are sorted so only their contents are compared, not the order ShablonFld
        // returns. Each row's number was already checked against the dictionary above.
        listed.sort();
        expected.sort();
        EXPECT_EQ(listed, expected);

        module->LoadDocuments(0);
        const QList<const DemoDocument *> documents = DocumentsOf(entry);
        // The document list of the current template must hold exactly the data-set documents with
        // this template's name.
        ASSERT_EQ(module->Fio->RecordCount(), documents.size());
        for (const DemoDocument *document : documents) {
            SCOPED_TRACE(document->name.toStdString());
            ASSERT_TRUE(module->FindDocumentByNumber(document->number));
            EXPECT_EQ(module->Fio->AsString(QStringLiteral("Name")), document->name);
            ++documentsSeen;

            // Value rows follow the document: one per template field, in dictionary order.
            ASSERT_EQ(module->FioValue->RecordCount(), entry.fields.size());
            // Starting from 0 and requiring each number to be strictly larger proves both
            // dictionary order and that no field appears twice.
            int previousNpp = 0;
            for (int row = 0; row < module->FioValue->RecordCount(); ++row) {
                const QString name = module->FioValue->ValueAt(row, QStringLiteral("Name")).toString();
                const QString value = module->FioValue->ValueAt(row, QStringLiteral("Value_")).toString();
                const int npp = module->FioValue->ValueAt(row, QStringLiteral("Npp")).toInt();
                EXPECT_GT(npp, previousNpp);
                previousNpp = npp;
                EXPECT_EQ(npp, numberOf.value(name)) << name.toStdString();
                // The three reserved fields are filled by the program, not by the data set. For
                // example, document number 7 gives НОМДОК the text "7", НШ takes the template
                // name, and НД takes the document name.
                if (name == QStringLiteral("НОМДОК"))
                    EXPECT_EQ(value, QString::number(document->number));
                else if (name == QStringLiteral("НШ"))
                    EXPECT_EQ(value, entry.name);
                else if (name == QStringLiteral("НД"))
                    EXPECT_EQ(value, document->name);
                else
                    EXPECT_EQ(value, document->values.value(name)) << name.toStdString();
                // Only the date part of DateIzm is compared with the document's date; the time of
                // day is ignored.
                EXPECT_EQ(module->FioValue->ValueAt(row, QStringLiteral("DateIzm")).toDateTime().date(),
                          document->date);
                // Secret values are masked on screen, the others shown as they are.
                const QString shown = module->FioValue->DisplayText(row, QStringLiteral("Value_"));
                const bool secret = module->FioValue->ValueAt(row, QStringLiteral("isSecure")).toBool();
                EXPECT_EQ(shown, secret ? QStringLiteral("* * *") : value) << name.toStdString();
            }
        }
    }
    // DocumentsOf splits the documents by template name. Reaching the full total therefore means
    // every document names a template that exists.
    EXPECT_EQ(documentsSeen, data.documents.size());
}

TEST_F(DemoDatabaseTest, RebuildReplacesTheFileAndAFailedBuildLeavesNothing)
{
    const QString path = ws.File(QStringLiteral("OrmenaDemo.mdb"));
    BuildDemoDatabase(data, path);
    // One document fewer in the second build lets the count read back prove that the file was
    // replaced rather than kept from the first build.
    data.documents.removeLast();
    BuildDemoDatabase(data, path);
    {
        ScriptedMessageBoxes quiet;
        TfData reader;
        reader.ProgramDir = ws.path();
        reader.OpenDatabase(true);
        int documents = 0;
        for (int row = 0; row < reader.Shablon->RecordCount(); ++row) {
            // SetRecNo counts from 1, hence row + 1 to visit every template in turn.
            reader.Shablon->SetRecNo(row + 1);
            reader.LoadDocuments(0);
            documents += reader.Fio->RecordCount();
        }
        EXPECT_EQ(documents, data.documents.size());
        EXPECT_TRUE(quiet.Shown().isEmpty());
    }

    // A folder that cannot be made (a file stands in its way): a clear error and no file.
    QFile blocker(ws.File(QStringLiteral("blocker")));
    // An empty regular file is created here so that "blocker/sub" cannot be made as a folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString blocked = ws.File(QStringLiteral("blocker/sub/OrmenaDemo.mdb"));
    try {
        BuildDemoDatabase(data, blocked);
        FAIL() << "a build under a file succeeded";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Не могу создать папку"))) << error.what();
    }
    // After the failed build, no database file may exist at the target path.
    EXPECT_FALSE(QFileInfo::exists(blocked));
    // No working folder of the build is left beside the target.
    EXPECT_EQ(QDir(ws.path()).entryList({QStringLiteral(".ormena-demo-*")}, QDir::AllEntries | QDir::Hidden),
              QStringList());
}

TEST_F(DemoDatabaseTest, BadDataSetsAreRefusedWithTheirReason)
{
    // Each case edits the real data set one way and names the words the message must hold.
    const QJsonObject good = QJsonDocument::fromJson(DemoJson()).object();
    // Reading the data set also goes through here, so an unreadable file stops this test instead
    // of producing meaningless cases.
    ASSERT_FALSE(good.isEmpty());
    // Each helper edits a copy of the parsed data set, since QJsonObject copies are independent.
    // good stays untouched, and each case differs from the real data in one way only.
    auto withDocument = [&](const std::function<void(QJsonObject &)> &change) {
        QJsonObject root = good;
        QJsonArray documents = root.value(QStringLiteral("documents")).toArray();
        QJsonObject first = documents.at(0).toObject();
        change(first);
        documents.replace(0, first);
        root.insert(QStringLiteral("documents"), documents);
        return QJsonDocument(root).toJson();
    };
    // The given field is appended to the end of the dictionary, after all real fields.
    auto withField = [&](const QJsonObject &field) {
        QJsonObject root = good;
        QJsonArray fields = root.value(QStringLiteral("fields")).toArray();
        fields.append(field);
        root.insert(QStringLiteral("fields"), fields);
        return QJsonDocument(root).toJson();
    };
    auto field = [](const QString &name) {
        return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("description"), QStringLiteral("Поле")}};
    };
    // The name is appended to the field list of the first template only.
    auto withTemplateField = [&](const QString &name) {
        QJsonObject root = good;
        QJsonArray templates = root.value(QStringLiteral("templates")).toArray();
        QJsonObject first = templates.at(0).toObject();
        QJsonArray fields = first.value(QStringLiteral("fields")).toArray();
        fields.append(name);
        first.insert(QStringLiteral("fields"), fields);
        templates.replace(0, first);
        root.insert(QStringLiteral("templates"), templates);
        return QJsonDocument(root).toJson();
    };
    // This returns a copy, so every lambda that changes values must insert the edited object back
    // into the document.
    auto values = [](QJsonObject &document) { return document.value(QStringLiteral("values")).toObject(); };

    // Several cases spell names in lowercase ("нд", "фио", "&фио") while the expected message
    // shows them in uppercase, so case-insensitive matching is checked too.
    // "ОЧЕНЬДЛИННОЕИМЯПОЛЯ21" has 21 characters, one over the limit of 20.
    const struct {
        const char *what;
        QByteArray json;
        QString expected;
    } cases[] = {
        {"broken JSON", QByteArray("{\"fields\": ["), QStringLiteral("ошибка разбора JSON")},
        {"no dictionary", QByteArray("{\"templates\": [], \"documents\": []}"), QStringLiteral("нет списка «fields»")},
        {"name too long", withField(field(QStringLiteral("ОЧЕНЬДЛИННОЕИМЯПОЛЯ21"))), QStringLiteral("длиннее 20")},
        {"reserved name", withField(field(QStringLiteral("нд"))), QStringLiteral("поле НД зарезервировано")},
        {"twice", withField(field(QStringLiteral("фио"))), QStringLiteral("поле ФИО указано дважды")},
        {"prefix of a reserved name", withField(field(QStringLiteral("НДС"))), QStringLiteral("НД — НДС")},
        {"prefix of a field", withField(field(QStringLiteral("ДАТА"))), QStringLiteral("ДАТА — ДАТАДОК")},
        {"unknown template field", withTemplateField(QStringLiteral("АДРЕС")),
         QStringLiteral("поля АДРЕС нет в справочнике")},
        {"unknown template",
         withDocument([](QJsonObject &d) { d.insert(QStringLiteral("template"), QStringLiteral("Нет такого")); }),
         QStringLiteral("нет шаблона «Нет такого»")},
        {"field not in the template",
         withDocument([&](QJsonObject &d) {
             // ПАСПОРТ must be a dictionary field that the first template does not list; otherwise
             // a different message would be expected.
             QJsonObject v = values(d);
             v.insert(QStringLiteral("ПАСПОРТ"), QStringLiteral("1"));
             d.insert(QStringLiteral("values"), v);
         }),
         QStringLiteral("поля ПАСПОРТ нет в списке полей шаблона")},
        {"reserved value given",
         withDocument([&](QJsonObject &d) {
             QJsonObject v = values(d);
             // A data set may not supply НОМДОК itself, even though the program fills that field.
             v.insert(QStringLiteral("НОМДОК"), QStringLiteral("7"));
             d.insert(QStringLiteral("values"), v);
         }),
         QStringLiteral("значение поля НОМДОК заполняет программа")},
        {"value holding a marker",
         withDocument([&](QJsonObject &d) {
             QJsonObject v = values(d);
             // A value containing a field marker is refused, however the letters after the & are
             // cased.
             v.insert(QStringLiteral("КОНТРАГЕНТ"), QStringLiteral("ООО «&фио»"));
             d.insert(QStringLiteral("values"), v);
         }),
         QStringLiteral("содержит метку &ФИО")},
        {"value too long",
         withDocument([&](QJsonObject &d) {
             QJsonObject v = values(d);
             // 256 characters is one more than the limit of 255 named in the expected message.
             v.insert(QStringLiteral("КОНТРАГЕНТ"), QString(256, QLatin1Char('x')));
             d.insert(QStringLiteral("values"), v);
         }),
         QStringLiteral("длиннее 255")},
        {"number zero", withDocument([](QJsonObject &d) { d.insert(QStringLiteral("number"), 0); }),
         QStringLiteral("номер документа должен быть целым числом больше нуля")},
        {"number taken", withDocument([](QJsonObject &d) { d.insert(QStringLiteral("number"), 2); }),
         QStringLiteral("номер 2 уже занят")},
        {"bad date", withDocument([](QJsonObject &d) { d.insert(QStringLiteral("date"), QStringLiteral("05.02.2024")); }),
         QStringLiteral("ГГГГ-ММ-ДД")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The file name is used only in the message header. It must appear between the two \r
            // separators, right after the fixed first line.
            ParseDemoData(c.json, QStringLiteral("проба.json"));
            ADD_FAILURE() << "accepted";
        } catch (const OrmenaError &error) {
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Ошибка в демонстрационных данных\rпроба.json\r")))
                << error.what();
            // Only a fragment of each message is checked, so wording elsewhere in the message can
            // change without breaking the test.
            EXPECT_TRUE(error.Message().contains(c.expected)) << error.what();
        }
    }

    try {
        // A file that does not exist fails at reading, before any parsing. It therefore gets its
        // own message rather than the data-set header.
        ReadDemoData(ws.File(QStringLiteral("нет.json")));
        ADD_FAILURE() << "a missing file was read";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Не могу прочитать файл демонстрационных данных")));
    }
}
