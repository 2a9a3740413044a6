/*
 * Turns a JSON data set into checked DemoData, then writes it into a new demonstration database.
 * DemoDataReader reads in a fixed order: fields, then templates, then documents. Templates are
 * checked against the field keys gathered first, and documents against the templates stored before
 * them. The first fault throws OrmenaError naming the origin and the item. BuildDemoDatabase has
 * the schema check build a file in a temporary folder beside the target. FillDatabase fills that
 * file in one transaction, and only then is the file moved over the target.
 */
#include "db/schema/demo_database.h"

#include "common/errors.h"
#include "common/file_utils.h"
#include "db/schema/ado_dao_tools.h"
#include "db/schema/check_database.h"
#include "db/schema/database_schema.h"
#include "db/sqlite/sqlite_engine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Column sizes of the schema the data must fit.
constexpr int kFieldNameSize = 20;
constexpr int kFieldDescriptionSize = 50;
constexpr int kTemplateNameSize = 255;
constexpr int kTemplateFileSize = 255;
constexpr int kDocumentNameSize = 250;
// Bounds each value text in ReadValues; the other sizes bound names and descriptions passed to
// Text, which measures them after trimming.
constexpr int kValueSize = 255;

// The comparison key for every name here: trimmed and upper-cased, so " нд" and "НД" match. Field
// names in DemoField and in template field lists are stored already in this form.
QString Key(const QString &name)
{
    return name.trimmed().toUpper();
}

// Linear search of the reserved dictionary rows, compared through Key so case and surrounding
// spaces cannot hide a reserved name.
bool IsReserved(const QString &name)
{
    for (const ReservedField &field : ReservedFields())
        if (Key(field.name) == Key(name))
            return true;
    return false;
}

// Reads one data set and says where a fault lies.
class DemoDataReader {
public:
    // The origin appears only in Fail messages, between the fixed header and the detail.
    explicit DemoDataReader(QString origin) : m_origin(std::move(origin)) {}

    // The order of the three sections matters: ReadTemplates needs m_fieldKeys from ReadFields,
    // and ReadDocuments finds owners among the templates ReadTemplates stored. The sections must
    // be present as arrays even when empty.
    DemoData Read(const QByteArray &json)
    {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
        // The message carries Qt's parse error text and the byte offset where parsing stopped.
        if (parseError.error != QJsonParseError::NoError)
            Fail(QStringLiteral("ошибка разбора JSON: %1 (позиция %2)")
                     .arg(parseError.errorString())
                     .arg(parseError.offset));
        if (!document.isObject())
            Fail(QStringLiteral("ожидается объект JSON с разделами «fields», «templates» и «documents»"));
        const QJsonObject root = document.object();
        ReadFields(Array(root, QStringLiteral("fields"), QStringLiteral("набор данных")));
        ReadTemplates(Array(root, QStringLiteral("templates"), QStringLiteral("набор данных")));
        ReadDocuments(Array(root, QStringLiteral("documents"), QStringLiteral("набор данных")));
        return m_data;
    }

private:
    // Every check ends here; the parts are joined with '\r', and [[noreturn]] lets callers use a
    // value right after its check.
    [[noreturn]] void Fail(const QString &what) const
    {
        throw OrmenaError(QStringLiteral("Ошибка в демонстрационных данных\r") + m_origin + QStringLiteral("\r")
                          + what);
    }

    // A missing key and a key holding something other than an array fail alike.
    QJsonArray Array(const QJsonObject &object, const QString &key, const QString &where) const
    {
        if (!object.value(key).isArray())
            Fail(where + QStringLiteral(": нет списка «") + key + QStringLiteral("»"));
        return object.value(key).toArray();
    }

    QJsonObject Item(const QJsonValue &value, const QString &where) const
    {
        if (!value.isObject())
            Fail(where + QStringLiteral(": ожидается объект JSON"));
        return value.toObject();
    }

