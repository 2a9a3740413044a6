/*
 * Turns the markers a template uses without a field into entries of its field list.
 * PlanMarkerFields reads the SprField dictionary once and sorts each marker into a dictionary
 * match, a new field or a name too long to store. MarkerFieldsQuestion shows that plan to the
 * operator, and AddMarkerFields or WriteMarkerFields writes the same plan to SprField and
 * ShablonFld, so the question lists exactly what gets written. AddMarkerFieldsToCurrentTemplate
 * then re-reads the data module's tables.
 */
#include "docs/inspection/template_marker_fields.h"

#include "common/errors.h"
#include "db/data_module.h"
#include "db/engine/db_connection.h"
#include "db/schema/database_schema.h"
#include "docs/inspection/template_inspection.h"

#include <QHash>

namespace {

QString Key(const QString &name)
{
    // Comparison key for markers and dictionary names: outer blanks dropped and case folded, so "
    // Fio " and "FIO" meet, and Cyrillic letters fold as well as Latin.
    return name.trimmed().toCaseFolded();
}

int MaxOf(DbConnection &connection, const QString &sql, const QVariantList &values = {})
{
    auto query = connection.Prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query->BindValue(i, values.at(i));
    // Zero when there is no row or a NULL, which MAX gives on an empty table, so numbering then
    // starts at 1.
    return query->Next() && !query->IsNull(0) ? query->Value(0).toInt() : 0;
}

} // namespace

int FieldNameLimit()
{
    // The limit is the schema's declared size of SprField.Name; 20 is used only when the schema
    // has no such column.
    for (const SchemaTable &table : DatabaseSchema())
        if (table.name == QStringLiteral("SprField"))
            for (const SchemaColumn &column : table.columns)
                if (column.name == QStringLiteral("Name"))
                    return column.size;
    return 20;
}

QString NewFieldDescription()
{
    return QStringLiteral("Заполните описание поля");
}

MarkerFieldPlan PlanMarkerFields(DbConnection &connection, const QStringList &markersWithoutField)
{
    QHash<QString, MarkerFieldPlan::DictionaryField> dictionary;
    // Two dictionary names with the same key keep the row read last, since QHash::insert replaces
    // the value.
    auto query = connection.Prepare(QStringLiteral("SELECT Id, Npp, Name FROM SprField"));
    while (query->Next())
        dictionary.insert(Key(query->Value(2).toString()),
                          {query->Value(2).toString().trimmed(), query->Value(0).toInt(), query->Value(1).toInt()});

    MarkerFieldPlan plan;
    for (const QString &marker : markersWithoutField) {
        const QString name = marker.trimmed();
        if (name.isEmpty())
            continue;
        // The lookup comes before the length check, so a marker naming an existing field is added
        // even past the limit; only names to be created are measured.
        if (const auto it = dictionary.constFind(Key(name)); it != dictionary.cend())
            plan.fromDictionary << it.value();
        else if (name.size() > FieldNameLimit())
            plan.tooLong << name;
        else
            plan.newFields << name;
    }
    return plan;
}

QString MarkerFieldsQuestion(const MarkerFieldPlan &plan)
{
    // Lines are separated by \r, and a group with no names prints no heading.
    QString text = QStringLiteral("Добавить в список полей шаблона маркеры, для которых нет полей?\r");
    if (!plan.fromDictionary.isEmpty()) {
        text += QStringLiteral("\rПоля из справочника полей:\r");
        for (const auto &field : plan.fromDictionary)
            text += QStringLiteral("    ") + field.name + QLatin1Char('\r');
    }
    if (!plan.newFields.isEmpty()) {
        text += QStringLiteral("\rНовые поля справочника (описание заполните потом):\r");
        for (const QString &name : plan.newFields) {
            text += QStringLiteral("    ") + name;
            // A Latin letter among Cyrillic ones is usually a typing slip in the template.
            if (MixesLatinAndCyrillic(name))
                text += QStringLiteral(" (смешаны латинские и русские буквы: ") + LatinLettersOf(name)
                    + QLatin1Char(')');
            text += QLatin1Char('\r');
        }
    }
    if (!plan.tooLong.isEmpty()) {
        text += QStringLiteral("\rНе будут добавлены: имя поля не длиннее %1 символов:\r").arg(FieldNameLimit());
        for (const QString &name : plan.tooLong)
            text += QStringLiteral("    ") + name + QLatin1Char('\r');
    }
    return text;
}

void AddMarkerFields(DbConnection &connection, int templateId, const MarkerFieldPlan &plan)
{
    if (templateId == 0)
        throw OrmenaError(QStringLiteral("Не выбран шаблон документа.\r"
                                         "Поля добавляются только к сохраненному шаблону"));
    try {
        // Commit is reached only when every write returned; an OrmenaError from a write skips it
        // and is rethrown with the Russian lead line before its own message.
        DbTransaction transaction(connection);
        WriteMarkerFields(connection, templateId, plan);
        transaction.Commit();
    } catch (const OrmenaError &e) {
        throw OrmenaError(QStringLiteral("Поля из шаблона не добавлены, список полей не изменен.\r") + e.Message());
    }
}

void WriteMarkerFields(DbConnection &connection, int templateId, const MarkerFieldPlan &plan)
{
    {
        auto addToTemplate = connection.Prepare(
            QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) VALUES (?, ?, ?)"));
        // One prepared insert is reused for every row; Reset clears the previous execution before
        // the new values are bound.
        auto add = [&](int fieldId, int npp) {
            addToTemplate->Reset();
            addToTemplate->BindValue(0, templateId);
            addToTemplate->BindValue(1, fieldId);
            addToTemplate->BindValue(2, npp);
            addToTemplate->Exec();
        };
        for (const auto &field : plan.fromDictionary)
            add(field.id, field.npp);

        // A new field takes the next dictionary number, also past the numbers the
        // template's list still holds from before a renumbering.
        int npp = qMax(MaxOf(connection, QStringLiteral("SELECT Max(Npp) FROM SprField")),
                       MaxOf(connection, QStringLiteral("SELECT Max(Npp) FROM ShablonFld WHERE Shablon_Id = ?"),
                             {templateId}));
        auto create = connection.Prepare(QStringLiteral(
            "INSERT INTO SprField (Npp, Name, Skript, isEdit, isSecure) VALUES (?, ?, ?, 0, 0)"));
        for (const QString &name : plan.newFields) {
            // Numbering continues from the larger maximum: with SprField at 40 and this template's
            // list at 45, the new fields get 46, 47 and so on.
            ++npp;
            create->Reset();
            create->BindValue(0, npp);
            create->BindValue(1, name);
            create->BindValue(2, NewFieldDescription());
            create->Exec();
            // The id of the dictionary row just inserted links it to the template under the same
            // number.
            add(static_cast<int>(connection.LastInsertId()), npp);
        }
    }
}

void AddMarkerFieldsToCurrentTemplate(TfData &data, const MarkerFieldPlan &plan)
{
    // A failure throws before the reloads, so the window keeps what it showed; on success the
    // dictionary is requeried before both field lists reload.
    AddMarkerFields(*data.Con, data.CurrentTemplateId(), plan);
    data.tSprField->Requery();
    data.LoadTemplateFields(0);
    data.LoadFreeFields(0);
}
