// «Загрузить документы из таблицы»: the preview of a table's rows as the
// documents they will become, before anything is written — the columns that
// fill fields, the columns that match none (with the offer to add them as
// fields), the problems with their row and column — and «Загрузить», which
// writes them all in one transaction or none, asking first when the table
// holds more documents than one load adds unasked. Shows its own messages.
#pragma once

#include "docs/tables/table_import.h"

#include <QDialog>

class DbConnection;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

class TfTableImport : public QDialog {
    Q_OBJECT
public:
    // Reads the table at once; a table that cannot be read fails with
    // TableReadError before the window is shown.
    TfTableImport(DbConnection &connection, int templateId, const QString &templateName, const QString &path,
                  QWidget *parent = nullptr);

    // The documents written by «Загрузить» (0 until then).
    int Added() const { return m_added; }
    // The options as the operator set them, and the preview they give.
    TableImportRequest &Request() { return m_request; }
    const TableImportPreview &Preview() const { return m_preview; }
    void Refresh();
    void Load();

    QComboBox *SheetBox = nullptr;
    QComboBox *NameColumnBox = nullptr;
    QComboBox *DuplicatesBox = nullptr;
    QCheckBox *AddFieldsBox = nullptr;
    QTableWidget *RowsGrid = nullptr;
    QLabel *ColumnsLabel = nullptr;
    QListWidget *ProblemsList = nullptr;
    QLabel *SummaryLabel = nullptr;
    QPushButton *LoadButton = nullptr;

private:
    void OptionsChanged();

    DbConnection &m_connection;
    TableImportRequest m_request;
    TableImportPreview m_preview;
    int m_added = 0;
    bool m_filling = false;
};
