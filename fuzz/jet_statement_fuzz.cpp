// Feeds Jet schema statements, one per line, to the engine on a real SQLite
// file that starts with a small table of every column kind, an index and a
// row. Whatever the statements do, the engine either carries one out or
// refuses it with OrmenaError, and the file stays sound: PRAGMA
// integrity_check must answer "ok" after every input.
#include "common/errors.h"
#include "db/engine/jet_statement.h"
#include "db/sqlite/sqlite_engine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sqlite3.h>

namespace {

const QString &Folder()
{
    static QTemporaryDir folder;
    if (!folder.isValid())
        std::abort();
    static const QString path = folder.path();
    return path;
}

QString IntegrityCheck(SqliteConnection &connection)
{
    auto query = connection.Prepare(QStringLiteral("PRAGMA integrity_check"));
    QStringList answers;
    while (query->Next())
        answers.append(query->Value(0).toString());
    return answers.join(QLatin1Char('\n'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    // The starting file is made once and copied for every input.
    static const QString base = [] {
        const QString made = Folder() + QStringLiteral("/base.mdb");
        CreateSqliteDatabaseFile(made);
        SqliteConnection setup;
        setup.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + made
                                  + QStringLiteral(";Mode=ReadWrite"));
        setup.Execute(QStringLiteral("CREATE TABLE Fio (Id COUNTER, Name TEXT(50), Npp INTEGER, Doc LONGBINARY, "
                                     "Note MEMO, Flag BIT, Sum CURRENCY, Made DATETIME, Ratio DOUBLE)"));
        setup.Execute(QStringLiteral("CREATE UNIQUE INDEX Id ON Fio (Id) WITH DISALLOW NULL"));
        setup.Execute(QStringLiteral("CREATE INDEX Name ON Fio (Name)"));
        setup.Execute(QStringLiteral("INSERT INTO Fio (Name, Npp) VALUES ('Иванов', 1)"));
        setup.Close();
        return made;
    }();
    const QString path = Folder() + QStringLiteral("/fuzz.mdb");
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    if (!QFile::copy(base, path))
        std::abort();
    SqliteConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path
                                   + QStringLiteral(";Mode=ReadWrite"));

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const QString &statement : text.split(QLatin1Char('\n'))) {
        try {
            // Only the schema statements the engine carries out itself: any
            // other text would go to SQLite as written (ATTACH and the like).
            if (ParseJetStatement(statement).type == JetStatementType::Other)
                continue;
            connection.Execute(statement);
        } catch (const OrmenaError &) {
            // refused with a message: the file must still be sound
        }
        const QString answer = IntegrityCheck(connection);
        if (answer != QLatin1String("ok")) {
            fprintf(stderr, "integrity_check after \"%s\": %s\n", statement.toUtf8().constData(),
                    answer.toUtf8().constData());
            std::abort();
        }
    }
    connection.Close();
    return 0;
}
