// The inspection report of every sample template of the demonstration
// database, as the build made them (build/demo): each report is printed, and
// every sample comes out clean.
#include "office_fixture.h"

#include "db/sqlite/sqlite_engine.h"
#include "docs/inspection/template_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iostream>

namespace {

QString DemoBuildDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../demo"));
}

class DemoTemplateInspectionTest : public OfficeTest {};

} // namespace

TEST_F(DemoTemplateInspectionTest, EverySampleTemplateComesOutClean)
{
    const QString demo = DemoBuildDir() + QStringLiteral("/OrmenaDemo.mdb");
    ASSERT_TRUE(QFileInfo::exists(demo)) << "build the ormena-demo target first: " << demo.toStdString();
    const QString copy = workspace->File(QStringLiteral("OrmenaDemo.mdb"));
    ASSERT_TRUE(QFile::copy(demo, copy));
    SqliteConnection connection;
    connection.SetConnectionString(QStringLiteral("Data Source=") + copy);
    connection.Open();

    const QList<TemplateCheck> checks = CheckEveryTemplate(connection, DemoBuildDir() + QStringLiteral("/Shablon"));
    EXPECT_EQ(checks.size(), 6);
    for (const TemplateCheck &check : checks) {
        SCOPED_TRACE(check.templateName.toStdString());
        std::cout << check.ReportText().toStdString() << "\n\n";
        EXPECT_GE(check.inspection.markers.size(), 10);
        EXPECT_TRUE(check.inspection.IsClean()) << check.ReportText().toStdString();
    }
}
