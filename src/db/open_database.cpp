// OpenDatabase: points the connection at the working or the demonstration
// file and reads every list again, returning to the saved positions.
#include "db/data_module.h"

#include "common/application_control.h"
#include "common/errors.h"
#include "common/idle_watcher.h"
#include "common/message_boxes.h"
#include "common/wait_form.h"
#include "db/connection_factory.h"
#include "db/schema/ado_dao_tools.h"
#include "db/sqlite/background_integrity_check.h"
#include "db/sqlite/sqlite_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString TfData::DatabaseReadOnlyReason() const
{
    return Con && Con->IsConnected() ? Con->ReadOnlyReason() : QString();
}

QString TfData::DatabaseFileName(bool demo)
{
    return demo ? QStringLiteral("OrmenaDemo.mdb") : QStringLiteral("Ormena.mdb");
}

void TfData::OpenDatabase(bool demo)
{
    const QString fileName = DatabaseFileName(demo);
    const QString path = ProgramDir + QLatin1Char('/') + fileName;
    if (demo && !QFileInfo::exists(path)) {
        ShowMessageBox(QStringLiteral("Не могу открыть демонстрационную базу. Нет файла\r") + path, QString(),
                       mkError);
        return;
    }
    // Closing the connection closes every list: pending edits are saved first,
    // and a refused one keeps the present database open with the edit.
    for (TDataSet *dataSet : {static_cast<TDataSet *>(Shablon), static_cast<TDataSet *>(Fio),
                              static_cast<TDataSet *>(ShablonFld), static_cast<TDataSet *>(SprField),
                              static_cast<TDataSet *>(tSprField)})
        dataSet->CheckBrowseMode();
    // The working database may live on a server; the demonstration one is always the file.
    const QString server = demo ? QString() : SharedDatabaseSetting();
    Con->Close();
    SetIdleLimit(10);
    ScopedWaitForm wait(QStringLiteral("Открытие базы..."), QStringLiteral("Подождите!"), wsAnimation);
    wait->PlaceAt(5);
    try {
        if (server.isEmpty()) {
            if (IsServerConnection(*Con))
                UseConnection(CreateConnection(QString()));
            SetDatabasePath(*Con, fileName, ProgramDir, true, omReadWrite);
        } else {
            if (!IsServerConnection(*Con) || Con->ConnectionString() != server)
                UseConnection(CreateConnection(server));
            Con->Open();
        }
        Shablon->Open();
        tSprField->Open();
        if (!RestorePosition())
            LoadDocuments(0);
    } catch (const std::exception &error) {
        // Damage the integrity check finds is said in its own words, the one
        // message of a damaged file.
        if (!demo && server.isEmpty() && m_integrityCheck && QFileInfo(m_integrityCheck->path()) == QFileInfo(path)
            && !m_integrityCheck->WaitPassed()) {
            ReportUnusableDatabase(m_integrityCheck->Damage());
            QCoreApplication::processEvents();
            return;
        }
        const QString reason = dynamic_cast<const OrmenaError *>(&error)
            ? static_cast<const OrmenaError &>(error).Message()
            : QString::fromUtf8(error.what());
        ShowMessageBox(QStringLiteral("Ошибка открытия базы по указанному пути\r")
                           + (server.isEmpty() ? QDir::toNativeSeparators(QDir::currentPath()) : Con->DatabasePath())
                           + QStringLiteral("\r\rТекст ошибки:\r")
                           + reason,
                       QStringLiteral("Ошибка!"), mkPlain);
        RequestTermination();
        QCoreApplication::processEvents();
        return;
    }
    // Said at once, before any input is typed in vain.
    // (A server's own rights decide what a connection may change: no file to look at.)
    const QString readOnly = server.isEmpty() ? ReadOnlyReason(Con->DatabasePath()) : QString();
    if (!readOnly.isEmpty())
        ShowMessageBox(QStringLiteral("База данных открыта только для чтения.\r") + readOnly
                           + QStringLiteral("\rДанные можно просматривать и копировать, но изменения не сохранятся."),
                       QStringLiteral("Предупреждение!"), mkWarning);
    Q_EMIT DatabaseOpened();
}
