#include "docs/tables/table_xml_stream.h"

#include "docs/fill/zip_package.h"
#include "docs/tables/table_reader.h"

#include <QIODevice>

// The unpacked bytes of a part, passed on to the XML reader while they keep
// within the limits; a fault ends the stream and is kept for the message.
class TableXmlPartDevice : public QIODevice {
public:
    TableXmlPartDevice(std::unique_ptr<QIODevice> source, QString part, qint64 maxSize)
        : m_source(std::move(source)), m_part(std::move(part)), m_maxSize(maxSize)
    {
        QIODevice::open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    const QString &Fault() const { return m_fault; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!m_fault.isEmpty())
            return -1;
        const qint64 got = m_source->read(data, maxSize);
        if (got < 0) {
            m_fault = m_source->errorString();
            if (m_fault.isEmpty())
                m_fault = QStringLiteral("часть «%1» не распаковывается").arg(m_part);
            return -1;
        }
        m_total += got;
        if (m_maxSize >= 0 && m_total > m_maxSize) {
            m_fault = QStringLiteral("часть «%1» больше %2 байт").arg(m_part).arg(m_maxSize);
            return -1;
        }
        for (qint64 i = 0; i < got; ++i) {
            if (!Count(data[i])) {
                m_fault = QStringLiteral("в части «%1» текст, тег, комментарий или раздел CDATA длиннее %2 КБ")
                              .arg(m_part)
                              .arg(kTableXmlRunLimit / 1024);
                return -1;
            }
        }
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // What the bytes read so far are inside of. The XML reader holds a whole
    // token (a run of text, a tag, a comment, a CDATA section, a processing
    // instruction) before it hands it on, so each is bounded here.
    enum class Token { Text, Markup, Tag, Comment, CData, Instruction };

    // Takes one byte; false when the token it belongs to passes the limit.
    bool Count(char byte)
    {
        const char before = m_last;
        const char beforeThat = m_lastButOne;
        m_lastButOne = m_last;
        m_last = byte;
        switch (m_token) {
        case Token::Text:
            if (byte == '<') {
                m_token = Token::Markup;
                m_opening = QByteArray(1, byte);
                m_run = 0;
            }
            break;
        case Token::Markup:
            // The opening tells a comment, a CDATA section and a processing
            // instruction from a tag.
            m_opening += byte;
            if (m_opening == "<?") {
                m_token = Token::Instruction;
            } else if (m_opening == "<!--") {
                m_token = Token::Comment;
            } else if (m_opening == "<![CDATA[") {
                m_token = Token::CData;
            } else if (!QByteArrayView("<!--").startsWith(m_opening)
                       && !QByteArrayView("<![CDATA[").startsWith(m_opening)) {
                m_token = Token::Tag;
                m_run = 0;
                return Count(byte);
            }
            break;
        case Token::Tag:
            if (m_quote != 0) {
                if (byte == m_quote)
                    m_quote = 0;
            } else if (byte == '"' || byte == '\'') {
                m_quote = byte;
            } else if (byte == '>') {
                m_token = Token::Text;
                m_run = 0;
                return true;
            }
            break;
        case Token::Comment:
            if (byte == '>' && before == '-' && beforeThat == '-') {
                m_token = Token::Text;
                m_run = 0;
                return true;
            }
            break;
        case Token::CData:
            if (byte == '>' && before == ']' && beforeThat == ']') {
                m_token = Token::Text;
                m_run = 0;
                return true;
            }
            break;
        case Token::Instruction:
            if (byte == '>' && before == '?') {
                m_token = Token::Text;
                m_run = 0;
                return true;
            }
            break;
        }
        return ++m_run <= kTableXmlRunLimit;
    }

    std::unique_ptr<QIODevice> m_source;
    QString m_part;
    qint64 m_maxSize = -1;
    qint64 m_total = 0;
    qint64 m_run = 0; // bytes of the current token
    Token m_token = Token::Text;
    QByteArray m_opening; // the first bytes of a markup token while they tell its kind
    char m_quote = 0;     // the quote of an attribute value a tag is inside
    char m_last = 0;
    char m_lastButOne = 0;
    QString m_fault;
};

TableXmlStream::TableXmlStream(const ZipFileArchive &archive, const QString &part, qint64 maxSize)
    : m_part(part)
{
    if (!archive.Contains(part))
        throw TableReadError(QStringLiteral("Файл повреждён: нет части «%1»").arg(part));
    m_device = std::make_unique<TableXmlPartDevice>(archive.Open(part), part, maxSize);
    m_xml.setDevice(m_device.get());
}

TableXmlStream::~TableXmlStream() = default;

QXmlStreamReader::TokenType TableXmlStream::Next()
{
    const QXmlStreamReader::TokenType token = m_xml.readNext();
    switch (token) {
    case QXmlStreamReader::StartElement:
        if (++m_depth > kTableXmlDepthLimit)
            throw TableReadError(QStringLiteral("Файл повреждён: в части «%1» элементы вложены глубже %2 уровней "
                                                "(строка %3 части)")
                                     .arg(m_part)
                                     .arg(kTableXmlDepthLimit)
                                     .arg(m_xml.lineNumber()));
        break;
    case QXmlStreamReader::EndElement:
        --m_depth;
        break;
    case QXmlStreamReader::DTD:
    case QXmlStreamReader::EntityReference:
        // A spreadsheet writes neither; an external entity would be read as
        // an empty cell, an internal one could swell the text.
        throw TableReadError(QStringLiteral("Файл не читается: в части «%1» есть объявление типа документа "
                                            "(DOCTYPE) или ссылка на сущность; таблицы с ними не загружаются")
                                 .arg(m_part));
    default:
        break;
    }
    return token;
}

void TableXmlStream::Skip()
{
    for (int depth = 1; depth > 0 && !m_xml.atEnd();) {
        const auto token = Next();
        if (token == QXmlStreamReader::StartElement)
            ++depth;
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
}

bool TableXmlStream::Text(qsizetype limit, QString &text)
{
    text.clear();
    for (int depth = 1; depth > 0 && !m_xml.atEnd();) {
        const auto token = Next();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::Characters && depth == 1) {
            if (text.size() + m_xml.text().size() > limit)
                return false;
            text += m_xml.text();
        }
    }
    return true;
}

QString TableXmlStream::Fault() const
{
    if (!m_device->Fault().isEmpty())
        return m_device->Fault();
    QString reason;
    switch (m_xml.error()) {
    case QXmlStreamReader::PrematureEndOfDocumentError:
        reason = QStringLiteral("часть обрывается до конца разметки");
        break;
    case QXmlStreamReader::UnexpectedElementError:
        reason = QStringLiteral("неожиданный элемент");
        break;
    case QXmlStreamReader::NotWellFormedError:
        reason = QStringLiteral("нарушена разметка XML");
        break;
    default:
        reason = QStringLiteral("ошибка разметки XML");
        break;
    }
    return QStringLiteral("%1 (строка %2, позиция %3 части «%4»)")
        .arg(reason)
        .arg(m_xml.lineNumber())
        .arg(m_xml.columnNumber())
        .arg(m_part);
}
