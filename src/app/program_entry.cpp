#include "app/program_entry.h"

#include "app/automatic_backup.h"
#include "app/database_access_warning.h"
#include "app/idle_exit_form.h"
#include "app/ormena_application.h"
#include "app/qt_translations.h"
#include "app/single_instance.h"
#include "app/splash_window.h"
#include "app/template_places_settings.h"
#include "common/app_title.h"
#include "common/application_control.h"
#include "common/idle_watcher.h"
#include "common/message_boxes.h"
#include "db/connection_factory.h"
#include "db/data_module.h"
#include "db/schema/database_schema.h"
#include "docs/generation/document_generation.h"
#include "docs/generation/working_copies.h"
#include "docs/office/libreoffice_client.h"
#include "docs/office/word_application.h"
#include "ui/backups_window.h"
#include "ui/field_dictionary_window.h"
#include "ui/main_window.h"
#include "ui/template_fields_window.h"
#include "ui/templates_window.h"

#include <QDir>
#include <QLocale>

#include <memory>

namespace {

// Creates one object of the entry's protected block; an error that escapes
// its creation is shown as the event loop would show it, and start-up goes on.
template <typename Create>
void Guarded(Create &&create)
{
    try {
        create();
    } catch (const std::exception &error) {
        ShowUnhandledError(error);
    }
}

// Connects the main window's actions to the windows and the workflow they open.
void ConnectMainWindow(TfMain *fMain, TfData *fData, TfSprField *fSprField, TfShablon *fShablon,
                       TfShablonFld *fShablonFld)
{
    fShablon->SetShablonFldAction(fMain->actShablonFld);
    fMain->ShablonHandler = [fData, fShablon] {
        fData->ReloadTemplates();
        fShablon->exec();
        fData->LoadDocuments(0);
    };
    fMain->SprFieldHandler = [fData, fSprField] {
        fSprField->exec();
        // Changed names and descriptions show in the value rows at once.
        TDataSet *values = fData->FioValue;
        if (values->Active()) {
            const int recNo = values->RecNo();
            values->Requery();
            values->SetRecNo(recNo);
        }
    };
    fMain->ShablonFldHandler = [fShablonFld] { fShablonFld->Execute(); };
    fMain->CreateDocHandler = [fMain, fData] { CreateDocumentWorkflow(*fData, *fMain->MSG, fMain->MsgAnswer); };
    fMain->OfficeDescription = [] { return LibreOfficeDescription(CurrentLibreOfficeSettings()); };
    fMain->BackupsHandler = [fMain, fData] {
        TfBackups window(fMain);
        window.BeforeRestore = [fData] { fData->Con->Close(); };
        window.AfterRestore = [fData] { fData->OpenDatabase(false); };
        window.StatusHandler = [fMain](const QString &text) { fMain->ShowStatus(text); };
        window.SetDatabase(fData->ProgramDir + QLatin1Char('/') + kDatabaseFileName, SharedDatabaseSetting());
        window.exec();
    };
}

} // namespace

int RunOrmena(int argc, char **argv)
{
    OrmenaApplication app(argc, argv);
    // The idle watcher exists before the entry runs and goes after shutdown.
    TIdleExit idleWatcher({}, ConfirmIdleExit);

    SetApplicationTitle(QStringLiteral("Ormena"));
    QApplication::setApplicationDisplayName(QString());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ormena.png")));
    // Qt's own dialogs (file choice, print preview) speak the program's language.
    // Numbers everywhere (the print preview's zoom among them) the Russian way.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const TRussianQtTexts russian;

    // One running copy per user: a second start is refused here, before the
    // automatic copy, the schema check or a restore touch the database.
    TOneProgram instance;
    try {
        if (!instance.Acquire(ApplicationTitle())) {
            ShowMessageBox(QStringLiteral("У Вас уже запущена одна копия программы\r") + ApplicationTitle(), QString(),
                           mkWarning);
            return 0;
        }
    } catch (const OrmenaError &error) {
        // The private runtime folder is not private: refuse to start.
        ShowMessageBox(error.Message(), QStringLiteral("Ошибка запуска!"), mkError);
        return 1;
    }

    Guarded([] { LoadTemplatePlacesFromSettings(); });

    std::unique_ptr<TfData> fData;
    std::unique_ptr<TfMain> fMain;
    std::unique_ptr<TfSprField> fSprField;
    std::unique_ptr<TfShablon> fShablon;
    std::unique_ptr<TfShablonFld> fShablonFld;
    Guarded([] { ShowSplash(); });
    // The day's first copy, before the schema check writes anything.
    Guarded([] { BackupDatabaseAtStart(QDir::currentPath()); });
    Guarded([&] {
        fData = std::make_unique<TfData>();
        SetDataModule(fData.get());
        fData->DataModuleCreate();
    });
    Guarded([&] {
        fMain = std::make_unique<TfMain>();
        fMain->Start();
    });
    Guarded([&] {
        if (!fMain || !fData)
            return;
        fSprField = std::make_unique<TfSprField>(fData.get(), fMain.get());
        fShablon = std::make_unique<TfShablon>(fData.get(), fMain.get());
        fShablonFld = std::make_unique<TfShablonFld>(fData.get(), fMain.get());
        ConnectMainWindow(fMain.get(), fData.get(), fSprField.get(), fShablon.get(), fShablonFld.get());
    });
    if (!TerminationRequested()) {
        // This is the user's one running copy now: earlier runs' working
        // copies, with every value they were filled with, go.
        Guarded([] { RemoveLeftoverWorkingCopies(); });
        Guarded([&] {
            if (fData)
                WarnWhenReadableByOthers(fData->ProgramDir + QLatin1Char('/') + kDatabaseFileName);
        });
    }
    if (fMain && !AutomaticBackupNote().isEmpty())
        fMain->ShowStatus(AutomaticBackupNote());
    HideSplash();
    const int result = RunMessageLoop();

    // Shutdown in the reverse order of creation: the reference windows, the main
    // window (its settings window saves the layout first), then the data module
    // saves the positions.
    fShablonFld.reset();
    fShablon.reset();
    fSprField.reset();
    fMain.reset();
    fData.reset();
    // The file closed: a copy when this run changed it.
    Guarded([] { BackupDatabaseAtExit(); });
    return result;
}
