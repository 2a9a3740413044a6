// Documents produced in a batch, by "ormena produce" and by «Сохранить документ
// в PDF…» with a marker the document has no value for: the marker is named per
// document, such a document is counted apart from the finished ones, and the
// command's exit code says the run did not succeed.
#include "office_fixture.h"

#include "app/produce_command.h"
#include "common/file_utils.h"
#include "common/message_box_presenter.h"
#include "db/data_module.h"
#include "db/sqlite/sqlite_engine.h"
#include "docs/batch/batch_production.h"
#include "docs/batch/batch_source.h"
#include "docs/batch/batch_workflow.h"
#include "docs/inspection/template_markers.h"
#include "docs/office/word_application.h"
#include "support/sql_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

const QString kSupply = QStringLiteral("Договор поставки");

class BatchMarkersLeftTest : public OfficeTest {
protected:
    void SetUp() override
    {
        OfficeTest::SetUp();
        const QString demo = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../demo"));
        ASSERT_TRUE(QFileInfo::exists(demo + QStringLiteral("/OrmenaDemo.mdb"))) << "build the ormena-demo target first";
        for (const QFileInfo &file : QDir(demo + QStringLiteral("/Shablon")).entryInfoList(QDir::Files))
            ASSERT_TRUE(QFile::copy(file.absoluteFilePath(), templateDir + QLatin1Char('/') + file.fileName()));
        database = workspace->File(QStringLiteral("Ormena.mdb"));
        ASSERT_TRUE(QFile::copy(demo + QStringLiteral("/OrmenaDemo.mdb"), database));
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
        connection.SetConnectionString(QStringLiteral("Data Source=") + database);
        connection.Open();

        // The second document of the contract loses the value row of one of
        // the template's markers, one that no other marker of it begins with.
        BatchSource source(connection);
        const BatchTemplate entry = source.TemplateByName(kSupply);
        templatePath = BatchTemplatePath(templateDir, entry);
        documents = source.Documents(entry.id);
        ASSERT_GE(documents.size(), 3);
        const QStringList markers = ReadTemplateMarkers(templatePath);
        for (const QString &marker : markers) {
            const bool extendsAnother = std::any_of(markers.cbegin(), markers.cend(), [&marker](const QString &other) {
                return other.size() < marker.size() && marker.startsWith(other, Qt::CaseInsensitive);
            });
            if (!extendsAnother && marker.compare(QStringLiteral("НОМДОК"), Qt::CaseInsensitive) != 0) {
                left = marker;
                break;
            }
        }
        ASSERT_FALSE(left.isEmpty());
        RunSql(connection, QStringLiteral("DELETE FROM FioValue WHERE Fio_Id = ? AND SprField_Id IN "
                                          "(SELECT Id FROM SprField WHERE upper(trim(Name)) = upper(?))"),
               {documents.at(1).id, left});
        const QList<BatchValue> values = source.Values(documents.at(1).id);
        ASSERT_TRUE(std::none_of(values.cbegin(), values.cend(), [this](const BatchValue &value) {
            return value.field.trimmed().compare(left, Qt::CaseInsensitive) == 0;
        })) << "the value row of " << left.toStdString() << " is still there";
    }

    void TearDown() override
    {
        connection.Close();
        OfficeTest::TearDown();
    }

    QString database;
    SqliteConnection connection;
    QString templatePath;
    QList<BatchDocument> documents;
    QString left; // the marker without a value in the second document
};

} // namespace

