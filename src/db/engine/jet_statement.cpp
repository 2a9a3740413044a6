/*
 * Turns Jet schema statement text into a JetStatement. A Tokenizer cuts the text into words,
 * bracketed or quoted names, numbers and one-character symbols. A Parser then walks those tokens
 * with accept and expect helpers to build CREATE TABLE, ALTER TABLE ADD/ALTER COLUMN, CREATE
 * [UNIQUE] INDEX, DROP INDEX and DROP TABLE descriptions; other statements come back as Other.
 * Every syntax error leaves as an OrmenaError quoting the whole statement. The remaining helpers
 * quote a name, word an over-long-text message, print a parsed column's type, and read a kind and
 * size back from a declared type string.
 */
#include "db/engine/jet_statement.h"

#include "common/errors.h"

#include <QRegularExpression>

namespace {

// One lexical unit. A default Token has kind End, but the Tokenizer never emits End, so the token
// list simply stops where the text does.
struct Token {
    enum Kind { Word, Name, Number, Symbol, End } kind = End;
    QString text; // a word as written; a name without its brackets or quotes, trimmed
};

// Splits a statement into words, bracketed or quoted names, numbers and symbols.
class Tokenizer {
public:
    // Keeps a reference to the text, so the Tokenizer must not outlive it; the Parser builds and
    // runs it within a single expression of its constructor.
    explicit Tokenizer(const QString &text) : m_text(text) {}

    // Scans left to right and picks the token type from its first character after blanks: '[' and
    // quotes open names, a digit or a sign before a digit opens a number, a letter or '_' opens a
    // word, and anything else is a one-character symbol. For example "CREATE TABLE [My T] (Id
    // INT)" gives Word CREATE, Word TABLE, Name "My T", Symbol "(", Word Id, Word INT, Symbol ")".
    QList<Token> Run()
    {
        QList<Token> tokens;
        while (true) {
            SkipBlanks();
            if (m_pos >= m_text.size())
                break;
            const QChar c = m_text.at(m_pos);
            if (c == QLatin1Char('[')) {
                tokens.append(Closed(QLatin1Char(']')));
            } else if (c == QLatin1Char('"') || c == QLatin1Char('`')) {
                tokens.append(Closed(c));
            } else if (c.isDigit() || ((c == QLatin1Char('-') || c == QLatin1Char('+')) && NextIsDigit())) {
                const qsizetype start = m_pos++;
                while (m_pos < m_text.size() && m_text.at(m_pos).isDigit())
                    ++m_pos;
                tokens.append({Token::Number, m_text.mid(start, m_pos - start)});
            } else if (c.isLetter() || c == QLatin1Char('_')) {
                const qsizetype start = m_pos;
                while (m_pos < m_text.size()
                       && (m_text.at(m_pos).isLetterOrNumber() || m_text.at(m_pos) == QLatin1Char('_')
                           || m_text.at(m_pos) == QLatin1Char('$')))
                    ++m_pos;
                tokens.append({Token::Word, m_text.mid(start, m_pos - start)});
            } else {
                // Every other character, such as '(' ')' ',' ';' or '.', is a Symbol of its own.
                tokens.append({Token::Symbol, QString(c)});
                ++m_pos;
            }
        }
        return tokens;
    }

private:
    void SkipBlanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }
    // Looks one character past m_pos, which is the sign under consideration.
    bool NextIsDigit() const { return m_pos + 1 < m_text.size() && m_text.at(m_pos + 1).isDigit(); }
    // Reads a bracketed or quoted name from the opening character at m_pos up to the matching
    // closer. A ']' cannot be escaped, so a bracket name ends at the first ']'. Inside quotes or
    // backticks a doubled closer stands for one, so `a``b` gives a`b. The name is trimmed, so "[
    // Fio ]" yields Fio. If the text ends before the closer, it throws and quotes the text from
    // the opening character on.
    Token Closed(QChar closing)
    {
        const qsizetype start = ++m_pos;
        QString name;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos++);
            if (c == closing) {
                // A doubled closing quote stands for itself inside "..." and `...`.
                if (closing != QLatin1Char(']') && m_pos < m_text.size() && m_text.at(m_pos) == closing) {
                    name += c;
                    ++m_pos;
                    continue;
                }
                return {Token::Name, name.trimmed()};
            }
            name += c;
        }
        m_pos = start - 1;
        throw OrmenaError(QStringLiteral("Не закрыта скобка или кавычка имени: %1").arg(m_text.mid(start - 1)));
    }

    // Borrowed reference to the statement text; m_pos indexes the next unread character.
    const QString &m_text;
    qsizetype m_pos = 0;
};

