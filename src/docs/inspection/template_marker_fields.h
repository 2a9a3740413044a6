// "Добавить поля из шаблона": the markers of a template that have no field in
// its list join the list. A marker naming a dictionary field adds that field;
// any other marker first becomes a new dictionary field of that name with a
// description to fill in. All of it in one transaction, or nothing.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class DbConnection;
class TfData;

struct MarkerFieldPlan {
    struct DictionaryField {
        QString name; // as the dictionary spells it
        int id = 0;
        int npp = 0;
    };
    QList<DictionaryField> fromDictionary; // added to the template's list
    QStringList newFields;                 // created in the dictionary, then added
    QStringList tooLong;                   // longer than a field name may be: not added

    bool IsEmpty() const { return fromDictionary.isEmpty() && newFields.isEmpty(); }
};

// The longest field name the dictionary holds.
int FieldNameLimit();
// The description a field created from a marker gets until the operator writes one.
QString NewFieldDescription();

// Sorts the markers that have no field into the three groups, looking each up
// in the dictionary (trimmed, letter case ignored).
MarkerFieldPlan PlanMarkerFields(DbConnection &connection, const QStringList &markersWithoutField);

// The question asked once before anything is added: every name, grouped.
QString MarkerFieldsQuestion(const MarkerFieldPlan &plan);

// Writes the plan for the template in one transaction; on any failure nothing
// is written and the failure is reported with a Russian message.
void AddMarkerFields(DbConnection &connection, int templateId, const MarkerFieldPlan &plan);

// The writes of AddMarkerFields inside the caller's transaction; database
// failures reach the caller.
void WriteMarkerFields(DbConnection &connection, int templateId, const MarkerFieldPlan &plan);

// AddMarkerFields for the current template of the data module, then the
// dictionary and both lists of the template fields window are read again.
void AddMarkerFieldsToCurrentTemplate(TfData &data, const MarkerFieldPlan &plan);
