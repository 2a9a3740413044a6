/*
 * Creates the data module's datasets on one connection and moves between templates, their
 * documents and their fields; it also saves and restores the current position in the settings
 * store. The constructor builds every dataset in CreateDatasets and binds each to Con. The current
 * Shablon row gives the template Id that fills the Fio, ShablonFld and SprField queries, while
 * FioValue follows Fio through a master link. One global pointer, set by SetDataModule, gives the
 * rest of the program the module; the destructor saves the position and clears that pointer only
 * while it still points here.
 */
#include "db/data_module.h"

#include "common/settings_store.h"
#include "common/wait_form.h"
#include "db/sqlite/sqlite_engine.h"

#include <QCoreApplication>

namespace {
TfData *g_dataModule = nullptr;
} // namespace

TfData *DataModule()
{
    return g_dataModule;
}

void SetDataModule(TfData *module)
{
    g_dataModule = module;
}

TfData::TfData(QObject *parent)
    : QObject(parent)
    , Con(std::make_unique<SqliteConnection>())
{
    CreateDatasets();
}

TfData::~TfData()
{
    // An exception leaving a destructor would end the program, so any failure of DataModuleDestroy
    // is dropped.
    try {
        DataModuleDestroy();
    } catch (...) {
        // Saving the positions never reports anything.
    }
    // A different module set meanwhile is left in place.
    if (g_dataModule == this)
        g_dataModule = nullptr;
}