    // Returns the trimmed string. An optional key that is absent gives an empty string, but a
    // present non-string value fails even when optional. A required value must stay non-empty
    // after trimming. Length is counted after trimming, so "  АБВ  " counts 3 against maxLength.
    QString Text(const QJsonObject &object, const QString &key, const QString &where, int maxLength,
                 bool required = true) const
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() && !required)
            return QString();
        if (!value.isString())
            Fail(where + QStringLiteral(": нет текста «") + key + QStringLiteral("»"));
        const QString result = value.toString().trimmed();
        if (required && result.isEmpty())
            Fail(where + QStringLiteral(": пустое значение «") + key + QStringLiteral("»"));
        if (result.size() > maxLength)
            Fail(where + QStringLiteral(": «%1» длиннее %2 символов").arg(key).arg(maxLength));
        return result;
    }

    // Seeds names with the reserved names so the prefix check also catches an own field clashing
    // with a reserved one, such as "НДС" after "НД". A missing or non-boolean "secret" gives
    // false.
    void ReadFields(const QJsonArray &list)
    {
        QStringList names;
        for (const ReservedField &reserved : ReservedFields())
            names << reserved.name;
        for (int i = 0; i < list.size(); ++i) {
            const QString where = QStringLiteral("поле %1").arg(i + 1);
            const QJsonObject object = Item(list.at(i), where);
            DemoField field;
            field.name = Key(Text(object, QStringLiteral("name"), where, kFieldNameSize));
            field.description =
                Text(object, QStringLiteral("description"), where + QStringLiteral(" ") + field.name,
                     kFieldDescriptionSize);
            field.secret = object.value(QStringLiteral("secret")).toBool(false);
            // Reserved rows are created by the schema check, so the data set may only use them in
            // template field lists.
            if (IsReserved(field.name))
                Fail(QStringLiteral("поле ") + field.name
                     + QStringLiteral(" зарезервировано: его создаёт проверка базы, а значения заполняет программа"));
            if (m_fieldKeys.contains(field.name))
                Fail(QStringLiteral("поле ") + field.name + QStringLiteral(" указано дважды"));
            m_fieldKeys.insert(field.name);
            names << field.name;
            m_data.fields << field;
        }
        // Runs once over all names, so one message lists every clashing pair.
        const QStringList conflicts = FieldNamePrefixConflicts(names);
        if (!conflicts.isEmpty())
            Fail(QStringLiteral("имя поля совпадает с началом имени другого поля: ") + conflicts.join(QStringLiteral(", ")));
    }

    // A template name is kept as written, but duplicates are found through Key. Once the name is
    // read, messages name the template instead of its position.
    void ReadTemplates(const QJsonArray &list)
    {
        QSet<QString> templateKeys;
        for (int i = 0; i < list.size(); ++i) {
            QString where = QStringLiteral("шаблон %1").arg(i + 1);
            const QJsonObject object = Item(list.at(i), where);
            DemoTemplate entry;
            entry.name = Text(object, QStringLiteral("name"), where, kTemplateNameSize);
            where = QStringLiteral("шаблон «") + entry.name + QStringLiteral("»");
            entry.file = Text(object, QStringLiteral("file"), where, kTemplateFileSize);
            // Either slash counts, so the file stays a bare name inside the template folder.
            if (entry.file.contains(QLatin1Char('/')) || entry.file.contains(QLatin1Char('\\')))
                Fail(where + QStringLiteral(": файл шаблона задаётся одним именем, без папки"));
            if (templateKeys.contains(Key(entry.name)))
                Fail(where + QStringLiteral(" указан дважды"));
            templateKeys.insert(Key(entry.name));
            const QJsonArray fields = Array(object, QStringLiteral("fields"), where);
            for (const QJsonValue &value : fields) {
                // A non-string entry converts to an empty string, so it fails the same test as an
                // empty name.
                const QString name = Key(value.toString());
                if (!value.isString() || name.isEmpty())
                    Fail(where + QStringLiteral(": в списке полей ожидаются имена полей"));
                if (!IsReserved(name) && !m_fieldKeys.contains(name))
                    Fail(where + QStringLiteral(": поля ") + name + QStringLiteral(" нет в справочнике"));
                if (entry.fields.contains(name))
                    Fail(where + QStringLiteral(": поле ") + name + QStringLiteral(" указано дважды"));
                entry.fields << name;
            }
            if (entry.fields.isEmpty())
                Fail(where + QStringLiteral(": пустой список полей"));
            m_data.templates << entry;
        }
    }

    // Returns a pointer into m_data.templates, which stays valid because reading documents only
    // appends to m_data.documents.
    const DemoTemplate *FindTemplate(const QString &name) const
    {
        for (const DemoTemplate &entry : m_data.templates)
            if (Key(entry.name) == Key(name))
                return &entry;
        return nullptr;
    }

    void ReadDocuments(const QJsonArray &list)
    {
        QSet<QString> numbers; // template key + number
        for (int i = 0; i < list.size(); ++i) {
            QString where = QStringLiteral("документ %1").arg(i + 1);
            const QJsonObject object = Item(list.at(i), where);
            DemoDocument document;
            document.name = Text(object, QStringLiteral("name"), where, kDocumentNameSize);
            where = QStringLiteral("документ «") + document.name + QStringLiteral("»");
            document.templateName = Text(object, QStringLiteral("template"), where, kTemplateNameSize);
            const DemoTemplate *owner = FindTemplate(document.templateName);
            if (!owner)
                Fail(where + QStringLiteral(": нет шаблона «") + document.templateName + QStringLiteral("»"));
            const QJsonValue number = object.value(QStringLiteral("number"));
            // The number must be a whole JSON number of at least 1: 3 passes, while 2.5, 0 and "3"
            // fail.
            if (!number.isDouble() || number.toDouble() != number.toInt() || number.toInt() < 1)
                Fail(where + QStringLiteral(": номер документа должен быть целым числом больше нуля"));
            document.number = number.toInt();
            // Numbers are unique per template only: two documents may both be 1 under different
            // templates.
            const QString numberKey = Key(owner->name) + QLatin1Char('#') + QString::number(document.number);
            if (numbers.contains(numberKey))
                Fail(where + QStringLiteral(": номер %1 уже занят другим документом шаблона «%2»")
                                 .arg(document.number)
                                 .arg(owner->name));
            numbers.insert(numberKey);
            // The length limit of 10 is exactly the length of the ISO form; an impossible day
            // parses as invalid and fails here.
            document.date = QDate::fromString(Text(object, QStringLiteral("date"), where, 10), Qt::ISODate);
            if (!document.date.isValid())
                Fail(where + QStringLiteral(": дата должна быть задана как ГГГГ-ММ-ДД"));
            ReadValues(object, where, *owner, document);
            m_data.documents << document;
        }
    }

    // A "values" object is required but may be empty. Each key is upper-cased, must not be
    // reserved, and must be one of the owner template's fields. Values are kept untrimmed, and the
    // length check counts them whole.
    void ReadValues(const QJsonObject &object, const QString &where, const DemoTemplate &owner,
                    DemoDocument &document) const
    {
        const QJsonValue values = object.value(QStringLiteral("values"));
        if (!values.isObject())
            Fail(where + QStringLiteral(": нет значений полей «values»"));
        const QJsonObject map = values.toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QString name = Key(it.key());
            if (IsReserved(name))
                Fail(where + QStringLiteral(": значение поля ") + name
                     + QStringLiteral(" заполняет программа (номер, шаблон или имя документа)"));
            if (!owner.fields.contains(name))
                Fail(where + QStringLiteral(": поля ") + name + QStringLiteral(" нет в списке полей шаблона «")
                     + owner.name + QStringLiteral("»"));
            if (!it.value().isString())
                Fail(where + QStringLiteral(": значение поля ") + name + QStringLiteral(" должно быть текстом"));
            const QString value = it.value().toString();
            if (value.size() > kValueSize)
                Fail(where + QStringLiteral(": значение поля %1 длиннее %2 символов").arg(name).arg(kValueSize));
            // A value holding another field's marker would be replaced again by
            // that field's pair further down the list.
            for (const QString &field : m_fieldKeys)
                if (value.contains(QLatin1Char('&') + field, Qt::CaseInsensitive))
                    Fail(where + QStringLiteral(": значение поля ") + name + QStringLiteral(" содержит метку &")
                         + field);
            document.values.insert(name, value);
        }
    }

    QString m_origin;
    DemoData m_data;
    // Holds only the data set's own fields, so reserved names never appear here.
    QSet<QString> m_fieldKeys; // upper-cased names of the data set's own fields
};

