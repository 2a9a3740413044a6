/*
 * Reads a dBase or FoxPro table whole into memory and parses its header and field descriptors once
 * in the constructor; any fault there throws an OrmenaError naming the file. Records are then read
 * straight from the buffer by offset: Value decodes one field's bytes with the table's code page
 * and reports Visual FoxPro nulls as no value, and FindFirst scans the live records for a key.
 */
#include "docs/locator/dbf_reader.h"

#include "common/code_pages.h"
#include "common/errors.h"
#include "common/text_utils.h"

#include <QFile>

namespace {

constexpr int kHeaderSize = 32;
constexpr int kFieldDescriptorSize = 32;
constexpr char kFieldTerminator = 0x0D;
// Visual FoxPro tables carry a 263-byte backlink after the field descriptors.
constexpr unsigned char kVisualFoxPro = 0x30;
constexpr unsigned char kVisualFoxProAutoIncrement = 0x31;
constexpr unsigned char kVisualFoxProVarchar = 0x32;
constexpr unsigned char kFieldFlagSystem = 0x01;
constexpr unsigned char kFieldFlagNullable = 0x02;

quint32 Le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    // Assembled byte by byte, so the little-endian file values read the same on any host.
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

quint16 Le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | u[1] << 8);
}

bool KnownVersion(unsigned char version)
{
    switch (version) {
    case 0x02: // FoxBASE
    case 0x03: // dBase III / FoxPro without memo
    case 0x83: // dBase III with memo
    case 0x8B: // dBase IV with memo
    case 0xF5: // FoxPro 2.x with memo
    case 0xFB: // FoxBASE with memo
    case kVisualFoxPro:
    case kVisualFoxProAutoIncrement:
    case kVisualFoxProVarchar:
        return true;
    default:
        return false;
    }
}

} // namespace

DbfTable::DbfTable(const QString &path)
    : m_path(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(file.errorString());
    m_data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        Fail(file.errorString());
    // The 32-byte header plus at least one byte for the descriptor terminator.
    if (m_data.size() < kHeaderSize + 1)
        Fail(QStringLiteral("файл слишком короток для заголовка"));

    const char *header = m_data.constData();
    const auto version = static_cast<unsigned char>(header[0]);
    if (!KnownVersion(version))
        Fail(QStringLiteral("неизвестная версия формата 0x%1").arg(version, 2, 16, QLatin1Char('0')));
    // Header layout: record count at byte 4, header length at 8, record length at 10, code page
    // mark at 29.
    const quint32 records = Le32(header + 4);
    m_headerLength = Le16(header + 8);
    m_recordLength = Le16(header + 10);
    m_codePage = DbfCodePage(static_cast<unsigned char>(header[29]));
    if (m_headerLength < kHeaderSize + 1 || m_headerLength > m_data.size() || m_recordLength < 1)
        Fail(QStringLiteral("повреждён заголовок"));

    int position = kHeaderSize;
    int offset = 0;
    int nullBit = 0;
    // Each 32-byte descriptor holds the name in its first 11 bytes, the type at 11, length at 16,
    // decimals at 17 and flags at 18; without a 0x0D before the header length the check below
    // fails.
    while (position < m_headerLength && m_data.at(position) != kFieldTerminator) {
        if (position + kFieldDescriptorSize > m_headerLength)
            Fail(QStringLiteral("повреждено описание полей"));
        const char *descriptor = header + position;
        Field field;
        field.name = QString::fromLatin1(descriptor, static_cast<qsizetype>(qstrnlen(descriptor, 11))).trimmed();
        field.type = descriptor[11];
        field.length = static_cast<unsigned char>(descriptor[16]);
        field.decimals = static_cast<unsigned char>(descriptor[17]);
        const auto flags = static_cast<unsigned char>(descriptor[18]);
        // Byte 0 of each record is its deletion mark, so fields start at 1: lengths 10 and 5 give
        // offsets 1 and 11 and need a record of at least 16 bytes.
        field.offset = offset + 1;
        offset += field.length;
        const bool visualFoxPro =
            version == kVisualFoxPro || version == kVisualFoxProAutoIncrement || version == kVisualFoxProVarchar;
        if (visualFoxPro) {
            field.system = (flags & kFieldFlagSystem) != 0;
            field.nullable = (flags & kFieldFlagNullable) != 0;
            // Nullable fields take consecutive bits of _NullFlags in descriptor order.
            if (field.nullable)
                field.nullBit = nullBit++;
        }
        if (field.name.isEmpty() || field.length == 0)
            Fail(QStringLiteral("повреждено описание полей"));
        if (field.system && field.name.compare(QLatin1String("_NullFlags"), Qt::CaseInsensitive) == 0)
            m_nullFlagsField = static_cast<int>(m_fields.size());
        m_fields.append(field);
        position += kFieldDescriptorSize;
    }
    if (position >= m_headerLength || m_fields.isEmpty())
        Fail(QStringLiteral("нет описания полей"));
    if (offset + 1 > m_recordLength)
        Fail(QStringLiteral("длина записи меньше суммы длин полей"));

    // A table cut short keeps only its complete records.
    const qint64 available = (m_data.size() - m_headerLength) / m_recordLength;
    // Example: 100 records claimed, 1000 bytes after the header, record length 16: 62 are kept.
    // The header length was checked against the data size, so the difference is never negative.
    m_recordCount = static_cast<int>(std::min<qint64>(records, available));
}

void DbfTable::Fail(const QString &reason) const
{
    throw OrmenaError(QStringLiteral("Не удалось прочитать таблицу DBF\r%1\r%2").arg(m_path, reason));
}

int DbfTable::FieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (!m_fields.at(i).system && m_fields.at(i).name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const char *DbfTable::Record(int index) const
{
    return m_data.constData() + m_headerLength + static_cast<qsizetype>(index) * m_recordLength;
}

bool DbfTable::IsDeleted(int index) const
{
    // An index outside the table counts as deleted.
    return index < 0 || index >= m_recordCount || Record(index)[0] == '*';
}

std::optional<QString> DbfTable::Value(int index, int fieldIndex) const
{
    if (index < 0 || index >= m_recordCount || fieldIndex < 0 || fieldIndex >= m_fields.size())
        return std::nullopt;
    const Field &field = m_fields.at(fieldIndex);
    const char *row = Record(index);
    if (field.nullBit >= 0 && m_nullFlagsField >= 0) {
        const Field &flags = m_fields.at(m_nullFlagsField);
        const int byte = field.nullBit / 8;
        // Example: null bit 9 is bit 1 of the second _NullFlags byte; a set bit gives no value,
        // unlike an empty field.
        if (byte < flags.length && (static_cast<unsigned char>(row[flags.offset + byte]) >> (field.nullBit % 8)) & 1)
            return std::nullopt;
    }
    return DecodeDbfText(row + field.offset, field.length, m_codePage);
}

std::optional<QString> DbfTable::Value(int index, const QString &fieldName) const
{
    return Value(index, FieldIndex(fieldName));
}

int DbfTable::FindFirst(const QString &fieldName, const QString &key) const
{
    const int field = FieldIndex(fieldName);
    if (field < 0)
        Fail(QStringLiteral("нет поля %1").arg(fieldName));
    // A missing field is an error, not a miss; key and values compare trimmed and upper-cased, and
    // the first live match wins.
    const QString wanted = TrimUpper(key);
    for (int i = 0; i < m_recordCount; ++i) {
        if (IsDeleted(i))
            continue;
        const std::optional<QString> text = Value(i, field);
        if (text && TrimUpper(*text) == wanted)
            return i;
    }
    return -1;
}
