// TfData, the data module: the one owner of the database connection and of
// every dataset of the program. Windows bind to its datasets and call its
// operations; it keeps the current template (the current row of Shablon) and
// the current document (the current row of Fio), with the value rows of the
// document following it through a master link.
#pragma once

#include "db/dataset/ado_query.h"
#include "db/dataset/ado_table_avto_inc.h"
#include "db/dataset/dynamic_ado_query.h"
#include "db/engine/db_connection.h"
#include "docs/fill/replace_list.h"

#include <QObject>
#include <memory>

class BackgroundIntegrityCheck;

class TfData : public QObject {
    Q_OBJECT
public:
    explicit TfData(QObject *parent = nullptr);
    ~TfData() override;

    // ---- connection and datasets
    std::unique_ptr<DbConnection> Con;
    TADOQuery *Shablon = nullptr;
    TDynamicADOQuery *Fio = nullptr;
    TADOTableAvtoInc *FioValue = nullptr;
    TDynamicADOQuery *ShablonFld = nullptr;
    TDynamicADOQuery *SprField = nullptr;
    TADOTableAvtoInc *tSprField = nullptr;
    TDynamicADOQuery *Command = nullptr;

    // ---- module state
    QString OrderField;
    int DocumentOrder = 0;
    QString OldValue;
    bool SaveDocToDb = false;
    QString TemplateDir;
    QString ProgramDir;
    QString TempDocPath;
    // The number AppendDocument proposed for the new document.
    int ProposedNumber = 0;

    // ---- start-up and shutdown
    // The start-up checks run when the module is created by the program entry.
    void DataModuleCreate();
    // Saves the current template and document for the next start.
    void DataModuleDestroy();
    // Waits for the integrity check that runs beside the start and, when it
    // found damage, reports it as the start does and requests termination
    // (once). The program's message loop does the same as soon as it ends.
    void AwaitIntegrityCheck();

    // ---- connection (opening the working or the demonstration file)
    void OpenDatabase(bool demo);
    // Puts a closed connection of another engine in place of Con: every dataset follows it.
    void UseConnection(std::unique_ptr<DbConnection> connection);
    static QString DatabaseFileName(bool demo);
    // Why the open database cannot be written (opened read-only, a file or a
    // folder without write permission, a read-only server session), in
    // Russian; empty when it can, or when no database is open. Windows disable
    // the commands that write while this says why.
    QString DatabaseReadOnlyReason() const;

    // ---- navigation
    void LoadDocuments(int documentId);
    // With a field name: re-query and find the row whose column starts with the
    // remembered value, ignoring case. Without: re-query and return to the row.
    void ReloadTemplates(const QString &fieldName = QString());
    void LoadTemplateFields(int sprFieldId);
    void LoadFreeFields(int sprFieldId);
    void SetDocumentOrder(int order);
    bool RestorePosition();
    // The current template's Id, 0 when there is none (empty list, unsaved row).
    int CurrentTemplateId() const;

    // ---- document list operations
    int NextFreeNumber();
    void SortDocuments(int order);
    void ChangeDocumentNumber(int newNumber);
    void DeleteDocument();
    // Adding and editing from the document edit box.
    void AppendDocument();
    void EditDocument();
    // Posts the document edit; on failure shows the input error box and discards it.
    // True when saved.
    // Saves a new document of the current template (see document_list.cpp).
    void PostNewDocument();
    bool SaveDocument();
    void CancelDocument();
    // «Копировать документ»: a new document of the current template with the
    // next free number, the name "<name> (копия)" and every value row of the
    // current one (the reserved values its own), made current. Nothing is
    // written when it fails; database failures reach the caller.
    void CopyDocument();
    bool FindDocumentByNumber(int number);
    bool FindDocumentByName(const QString &prefix);

    // ---- value rows
    void AddDocumentFields();
    void DeleteDocumentFields();
    // Brings the stored values of the reserved fields "НОМДОК", "НД" and "НШ"
    // of the document with this id to its current number, name and template
    // name, and reads the shown value rows again. Database failures reach the caller.
    void RefreshReservedValues(const QVariant &documentId);
    // The current value of a reserved field for the current document; a null
    // QString for a field that is not reserved.
    QString ReservedValue(const QString &fieldName);
    // Why the operator cannot change the value row (0-based, of FioValue), in
    // Russian: a reserved field's value follows the document (what it is and
    // what to change instead). Empty for any other row. Editing such a row
    // fails with this message (FioValueBeforeEdit).
    QString ReservedValueRefusal(int row) const;
    void FioValueBeforeEdit(TDataSet &dataSet);
    void FioValueBeforePost(TDataSet &dataSet);
    // The text of a value: "* * *" for a non-blank secret value.
    static QString FioValueValue_GetText(const TDataSet &dataSet, int row, const QVariant &value);
    // Detaches or attaches the masking text handler (the in-place editor shows real values).
    void AttachValueGetText(bool attach);

    // ---- document generation support
    void CheckTemplateFolder(const QString &folder);
    QString GetTemplateFile();
    // One pair per value row: "&" + field name -> value (" " for a blank or, on request, a secret value).
    TaReplace BuildReplaceList();
    bool DeleteTempDocument();
    bool HasStoredDocument();
    bool SaveStoredDocument();
    bool StoreDocument();

Q_SIGNALS:
    // The database was (re)opened: every list has been read again.
    void DatabaseOpened();

private:
    void CreateDatasets();
    // The one message for a file that cannot be used, and the request to end.
    void ReportUnusableDatabase(const QString &message);
    // The one message for a database the environment keeps out of reach
    // (its cause), and the request to end with a failure code.
    void StopOnUnavailableDatabase(const QString &cause);
    // Reports the damage the integrity check found, once.
    void IntegrityCheckEnded();

    std::shared_ptr<BackgroundIntegrityCheck> m_integrityCheck;
    bool m_damageReported = false;
    // The value rows of the field list that the current document lacks.
    void AppendMissingValueRows(const QVariant &documentId);
};

// The process-wide data module, created by the program entry.
TfData *DataModule();
void SetDataModule(TfData *module);
