#include "docs/fill/paragraph_text.h"

#include <algorithm>

namespace {

constexpr char16_t kStop = 0xFFFC;
constexpr std::size_t kBuckets = ParagraphText::kBucketCount;

// Pairs of neighbouring characters: names share their letters with the text
// around them ("&Поле12" with "поле"), far less often their pairs of letters.
std::size_t Bucket(QChar first, QChar second)
{
    return (static_cast<std::size_t>(first.unicode()) * 31u + second.unicode()) % kBuckets;
}

// Marks the pairs of text[from, to) with the character before each.
void AddNeighbours(const QString &text, qsizetype from, qsizetype to, std::bitset<kBuckets> &present)
{
    const QChar *c = text.constData();
    for (qsizetype i = std::max<qsizetype>(from, 0); i < std::min(to, text.size()); ++i)
        present.set(i == 0 ? Bucket(QChar(kStop), c[i]) : Bucket(c[i - 1], c[i]));
}

// False only when find cannot occur in the text present stands for.
bool MayOccur(const std::bitset<kBuckets> &present, const QString &find)
{
    for (qsizetype i = 1; i < find.size(); ++i)
        if (!present.test(Bucket(find.at(i - 1), find.at(i))))
            return false;
    // A single character: its pair with the character before it is unknown.
    return find.size() > 1 || !present.none();
}

} // namespace

QString FoldCase(const QString &text)
{
    QString folded(text.size(), Qt::Uninitialized);
    const char16_t *from = reinterpret_cast<const char16_t *>(text.constData());
    char16_t *to = reinterpret_cast<char16_t *>(folded.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = from[i];
        // Latin and Cyrillic capitals, the letters of nearly every template,
        // without the general table.
        if (c < 0x80)
            to[i] = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
        else if (c >= 0x410 && c <= 0x42F)
            to[i] = static_cast<char16_t>(c + 0x20);
        else if (c >= 0x430 && c <= 0x44F)
            to[i] = c;
        else
            to[i] = QChar(c).toCaseFolded().unicode();
    }
    return folded;
}

int ParagraphText::AddText(const QString &text)
{
    m_pieces.push_back(Piece{text, true, false, {}});
    if (m_trackOrigins) {
        std::vector<int> &origin = m_pieces.back().origin;
        origin.resize(static_cast<std::size_t>(text.size()));
        for (std::size_t i = 0; i < origin.size(); ++i)
            origin[i] = static_cast<int>(i);
    }
    m_hasText = m_hasText || !text.isEmpty();
    return static_cast<int>(m_pieces.size()) - 1;
}

void ParagraphText::AddStop()
{
    m_pieces.push_back(Piece{QString(QChar(kStop)), false, false, {}});
}

QString ParagraphText::Text() const
{
    QString all;
    for (const Piece &piece : m_pieces)
        all += piece.text;
    return all;
}

void ParagraphText::AppendTextWithMarkers(QString &out) const
{
    const bool holds = std::any_of(m_pieces.cbegin(), m_pieces.cend(),
                                   [](const Piece &piece) { return piece.text.contains(QLatin1Char('&')); });
    if (!holds)
        return;
    for (const Piece &piece : m_pieces)
        out += piece.text;
    out += QLatin1Char('\n');
}

PreparedReplace::PreparedReplace(const TaReplace &list) : m_list(list)
{
    m_folded.reserve(static_cast<std::size_t>(list.size()));
    bool first = true;
    for (const TReplace &pair : list) {
        if (pair.FindText.isEmpty() || pair.FindText.contains(QChar(kStop))) {
            m_folded.emplace_back();
            continue;
        }
        m_folded.push_back(FoldCase(pair.FindText));
        const QString &find = m_folded.back();
        if (first) {
            first = false;
            for (const QChar c : find)
                if (c.unicode() > 0x20 && c.unicode() < 0x7F && !c.isLetter()) {
                    m_required = static_cast<char>(c.unicode());
                    break;
                }
        } else if (m_required && !find.contains(QLatin1Char(m_required))) {
            m_required = 0;
        }
    }
    m_requiredAt.reserve(m_folded.size());
    for (const QString &find : m_folded)
        m_requiredAt.push_back(m_required && !find.isEmpty() ? find.indexOf(QLatin1Char(m_required)) : -1);
}

bool ParagraphText::Apply(const TaReplace &list)
{
    return Apply(PreparedReplace(list));
}