// Recursive-descent reader over the token list. m_pos indexes the next unread token. Accept*
// helpers consume a matching token and say whether they did, Expect* helpers fail when they
// cannot, and Fail throws a syntax error that quotes the statement.
class Parser {
public:
    // Tokenizes at once, so an unclosed bracket or quote throws here, before Parse runs.
    explicit Parser(const QString &statement) : m_statement(statement)
    {
        m_tokens = Tokenizer(statement).Run();
        // A closing ";" ends the statement and is no part of it.
        if (!m_tokens.isEmpty() && m_tokens.last().kind == Token::Symbol && m_tokens.last().text == QLatin1String(";"))
            m_tokens.removeLast();
    }

    // Chooses the statement kind from its leading keywords, ignoring case and only from plain
    // words, so a bracketed [CREATE] is never a keyword. If the keywords match no handled form, a
    // default JetStatement of type Other comes back, for example for "CREATE VIEW v", "CREATE
    // UNIQUE TABLE t" or "SELECT ...". ALTER TABLE still requires a table name before it decides,
    // so "ALTER TABLE t DROP x" is Other but "ALTER TABLE" alone fails.
    JetStatement Parse()
    {
        JetStatement result;
        if (AcceptWord("CREATE")) {
            if (AcceptWord("TABLE"))
                return CreateTable();
            // The flag matters only when INDEX follows; CREATE UNIQUE followed by anything else
            // returns Other.
            result.unique = AcceptWord("UNIQUE");
            if (AcceptWord("INDEX"))
                return CreateIndex(result.unique);
            return {};
        }
        if (AcceptWord("ALTER")) {
            if (!AcceptWord("TABLE"))
                return {};
            result.table = Name(QStringLiteral("имя таблицы"));
            if (AcceptWord("ADD"))
                result.type = JetStatementType::AddColumn;
            else if (AcceptWord("ALTER"))
                result.type = JetStatementType::AlterColumn;
            else
                return {};
            // COLUMN is optional, so "ADD Fio TEXT(20)" and "ADD COLUMN Fio TEXT(20)" read the
            // same. Exactly one column definition follows, and nothing may come after it.
            AcceptWord("COLUMN");
            if (AtEnd())
                Fail(QStringLiteral("нет определения поля"));
            result.columns.append(ColumnDefinition());
            ExpectEnd();
            return result;
        }
        if (AcceptWord("DROP")) {
            if (AcceptWord("INDEX")) {
                result.type = JetStatementType::DropIndex;
                result.index = Name(QStringLiteral("имя индекса"));
                ExpectWord("ON");
                result.table = Name(QStringLiteral("имя таблицы"));
                ExpectEnd();
                return result;
            }
            if (AcceptWord("TABLE")) {
                result.type = JetStatementType::DropTable;
                result.table = Name(QStringLiteral("имя таблицы"));
                ExpectEnd();
                return result;
            }
        }
        return {};
    }

private:
    // Reads the table name and, if anything follows, a parenthesized comma list of at least one
    // column definition. "CREATE TABLE t" alone gives a statement with no columns. "CREATE TABLE t
    // ()" fails, because the first definition then finds ")" where a name is expected.
    JetStatement CreateTable()
    {
        JetStatement result;
        result.type = JetStatementType::CreateTable;
        result.table = Name(QStringLiteral("имя таблицы"));
        if (AtEnd())
            return result;
        ExpectSymbol("(");
        do {
            result.columns.append(ColumnDefinition());
        } while (AcceptSymbol(","));
        ExpectSymbol(")");
        ExpectEnd();
        return result;
    }

    // Reads the index name, ON, the table and a parenthesized column list, then an optional WITH
    // DISALLOW NULL or WITH IGNORE NULL. ASC or DESC after a column is accepted but not recorded.
    JetStatement CreateIndex(bool unique)
    {
        JetStatement result;
        result.type = JetStatementType::CreateIndex;
        result.unique = unique;
        result.index = Name(QStringLiteral("имя индекса"));
        ExpectWord("ON");
        result.table = Name(QStringLiteral("имя таблицы"));
        ExpectSymbol("(");
        do {
            // An empty slot records an empty column name. A continue in a do-while jumps to the
            // condition, so the following comma is still consumed: "(a,,b)" gives a, empty, b, and
            // "()" gives one empty name.
            if (PeekSymbol(",") || PeekSymbol(")")) {
                result.indexColumns.append(QString());
                continue;
            }
            result.indexColumns.append(Name(QStringLiteral("имя поля индекса")));
            if (!AcceptWord("ASC"))
                AcceptWord("DESC");
        } while (AcceptSymbol(","));
        ExpectSymbol(")");
        if (AcceptWord("WITH")) {
            if (AcceptWord("DISALLOW")) {
                ExpectWord("NULL");
                result.nullMode = DbIndexNullMode::DisallowNull;
            } else if (AcceptWord("IGNORE")) {
                ExpectWord("NULL");
                result.nullMode = DbIndexNullMode::IgnoreNull;
            } else {
                Fail(QStringLiteral("после WITH ожидается DISALLOW NULL или IGNORE NULL"));
            }
        }
        ExpectEnd();
        return result;
    }

