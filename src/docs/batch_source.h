// What a batch of documents is made from, read straight from the database
// without moving the data module's current rows: the template, its documents
// and each document's replacement list. Reads only; the stored document files
// (Fio.Doc) are never read.
#pragma once

#include "docs/replace_list.h"

#include <QList>
#include <QString>

class DbConnection;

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
    // fails with a Russian message when there is none or more than one.
    BatchTemplate TemplateByName(const QString &name);
    BatchTemplate TemplateById(int id);
    // The documents of a template in the order of their numbers.
    QList<BatchDocument> Documents(int templateId);
    // The documents of a template among ids, in the order of their numbers.
    QList<BatchDocument> DocumentsWithIds(int templateId, const QList<int> &ids);
    // The documents of a template with the given numbers; fails naming the
    // first number no document of the template has.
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
// fails when no file name is set or no file is there.
QString BatchTemplatePath(const QString &templateDir, const BatchTemplate &entry);
