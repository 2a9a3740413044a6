// The text read-back of LibreOfficeClient: a document's whole text, and its
// text story by story.
#include "docs/office/libreoffice_client.h"

#include "docs/office/libreoffice_office.h"

#include <com/sun/star/text/XTextField.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/util/XSearchable.hpp>

namespace {

// A text's paragraphs, and the cells of its tables row by row, one a line:
// each paragraph whole however its formatting runs split it, and a table at
// the very start of a text too (a text's own getString() leaves that out).
OUString StoryText(const Reference<css::text::XText> &text)
{
    OUStringBuffer all;
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY);
    if (!access.is())
        return text->getString();
    Reference<css::container::XEnumeration> elements = access->createEnumeration();
    while (elements->hasMoreElements()) {
        const Any element = elements->nextElement();
        if (Reference<css::text::XTextTable> table{element, UNO_QUERY}; table.is()) {
            for (const OUString &cell : table->getCellNames()) {
                Reference<css::text::XText> cellText(table->getCellByName(cell), UNO_QUERY);
                if (cellText.is())
                    all.append(StoryText(cellText) + "\n");
            }
        } else if (Reference<css::text::XTextRange> paragraph{element, UNO_QUERY}; paragraph.is()) {
            all.append(paragraph->getString() + "\n");
        }
    }
    return all.makeStringAndClear();
}

// Calls take(part, style, variant, text) for every header and footer text a
// page style has switched on: part "Header" or "Footer", variant one of
// variants ("Text", "TextLeft", "TextRight", "TextFirst") that the style has.
template <typename Take>
void ForEachHeaderFooter(const Reference<css::lang::XComponent> &component,
                         std::initializer_list<const char *> variants, Take take)
{
    Reference<css::style::XStyleFamiliesSupplier> families(component, UNO_QUERY_THROW);
    Reference<css::container::XNameAccess> pageStyles(families->getStyleFamilies()->getByName("PageStyles"),
                                                      UNO_QUERY_THROW);
    for (const OUString &name : pageStyles->getElementNames()) {
        Reference<css::beans::XPropertySet> style(pageStyles->getByName(name), UNO_QUERY_THROW);
        Reference<css::beans::XPropertySetInfo> info = style->getPropertySetInfo();
        for (const char *part : {"Header", "Footer"}) {
            bool on = false;
            style->getPropertyValue(OUString::createFromAscii(part) + "IsOn") >>= on;
            if (!on)
                continue;
            for (const char *variant : variants) {
                const OUString property = OUString::createFromAscii(part) + OUString::createFromAscii(variant);
                if (!info->hasPropertyByName(property))
                    continue;
                Reference<css::text::XText> text(style->getPropertyValue(property), UNO_QUERY);
                if (text.is())
                    take(part, name, variant, text);
            }
        }
    }
}

} // namespace

QString LibreOfficeClient::DocumentText(DocumentId document)
{
    Reference<css::lang::XComponent> component = d->Find(document).component;
    const OUString text = d->Call(QStringLiteral("чтение текста документа"), [component]() {
        Reference<css::text::XTextDocument> textDocument(component, UNO_QUERY_THROW);
        OUStringBuffer all(StoryText(textDocument->getText()));
        auto add = [&all](const Any &value) {
            Reference<css::text::XText> part(value, UNO_QUERY);
            if (part.is())
                all.append("\n" + StoryText(part));
        };
        ForEachHeaderFooter(component, {"Text", "TextLeft", "TextRight", "TextFirst"},
                            [&all](const char *, const OUString &, const char *, const Reference<css::text::XText> &text) {
                                all.append("\n" + StoryText(text));
                            });
        Reference<css::text::XTextFramesSupplier> frames(component, UNO_QUERY);
        if (frames.is()) {
            Reference<css::container::XNameAccess> named = frames->getTextFrames();
            for (const OUString &name : named->getElementNames())
                add(named->getByName(name));
        }
        // Text boxes of drawing shapes (what a .docx text box becomes) are not
        // among the text frames; the shape itself gives their text.
        if (Reference<css::drawing::XDrawPageSupplier> drawing{component, UNO_QUERY}; drawing.is()) {
            Reference<css::container::XIndexAccess> shapes(drawing->getDrawPage(), UNO_QUERY);
            for (sal_Int32 i = 0; shapes.is() && i < shapes->getCount(); ++i)
                add(shapes->getByIndex(i));
        }
        return all.makeStringAndClear();
    });
    return Q(text);
}