    // Reads one column: a name, then a type word that selects the kind, then that type's own
    // suffix. After that only a comma, ")" or the end may follow. Examples: "Fio TEXT(40)" gives
    // Text of size 40, "Note TEXT" gives LongText, "Code CHAR" gives Text of size 255, "Id
    // COUNTER(100, 5)" gives AutoInc with seed 100 and step 5, and "Id INT NOT NULL" fails on NOT.
    JetColumnDefinition ColumnDefinition()
    {
        JetColumnDefinition column;
        column.name = Name(QStringLiteral("имя поля"));
        if (AtEnd() || PeekSymbol(",") || PeekSymbol(")"))
            Fail(QStringLiteral("не указан тип поля \"%1\"").arg(column.name));
        // The type must be a plain word; a bracketed or quoted type, a number or a symbol is
        // refused.
        const Token type = Take();
        const QString word = type.text.toUpper();
        if (type.kind != Token::Word)
            Fail(QStringLiteral("непонятный тип поля \"%1\": %2").arg(column.name, type.text));
        if (word == QLatin1String("INT") || word == QLatin1String("INTEGER") || word == QLatin1String("LONG")
            || word == QLatin1String("INTEGER4")) {
            column.kind = DbColumnKind::Integer;
            if (AcceptWord("IDENTITY"))
                Identity(column);
        } else if (word == QLatin1String("IDENTITY") || word == QLatin1String("COUNTER")
                   || word == QLatin1String("AUTOINCREMENT")) {
            Identity(column);
        } else if (word == QLatin1String("TEXT") || word == QLatin1String("VARCHAR") || word == QLatin1String("CHAR")
                   || word == QLatin1String("NVARCHAR") || word == QLatin1String("NCHAR")
                   || word == QLatin1String("CHARACTER")) {
            // A size in parentheses makes any text word a sized Text. Without a size, TEXT means
            // LongText and every other text word means Text of 255 characters.
            if (AcceptSymbol("(")) {
                column.kind = DbColumnKind::Text;
                column.size = Number(QStringLiteral("размер поля"));
                ExpectSymbol(")");
            } else {
                column.kind = word == QLatin1String("TEXT") ? DbColumnKind::LongText : DbColumnKind::Text;
                if (column.kind == DbColumnKind::Text)
                    column.size = 255;
            }
            // WITH COMPRESSION or WITH COMP is accepted and ignored; WITH followed by anything
            // else fails.
            if (AcceptWord("WITH")) {
                if (!AcceptWord("COMPRESSION") && !AcceptWord("COMP"))
                    Fail(QStringLiteral("после WITH ожидается COMPRESSION"));
            }
        } else if (word == QLatin1String("MEMO") || word == QLatin1String("LONGTEXT")
                   || word == QLatin1String("NTEXT")) {
            column.kind = DbColumnKind::LongText;
        } else if (word == QLatin1String("IMAGE") || word == QLatin1String("LONGBINARY")
                   || word == QLatin1String("OLEOBJECT") || word == QLatin1String("GENERAL")) {
            column.kind = DbColumnKind::Image;
        } else if (word == QLatin1String("FLOAT") || word == QLatin1String("DOUBLE") || word == QLatin1String("REAL")
                   || word == QLatin1String("FLOAT8") || word == QLatin1String("NUMBER")) {
            column.kind = DbColumnKind::Float;
        } else if (word == QLatin1String("BIT") || word == QLatin1String("YESNO") || word == QLatin1String("LOGICAL")
                   || word == QLatin1String("BOOLEAN")) {
            column.kind = DbColumnKind::Bit;
        } else if (word == QLatin1String("MONEY") || word == QLatin1String("CURRENCY")) {
            column.kind = DbColumnKind::Money;
        } else if (word == QLatin1String("DATETIME") || word == QLatin1String("DATE") || word == QLatin1String("TIME")
                   || word == QLatin1String("TIMESTAMP")) {
            column.kind = DbColumnKind::DateTime;
        } else if (word == QLatin1String("BINARY") || word == QLatin1String("VARBINARY")) {
            column.kind = DbColumnKind::Binary;
            // BINARY keeps size 0 when no size is written.
            if (AcceptSymbol("(")) {
                column.size = Number(QStringLiteral("размер поля"));
                ExpectSymbol(")");
            }
        } else {
            Fail(QStringLiteral("неизвестный тип поля \"%1\": %2").arg(column.name, type.text));
        }
        // Column options the parser does not model, such as NOT NULL or DEFAULT, fail here instead
        // of being lost.
        if (!AtEnd() && !PeekSymbol(",") && !PeekSymbol(")"))
            Fail(QStringLiteral("непонятный текст после типа поля \"%1\": %2").arg(column.name, Peek().text));
        return column;
    }

