#include "docs/fill/package_parts.h"

#include "common/errors.h"
#include "docs/fill/fill_needs_office.h"
#include "docs/fill/xml_scanner.h"
#include "docs/fill/zip_package.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

struct Relationship {
    QString type; // the last segment of the type's URI: "officeDocument", "header", ...
    QString target;
};

// The name the package stores a part under: part names compare without
// regard to letter case.
QString StoredName(const ZipPackage &package, const QString &name)
{
    if (name.isEmpty() || package.Contains(name))
        return name;
    for (const QString &stored : package.Names())
        if (stored.compare(name, Qt::CaseInsensitive) == 0)
            return stored;
    return QString();
}

QString XmlFault(const QString &part, const QXmlStreamReader &reader)
{
    return TemplatePartFault(part, reader.lineNumber(), reader.columnNumber(), reader.errorString());
}

// The relationships of a relationships part; none when the package has no such part.
QList<Relationship> ReadRelationships(const ZipPackage &package, const QString &relsPart, qint64 maxPartSize)
{
    QList<Relationship> relationships;
    const QString stored = StoredName(package, relsPart);
    if (stored.isEmpty())
        return relationships;
    QXmlStreamReader reader(package.Read(stored, maxPartSize));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        // An external target (a hyperlink's address) is no part of the package.
        if (attributes.value(QLatin1String("TargetMode")).compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
            continue;
        const QString type = attributes.value(QLatin1String("Type")).toString();
        relationships.append(Relationship{type.mid(type.lastIndexOf(QLatin1Char('/')) + 1),
                                          attributes.value(QLatin1String("Target")).toString()});
    }
    if (reader.hasError())
        throw OrmenaError(XmlFault(stored, reader));
    return relationships;
}

// "word/_rels/document2.xml.rels" for "word/document2.xml".
QString RelationshipsPartOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A package without relationships: the stories by the names Word gives them.
QStringList WordStoriesByName(const ZipPackage &package)
{
    if (!package.Contains(QStringLiteral("word/document.xml")))
        throw OrmenaError(QStringLiteral("Шаблон повреждён: в пакете нет основной части word/document.xml"));
    static const QRegularExpression story(
        QStringLiteral("^word/(header[0-9]*|footer[0-9]*|footnotes|endnotes)\\.xml$"));
    QStringList parts{QStringLiteral("word/document.xml")};
    for (const QString &name : package.Names())
        if (story.match(name).hasMatch())
            parts << name;
    return parts;
}

} // namespace

QString ResolvePartTarget(const QString &source, const QString &target)
{
    const QString decoded = QUrl::fromPercentEncoding(target.trimmed().toUtf8());
    if (decoded.isEmpty())
        return QString();
    QString path;
    if (decoded.startsWith(QLatin1Char('/')))
        path = decoded;
    else
        path = QLatin1Char('/') + source.left(source.lastIndexOf(QLatin1Char('/')) + 1) + decoded;
    path = QDir::cleanPath(path);
    // A target above the root ("/../x") is not in the package.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("/..")))
        return QString();
    return path.mid(1);
}

QStringList WordStoryParts(const ZipPackage &package, qint64 maxPartSize)
{
    if (StoredName(package, QStringLiteral("_rels/.rels")).isEmpty())
        return WordStoriesByName(package);
    QString main;
    for (const Relationship &relationship : ReadRelationships(package, QStringLiteral("_rels/.rels"), maxPartSize))
        if (relationship.type == QLatin1String("officeDocument")) {
            main = ResolvePartTarget(QString(), relationship.target);
            if (main.isEmpty())
                throw OrmenaError(QStringLiteral("Шаблон повреждён: основная часть пакета указана вне пакета"));
            break;
        }
    if (main.isEmpty())
        throw OrmenaError(QStringLiteral("Шаблон повреждён: связи пакета не называют его основную часть"));
    const QString stored = StoredName(package, main);
    if (stored.isEmpty())
        throw OrmenaError(QStringLiteral("Шаблон повреждён: в пакете нет основной части ") + main);
    QStringList parts{stored};
    static const QStringList kStoryTypes{QStringLiteral("header"), QStringLiteral("footer"),
                                         QStringLiteral("footnotes"), QStringLiteral("endnotes")};
    for (const Relationship &relationship : ReadRelationships(package, RelationshipsPartOf(stored), maxPartSize)) {
        // Content the office imports from another file when it opens the
        // document: its text is nowhere in the package's stories.
        if (relationship.type == QLatin1String("aFChunk"))
            throw FillNeedsOffice(QStringLiteral("шаблон вставляет при открытии содержимое другого файла (altChunk)"));
        if (!kStoryTypes.contains(relationship.type))
            continue;
        // A story the relationships name but the package lacks is left out, as the office does.
        const QString part = StoredName(package, ResolvePartTarget(stored, relationship.target));
        if (!part.isEmpty() && !parts.contains(part))
            parts << part;
    }
    return parts;
}

