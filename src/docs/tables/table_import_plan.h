// What loading documents from a table will do, decided row by row without
// touching the database: which columns fill which fields, the number and
// name of each document, and the problems with their row and column. The
// preview and the load run the same plan over the same rows, so the load
// writes exactly what the preview showed.
#pragma once

#include "docs/tables/table_reader.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct ImportField {
    int id = 0;       // SprField.Id; 0 for a column that is to become a field
    QString name;     // as the dictionary spells it, trimmed
    int npp = 0;      // position in the template's list
};

// A number the table gives that the template or an earlier row already has.
enum class DuplicateChoice { Skip, NextFree };

struct ImportOptions {
    DuplicateChoice duplicates = DuplicateChoice::Skip;
    // The column the names come from when the table has no «Название»; -1: none.
    int nameColumn = -1;
    // Columns that match no field become fields of the template.
    bool addUnmatched = false;
};

struct ImportProblem {
    qint64 row = 0;   // 0: the table as a whole
    int column = -1;  // -1: the row as a whole
    QString text;
    bool blocking = true; // the load is refused while it stands
    QString Text() const;
};

struct ImportedDocument {
    qint64 row = 0;
    int number = 0;
    QString name;
    QStringList values; // one per field of the plan, in its order
};

struct ImportColumn {
    int column = 0;
    QString title;
    // Reserved: names a field whose value the program sets itself (НОМДОК,
    // НШ, НД); the column is not loaded.
    enum class Role { Number, Name, Field, Reserved, Unmatched, Ignored } role = Role::Ignored;
    int field = -1; // index into the plan's fields for Role::Field
};

class ImportPlanner {
public:
    ImportPlanner(QList<ImportField> fields, QSet<int> existingNumbers, QString templateName, ImportOptions options);

    // The title row. Fails with TableReadError when the row holds values, not titles.
    void SetTitles(const TableRow &titles);
    // One row of values: true with document filled when it becomes a document.
    bool Row(const TableRow &row, ImportedDocument &document);

    const QList<ImportField> &Fields() const { return m_fields; }
    const QList<ImportColumn> &Columns() const { return m_columns; }
    // The titles of the columns that match nothing (not to be loaded unless added).
    QStringList UnmatchedTitles() const;
    const QList<ImportProblem> &Problems() const { return m_problems; }
    qint64 ProblemCount() const { return m_problemCount; }
    bool Blocked() const { return m_blocked; }
    int Skipped() const { return m_skipped; }
    // A digest of every row planned, for the load to see the same table.
    QByteArray Digest() const { return m_digest.result(); }

private:
    void Problem(qint64 row, int column, const QString &text, bool blocking = true);
    // The number after the last one; false when the last is the largest the database takes.
    bool NextNumber(int &number);
    QString Cell(const TableRow &row, int column) const;

    QList<ImportField> m_fields;
    QSet<int> m_taken;
    int m_last = 0;
    QString m_templateName;
    ImportOptions m_options;
    QList<ImportColumn> m_columns;
    int m_numberColumn = -1;
    int m_nameColumn = -1;
    QList<int> m_fieldColumns; // per field: its column, or -1
    QSet<int> m_untitledNoted; // columns without a title already named in a note
    QList<ImportProblem> m_problems;
    qint64 m_problemCount = 0;
    bool m_blocked = false;
    int m_skipped = 0;
    QCryptographicHash m_digest{QCryptographicHash::Sha256};
};

// The longest value a field holds and the longest document name, in
// characters as the database counts them (a character outside the Basic
// Multilingual Plane is one, not the two UTF-16 units QString holds).
inline constexpr int kImportValueLimit = 255;
inline constexpr int kImportNameLimit = 250;
// The problems a plan keeps to show; the rest are only counted.
inline constexpr int kImportProblemsShown = 1000;
// The most documents one load adds without the operator's word: a table past
// it is more often a wrong file or sheet than a list of documents, and the
// load writes it all in one transaction. The preview asks, the command line
// wants --allow-large.
inline constexpr int kImportDocumentLimit = 100000;

// The length of text in characters as the database counts them (code points).
qsizetype ImportCharacterCount(const QString &text);