// Closes the builder's connection on every way out.
class ClosedConnection {
public:
    // Holds a reference, so the connection must outlive the guard. Closing on every exit,
    // including a throw from FillDatabase, releases the built file before it is renamed.
    explicit ClosedConnection(DbConnection &connection) : m_connection(connection) {}
    ~ClosedConnection() { m_connection.Close(); }
    ClosedConnection(const ClosedConnection &) = delete;
    ClosedConnection &operator=(const ClosedConnection &) = delete;

private:
    DbConnection &m_connection;
};

// Binds values by position from 0 and returns the new row's id as the connection reports it just
// after the insert.
qint64 Insert(DbConnection &connection, const QString &sql, const QVariantList &values)
{
    auto query = connection.Prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query->BindValue(i, values.at(i));
    query->Exec();
    return connection.LastInsertId();
}

// Reads the rows the schema check already put into SprField, the reserved fields, so templates can
// refer to them by id. New fields get numbers after the highest one found: with a highest Npp of
// 3, they get 4, 5 and so on. Nothing is committed until every row is in.
void FillDatabase(DbConnection &connection, const DemoData &data)
{
    DbTransaction transaction(connection);

    // Upper-cased name -> SprField.Id and SprField.Npp (the dictionary number).
    QHash<QString, qint64> fieldIds;
    QHash<QString, int> fieldNumbers;
    int npp = 0;
    {
        // The inner block ends the reading query before any insert begins.
        auto existing = connection.Prepare(QStringLiteral("SELECT Id, Name, Npp FROM SprField"));
        while (existing->Next()) {
            fieldIds.insert(Key(existing->Value(1).toString()), existing->Value(0).toLongLong());
            fieldNumbers.insert(Key(existing->Value(1).toString()), existing->Value(2).toInt());
            npp = qMax(npp, existing->Value(2).toInt());
        }
    }
    for (const DemoField &field : data.fields) {
        fieldNumbers.insert(field.name, ++npp);
        fieldIds.insert(field.name,
                        Insert(connection,
                               QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isEdit, isSecure) "
                                              "VALUES (?, ?, ?, ?, ?)"),
                               {npp, field.name, field.description, false, field.secret}));
    }

    QHash<QString, qint64> templateIds;
    for (const DemoTemplate &entry : data.templates) {
        const qint64 templateId = Insert(connection, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES (?, ?)"),
                                         {entry.name, entry.file});
        templateIds.insert(Key(entry.name), templateId);
        // A template's field row carries the field's dictionary number, as the
        // template fields window writes it.
        for (const QString &field : entry.fields)
            Insert(connection,
                   QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) VALUES (?, ?, ?)"),
                   {templateId, fieldIds.value(field), fieldNumbers.value(field)});
    }

    // ReadDemoData already guarantees each document names an existing template, and template keys
    // are unique, so exactly one entry matches.
    for (const DemoDocument &document : data.documents) {
        const DemoTemplate *owner = nullptr;
        for (const DemoTemplate &entry : data.templates)
            if (Key(entry.name) == Key(document.templateName))
                owner = &entry;
        const qint64 templateId = templateIds.value(Key(owner->name));
        const qint64 documentId =
            Insert(connection, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (?, ?, ?)"),
                   {templateId, document.number, document.name});
        // One value row per field of the template, numbered like the
        // template's field row, as adding the document's fields makes them.
        for (const QString &field : owner->fields) {
            // A reserved field takes the program's own value; a field the document does not give
            // takes an empty string.
            const QString value =
                IsReserved(field) ? ReservedFieldValue(field, document) : document.values.value(field);
            // A blank value is stored as NULL with no change date; otherwise the document date at
            // midnight is stored as DateIzm.
            const bool blank = value.trimmed().isEmpty();
            Insert(connection,
                   QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Value_, Npp, DateIzm) "
                                  "VALUES (?, ?, ?, ?, ?, ?)"),
                   {templateId, documentId, fieldIds.value(field), blank ? QVariant() : QVariant(value),
                    fieldNumbers.value(field),
                    blank ? QVariant() : QVariant(QDateTime(document.date, QTime(0, 0)))});
        }
    }
    transaction.Commit();
}

} // namespace

