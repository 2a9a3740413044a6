/*
 * Decodes single characters of legacy code pages into QString: single bytes of pages the DBF
 * tables know go through DecodeDbfText, everything else through an iconv converter to UTF-16LE.
 * One process-wide Converters object, behind one mutex, opens each page's converter once,
 * remembers pages that have none, and caches every decoded byte or byte pair per page, so a
 * repeated character costs one hash lookup.
 */
#include "common/text_code_pages.h"

#include "common/code_pages.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <iconv.h>

#include <utility>

namespace {

// The converter's name of a Windows code page; empty when none is known.
QByteArray IconvName(int codePage)
{
    switch (codePage) {
    case 10000: return "MACINTOSH";
    case 10007: return "MAC-CYRILLIC";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 1361: return "JOHAB";
    case 65001: return QByteArray(); // UTF-8 is no code page of \'hh bytes
    default: break;
    }
    // E.g. 28595 gives "ISO-8859-5".
    if (codePage >= 28591 && codePage <= 28599)
        return "ISO-8859-" + QByteArray::number(codePage - 28590);
    // E.g. 1251 gives "CP1251"; any other number without a case above gets no name.
    if (codePage > 0 && codePage < 10000)
        return "CP" + QByteArray::number(codePage);
    return QByteArray();
}

// One open converter per code page to UTF-16, kept for the program's life.
class Converters {
public:
    static Converters &Instance()
    {
        static Converters converters;
        return converters;
    }

    bool Readable(int codePage)
    {
        QMutexLocker lock(&m_mutex);
        return Open(codePage) != nullptr;
    }

    QString Decode(int codePage, const char *bytes, std::size_t size)
    {
        QMutexLocker lock(&m_mutex);
        // Lead byte in bits 8-15, trail in bits 0-7, bit 16 set for a pair: 0x82 0xA0 gives
        // 0x182A0, a lone 0x41 gives 0x4100, so a single byte never collides with a pair whose
        // trail is 0.
        const quint32 key = static_cast<quint32>(static_cast<unsigned char>(bytes[0])) << 8
            | (size > 1 ? static_cast<unsigned char>(bytes[1]) : 0u) | (size > 1 ? 0x10000u : 0u);
        QHash<quint32, QString> &cache = m_decoded[codePage];
        const auto found = cache.constFind(key);
        if (found != cache.constEnd())
            return *found;
        QString text;
        if (iconv_t converter = Open(codePage)) {
            // Resets the converter's shift state so nothing left from an earlier call affects this
            // one.
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
            char16_t out[4];
            char *in = const_cast<char *>(bytes);
            std::size_t inLeft = size;
            char *to = reinterpret_cast<char *>(out);
            std::size_t outLeft = sizeof out;
            // Kept only when iconv reports no error and consumed every input byte; an incomplete
            // or invalid sequence leaves text empty.
            if (iconv(converter, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0)
                text = QString::fromUtf16(out, static_cast<qsizetype>((sizeof out - outLeft) / sizeof(char16_t)));
        }
        // The replacement character is cached as well, so undefined bytes are not converted again.
        if (text.isEmpty())
            text = QString(QChar(0xFFFD));
        cache.insert(key, text);
        return text;
    }

private:
    ~Converters()
    {
        // Runs at program exit for the static instance; pages stored without a converter hold null
        // and are skipped.
        for (iconv_t converter : std::as_const(m_open))
            if (converter)
                iconv_close(converter);
    }

    iconv_t Open(int codePage)
    {
        const auto found = m_open.constFind(codePage);
        if (found != m_open.constEnd())
            return *found;
        // A failed open is stored as null, so an unknown page is tried once and then counts as
        // unreadable.
        iconv_t converter = nullptr;
        const QByteArray name = IconvName(codePage);
        if (!name.isEmpty()) {
            converter = iconv_open("UTF-16LE", name.constData());
            if (converter == reinterpret_cast<iconv_t>(-1))
                converter = nullptr;
        }
        m_open.insert(codePage, converter);
        return converter;
    }

    QMutex m_mutex;
    QHash<int, iconv_t> m_open;
    QHash<int, QHash<quint32, QString>> m_decoded;
};

} // namespace

bool CodePageReadable(int codePage)
{
    // The DBF tables answer first; a converter is opened only for pages they do not know.
    return DbfCodePageKnown(codePage) || Converters::Instance().Readable(codePage);
}

bool CodePageIsDoubleByte(int codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

bool CodePageLeadByte(int codePage, unsigned char byte)
{
    switch (codePage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    case 1361: return (byte >= 0x84 && byte <= 0xD3) || (byte >= 0xD8 && byte <= 0xDE) || (byte >= 0xE0 && byte <= 0xF9);
    default: return false;
    }
}

QString DecodeCodePageChar(int codePage, unsigned char first, int second)
{
    // Only single bytes use the DBF tables; a byte pair always goes to iconv.
    if (second < 0 && DbfCodePageKnown(codePage)) {
        const char raw = static_cast<char>(first);
        const QString text = DecodeDbfText(&raw, 1, codePage);
        return text.isEmpty() ? QString(QChar(0xFFFD)) : text;
    }
    // A missing trail is stored as 0 but the size of 1 keeps it out of the conversion.
    const char bytes[2] = {static_cast<char>(first), static_cast<char>(second < 0 ? 0 : second)};
    return Converters::Instance().Decode(codePage, bytes, second < 0 ? 1 : 2);
}
