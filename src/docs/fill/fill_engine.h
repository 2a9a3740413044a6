// The program's own fill engine: applies a replacement list to a .docx, an
// .odt, a flat .fodt or an .rtf template and writes the result, with no word
// processor involved. It gives the text the word processor's replace-all
// gives (case ignored, inside longer words, pairs in list order over every
// story), keeps the formatting of each marker's first character, and leaves
// every byte it does not rewrite as it was.
//
// The stories are those the office shows: a package's main part and its
// headers, footers, footnotes and endnotes as its relationships (an .odt: its
// manifest) name them; an RTF's body, headers, footers, notes, text boxes and
// nested tables. A field's shown result is text (a hyperlink's text joins the
// text around it, as in the office); its instruction is not. Like the office,
// a search runs across a comment's anchor and across an RTF cell end outside
// a table; it never crosses a tab, a break, a note's anchor or another field's
// boundary. An .odt's input field holds text of its own, searched and filled
// on its own. White space a .docx stores in its text stays as readers read it.
//
// Index text (a table of contents, a bibliography) is filled like any other
// text, though the office's replace-all passes a protected index by (and
// indexes are protected as the office and Word make them): an index repeats
// the headings it lists, so a filled heading and its unfilled entry would
// print two different texts, and the office's own update of the index makes
// it from the filled headings, which gives what the engine wrote.
//
// Tracked changes: deleted text (w:delText, an .odt's tracked-changes
// regions) is not printed and is left as it was; the search reads the text
// as it prints, so a match may run across a deletion but never into it.
// The office's replace-all reads deleted text in its place and fills it
// too: no change to the print, except where its match joins deleted text to
// printed text (a printed "test" read as "dummytest"), which the engine,
// reading what an operator reads, does not match.
// Inserted text is text. Moved-away text (w:moveFrom) and RTF's \deleted
// text are written as ordinary text and filled like it, as the office does.
//
// A content control bound to the package's data (a custom XML item, the
// document properties) shows, in the office, that data instead of the
// control's stored text: the engine fills the text of that data too.
//
// A damaged template fails with a Russian reason and nothing is written. A
// template the engine reads but cannot fill faithfully (text in a code page
// nothing here decodes; bound data its reader does not take, or more of it
// than it reads, when a name may occur there) fails with FillNeedsOffice,
// which the engine's route (EngineTemplateFiller) answers by filling it
// through the word processor.
#pragma once

#include "docs/fill/template_filler.h"

#include <QByteArray>

// The formats the engine fills.
enum class FillFormat { None, Docx, Odt, Fodt, Rtf };

// The format a template path names by its extension; None for the others (.doc).
FillFormat FillFormatOfPath(const QString &path);
// True when the engine fills the file: its extension is one of the engine's
// and its first bytes do not say it is something else (a Word 97 file under
// an .rtf name goes to the word processor, which reads it by content).
bool FillEngineReads(const QString &path);

class FillEngine : public TemplateFiller {
public:
    // Parts and files larger than this are refused (a zip bomb unpacks far beyond it).
    static constexpr qint64 kMaxSize = 256LL * 1024 * 1024;

    void Fill(const QString &templatePath, const TaReplace &list, const QString &outputPath,
              const Progress &progress = {}) override;
    // The markers left in the stories the engine fills, which are those the
    // word processor shows, told from the filled text of each paragraph.
    std::optional<QStringList> MarkersLeft() const override { return m_markersLeft; }

    // The filled bytes of a template held in memory; the same as the input
    // when nothing matched.
    // maxPartSize bounds what any one package part may unpack to. With
    // markersLeft, the markers left in the filled stories (see MarkersInText).
    static QByteArray FillData(const QByteArray &data, FillFormat format, const TaReplace &list,
                               qint64 maxPartSize = kMaxSize, QStringList *markersLeft = nullptr);

private:
    std::optional<QStringList> m_markersLeft;
};
