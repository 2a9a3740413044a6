// One paragraph of a template as the pieces of text it is stored in (formatting
// runs, text elements, RTF groups). Applies a replacement list the way the
// word processor's replace-all does: pairs in list order, letter case ignored,
// also inside longer words, never across a tab, break or anchored object. A
// match split over several pieces is found; its replacement goes into the piece
// of the match's first character and keeps that piece's formatting.
#pragma once

#include "docs/fill/replace_list.h"

#include <QString>

#include <bitset>
#include <vector>

// A replacement list made ready for many paragraphs: each name folded once,
// and a character that every name holds, which a paragraph must hold to change.
class PreparedReplace {
public:
    explicit PreparedReplace(const TaReplace &list);

    const TaReplace &List() const { return m_list; }
    // The folded name of pair k; empty for a pair that is never applied.
    const QString &Folded(qsizetype k) const { return m_folded[static_cast<std::size_t>(k)]; }
    // An ASCII character that is no letter and that every applied name
    // holds (the "&" of "&FIELD"), or 0. No other character folds to it, so a
    // paragraph without it cannot change: no pair matches there, and so none
    // brings it in for the pairs after it.
    char RequiredByte() const { return m_required; }
    // Where the folded name of pair k holds RequiredByte(), or -1.
    qsizetype RequiredAt(qsizetype k) const { return m_requiredAt[static_cast<std::size_t>(k)]; }

private:
    const TaReplace &m_list;
    std::vector<QString> m_folded;
    char m_required = 0;
    std::vector<qsizetype> m_requiredAt;
};

class ParagraphText {
public:
    // Buckets of the set of neighbouring character pairs a paragraph holds.
    static constexpr std::size_t kBucketCount = 4096;

    struct Piece {
        QString text;
        bool editable = true; // false for a stop
        bool changed = false;
        // With TrackOrigins: for each character of text, its index in the
        // piece as added, or -1 for a character a replacement brought.
        std::vector<int> origin;
    };

    // Keeps Piece::origin for the pieces added from now on, so that a writer
    // can put back the characters no match touched exactly as they were stored.
    void TrackOrigins() { m_trackOrigins = true; }

    // A piece of text the paragraph stores; returns its index.
    int AddText(const QString &text);
    // A character no search runs across (tab, line break, object anchor, field).
    void AddStop();

    // Applies every pair of list in order; true when any piece changed.
    bool Apply(const TaReplace &list);
    bool Apply(const PreparedReplace &prepared);

    const std::vector<Piece> &Pieces() const { return m_pieces; }
    bool Empty() const { return m_pieces.empty(); }
    // The paragraph's text, a stop shown as U+FFFC.
    QString Text() const;
    // Appends the text and a line end to out when the text holds "&", which
    // every marker begins with: what a caller reads the markers left from.
    void AppendTextWithMarkers(QString &out) const;

    // The places of a character every name holds, in the folded text.
    struct Marks {
        QChar character;
        std::vector<qsizetype> places;
        void Find(const QString &folded);
        // After length removed characters from at were replaced by inserted
        // (which folds to text of the same length).
        void Replaced(qsizetype at, qsizetype removed, const QString &inserted);
    };

private:
    // Replaces every match of findFolded; folded is the folded text, kept in
    // step. With marks, a match holds their character at requiredAt and the
    // marks are kept in step; present, when given, takes the new pairs.
    bool ApplyPair(QString &folded, const QString &findFolded, qsizetype requiredAt, const QString &replaceText,
                   Marks *marks, std::bitset<kBucketCount> *present);

    std::vector<Piece> m_pieces;
    bool m_hasText = false;
    bool m_trackOrigins = false;
};

// Letter case folded character by character, so that offsets stay those of the text.
QString FoldCase(const QString &text);
