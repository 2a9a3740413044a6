#include "fill_faults_fixture.h"

#include <QStringList>

const char *const kWordMainNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

namespace {

const QByteArray kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const QByteArray kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const QByteArray kContentTypePrefix = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

QByteArray ContentTypeOf(const QByteArray &type)
{
    if (type == "header")
        return kContentTypePrefix + "header+xml";
    if (type == "footer")
        return kContentTypePrefix + "footer+xml";
    if (type == "customXml")
        return "application/xml";
    if (type == "core-properties")
        return "application/vnd.openxmlformats-package.core-properties+xml";
    if (type == "extended-properties" || type == "custom-properties")
        return "application/vnd.openxmlformats-officedocument." + type + "+xml";
    return kContentTypePrefix + type + "+xml"; // footnotes, endnotes, comments
}

} // namespace

QByteArray MakeDocx(const QByteArray &mainTarget, const QByteArray &body, const std::vector<DocxStory> &stories,
                    const std::vector<ArchivePart> &extra)
{
    const QByteArray main = mainTarget.startsWith('/') ? mainTarget.mid(1) : mainTarget;
    const QByteArray mainFolder = main.left(main.lastIndexOf('/') + 1);
    const QByteArray mainFile = main.mid(main.lastIndexOf('/') + 1);
    QByteArray types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"/" + main + "\" ContentType=\"" + kContentTypePrefix + "document.main+xml\"/>";
    QByteArray relations = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"" + kRelsNs
        + "\">";
    QByteArray packageRelations;
    std::vector<ArchivePart> storyParts;
    int id = 0;
    int propertyId = 0; // the package's relationships, apart from the main part's rId1, rId2, ...
    for (const DocxStory &story : stories) {
        types += "<Override PartName=\"/" + story.part + "\" ContentType=\"" + ContentTypeOf(story.type) + "\"/>";
        storyParts.push_back({story.part, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + story.xml});
        if (story.type.endsWith("-properties")) {
            packageRelations += "<Relationship Id=\"rIdP" + QByteArray::number(++propertyId) + "\" Type=\""
                + (story.type == "core-properties"
                       ? QByteArray("http://schemas.openxmlformats.org/package/2006/relationships/metadata/")
                       : kRelTypes)
                + story.type + "\" Target=\"" + story.target + "\"/>";
            continue;
        }
        relations += "<Relationship Id=\"rId" + QByteArray::number(++id) + "\" Type=\"" + kRelTypes + story.type
            + "\" Target=\"" + story.target + "\"/>";
    }
    types += "</Types>";
    relations += "</Relationships>";
    std::vector<ArchivePart> parts{
        {"[Content_Types].xml", types},
        {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"" + kRelsNs
                            + "\"><Relationship Id=\"rId1\" Type=\"" + kRelTypes + "officeDocument\" Target=\""
                            + mainTarget + "\"/>" + packageRelations + "</Relationships>"},
        {main, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document xmlns:w=\"")
                   + kWordMainNs
                   + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>"
                   + body + "</w:body></w:document>"},
        {mainFolder + "_rels/" + mainFile + ".rels", relations},
    };
    parts.insert(parts.end(), storyParts.begin(), storyParts.end());
    parts.insert(parts.end(), extra.begin(), extra.end());
    return ZipOf(parts);
}

QByteArray MakeOdt(const QByteArray &body, const QByteArray &header, const QStringList &manifestParts)
{
    const QByteArray ns = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                          "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                          "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
    QByteArray manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
                          "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
                          "<manifest:file-entry manifest:full-path=\"/\" "
                          "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>";
    for (const QString &part : manifestParts)
        manifest += "<manifest:file-entry manifest:full-path=\"" + part.toUtf8() + "\" manifest:media-type=\"text/xml\"/>";
    manifest += "</manifest:manifest>";
    return ZipOf({
        {"mimetype", "application/vnd.oasis.opendocument.text"},
        {"content.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content " + ns
                            + " office:version=\"1.2\"><office:body><office:text>" + body
                            + "</office:text></office:body></office:document-content>"},
        {"styles.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles " + ns
                           + " office:version=\"1.2\"><office:automatic-styles><style:page-layout style:name=\"pm1\"/>"
                             "</office:automatic-styles><office:master-styles><style:master-page style:name=\"Standard\" "
                             "style:page-layout-name=\"pm1\"><style:header><text:p>"
                           + header + "</text:p></style:header></style:master-page></office:master-styles>"
                                      "</office:document-styles>"},
        {"META-INF/manifest.xml", manifest},
    });
}

QByteArray MakeRtf(const QByteArray &head, const QByteArray &body)
{
    return "{\\rtf1" + head + "\n" + body + "\n}";
}
