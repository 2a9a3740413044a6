// Windows and DOS code pages of word-processor text (RTF), single-byte and
// double-byte (932, 936, 949, 950, 1361): the program's own tables for the
// DBF pages, the C library's converter (iconv) for the rest. Thread-safe; a
// code page nothing here reads is reported, never guessed.
#pragma once

#include <QString>

// True when the code page's text can be decoded here.
bool CodePageReadable(int codePage);
// True for the double-byte code pages, whose lead bytes take the next byte.
bool CodePageIsDoubleByte(int codePage);
// True when byte opens a two-byte character in a double-byte code page.
bool CodePageLeadByte(int codePage, unsigned char byte);
// One character of a readable code page: one byte, or a lead and a trail byte.
// U+FFFD when the code page leaves the bytes undefined.
QString DecodeCodePageChar(int codePage, unsigned char first, int second = -1);