QStringList WordBoundDataParts(const ZipPackage &package, qint64 maxPartSize)
{
    QStringList parts;
    const auto add = [&](const QString &source, const QString &target) {
        // A part the relationships name but the package lacks holds no value.
        const QString part = StoredName(package, ResolvePartTarget(source, target));
        if (!part.isEmpty() && !parts.contains(part))
            parts << part;
    };
    if (StoredName(package, QStringLiteral("_rels/.rels")).isEmpty()) {
        // A package without relationships: its items by the names Word gives them.
        static const QRegularExpression data(QStringLiteral("^(customXml/(?!itemProps)[^/]*|docProps/[^/]*)\\.xml$"),
                                             QRegularExpression::CaseInsensitiveOption);
        for (const QString &name : package.Names())
            if (data.match(name).hasMatch())
                parts << name;
        return parts;
    }
    // The document properties, by the package's relationships; the custom
    // XML items, by the main part's, wherever they are stored.
    static const QStringList kPropertyTypes{QStringLiteral("core-properties"), QStringLiteral("extended-properties"),
                                            QStringLiteral("custom-properties")};
    QString main;
    for (const Relationship &relationship : ReadRelationships(package, QStringLiteral("_rels/.rels"), maxPartSize)) {
        if (kPropertyTypes.contains(relationship.type))
            add(QString(), relationship.target);
        else if (relationship.type == QLatin1String("officeDocument") && main.isEmpty())
            main = StoredName(package, ResolvePartTarget(QString(), relationship.target));
    }
    if (!main.isEmpty())
        for (const Relationship &relationship : ReadRelationships(package, RelationshipsPartOf(main), maxPartSize))
            if (relationship.type == QLatin1String("customXml"))
                add(main, relationship.target);
    return parts;
}

QStringList OdfTextParts(const ZipPackage &package, qint64 maxPartSize)
{
    static const QStringList kTextParts{QStringLiteral("content.xml"), QStringLiteral("styles.xml")};
    const QString manifestPart = QStringLiteral("META-INF/manifest.xml");
    QStringList listed;
    if (package.Contains(manifestPart)) {
        QXmlStreamReader reader(package.Read(manifestPart, maxPartSize));
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("file-entry"))
                continue;
            // Only the document's own parts: those of embedded objects
            // ("Object 1/content.xml") are charts and formulas, not its text.
            QString path;
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                if (attribute.name() == QLatin1String("full-path"))
                    path = attribute.value().toString();
            if (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
            if (kTextParts.contains(path) && !listed.contains(path))
                listed << path;
        }
        if (reader.hasError())
            throw OrmenaError(XmlFault(manifestPart, reader));
    } else {
        // A package without a manifest: its parts by their fixed names.
        for (const QString &part : kTextParts)
            if (package.Contains(part))
                listed << part;
    }
    // The content is read wherever the manifest leaves it out (the office
    // repairs such a package); the styles, with the headers and footers, as listed.
    if (!package.Contains(QStringLiteral("content.xml")))
        throw OrmenaError(QStringLiteral("Шаблон повреждён: в пакете нет части content.xml"));
    QStringList parts{QStringLiteral("content.xml")};
    if (listed.contains(QStringLiteral("styles.xml")) && package.Contains(QStringLiteral("styles.xml")))
        parts << QStringLiteral("styles.xml");
    return parts;
}
