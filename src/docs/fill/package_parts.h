// The parts of a template package that hold the document's text, found the
// way the office finds them: a .docx by its relationships (the main part the
// package names, its headers, footers, footnotes and endnotes), an .odt by
// its manifest. Fails with OrmenaError (Russian reason) when the package has
// no main part or names one it does not hold, and with FillNeedsOffice when
// the main part imports another file's content (altChunk) on opening.
#pragma once

#include <QString>
#include <QStringList>

class ZipPackage;

// The story parts of a WordprocessingML package, the main part first.
QStringList WordStoryParts(const ZipPackage &package, qint64 maxPartSize);
// The parts a content control bound to data (w:dataBinding) may show a value
// of, found as the office finds them: the custom XML items the main part's
// relationships name and the document properties the package's name.
QStringList WordBoundDataParts(const ZipPackage &package, qint64 maxPartSize);
// The parts of an OpenDocument text package that hold text (content.xml and
// styles.xml, with the headers and footers), as its manifest lists them.
QStringList OdfTextParts(const ZipPackage &package, qint64 maxPartSize);

// The part a relationship's target names: relative to the folder of the part
// the relationships belong to (source "" for the package's own), or from the
// package's root when it begins with "/"; percent escapes decoded. Empty when
// the target leaves the package.
QString ResolvePartTarget(const QString &source, const QString &target);
