// What a batch of documents is made from, read straight from the database
// without moving the data module's current rows: the template, its documents
// and each document's replacement list. Reads only; the stored document files
// (Fio.Doc) are never read.
#pragma once

#include "docs/fill/replace_list.h"

#include <QList>
#include <QString>

#include "common/errors.h"

class DbConnection;

// What was asked for by name or number is not there (no template of that name,
// several of it, no document of that number): the request was wrong, the data
// is sound. The message is Russian.
class BatchRequestError : public OrmenaError {
public:
    using OrmenaError::OrmenaError;
};

struct BatchTemplate {
    int id = 0;
    QString name; // the display name
    QString file; // the file name in the template folder, trimmed
};

struct BatchDocument {
    int id = 0;
    QString number; // the document's № as text, empty when it has none
    QString name;
};

// One value row of a document, as F10 reads it.
struct BatchValue {
    QString field;
    QString value;
    bool secret = false;
};

// The replacement list F10 builds from value rows: "&" + field name trimmed ->
// value trimmed, a single blank for an empty value or, with blankSecrets, for
// a secret field.
TaReplace MakeReplaceList(const QList<BatchValue> &values, bool blankSecrets);

class BatchSource {
public:
    explicit BatchSource(DbConnection &connection);

    // The template whose display name is name (trimmed, letter case ignored);
    // fails with BatchRequestError when there is none or more than one.
    BatchTemplate TemplateByName(const QString &name);
    BatchTemplate TemplateById(int id);
    // The documents of a template in the order of their numbers.
    QList<BatchDocument> Documents(int templateId);
    // The documents of a template among ids, in the order of their numbers.
    QList<BatchDocument> DocumentsWithIds(int templateId, const QList<int> &ids);
    // The documents of a template with the given numbers, every document of a
    // number that several documents share, each document once, in the order
    // of the numbers asked for; fails with BatchRequestError naming every
    // number no document of the template has.
    QList<BatchDocument> DocumentsWithNumbers(int templateId, const QList<int> &numbers);
    // The value rows of a document in field order.
    QList<BatchValue> Values(int documentId);
    // The replacement list of a document; fails as F10 does when the document
    // has no value rows.
    TaReplace ReplaceList(int documentId, bool blankSecrets);

private:
    DbConnection &m_connection;
};

// The full path of a template's file in templateDir, found as F10 finds it:
// fails when no file name is set, when the name leads out of the template
// folder (CheckTemplateFileName, F10's own check) or no file is there.
QString BatchTemplatePath(const QString &templateDir, const BatchTemplate &entry);