    // Makes the column AutoInc. An optional "(seed, increment)" replaces the defaults of 1 and 1;
    // once the parenthesis opens, both numbers and the comma are required.
    void Identity(JetColumnDefinition &column)
    {
        column.kind = DbColumnKind::AutoInc;
        if (AcceptSymbol("(")) {
            column.seed = Number(QStringLiteral("начальное значение счётчика"));
            ExpectSymbol(",");
            column.increment = Number(QStringLiteral("шаг счётчика"));
            ExpectSymbol(")");
        }
    }

    // Takes one word or bracketed name as an identifier; what names it in the error. A keyword in
    // this position is taken as a name, so "DROP TABLE ON" drops a table called ON. An empty
    // bracketed name such as "[ ]" fails.
    QString Name(const QString &what)
    {
        if (AtEnd())
            Fail(QStringLiteral("не указано %1").arg(what));
        const Token token = Take();
        if (token.kind != Token::Word && token.kind != Token::Name)
            Fail(QStringLiteral("ожидается %1, а стоит \"%2\"").arg(what, token.text));
        if (token.text.isEmpty())
            Fail(QStringLiteral("пустое %1").arg(what));
        return token.text.trimmed();
    }

    // Takes one Number token whose text fits an int. A word, a symbol or a value beyond the int
    // range fails with the same message.
    int Number(const QString &what)
    {
        const Token token = Take();
        bool ok = false;
        const int value = token.text.toInt(&ok);
        if (token.kind != Token::Number || !ok)
            Fail(QStringLiteral("ожидается число (%1), а стоит \"%2\"").arg(what, token.text));
        return value;
    }