void TfData::CreateDatasets()
{
    Shablon = new TADOQuery(this);
    Shablon->setObjectName(QStringLiteral("Shablon"));
    Shablon->SetUpdateTable(QStringLiteral("Shablon"));
    Shablon->SetSQL(QStringList{QStringLiteral("Select"), QStringLiteral("  *"), QStringLiteral("From"),
                                QStringLiteral("  Shablon"), QStringLiteral("Order By"), QStringLiteral("  Name")});

    Fio = new TDynamicADOQuery(this);
    Fio->setObjectName(QStringLiteral("Fio"));
    Fio->SetUpdateTable(QStringLiteral("Fio"));
    // The two %S markers match the two parts of the parameter string, the template Id and the
    // order column, as LoadDocuments sets them.
    Fio->SetSqlShablon({QStringLiteral("Select"), QStringLiteral("  *"), QStringLiteral("From"), QStringLiteral("  Fio"),
                        QStringLiteral("Where"), QStringLiteral("  Shablon_Id=%S"), QStringLiteral("Order By"),
                        QStringLiteral("  %S")});
    Fio->SetSqlParams(QStringLiteral("1;Name"));

    tSprField = new TADOTableAvtoInc(this);
    tSprField->setObjectName(QStringLiteral("tSprField"));
    tSprField->SetTableName(QStringLiteral("SprField"));
    tSprField->SetIndexFieldNames(QStringLiteral("Npp"));

    FioValue = new TADOTableAvtoInc(this);
    FioValue->setObjectName(QStringLiteral("FioValue"));
    FioValue->SetTableName(QStringLiteral("FioValue"));
    FioValue->SetIndexFieldNames(QStringLiteral("Fio_Id;Npp"));
    // The master link ties FioValue's Fio_Id to Fio's Id, so the value rows shown are those of the
    // current document, ordered by Npp within it.
    FioValue->SetMasterSource(Fio, {QStringLiteral("Id")}, {QStringLiteral("Fio_Id")});
    // Each value row takes the field's name, script and secrecy flag from tSprField through
    // SprField_Id.
    FioValue->AddLookupField(QStringLiteral("Name"), QStringLiteral("SprField_Id"), tSprField, QStringLiteral("Id"),
                             QStringLiteral("Name"));
    FioValue->AddLookupField(QStringLiteral("Script"), QStringLiteral("SprField_Id"), tSprField, QStringLiteral("Id"),
                             QStringLiteral("Skript"));
    FioValue->AddLookupField(QStringLiteral("isSecure"), QStringLiteral("SprField_Id"), tSprField,
                             QStringLiteral("Id"), QStringLiteral("isSecure"));
    FioValue->BeforeEdit = [this](TDataSet &d) { FioValueBeforeEdit(d); };
    FioValue->BeforePost = [this](TDataSet &d) { FioValueBeforePost(d); };
    AttachValueGetText(true);

    ShablonFld = new TDynamicADOQuery(this);
    ShablonFld->setObjectName(QStringLiteral("ShablonFld"));
    ShablonFld->SetUpdateTable(QStringLiteral("ShablonFld"));
    ShablonFld->SetSqlShablon({QStringLiteral("Select"), QStringLiteral("  *"), QStringLiteral("From"),
                               QStringLiteral("  ShablonFld"), QStringLiteral("Where"),
                               QStringLiteral("  Shablon_Id=%S")});
    ShablonFld->SetSqlParams(QStringLiteral("1"));
    ShablonFld->AddLookupField(QStringLiteral("Name"), QStringLiteral("SprField_Id"), tSprField, QStringLiteral("Id"),
                               QStringLiteral("Name"));
    ShablonFld->AddLookupField(QStringLiteral("Script"), QStringLiteral("SprField_Id"), tSprField,
                               QStringLiteral("Id"), QStringLiteral("Skript"));

    SprField = new TDynamicADOQuery(this);
    SprField->setObjectName(QStringLiteral("SprField"));
    SprField->SetUpdateTable(QStringLiteral("SprField"));
    // Lists the dictionary fields that the template whose Id fills %S does not use yet, ordered by
    // Npp.
    SprField->SetSqlShablon({
        QStringLiteral("SELECT"),
        QStringLiteral("  SPR.Id, SPR.Npp, SPR.Name, SPR.Skript, SPR.isSecure"),
        QStringLiteral("FROM "),
        QStringLiteral("  SprField AS SPR"),
        QStringLiteral("WHERE"),
        QStringLiteral("  SPR.Id not in (Select"),
        QStringLiteral("                           S.Id"),
        QStringLiteral("                         FROM "),
        QStringLiteral("                           SprField AS S, ShablonFld AS FLD"),
        QStringLiteral("                          WHERE (S.Id=FLD.SprField_Id) AND "),
        QStringLiteral("                                         (FLD.Shablon_Id=%S))"),
        QStringLiteral("ORDER BY SPR.NPP"),
    });
    SprField->SetSqlParams(QStringLiteral("9"));

    Command = new TDynamicADOQuery(this);
    Command->setObjectName(QStringLiteral("Command"));
    // Gives the smallest Npp+1 among the filtered template's documents for which no Fio row
    // carries that Npp. Example: numbers 1, 2 and 4 give 3.
    Command->SetSqlShablon({QStringLiteral("Select"), QStringLiteral("  Min(F.Npp+1) as NewNpp"), QStringLiteral("From"),
                            QStringLiteral("  Fio as F"), QStringLiteral("Left Outer Join"), QStringLiteral("  Fio as F1"),
                            QStringLiteral("On"), QStringLiteral("  ((F.Npp+1)=F1.Npp)"),
                            QStringLiteral("Where (F1.Npp is Null) and "), QStringLiteral("           (F.Shablon_Id=9)")});

    // All seven datasets run on the single connection Con.
    for (TDataSet *dataSet : {static_cast<TDataSet *>(Shablon), static_cast<TDataSet *>(Fio),
                              static_cast<TDataSet *>(FioValue), static_cast<TDataSet *>(ShablonFld),
                              static_cast<TDataSet *>(SprField), static_cast<TDataSet *>(tSprField),
                              static_cast<TDataSet *>(Command)})
        dataSet->SetConnection(Con.get());
}

int TfData::CurrentTemplateId() const
{
    // A closed or empty list, or a row still being inserted, has no saved Id, so 0 is returned and
    // reaches the queries as the template Id.
    if (!Shablon->Active() || Shablon->IsEmpty() || Shablon->State() == dsInsert)
        return 0;
    return Shablon->AsInteger(QStringLiteral("Id"));
}

void TfData::LoadDocuments(int documentId)
{
    // A typed document or value is saved before the lists are read again.
    Fio->CheckBrowseMode();
    // The wait window stays open until the function returns; ScopedWaitForm closes it even when an
    // open throws.
    ScopedWaitForm wait(QStringLiteral("Загруска списка документов для шаблона\r")
                            + (Shablon->Active() ? Shablon->AsString(QStringLiteral("Name")) : QString()),
                        QStringLiteral("Ожидайте..."), wsAnimation);
    // FioValue, the detail, is closed before its master Fio and opened after it, so it reads the
    // rows of the new current document.
    FioValue->Close();
    Fio->Close();
    // Every reload resets the order to by name, whatever order SetDocumentOrder set before.
    SetDocumentOrder(0);
    Fio->SetSqlParams(QString::number(CurrentTemplateId()) + QLatin1Char(';') + OrderField);
    Fio->Open();
    FioValue->SetIndexFieldNames(QStringLiteral("Fio_Id;Npp"));
    FioValue->Open();
    // Only a positive id is looked for; otherwise the row that Open made current stays.
    if (documentId > 0)
        Fio->Locate(QStringLiteral("Id"), documentId);
}