bool LibreOfficeClient::MayContainMatch(DocumentId document, const QString &pattern)
{
    Reference<css::lang::XComponent> component = d->Find(document).component;
    const OUString expression = U(pattern);
    const QRegularExpression local(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (!local.isValid())
        throw OrmenaError(QStringLiteral("Неверное регулярное выражение поиска:\r") + pattern);
    // Every call below is a round trip to the office: the search does in one
    // what reading the text paragraph by paragraph does in hundreds.
    return d->Call(QStringLiteral("поиск в тексте документа"), [component, expression, local]() {
        Reference<css::util::XSearchable> searchable(component, UNO_QUERY_THROW);
        Reference<css::util::XSearchDescriptor> descriptor = searchable->createSearchDescriptor();
        descriptor->setSearchString(expression);
        Reference<css::beans::XPropertySet>(descriptor, UNO_QUERY_THROW)
            ->setPropertyValue("SearchRegularExpression", Any(true));
        // Searching "all" covers the whole document, not the body alone.
        Reference<css::container::XIndexAccess> found = searchable->findAll(descriptor);
        if (found.is() && found->getCount() > 0)
            return true;
        auto matches = [&local](const OUString &text) { return local.match(Q(text)).hasMatch(); };
        // A field is one placeholder to the search, but its shown text is part of a paragraph's text.
        if (Reference<css::text::XTextFieldsSupplier> fields{component, UNO_QUERY}; fields.is()) {
            Reference<css::container::XEnumeration> all = fields->getTextFields()->createEnumeration();
            while (all->hasMoreElements()) {
                Reference<css::text::XTextField> field(all->nextElement(), UNO_QUERY);
                if (field.is() && matches(field->getPresentation(false)))
                    return true;
            }
        }
        // Drawing shapes keep their text outside the document's text; text
        // frames on the draw page were searched above.
        if (Reference<css::drawing::XDrawPageSupplier> drawing{component, UNO_QUERY}; drawing.is()) {
            Reference<css::container::XIndexAccess> shapes(drawing->getDrawPage(), UNO_QUERY);
            for (sal_Int32 i = 0; shapes.is() && i < shapes->getCount(); ++i) {
                const Any shape = shapes->getByIndex(i);
                if (Reference<css::text::XTextFrame>(shape, UNO_QUERY).is())
                    continue;
                Reference<css::text::XText> text(shape, UNO_QUERY);
                if (text.is() && matches(StoryText(text)))
                    return true;
            }
        }
        return false;
    });
}

QList<QPair<QString, QString>> LibreOfficeClient::StoryTexts(DocumentId document)
{
    Reference<css::lang::XComponent> component = d->Find(document).component;
    using Stories = std::vector<std::pair<OUString, OUString>>;
    const Stories stories = d->Call(QStringLiteral("чтение текста документа"), [component]() {
        Stories all;
        Reference<css::text::XTextDocument> textDocument(component, UNO_QUERY_THROW);
        all.emplace_back("body", StoryText(textDocument->getText()));
        ForEachHeaderFooter(component, {"Text", "TextLeft", "TextFirst"},
                            [&all](const char *part, const OUString &style, const char *side,
                                   const Reference<css::text::XText> &text) {
                                all.emplace_back(OUString::createFromAscii(part).toAsciiLowerCase() + " " + style + " "
                                                     + OUString::createFromAscii(side),
                                                 StoryText(text));
                            });
        auto notes = [&all](const Reference<css::container::XIndexAccess> &list, const char *kind) {
            for (sal_Int32 i = 0; list.is() && i < list->getCount(); ++i) {
                Reference<css::text::XText> text(list->getByIndex(i), UNO_QUERY);
                if (text.is())
                    all.emplace_back(OUString::createFromAscii(kind) + " " + OUString::number(i + 1), StoryText(text));
            }
        };
        if (Reference<css::text::XFootnotesSupplier> footnotes{component, UNO_QUERY}; footnotes.is())
            notes(footnotes->getFootnotes(), "footnote");
        if (Reference<css::text::XEndnotesSupplier> endnotes{component, UNO_QUERY}; endnotes.is())
            notes(endnotes->getEndnotes(), "endnote");
        if (Reference<css::text::XTextFramesSupplier> frames{component, UNO_QUERY}; frames.is()) {
            // By position, not by name: a word processor may name frames anew when it saves.
            Reference<css::container::XIndexAccess> list(frames->getTextFrames(), UNO_QUERY);
            std::vector<OUString> texts;
            for (sal_Int32 i = 0; list.is() && i < list->getCount(); ++i) {
                Reference<css::text::XText> text(list->getByIndex(i), UNO_QUERY);
                if (text.is())
                    texts.push_back(StoryText(text));
            }
            std::sort(texts.begin(), texts.end());
            for (std::size_t i = 0; i < texts.size(); ++i)
                all.emplace_back("frame " + OUString::number(sal_Int32(i + 1)), texts[i]);
        }
        if (Reference<css::drawing::XDrawPageSupplier> page{component, UNO_QUERY}; page.is()) {
            // Text boxes read as drawing shapes carry their text themselves.
            Reference<css::container::XIndexAccess> shapes(page->getDrawPage(), UNO_QUERY);
            std::vector<OUString> texts;
            for (sal_Int32 i = 0; shapes.is() && i < shapes->getCount(); ++i) {
                const Any shape = shapes->getByIndex(i);
                if (Reference<css::text::XTextFrame>(shape, UNO_QUERY).is())
                    continue;
                Reference<css::text::XText> text(shape, UNO_QUERY);
                if (text.is() && !text->getString().isEmpty())
                    texts.push_back(StoryText(text));
            }
            std::sort(texts.begin(), texts.end());
            for (std::size_t i = 0; i < texts.size(); ++i)
                all.emplace_back("shape " + OUString::number(sal_Int32(i + 1)), texts[i]);
        }
        return all;
    });
    QList<QPair<QString, QString>> result;
    for (const auto &[name, text] : stories)
        result.append({Q(name), Q(text)});
    return result;
}