TEST_F(BatchMarkersLeftTest, TheSummaryNamesTheMarkersLeftAndCountsTheDocumentApart)
{
    for (const BatchFormat format : {BatchFormat::Same, BatchFormat::Pdf}) {
        SCOPED_TRACE(format == BatchFormat::Same ? "same" : "pdf");
        BatchRequest request;
        request.templatePath = templatePath;
        request.documents = documents.mid(0, 3);
        request.outputDir = workspace->File(format == BatchFormat::Same ? QStringLiteral("same") : QStringLiteral("pdf"));
        request.format = format;
        BatchSource source(connection);
        BatchProducer producer(source, GetWordApplication());
        const BatchSummary summary = producer.Run(request);
        ASSERT_EQ(summary.items.size(), 3);
        EXPECT_TRUE(summary.items.at(0).markersLeft.isEmpty());
        EXPECT_EQ(summary.items.at(1).markersLeft.join(QLatin1Char(',')).toUpper(), left.toUpper());
        EXPECT_TRUE(summary.items.at(2).markersLeft.isEmpty());
        EXPECT_EQ(summary.items.at(1).files.size(), 1); // written all the same
        EXPECT_EQ(summary.Written(), 2);
        EXPECT_EQ(summary.WithMarkersLeft(), 1);
        EXPECT_EQ(summary.Failed(), 0);
        const QString text = summary.Text();
        EXPECT_TRUE(text.contains(QStringLiteral("Сформировано документов: 2 из 3.\rС оставшимися метками: 1.\r"
                                                 "С ошибками: 0.")))
            << text.toStdString();
        const QString line = QStringLiteral("№ %1 %2: &").arg(documents.at(1).number, documents.at(1).name);
        EXPECT_TRUE(text.contains(line + summary.items.at(1).markersLeft.value(0))) << text.toStdString();
    }
}

TEST_F(BatchMarkersLeftTest, TheCommandNamesTheMarkersAndEndsWithOne)
{
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    const QStringList arguments = {QStringLiteral("--template"), kSupply,
                                   QStringLiteral("--document"), documents.at(0).number,
                                   QStringLiteral("--document"), documents.at(1).number,
                                   QStringLiteral("--format"), QStringLiteral("same"),
                                   QStringLiteral("--out"), workspace->File(QStringLiteral("out")),
                                   QStringLiteral("--database"), database};
    EXPECT_EQ(RunProduce(arguments, out, err, TestOfficeSettings()), kProduceFailed) << errText.toStdString();
    const QStringList lines = outText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << outText.toStdString();
    EXPECT_FALSE(lines.at(0).contains(QStringLiteral("остались метки"))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("(остались метки: &"), Qt::CaseInsensitive)) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(1).contains(left, Qt::CaseInsensitive)) << lines.at(1).toStdString();
    EXPECT_TRUE(outText.contains(QStringLiteral("С оставшимися метками: 1."))) << outText.toStdString();
    EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();
}

TEST_F(BatchMarkersLeftTest, SaveAsPdfWarnsOfTheMarkersLeft)
{
    connection.Close();
    TfData module;
    module.ProgramDir = workspace->path();
    module.TemplateDir = templateDir;
    module.TempDocPath = GetTempDir() + QStringLiteral("/tmp.doc");
    {
        ScriptedMessageBoxes quiet;
        module.OpenDatabase(false);
    }
    ASSERT_TRUE(module.Shablon->Locate(QStringLiteral("Name"), kSupply));
    module.LoadDocuments(0);
    ASSERT_TRUE(module.Fio->Locate(QStringLiteral("Id"), documents.at(1).id));
    const QString target = workspace->File(QStringLiteral("договор.pdf"));
    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::Yes);
    ASSERT_TRUE(SaveDocumentAsPdf(module, target));
    ASSERT_EQ(boxes.Shown().size(), 2);
    EXPECT_EQ(boxes.Shown().at(1).caption, QStringLiteral("Внимание!"));
    EXPECT_TRUE(boxes.Shown().at(1).text.contains(QStringLiteral("остались незаменённые маркеры")))
        << boxes.Shown().at(1).text.toStdString();
    EXPECT_TRUE(boxes.Shown().at(1).text.contains(QLatin1Char('&') + left, Qt::CaseInsensitive))
        << boxes.Shown().at(1).text.toStdString();
    EXPECT_TRUE(boxes.Shown().at(1).text.startsWith(target)) << boxes.Shown().at(1).text.toStdString();
    EXPECT_TRUE(boxes.Shown().at(1).buttons.testFlag(QMessageBox::Open)) << "the way to the file's folder";
    EXPECT_TRUE(QFileInfo(target).size() > 0);
}