void TfData::ReloadTemplates(const QString &fieldName)
{
    // A pending rename is saved first, so that the re-read shows it and the
    // remembered value (or the new row's Id) is the saved one.
    Shablon->CheckBrowseMode();
    if (!fieldName.isEmpty()) {
        const QString remembered = Shablon->AsString(fieldName);
        Shablon->Requery();
        // When no row matches, the first row is made current.
        if (!Shablon->Locate(fieldName, remembered, {true, true}))
            Shablon->First();
        return;
    }
    // The bookmark is taken after CheckBrowseMode, so it marks the saved row.
    const QVariant bookmark = Shablon->GetBookmark();
    Shablon->Requery();
    // A bookmarked row that is gone leaves the first row current.
    if (!Shablon->GotoBookmark(bookmark))
        Shablon->First();
}

void TfData::LoadTemplateFields(int sprFieldId)
{
    ShablonFld->CheckBrowseMode();
    // Bound controls stay held off until the function returns.
    TControlsSuspended suspended(ShablonFld);
    ShablonFld->Close();
    ShablonFld->SetSqlParams(QString::number(CurrentTemplateId()));
    ShablonFld->Open();
    if (sprFieldId != 0)
        ShablonFld->Locate(QStringLiteral("SprField_Id"), sprFieldId);
}

void TfData::LoadFreeFields(int sprFieldId)
{
    SprField->CheckBrowseMode();
    TControlsSuspended suspended(SprField);
    SprField->Close();
    SprField->SetSqlParams(QString::number(CurrentTemplateId()));
    SprField->Open();
    QCoreApplication::processEvents();
    if (sprFieldId != 0)
        SprField->Locate(QStringLiteral("ID"), sprFieldId);
}

void TfData::SetDocumentOrder(int order)
{
    DocumentOrder = order;
    // Any other order changes DocumentOrder but keeps the previous OrderField; for example, order
    // 2 after order 1 still sorts by Npp.
    if (order == 0)
        OrderField = QStringLiteral("Name");
    else if (order == 1)
        OrderField = QStringLiteral("Npp");
}

bool TfData::RestorePosition()
{
    // Without the Data key there is no saved position.
    if (!OpenSettingsKey(QStringLiteral("Data")))
        return false;
    int templateId = 0;
    int documentId = 0;
    {
        SettingsKeyCloser closer;
        templateId = SettingsKey()->ReadInteger(QStringLiteral("Shablon_Id"), 0);
        documentId = SettingsKey()->ReadInteger(QStringLiteral("Fio_Id"), 0);
    }
    // A missing or non-positive template Id means there is nothing to restore; the document Id
    // alone is not used.
    if (templateId <= 0)
        return false;
    Shablon->Locate(QStringLiteral("Id"), templateId);
    // The saved document is looked for among the documents of whichever template is current after
    // the Locate.
    LoadDocuments(documentId);
    return true;
}

void TfData::DataModuleDestroy()
{
    // A closed or empty dataset, a row being inserted or a null Id is saved as 0, which
    // RestorePosition treats as no saved template.
    auto currentId = [](TDataSet *dataSet) {
        if (!dataSet->Active() || dataSet->IsEmpty() || dataSet->State() == dsInsert)
            return 0;
        const QVariant id = dataSet->Value(QStringLiteral("Id"));
        return id.isNull() ? 0 : id.toInt();
    };
    const int templateId = currentId(Shablon);
    const int documentId = currentId(Fio);
    // Without the Data key nothing is saved.
    if (!OpenSettingsKey(QStringLiteral("Data")))
        return;
    SettingsKeyCloser closer;
    SettingsKey()->WriteInteger(QStringLiteral("Shablon_Id"), templateId);
    SettingsKey()->WriteInteger(QStringLiteral("Fio_Id"), documentId);
}
