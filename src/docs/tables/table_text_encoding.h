// The encoding of a text table (CSV) decided from all of its bytes: UTF-8
// (with or without a byte-order mark), UTF-16 (a spreadsheet's "Unicode
// text"), or one of the Russian single-byte pages, Windows-1251, KOI8-R and
// DOS (CP866), told apart by ICU's detector on the file's non-ASCII lines.
// A file whose bytes no encoding here reads whole is refused, naming the
// line: nothing is decoded to U+FFFD or to the wrong letters in silence.
// ICU is reached from this unit only.
#pragma once

#include <QIODevice>
#include <QString>

#include <array>

enum class TableTextEncoding { Utf8, Utf16Le, Utf16Be, Windows1251, Koi8R, Cp866 };

struct TableTextEncodingGuess {
    TableTextEncoding encoding = TableTextEncoding::Utf8;
    qsizetype bomSize = 0; // the bytes of the byte-order mark at the start
};

// Reads the whole file from its start (and leaves it at its start). Fails
// with TableReadError for bytes that are not valid in any of the encodings,
// naming the line where they are.
TableTextEncodingGuess DetectTableTextEncoding(QIODevice &file);

// "UTF-8", "Windows-1251", ... for messages.
QString TableTextEncodingName(TableTextEncoding encoding);

// The characters of the 256 bytes of a single-byte encoding; U+FFFF for a
// byte the encoding leaves undefined.
const std::array<char16_t, 256> &TableSingleByteChars(TableTextEncoding encoding);