// A fresh reader per call, so field keys from one data set never leak into another.
DemoData ParseDemoData(const QByteArray &json, const QString &origin)
{
    return DemoDataReader(origin).Read(json);
}

DemoData ReadDemoData(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw OrmenaError(QStringLiteral("Не могу прочитать файл демонстрационных данных\r") + path
                          + QStringLiteral("\r") + file.errorString());
    return ParseDemoData(file.readAll(), path);
}

// Checks every ordered pair, so with n names it makes n² comparisons. Equal names are never
// reported, because the longer one must be strictly longer. Each pair is listed as often as it
// occurs: "НД", "НДС", "НДС" gives two lines. The output keeps the names' own case, only trimmed.
QStringList FieldNamePrefixConflicts(const QStringList &names)
{
    QStringList conflicts;
    for (const QString &shorter : names)
        for (const QString &longer : names)
            if (Key(longer).size() > Key(shorter).size() && Key(longer).startsWith(Key(shorter)))
                conflicts << shorter.trimmed() + QStringLiteral(" — ") + longer.trimmed();
    return conflicts;
}

// Compares through Key, so a lower-case or padded reserved name still gets its value.
QString ReservedFieldValue(const QString &fieldName, const DemoDocument &document)
{
    const QString key = Key(fieldName);
    if (key == QStringLiteral("НОМДОК"))
        return QString::number(document.number);
    if (key == QStringLiteral("НШ"))
        return document.templateName.trimmed();
    if (key == QStringLiteral("НД"))
        return document.name.trimmed();
    return QString();
}