    // Peek is valid only while AtEnd is false; every caller checks that first.
    bool AtEnd() const { return m_pos >= m_tokens.size(); }
    const Token &Peek() const { return m_tokens.at(m_pos); }
    // Advances past the current token, and fails when the statement ended where more was required.
    Token Take()
    {
        if (AtEnd())
            Fail(QStringLiteral("инструкция оборвана"));
        return m_tokens.at(m_pos++);
    }
    // Matches plain Word tokens only, ignoring case.
    bool AcceptWord(const char *word)
    {
        if (!AtEnd() && Peek().kind == Token::Word && Peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool PeekSymbol(const char *symbol) const
    {
        return !AtEnd() && Peek().kind == Token::Symbol && Peek().text == QLatin1String(symbol);
    }
    bool AcceptSymbol(const char *symbol)
    {
        if (PeekSymbol(symbol)) {
            ++m_pos;
            return true;
        }
        return false;
    }
    void ExpectWord(const char *word)
    {
        if (!AcceptWord(word))
            Fail(QStringLiteral("ожидается %1").arg(QLatin1String(word)));
    }
    void ExpectSymbol(const char *symbol)
    {
        if (!AcceptSymbol(symbol))
            Fail(QStringLiteral("ожидается \"%1\"").arg(QLatin1String(symbol)));
    }
    // Every recognized form ends here, so trailing text fails instead of being ignored: in "DROP
    // TABLE a; DROP TABLE b" the ';' after a is reported as extra text.
    void ExpectEnd()
    {
        if (!AtEnd())
            Fail(QStringLiteral("лишний текст в конце: \"%1\"").arg(Peek().text));
    }
    // Puts the detail and the whole statement into one message, separated by a carriage return.
    [[noreturn]] void Fail(const QString &detail) const
    {
        throw OrmenaError(QStringLiteral("Синтаксическая ошибка в инструкции: %1.\r%2").arg(detail, m_statement));
    }

    const QString &m_statement;
    QList<Token> m_tokens;
    qsizetype m_pos = 0;
};

} // namespace

// Parser errors already start with the syntax-error phrase and pass through unchanged. Others,
// such as the tokenizer's unclosed bracket, are wrapped into the same form with the statement
// appended.
JetStatement ParseJetStatement(const QString &statement)
{
    try {
        return Parser(statement).Parse();
    } catch (const OrmenaError &error) {
        if (error.Message().startsWith(QStringLiteral("Синтаксическая ошибка")))
            throw;
        throw OrmenaError(QStringLiteral("Синтаксическая ошибка в инструкции: %1\r%2").arg(error.Message(), statement));
    }
}

// Wraps the name in double quotes and doubles any quote inside it, so a"b becomes "a""b". Case and
// spaces are kept exactly.
QString QuoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The size fills %1 first; the column and the table then take %2 and %3.
QString TextTooLongMessage(const QString &table, const QString &column, int size)
{
    return QStringLiteral("Текст длиннее %1 символов не помещается в поле %2 таблицы %3").arg(size).arg(column, table);
}




// Maps a kind back to a type word. The mapping loses detail: AutoInc drops its seed and increment,
// Binary drops its size, and Unknown gives an empty string.
QString JetDefinitionText(const JetColumnDefinition &column)
{
    switch (column.kind) {
    case DbColumnKind::AutoInc:
        return QStringLiteral("INT IDENTITY");
    case DbColumnKind::Text:
        return QStringLiteral("TEXT(%1)").arg(column.size);
    case DbColumnKind::LongText:
        return QStringLiteral("TEXT");
    case DbColumnKind::Integer:
        return QStringLiteral("INT");
    case DbColumnKind::Image:
        return QStringLiteral("IMAGE");
    case DbColumnKind::Float:
        return QStringLiteral("FLOAT");
    case DbColumnKind::Bit:
        return QStringLiteral("BIT");
    case DbColumnKind::Money:
        return QStringLiteral("MONEY");
    case DbColumnKind::DateTime:
        return QStringLiteral("DATETIME");
    case DbColumnKind::Binary:
        return QStringLiteral("BINARY");
    case DbColumnKind::Unknown:
        break;
    }
    return QString();
}

// Reads only the leading word and an optional parenthesized number, and ignores the rest, so "INT
// IDENTITY" gives Integer and "VARCHAR ( 40 )" gives Text of size 40. A text word without a size
// gives LongText. Words outside the lists, and text that does not start with letters, give
// Unknown. *size stays 0 in every case except sized text.
DbColumnKind KindOfDeclaredType(const QString &declaredType, int *size)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([A-Za-z]+)\\s*(?:\\(\\s*(\\d+)\\s*\\))?"));
    if (size)
        *size = 0;
    const QRegularExpressionMatch match = pattern.match(declaredType);
    if (!match.hasMatch())
        return DbColumnKind::Unknown;
    const QString word = match.captured(1).toUpper();
    const bool sized = !match.captured(2).isEmpty();
    if (word == QLatin1String("TEXT") || word == QLatin1String("VARCHAR") || word == QLatin1String("CHAR")
        || word == QLatin1String("NVARCHAR") || word == QLatin1String("NCHAR")) {
        if (!sized)
            return DbColumnKind::LongText;
        if (size)
            *size = match.captured(2).toInt();
        return DbColumnKind::Text;
    }
    if (word == QLatin1String("INT") || word == QLatin1String("INTEGER") || word == QLatin1String("LONG"))
        return DbColumnKind::Integer;
    if (word == QLatin1String("IMAGE") || word == QLatin1String("BLOB") || word == QLatin1String("LONGBINARY"))
        return DbColumnKind::Image;
    if (word == QLatin1String("MEMO") || word == QLatin1String("LONGTEXT"))
        return DbColumnKind::LongText;
    if (word == QLatin1String("FLOAT") || word == QLatin1String("DOUBLE") || word == QLatin1String("REAL"))
        return DbColumnKind::Float;
    if (word == QLatin1String("BIT") || word == QLatin1String("BOOLEAN") || word == QLatin1String("YESNO"))
        return DbColumnKind::Bit;
    if (word == QLatin1String("MONEY") || word == QLatin1String("CURRENCY"))
        return DbColumnKind::Money;
    if (word == QLatin1String("DATETIME") || word == QLatin1String("DATE") || word == QLatin1String("TIMESTAMP"))
        return DbColumnKind::DateTime;
    if (word == QLatin1String("BINARY") || word == QLatin1String("VARBINARY"))
        return DbColumnKind::Binary;
    return DbColumnKind::Unknown;
}