bool ParagraphText::Apply(const PreparedReplace &prepared)
{
    if (!m_hasText)
        return false;
    const TaReplace &list = prepared.List();
    bool changed = false;
    QString folded = FoldCase(Text());
    if (prepared.RequiredByte()) {
        // Every name holds the required character: a match is looked for only
        // where the paragraph holds that character, a few places at most.
        Marks marks{QLatin1Char(prepared.RequiredByte()), {}};
        marks.Find(folded);
        if (marks.places.empty())
            return false;
        for (qsizetype k = 0; k < list.size(); ++k) {
            const QString &find = prepared.Folded(k);
            if (!find.isEmpty() && ApplyPair(folded, find, prepared.RequiredAt(k), list.at(k).ReplaceText, &marks,
                                             nullptr))
                changed = true;
        }
        return changed;
    }
    // Most pairs do not occur in a paragraph: a pair whose neighbouring
    // characters do not all occur in it is passed over without a search.
    // The set only grows: pairs a replacement removed stay in it, which costs
    // at most a search that finds nothing.
    std::bitset<kBuckets> present;
    AddNeighbours(folded, 0, folded.size(), present);
    for (qsizetype k = 0; k < list.size(); ++k) {
        const QString &find = prepared.Folded(k);
        if (find.isEmpty() || !MayOccur(present, find))
            continue;
        if (ApplyPair(folded, find, -1, list.at(k).ReplaceText, nullptr, &present))
            changed = true;
    }
    return changed;
}

void ParagraphText::Marks::Find(const QString &folded)
{
    places.clear();
    for (qsizetype p = folded.indexOf(character); p >= 0; p = folded.indexOf(character, p + 1))
        places.push_back(p);
}

void ParagraphText::Marks::Replaced(qsizetype at, qsizetype removed, const QString &inserted)
{
    // Places before the match stay, those in it go, those after it move by
    // the change of length; the inserted text brings its own.
    const qsizetype shift = inserted.size() - removed;
    std::vector<qsizetype> next;
    next.reserve(places.size() + 2);
    std::size_t i = 0;
    for (; i < places.size() && places[i] < at; ++i)
        next.push_back(places[i]);
    for (qsizetype p = inserted.indexOf(character); p >= 0; p = inserted.indexOf(character, p + 1))
        next.push_back(at + p);
    for (; i < places.size(); ++i)
        if (places[i] >= at + removed)
            next.push_back(places[i] + shift);
    places = std::move(next);
}

// The first match of find in folded from "from" on. With marks, find holds
// their character at requiredAt, and only the places of marks are tried.
static qsizetype NextMatch(const QString &folded, const QString &find, qsizetype requiredAt,
                           const ParagraphText::Marks *marks, qsizetype from)
{
    if (!marks)
        return folded.indexOf(find, from);
    const QStringView text(folded);
    for (const qsizetype p : marks->places) {
        const qsizetype at = p - requiredAt;
        if (at >= from && at + find.size() <= text.size() && text.sliced(at, find.size()) == find)
            return at;
    }
    return -1;
}

bool ParagraphText::ApplyPair(QString &folded, const QString &findFolded, qsizetype requiredAt,
                              const QString &replaceText, Marks *marks, std::bitset<kBucketCount> *present)
{
    qsizetype at = NextMatch(folded, findFolded, requiredAt, marks, 0);
    if (at < 0)
        return false;
    while (at >= 0) {
        // Find the piece holding the match's first character.
        std::size_t index = 0;
        qsizetype start = 0;
        while (start + m_pieces[index].text.size() <= at) {
            start += m_pieces[index].text.size();
            ++index;
        }
        qsizetype offset = at - start;
        qsizetype left = findFolded.size();
        bool first = true;
        while (left > 0) {
            Piece &piece = m_pieces[index];
            const qsizetype take = std::min(left, piece.text.size() - offset);
            if (take > 0) {
                piece.text.remove(offset, take);
                if (m_trackOrigins)
                    piece.origin.erase(piece.origin.begin() + offset, piece.origin.begin() + offset + take);
                piece.changed = true;
                left -= take;
            }
            if (first) {
                piece.text.insert(offset, replaceText);
                if (m_trackOrigins)
                    piece.origin.insert(piece.origin.begin() + offset, static_cast<std::size_t>(replaceText.size()), -1);
                piece.changed = true;
                first = false;
            }
            ++index;
            offset = 0;
        }
        // Case is folded character by character: the folded text changes just
        // as the text did. The search goes on after the inserted text, as the
        // word processor's does.
        folded.replace(at, findFolded.size(), FoldCase(replaceText));
        // New pairs: those of the inserted text and the one after it.
        if (present)
            AddNeighbours(folded, at, at + replaceText.size() + 1, *present);
        if (marks)
            marks->Replaced(at, findFolded.size(), replaceText);
        at = NextMatch(folded, findFolded, requiredAt, marks, at + replaceText.size());
    }
    return true;
}