// Creates the target folder first, because the temporary folder is made inside it. The
// QTemporaryDir removes its folder when it goes out of scope, whether the build returns or throws.
// After the rename, the built file is no longer inside that folder.
void BuildDemoDatabase(const DemoData &data, const QString &path)
{
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        throw OrmenaError(QStringLiteral("Не могу создать папку\r") + target.absolutePath());
    // The file is built beside the target and moved into place only when
    // complete, so a failure never leaves a half-filled demonstration file.
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.ormena-demo-XXXXXX"));
    if (!work.isValid())
        throw OrmenaError(QStringLiteral("Не могу создать временную папку в\r") + target.absolutePath()
                          + QStringLiteral("\r") + work.errorString());
    const QString directory = NormalizeDir(work.path());

    SqliteConnection connection;
    // The schema check creates the database file in the temporary folder before it is opened for
    // filling.
    CheckDatabaseAt(directory, connection);
    {
        ClosedConnection closed(connection);
        if (!SetDatabasePath(connection, kDatabaseFileName, directory, true, omReadWrite))
            throw OrmenaError(QStringLiteral("Не могу открыть построенную базу\r") + directory);
        FillDatabase(connection, data);
    }

    const QString built = directory + QLatin1Char('/') + kDatabaseFileName;
    // The old target is removed first, because QFile::rename does not overwrite an existing file.
    if (QFileInfo::exists(target.absoluteFilePath()) && !QFile::remove(target.absoluteFilePath()))
        throw OrmenaError(QStringLiteral("Не могу заменить файл\r") + target.absoluteFilePath());
    if (!QFile::rename(built, target.absoluteFilePath()))
        throw OrmenaError(QStringLiteral("Не могу записать файл\r") + target.absoluteFilePath());
}
