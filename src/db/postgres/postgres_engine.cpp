/*
 * Runs the program's database work on a PostgreSQL server through libpq, behind the same query and
 * connection interfaces as the file engines. Statement text is first rewritten into the server's
 * dialect: names are lowercased and quoted, ? and :name become numbered parameters, and NULLs are
 * ordered as in the file. Each PostgresQuery then prepares the text under a unique name, binds
 * values as text typed by what the server inferred, and reads rows back as Jet-typed variants.
 * Every round trip goes through PostgresConnection::Call, which opens the session on demand, wraps
 * statements inside a transaction in a savepoint, turns failures into Russian messages and reports
 * a broken link as a lost connection. Column kinds come from a catalogue read in one query and
 * kept until a schema change, a rollback or a reopen.
 */
#include "db/postgres/postgres_engine.h"

#include "common/errors.h"
#include "db/engine/connection_string_redaction.h"
#include "db/engine/database_errors.h"
#include "db/engine/db_connection.h"
#include "db/engine/jet_statement.h"
#include "db/postgres/postgres_schema_editor.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cstring>
#include <libpq-fe.h>
#include <limits>

namespace {

// Whether a statement with this command tag may have written rows: everything
// but reads, cursors, settings and transaction starts and savepoints. A
// SELECT of a function that writes would be missed; the program writes rows
// only with INSERT, UPDATE, DELETE and COPY.
bool MayHaveWritten(const QByteArray &tag)
{
    // Tags are matched by prefix, so "SELECT 3" counts as a read, while "INSERT 0 1", which
    // matches nothing, counts as a possible write.
    static const char *const kReads[] = {"SELECT",    "SHOW",    "FETCH",   "MOVE",       "BEGIN",   "START",
                                         "SET",       "SAVEPOINT", "RELEASE", "DECLARE",  "CLOSE",   "PREPARE",
                                         "DEALLOCATE", "DISCARD", "RESET",   "LISTEN",     "UNLISTEN"};
    // An empty tag, as an empty statement gives, wrote nothing.
    if (tag.isEmpty())
        return false;
    for (const char *read : kReads)
        if (tag.startsWith(read))
            return false;
    return true;
}

// Type numbers of the server's built-in types (fixed by PostgreSQL).
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;
constexpr Oid kDateOid = 1082;
constexpr Oid kTimestampOid = 1114;
constexpr Oid kTimestampTzOid = 1184;

// libpq returns a null pointer for absent fields, such as a missing error detail; these become an
// empty string.
QString FromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// libpq's own text: UTF-8 when it is valid UTF-8, else in the locale's
// encoding (libpq writes its translated messages in the locale's).
QString LibpqText(const char *text)
{
    // The stateless decoder records invalid sequences instead of keeping state across calls, so
    // hasError after one decode tells whether the whole text was UTF-8.
    if (!text)
        return QString();
    const QByteArray bytes(text);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLocal8Bit(bytes) : decoded;
}

// What a failed connection's libpq text means, in the operator's words.
QString ConnectFailureCause(const QString &libpq)
{
    // Entries are tried in order, and the first fragment found anywhere in the text, ignoring
    // case, decides. An entry placed earlier therefore takes precedence over the general "does not
    // exist" and "SSL" near the end. For example, a message ending in database "x" does not exist
    // maps to the missing-database-or-user cause.
    const struct {
        const char *fragment;
        const char *cause;
    } causes[] = {
        {"could not translate host name", "сервер с таким именем не найден (проверьте имя сервера в строке подключения)"},
        {"Name or service not known", "сервер с таким именем не найден (проверьте имя сервера в строке подключения)"},
        {"Connection refused", "сервер не принимает подключений по этому адресу и порту (он не запущен, или "
                               "подключения к нему закрыты)"},
        {"timeout expired", "сервер не ответил за отведённое время (нет связи с ним)"},
        {"timed out", "сервер не ответил за отведённое время (нет связи с ним)"},
        {"Network is unreachable", "нет сети до сервера"},
        {"No route to host", "нет сети до сервера"},
        {"password authentication failed", "сервер не принял имя пользователя или пароль"},
        {"no password supplied", "сервер требует пароль, а его нет в ~/.pgpass и в переменной PGPASSWORD"},
        {"no pg_hba.conf entry", "сервер не разрешает подключение с этого компьютера или этому пользователю"},
        {"does not exist", "на сервере нет такой базы данных или такого пользователя"},
        {"too many connections", "к серверу подключено слишком много пользователей"},
        {"the database system is starting up", "сервер ещё запускается; повторите попытку через минуту"},
        {"the database system is shutting down", "сервер останавливается"},
        {"No such file or directory", "на этом компьютере сервер не запущен (нет его сокета)"},
        {"SSL", "не удалось установить защищённое соединение с сервером"},
    };
    for (const auto &c : causes)
        if (libpq.contains(QLatin1String(c.fragment), Qt::CaseInsensitive))
            return QString::fromUtf8(c.cause);
    // Text that matches no fragment still gets a plain refusal; the caller shows libpq's own words
    // next to it as the detail.
    return QStringLiteral("сервер отказал в подключении");
}

// What libpq found wrong in a connection string, in the operator's words.
QString ParseFailureCause(const QString &libpq)
{
    // The checks run in order, only the URI check ignores case, and text that matches none gets
    // the general cause.
    if (libpq.contains(QLatin1String("invalid connection option")))
        return QStringLiteral("в ней неизвестный параметр");
    if (libpq.contains(QLatin1String("missing \"=\"")))
        return QStringLiteral("после имени параметра нет знака \"=\"");
    if (libpq.contains(QLatin1String("unterminated quoted string")))
        return QStringLiteral("не закрыта кавычка");
    if (libpq.contains(QLatin1String("URI"), Qt::CaseInsensitive) || libpq.contains(QLatin1String("percent")))
        return QStringLiteral("неверно записан адрес postgresql://");
    return QStringLiteral("её не удалось разобрать");
}

// Letters of UTF-8 text read as Latin-1 ("Ð¡ÐµÑ..." for "Сер..."): a setting
// written in another encoding than it is read in.
bool LooksGarbled(const QString &text)
{
    // Text looks garbled when three things hold: no character is above U+00FF (otherwise it was
    // not read as Latin-1), at least one is at or above U+0080 (plain ASCII reads the same either
    // way), and the Latin-1 bytes form valid UTF-8. An all-ASCII connection string therefore never
    // gets the note.
    bool high = false;
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
        high = high || c.unicode() >= 0x80;
    }
    if (!high)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)utf8.decode(text.toLatin1());
    return !utf8.hasError();
}

QString GarbledNote(const QString &connectionString)
{
    // Appended to connection error messages. It is empty when the string does not look garbled, so
    // the message is then unchanged.
    return LooksGarbled(connectionString)
        ? QStringLiteral("\rСтрока подключения искажена: похоже, она записана в другой кодировке. Исправьте её в "
                         "настройках (Data\\Server) или в переменной ORMENA_DATABASE.")
        : QString();
}

bool IsIntegerOid(Oid oid)
{
    return oid == kInt2Oid || oid == kInt4Oid || oid == kInt8Oid;
}

bool IsNumberOid(Oid oid)
{
    return IsIntegerOid(oid) || oid == kFloat4Oid || oid == kFloat8Oid || oid == kNumericOid;
}

// Values that fit in 32 bits come back as int and larger ones as qlonglong: "42" gives int 42,
// "3000000000" gives a qlonglong. Text that is not a number reads as 0.
QVariant IntegerValue(const QByteArray &text)
{
    const qlonglong v = text.toLongLong();
    if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
        return QVariant(static_cast<int>(v));
    return QVariant(v);
}

// The server's ISO text has a space between date and time; replacing it with T lets Qt's ISO
// parser read it, milliseconds included. If that fails, the first ten characters are read as a
// date at midnight, which covers a date-only column. Text that cannot be read even as a date gives
// an invalid QDateTime.
QDateTime DateTimeValue(const QByteArray &text)
{
    QString t = QString::fromLatin1(text);
    t.replace(QLatin1Char(' '), QLatin1Char('T'));
    QDateTime value = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!value.isValid())
        value = QDateTime(QDate::fromString(t.left(10), Qt::ISODate), QTime(0, 0));
    return value;
}

// Hex output, which Open requests with bytea_output = 'hex', starts with a backslash and x and is
// decoded here directly. Any other form goes to PQunescapeBytea, whose buffer is copied and then
// freed with PQfreemem.
QByteArray ByteaValue(const char *text, int length)
{
    if (length >= 2 && text[0] == '\\' && text[1] == 'x')
        return QByteArray::fromHex(QByteArray(text + 2, length - 2));
    size_t size = 0;
    unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
    QByteArray bytes(reinterpret_cast<const char *>(raw), static_cast<qsizetype>(size));
    PQfreemem(raw);
    return bytes;
}

// A value of a result in text format, typed by the column's Jet kind when it
// reads a table column, else by the server's type.
QVariant ResultValue(const char *text, int length, Oid type, DbColumnKind kind, unsigned citext)
{
    const QByteArray bytes(text, length);
    switch (kind) {
    case DbColumnKind::AutoInc:
    case DbColumnKind::Integer:
        return IntegerValue(bytes);
    case DbColumnKind::Text:
    case DbColumnKind::LongText:
        return QString::fromUtf8(bytes);
    case DbColumnKind::Bit:
        return QVariant(bytes != "0" && bytes != "f");
    case DbColumnKind::Float:
    case DbColumnKind::Money:
        return QVariant(bytes.toDouble());
    case DbColumnKind::DateTime:
        return DateTimeValue(bytes);
    case DbColumnKind::Image:
    case DbColumnKind::Binary:
        return ByteaValue(text, length);
    case DbColumnKind::Unknown:
        break;
    }
    if (type == kBoolOid)
        return QVariant(bytes == "t");
    if (type == kInt8Oid)
        return QVariant(bytes.toLongLong());
    if (IsIntegerOid(type))
        return IntegerValue(bytes);
    if (type == kFloat4Oid || type == kFloat8Oid || type == kNumericOid)
        return QVariant(bytes.toDouble());
    if (type == kTimestampOid || type == kTimestampTzOid || type == kDateOid)
        return DateTimeValue(bytes);
    if (type == kByteaOid)
        return ByteaValue(text, length);
    Q_UNUSED(citext);
    return QString::fromUtf8(bytes);
}

// Whole values bound to integer parameters are written without a fraction, so 5.0 becomes "5".
// Other values use 17 significant digits so the double survives the round trip, so 0.1 becomes
// "0.10000000000000001".
QString NumberText(double d, bool integral)
{
    if (integral)
        return QString::number(static_cast<qlonglong>(d));
    return QString::number(d, 'g', 17);
}

// One piece of a statement in the server's dialect, for finding its ORDER BY
// clauses: a word, a quoted name, a text literal, a comment, white space or a sign.
struct SqlToken {
    // start and end are a half-open range of character positions in the scanned text.
    enum Kind { Space, Comment, Literal, Word, Other } kind;
    qsizetype start;
    qsizetype end;
};

// Splits the text into consecutive tokens that cover every character: runs of blanks, comments,
// quoted literals or names (a doubled quote inside stays part of them), words of letters, digits,
// '_' and '$', and single other characters. An unclosed comment or quote runs to the end of the
// text. A line comment stops before its newline, which then starts a Space token. Because digits
// count as word characters, "$1" and "10" are Words.
QList<SqlToken> SqlTokens(const QString &sql)
{
    QList<SqlToken> tokens;
    const qsizetype n = sql.size();
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); };
    for (qsizetype i = 0; i < n;) {
        const qsizetype start = i;
        const QChar c = sql.at(i);
        const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
        SqlToken::Kind kind = SqlToken::Other;
        if (c.isSpace()) {
            while (i < n && sql.at(i).isSpace())
                ++i;
            kind = SqlToken::Space;
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end;
            kind = SqlToken::Comment;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            kind = SqlToken::Comment;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A literal or a quoted name; a doubled quote stands for one inside it.
            ++i;
            while (i < n) {
                if (sql.at(i) == c) {
                    if (i + 1 < n && sql.at(i + 1) == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            kind = SqlToken::Literal;
        } else if (isWordChar(c)) {
            while (i < n && isWordChar(sql.at(i)))
                ++i;
            kind = SqlToken::Word;
        } else {
            ++i;
        }
        tokens.append({kind, start, i});
    }
    return tokens;
}

// Jet and SQLite sort empty values before every other value, and after them
// in descending order; the server does the opposite unless told. Every sort
// key of every ORDER BY (of a query, a sub-query, a window or an aggregate)
// without its own NULLS gets the order of the file: NULLS FIRST ascending,
// NULLS LAST descending.
QString OrderNullsAsTheFileDoes(const QString &sql)
{
    // A cheap check comes first: text with no "order" anywhere cannot hold a clause and is
    // returned unchanged.
    if (!sql.contains(QLatin1String("order"), Qt::CaseInsensitive))
        return sql;
    const QList<SqlToken> tokens = SqlTokens(sql);
    // Gives a token's text lowercased when it is a Word, and empty otherwise, so literals and
    // quoted names never match a keyword.
    auto word = [&](qsizetype index) {
        const SqlToken &t = tokens.at(index);
        return t.kind == SqlToken::Word ? QStringView(sql).mid(t.start, t.end - t.start).toString().toLower() : QString();
    };
    auto significant = [&](qsizetype index) {
        return tokens.at(index).kind != SqlToken::Space && tokens.at(index).kind != SqlToken::Comment;
    };
    // One ORDER BY still being read: the parenthesis depth it sits at, and where its current key
    // began. open works as a stack, because clauses nest inside sub-queries and window calls.
    struct Clause {
        int depth;
        qsizetype itemStart; // token index of the current sort key's first token
    };
    QList<Clause> open;
    QList<QPair<qsizetype, QString>> insertions; // text position -> what goes there
    // The sort key of tokens [from, to) ends: its NULLS order is added after its last word.
    auto endItem = [&](qsizetype from, qsizetype to) {
        // Trailing blanks and comments are skipped, so the addition lands right after the key's
        // last real token. A key that already ends in NULLS FIRST or NULLS LAST is left alone, and
        // an empty key adds nothing.
        qsizetype last = to - 1;
        while (last >= from && !significant(last))
            --last;
        if (last < from)
            return;
        qsizetype before = last - 1;
        while (before >= from && !significant(before))
            --before;
        const QString lastWord = word(last);
        if ((lastWord == QLatin1String("first") || lastWord == QLatin1String("last")) && before >= from
            && word(before) == QLatin1String("nulls"))
            return;
        // A key whose last word is DESC gets NULLS LAST; anything else, ASC or a bare expression,
        // gets NULLS FIRST. Each insertion is recorded by character position and applied later.
        insertions.append({tokens.at(last).end, lastWord == QLatin1String("desc") ? QStringLiteral(" nulls last")
                                                                                : QStringLiteral(" nulls first")});
    };
    // Words that end an ORDER BY at its own depth. LIMIT, OFFSET, FETCH, FOR, the set operations,
    // WINDOW and RETURNING can follow a query's ordering. ROWS, RANGE and GROUPS start a window's
    // frame after its ordering.
    static const QStringList clauseEnds = {QStringLiteral("limit"),  QStringLiteral("offset"),
                                           QStringLiteral("fetch"),  QStringLiteral("for"),
                                           QStringLiteral("union"),  QStringLiteral("except"),
                                           QStringLiteral("intersect"), QStringLiteral("window"),
                                           QStringLiteral("returning"), QStringLiteral("rows"),
                                           QStringLiteral("range"), QStringLiteral("groups")};
    int depth = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const SqlToken &t = tokens.at(i);
        const QChar sign = t.kind == SqlToken::Other ? sql.at(t.start) : QChar();
        // Parentheses only change the depth. Commas inside them, as in "order by coalesce(a, b),
        // c", sit deeper than the clause and are not taken as key separators.
        if (sign == QLatin1Char('(')) {
            ++depth;
            continue;
        }
        // A closing parenthesis ends every clause opened inside it, so "(select x from t order by
        // x)" gets "x nulls first" before the ')'.
        if (sign == QLatin1Char(')')) {
            --depth;
            while (!open.isEmpty() && open.last().depth > depth) {
                endItem(open.last().itemStart, i);
                open.removeLast();
            }
            continue;
        }
        // The current key ends only at a comma, a ';' or an ending word at the clause's own depth.
        if (!open.isEmpty() && open.last().depth == depth) {
            if (sign == QLatin1Char(',')) {
                endItem(open.last().itemStart, i);
                open.last().itemStart = i + 1;
                continue;
            }
            if (sign == QLatin1Char(';') || clauseEnds.contains(word(i))) {
                endItem(open.last().itemStart, i);
                open.removeLast();
                continue;
            }
        }
        // ORDER and BY may be separated by blanks or comments. The clause's first key starts with
        // the token after BY, and the loop resumes past BY.
        if (word(i) == QLatin1String("order")) {
            qsizetype j = i + 1;
            while (j < tokens.size() && !significant(j))
                ++j;
            if (j < tokens.size() && word(j) == QLatin1String("by")) {
                open.append({depth, j + 1});
                i = j;
            }
        }
    }
    // Clauses still open at the end of the text end there.
    while (!open.isEmpty()) {
        endItem(open.last().itemStart, tokens.size());
        open.removeLast();
    }
    // Insertions are applied from the highest position down, so earlier positions stay valid. For
    // example, "select a from t order by a desc, b" becomes "select a from t order by a desc nulls
    // last, b nulls first".
    QString out = sql;
    std::sort(insertions.begin(), insertions.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[position, text] : std::as_const(insertions))
        out.insert(position, text);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Names and SQL text

QString PgName(const QString &name)
{
    // The form a name has on the server: trimmed and lowercased, so " Fio " becomes fio. This
    // matches what an unquoted word becomes after translation.
    return name.trimmed().toLower();
}

bool IsServerConnectionString(const QString &text)
{
    const QString t = text.trimmed();
    // A misspelt URI ("postgres:/...") is the server's too, so that libpq's
    // own message says what is wrong with it (no file of that name is sought).
    if (t.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive))
        return true;
    // A Data Source key marks a file connection string, even if the string also holds server-like
    // keys.
    if (t.contains(QLatin1String("Data Source="), Qt::CaseInsensitive))
        return false;
    // Otherwise, any of these libpq keywords at the start or after white space, followed by '=',
    // marks a server. "host=db dbname=ormena" qualifies; a file path does not.
    static const QRegularExpression key(
        QStringLiteral("(^|\\s)(host|hostaddr|dbname|service|port|user|password)\\s*="));
    return key.match(t).hasMatch();
}

// Rewrites program SQL for the server in one pass. Text literals and comments are copied
// unchanged. Bracketed, quoted or backticked names become trimmed, lowercased, double-quoted
// names, and other words are lowercased. ? and :name parameters become $n, and names receives one
// entry per parameter number, empty for positional ones. Example: SELECT [Full Name] FROM Fio
// WHERE Id = :id OR Kod = :ID gives select "full name" from fio where id = $1 or kod = $1, with
// names ["id"].
QString TranslateToPostgres(const QString &sql, QStringList *names)
{
    QString out;
    out.reserve(sql.size() + 16);
    QStringList parameterNames;
    int numbered = 0;
    const qsizetype n = sql.size();
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); };
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
        if (c == QLatin1Char('\'')) {
            // A text literal, '' standing for a quote inside it.
            const qsizetype start = i++;
            while (i < n) {
                if (sql.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < n && sql.at(i + 1) == QLatin1Char('\'')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out += sql.mid(start, i - start);
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            // Jet's [name] and `name` and the standard "name" all end up as the same quoted
            // lowercase identifier that PgName gives. An unclosed name takes in the rest of the
            // text.
            const QChar closing = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            QString name;
            ++i;
            while (i < n) {
                const QChar d = sql.at(i++);
                if (d == closing) {
                    if (closing != QLatin1Char(']') && i < n && sql.at(i) == closing) {
                        name += d;
                        ++i;
                        continue;
                    }
                    break;
                }
                name += d;
            }
            out += QuoteIdentifier(PgName(name));
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? n : end;
            out += sql.mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += sql.mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('?')) {
            // Each ? takes the next number, so "a = ? and b = ?" gives $1 and $2.
            ++numbered;
            out += QLatin1Char('$') + QString::number(numbered);
            parameterNames.append(QString());
            ++i;
        } else if (c == QLatin1Char(':') && next == QLatin1Char(':')) {
            out += QLatin1String("::");
            i += 2;
        } else if (c == QLatin1Char(':') && (next.isLetter() || next == QLatin1Char('_'))) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            // A name already seen, compared ignoring case, reuses its number; a new name takes the
            // next slot.
            qsizetype at = -1;
            for (qsizetype k = 0; k < parameterNames.size(); ++k)
                if (parameterNames.at(k).compare(name, Qt::CaseInsensitive) == 0)
                    at = k;
            if (at < 0) {
                parameterNames.append(name);
                at = parameterNames.size() - 1;
                ++numbered;
            }
            out += QLatin1Char('$') + QString::number(at + 1);
            i = j;
        } else if (c == QLatin1Char('$') && next.isDigit()) {
            qsizetype j = i + 1;
            while (j < n && sql.at(j).isDigit())
                ++j;
            const int number = sql.mid(i + 1, j - i - 1).toInt();
            while (parameterNames.size() < number)
                parameterNames.append(QString());
            numbered = std::max(numbered, number);
            out += sql.mid(i, j - i);
            i = j;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype j = i;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            out += sql.mid(i, j - i).toLower();
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    if (names)
        *names = parameterNames;
    // NULL placement for ORDER BY keys is added as the last step, to the already translated text.
    return OrderNullsAsTheFileDoes(out);
}

// ---------------------------------------------------------------------------
// Queries

class PostgresQuery final : public DbQuery {
public:
    // Translates the text, prepares it on the server under a fresh name, and asks the server to
    // describe it, so parameter types and result columns are known before the first run. A
    // preparation error gets the original statement appended; the describe call also goes through
    // Call and throws its own message.
    PostgresQuery(PostgresConnection *connection, const QString &sql) : m_connection(connection), m_sql(sql)
    {
        QString translated = TranslateToPostgres(sql, &m_parameterNames);
        // Recognizes INSERT INTO followed by a quoted name (with doubled quotes inside) or a bare
        // one. Translation has lowercased every keyword, so the lowercase pattern and the "
        // returning " check work whatever case the statement was written in.
        static const QRegularExpression insert(
            QStringLiteral("^\\s*insert\\s+into\\s+(\"(?:[^\"]|\"\")*\"|[^\\s(\"]+)"));
        const QRegularExpressionMatch match = insert.match(translated);
        if (match.hasMatch() && !translated.contains(QLatin1String(" returning "))) {
            QString table = match.captured(1);
            if (table.startsWith(QLatin1Char('"')))
                table = table.mid(1, table.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
            const PostgresConnection::TableMeta *meta = connection->tableMeta(table);
            // Only tables with an identity column get RETURNING, and the new key then comes back
            // as the statement's single result row.
            if (meta && !meta->identityColumn.isEmpty()) {
                // The key the server gave the new row becomes LastInsertId.
                while (translated.endsWith(QLatin1Char(';')) || translated.endsWith(QLatin1Char(' ')))
                    translated.chop(1);
                translated += QStringLiteral(" RETURNING ") + QuoteIdentifier(meta->identityColumn);
                m_returnsKey = true;
            }
        }
        // Anything that does not start with select counts as writing, which makes Run carry out
        // the pending index drops first.
        m_writes = !translated.trimmed().startsWith(QLatin1String("select"));
        // Names come from a counter on the connection, so a statement never reuses the name of one
        // still prepared.
        m_name = connection->NextStatementName();
        const QByteArray text = translated.toUtf8();
        const QByteArray name = m_name;
        try {
            PQclear(connection->Call([&](pg_conn *conn) { return PQprepare(conn, name.constData(), text.constData(), 0, nullptr); }));
        } catch (const OrmenaError &error) {
            throw OrmenaError(error.Message() + QStringLiteral("\r") + sql);
        }
        pg_result *described =
            connection->Call([&](pg_conn *conn) { return PQdescribePrepared(conn, name.constData()); });
        // The server's parameter count can exceed the names from translation. Names and value
        // slots are padded to the server's count, so each $n has a slot.
        const int parameters = PQnparams(described);
        for (int i = 0; i < parameters; ++i)
            m_parameterTypes.append(PQparamtype(described, i));
        while (m_parameterNames.size() < parameters)
            m_parameterNames.append(QString());
        m_values = QVariantList(parameters);
        // A statement rewritten to return its key exposes no result columns: Run reads the key,
        // and Next reports no rows.
        if (!m_returnsKey) {
            for (int c = 0; c < PQnfields(described); ++c) {
                Column column;
                column.name = FromUtf8(PQfname(described, c));
                column.type = PQftype(described, c);
                // PQftable and PQftablecol give 0 for computed columns, which ColumnMeta turns
                // into null. Such columns keep kind Unknown and are read by the server's type.
                const PgColumnMeta *meta = connection->ColumnMeta(PQftable(described, c), PQftablecol(described, c));
                if (meta) {
                    column.kind = meta->info.kind;
                    column.declared = meta->info.declaredType;
                    column.table = meta->table;
                    column.origin = meta->info.name;
                    // The server reports lowercase names. When the reported name is just the
                    // lowercased form of the catalogue's original name, the original spelling is
                    // shown (fio becomes Fio); an alias that differs keeps the server's name.
                    if (column.name == PgName(meta->info.name))
                        column.name = meta->info.name;
                }
                m_columns.append(column);
            }
        }
        PQclear(described);
    }

    // The statement name is queued for a batched DEALLOCATE only while the session it was prepared
    // in is still open. A detached query has no connection and queues nothing.
    ~PostgresQuery() override
    {
        ClearResult();
        if (m_connection) {
            m_connection->Forget(this);
            if (m_connection->IsConnected())
                m_connection->m_unusedStatements.append(m_name);
        }
    }

    // Called when the session closes or is lost: the result is freed, and every later call that
    // checks validity throws.
    void Detach()
    {
        ClearResult();
        m_connection = nullptr;
    }

    QString Sql() const override { return m_sql; }
    int ParameterCount() const override { return static_cast<int>(m_values.size()); }

    // Positions count from 0, one per $n of the translated text.
    void BindValue(int position, const QVariant &value) override
    {
        RequireValid();
        if (position < 0 || position >= m_values.size())
            throw OrmenaError(QStringLiteral("Нет параметра номер %1 в запросе\r%2").arg(position + 1).arg(m_sql));
        m_values[position] = value;
    }

    // Matching ignores case and a leading colon, and sets every slot with that name. Positional ?
    // slots have empty names, so they can be bound only by position.
    void BindValue(const QString &name, const QVariant &value) override
    {
        RequireValid();
        QString wanted = name.trimmed();
        if (wanted.startsWith(QLatin1Char(':')))
            wanted.remove(0, 1);
        bool found = false;
        for (qsizetype i = 0; i < m_parameterNames.size(); ++i)
            if (!m_parameterNames.at(i).isEmpty() && m_parameterNames.at(i).compare(wanted, Qt::CaseInsensitive) == 0) {
                m_values[i] = value;
                found = true;
            }
        if (!found)
            throw OrmenaError(QStringLiteral("Нет параметра \"%1\" в запросе\r%2").arg(name, m_sql));
    }

    void ClearBindings() override
    {
        RequireValid();
        for (QVariant &value : m_values)
            value = QVariant();
    }

    // The first call runs the statement with the current bindings. m_row starts at -1 and moves
    // one row per call. Past the last row, m_row is left equal to the row count, so Value and
    // IsNull then fail with no current record.
    bool Next() override
    {
        RequireValid();
        if (!m_started)
            Run();
        if (m_returnsKey || !m_result)
            return false;
        if (m_row + 1 >= PQntuples(m_result)) {
            m_row = PQntuples(m_result);
            return false;
        }
        ++m_row;
        return true;
    }

    // Runs again from scratch and drops any earlier result; a following Next reads the new rows
    // without running a second time.
    void Exec() override
    {
        RequireValid();
        Reset();
        Run();
    }

    // After Reset, the next call to Next runs the statement again.
    void Reset() override
    {
        ClearResult();
        m_started = false;
        m_row = -1;
    }

    bool IsValid() const override { return m_connection != nullptr; }

    int ColumnCount() const override { return static_cast<int>(m_columns.size()); }
    QString ColumnName(int column) const override { return ColumnAt(column).name; }
    // Compares trimmed names ignoring case and returns -1 when there is no match, which
    // Value(name) turns into an error.
    int ColumnIndex(const QString &name) const override
    {
        const QString wanted = name.trimmed();
        for (int c = 0; c < m_columns.size(); ++c)
            if (CompareNoCase(m_columns.at(c).name.trimmed(), wanted) == 0)
                return c;
        return -1;
    }
    DbColumnKind ColumnKind(int column) const override { return ColumnAt(column).kind; }
    QString ColumnDeclaredType(int column) const override { return ColumnAt(column).declared; }
    QString ColumnTable(int column) const override { return ColumnAt(column).table; }
    QString ColumnOrigin(int column) const override { return ColumnAt(column).origin; }

    QVariant Value(int column) const override
    {
        const Column &description = ColumnAt(column);
        RequireRow();
        if (PQgetisnull(m_result, m_row, column))
            return description.kind == DbColumnKind::Bit ? QVariant(false) : QVariant();
        return ResultValue(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column), description.type,
                           description.kind, m_connection ? m_connection->CitextOid() : 0);
    }

    QVariant Value(const QString &name) const override
    {
        const int column = ColumnIndex(name);
        if (column < 0)
            throw OrmenaError(QStringLiteral("Нет поля \"%1\" в результате запроса\r%2").arg(name, m_sql));
        return Value(column);
    }

    bool IsNull(int column) const override
    {
        ColumnAt(column);
        RequireRow();
        return PQgetisnull(m_result, m_row, column) != 0;
    }

private:
    struct Column {
        QString name;
        Oid type = 0;
        DbColumnKind kind = DbColumnKind::Unknown;
        QString declared;
        QString table;
        QString origin;
    };

    void RequireValid() const
    {
        if (!m_connection)
            throw OrmenaError(QStringLiteral("Запрос больше недействителен: соединение с базой данных закрыто.\r%1").arg(m_sql));
    }

    void RequireRow() const
    {
        RequireValid();
        if (!m_result || m_row < 0 || m_row >= PQntuples(m_result))
            throw OrmenaError(QStringLiteral("Нет текущей записи в результате запроса\r%1").arg(m_sql));
    }

    const Column &ColumnAt(int column) const
    {
        if (column < 0 || column >= m_columns.size())
            throw OrmenaError(QStringLiteral("Нет поля номер %1 в результате запроса\r%2").arg(column + 1).arg(m_sql));
        return m_columns.at(column);
    }

    void ClearResult()
    {
        if (m_result)
            PQclear(m_result);
        m_result = nullptr;
    }

    // The text (or bytes) a value is sent as, by the parameter's type the
    // server inferred: a null sent to a Yes/No column becomes false, as Jet did.
    void Run()
    {
        // A statement that writes sees the index drops already accepted carried out.
        if (m_writes)
            m_connection->ApplyPendingIndexDrops();
        // Value texts stay in texts for the whole call, so the pointers handed to libpq stay
        // valid. A null value keeps a null pointer, which libpq sends as SQL NULL.
        const int count = static_cast<int>(m_values.size());
        QList<QByteArray> texts(count);
        std::vector<const char *> values(count, nullptr);
        std::vector<int> lengths(count, 0);
        std::vector<int> formats(count, 0);
        for (int i = 0; i < count; ++i) {
            const QVariant &value = m_values.at(i);
            const Oid type = m_parameterTypes.value(i);
            bool isNull = !value.isValid() || value.isNull();
            // An empty value bound to a boolean parameter is sent as false instead of NULL.
            if (isNull && type == kBoolOid) {
                texts[i] = "f";
                isNull = false;
            } else if (!isNull) {
                texts[i] = ParameterText(value, type, &formats[i]);
            }
            if (!isNull) {
                values[i] = texts[i].constData();
                lengths[i] = static_cast<int>(texts[i].size());
            }
        }
        // Goes through Call, so inside a transaction a failure undoes only this statement. If it
        // throws, no result is stored.
        pg_result *result = m_connection->Run(m_name, QByteArray(), count, values.data(), lengths.data(), formats.data());
        m_started = true;
        m_row = -1;
        m_result = result;
        // When RETURNING was appended, the key from the first result row becomes the connection's
        // last insert id.
        if (m_returnsKey && PQntuples(result) > 0 && !PQgetisnull(result, 0, 0))
            m_connection->m_lastInsertId = QByteArray(PQgetvalue(result, 0, 0)).toLongLong();
    }

    // Chooses the text by the value's Qt type, adjusted by the type the server inferred for the
    // parameter. A bool bound to a number becomes "1" or "0", a number bound to a boolean becomes
    // t or f, and a whole double bound to an integer loses its fraction. Dates and times use ISO
    // text with milliseconds. Bytes for a bytea parameter are sent raw in binary format (format
    // 1); other bytes go as text. Anything else uses its QString conversion, or throws when it has
    // none.
    QByteArray ParameterText(const QVariant &value, Oid type, int *format) const
    {
        switch (value.typeId()) {
        case QMetaType::Bool:
            if (IsNumberOid(type))
                return value.toBool() ? "1" : "0";
            return value.toBool() ? "t" : "f";
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            if (type == kBoolOid)
                return value.toLongLong() != 0 ? "t" : "f";
            return QByteArray::number(value.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = value.toDouble();
            if (type == kBoolOid)
                return d != 0 ? "t" : "f";
            return NumberText(d, IsIntegerOid(type) && d == std::floor(d)).toUtf8();
        }
        case QMetaType::QDateTime:
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
        case QMetaType::QDate:
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        case QMetaType::QTime:
            return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8();
        case QMetaType::QByteArray:
            if (type == kByteaOid) {
                *format = 1;
                return value.toByteArray();
            }
            return value.toByteArray();
        default:
            if (!value.canConvert<QString>())
                throw OrmenaError(QStringLiteral("Значение типа %1 нельзя записать в базу данных.")
                                      .arg(QLatin1String(value.typeName())));
            return value.toString().toUtf8();
        }
    }

    PostgresConnection *m_connection;
    QString m_sql;
    // Server-side name of the prepared statement, released when the query is destroyed.
    QByteArray m_name;
    QStringList m_parameterNames;
    QList<Oid> m_parameterTypes;
    // One slot per server parameter; an invalid QVariant is sent as NULL.
    QVariantList m_values;
    QList<Column> m_columns;
    pg_result *m_result = nullptr;
    bool m_started = false;
    // Set when RETURNING was appended; the statement then yields the new key rather than rows.
    bool m_returnsKey = false;
    bool m_writes = false;
    // Index of the current row in m_result; -1 before the first Next.
    int m_row = -1;
};

// ---------------------------------------------------------------------------
// The connection

PostgresConnection::PostgresConnection(QObject *parent) : DbConnection(parent) {}

// Pending index drops get one more try before the session goes, and any failure is swallowed.
// Close then parks the session as idle and FinishIdle ends it, so nothing stays connected. Queries
// still registered are detached, so they never reach this object after it is gone.
PostgresConnection::~PostgresConnection()
{
    try {
        if (!m_pendingDrops.isEmpty()) {
            EnsureOpen();
            ApplyPendingIndexDrops();
        }
    } catch (...) {
        // The indexes stay; the next schema check drops them again.
    }
    Close();
    FinishIdle();
    for (PostgresQuery *query : std::as_const(m_queries))
        query->Detach();
}

// Changing the mode ends the idle session. Open sets default_transaction_read_only only on a new
// session, and a reused one would keep the old mode.
void PostgresConnection::SetReadOnlySession(bool readOnly)
{
    if (IsConnected())
        throw OrmenaError(QStringLiteral("Нельзя изменить режим открытого соединения с базой данных."));
    if (readOnly != m_readOnlySession)
        FinishIdle();
    m_readOnlySession = readOnly;
}

// Before the string changes, index drops still pending are tried on the old server. They are then
// forgotten whatever the outcome, and the idle session to the old server is ended.
void PostgresConnection::SetConnectionString(const QString &text)
{
    if (IsConnected())
        throw OrmenaError(QStringLiteral("Нельзя изменить строку подключения открытой базы данных."));
    if (text == m_connectionString)
        return;
    if (!m_pendingDrops.isEmpty()) {
        try {
            EnsureOpen();
            ApplyPendingIndexDrops();
        } catch (...) {
            // The old server is not reachable or refused the drop: its indexes
            // stay, and the schema check drops them at the next start there.
        }
        Close();
    }
    m_pendingDrops.clear();
    FinishIdle();
    m_connectionString = text;
}

// Builds a readable description for messages from the parsed string: host (hostaddr only while no
// host was found), port and database, with localhost when no host is given. For example, "host=db
// port=5433 dbname=ormena" gives "сервер PostgreSQL db:5433, база ormena".
QString PostgresConnection::DatabasePath() const
{
    PQconninfoOption *options = PQconninfoParse(m_connectionString.toUtf8().constData(), nullptr);
    if (!options)
        return QStringLiteral("сервер PostgreSQL");
    QString host, port, dbname, user;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        const QByteArray key(o->keyword);
        const QString value = FromUtf8(o->val);
        if (key == "host" || (key == "hostaddr" && host.isEmpty()))
            host = value;
        else if (key == "port")
            port = value;
        else if (key == "dbname")
            dbname = value;
        else if (key == "user")
            user = value;
    }
    PQconninfoFree(options);
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    QString text = QStringLiteral("сервер PostgreSQL %1").arg(host);
    if (!port.isEmpty())
        text += QLatin1Char(':') + port;
    if (!dbname.isEmpty())
        text += QStringLiteral(", база %1").arg(dbname);
    // A malformed URI may have put pieces of its password into the host, the
    // port or the database name.
    return RedactPasswords(text, {m_connectionString});
}

namespace {
// A kept session closed less than this long ago is taken again without a ping.
constexpr qint64 kFreshIdleMs = 1000;
} // namespace

// Tries in this order: an open session is kept; an idle one closed less than a second ago is taken
// as it is; an older idle one is pinged and reused if it answers, otherwise ended. Only then is
// the string checked and a new session connected and set up.
void PostgresConnection::Open()
{
    if (m_conn)
        return;
    // Every open, whether reused or new, marks the catalogue unread, so the next lookup reads it
    // again.
    m_catalogueRead = false;
    if (m_idle && m_idleSince.isValid() && m_idleSince.elapsed() < kFreshIdleMs && PQstatus(m_idle) == CONNECTION_OK) {
        // Closed a moment ago (the catalogue questions close and open the
        // connection many times in a row): taken again without a round trip;
        // a server lost in that moment fails the next statement as lost.
        m_conn = m_idle;
        m_idle = nullptr;
        return;
    }
    if (m_idle) {
        // A kept session is taken again when it still answers.
        pg_result *ping = PQexec(m_idle, "SELECT 1");
        const bool alive = ping && PQresultStatus(ping) == PGRES_TUPLES_OK;
        PQclear(ping);
        if (alive) {
            m_conn = m_idle;
            m_idle = nullptr;
            return;
        }
        FinishIdle();
    }
    // An empty or blank string fails before libpq is asked.
    if (m_connectionString.trimmed().isEmpty())
        throw OrmenaError(QStringLiteral("Не указана строка подключения к серверу базы данных."));
    // libpq quotes a malformed string in its messages, password and all.
    char *parseError = nullptr;
    const QByteArray conninfo = m_connectionString.toUtf8();
    // Parsing first lets a malformed string fail with its own cause. libpq's text has its
    // passwords redacted before it is shown.
    PQconninfoOption *options = PQconninfoParse(conninfo.constData(), &parseError);
    if (!options) {
        const QString reason = RedactPasswords(LibpqText(parseError).trimmed(), {m_connectionString});
        PQfreemem(parseError);
        throw DatabaseUnavailable(QStringLiteral("Неверная строка подключения к серверу базы данных: %1.%2\r"
                                                 "Подробности: %3")
                                      .arg(ParseFailureCause(reason), GarbledNote(m_connectionString), reason));
    }
    PQconninfoFree(options);
    // A bounded wait: an unreachable server must not hang the program. The
    // default comes before the string (key=value or URI), so that a
    // connect_timeout the string gives wins, and only when the environment
    // (PGCONNECT_TIMEOUT) gives none.
    const QByteArray defaultTimeout = QByteArray::number(kDefaultConnectTimeoutSeconds);
    // The client encoding comes after the string, so UTF-8 holds whatever the
    // string says, and travels in the start-up message instead of a round trip.
    const char *const keywords[] = {"connect_timeout", "dbname", "client_encoding", nullptr};
    const char *const values[] = {qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT") ? defaultTimeout.constData() : nullptr,
                                  conninfo.constData(), "UTF8", nullptr};
    // The final 1 makes libpq expand the dbname value as a full connection string. Its keywords
    // therefore sit between the default timeout placed before it and the encoding placed after it.
    pg_conn *conn = PQconnectdbParams(keywords, values, 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        // The cause in Russian; libpq's own text (the server's, when it
        // answered) as the detail for whoever looks after the server.
        const QString reason = conn ? RedactPasswords(LibpqText(PQerrorMessage(conn)).trimmed(), {m_connectionString})
                                    : QStringLiteral("нет памяти");
        if (conn)
            PQfinish(conn);
        throw DatabaseUnavailable(QStringLiteral("Не удалось подключиться к серверу базы данных (%1): %2.%3\r"
                                                 "Подробности: %4")
                                      .arg(DatabasePath(), ConnectFailureCause(reason), GarbledNote(m_connectionString),
                                           reason));
    }
    // From here on m_conn is set, so any failure in the set-up below must finish the session and
    // reset m_conn, which the catch at the end does.
    m_conn = conn;
    // A new session holds no prepared statements. Close skips DEALLOCATE ALL until one is
    // prepared, and names queued from an older session are dropped.
    m_deallocatedAt = m_statementCounter;
    m_transactionDepth = 0;
    m_catalogueRead = false;
    m_unusedStatements.clear();
    try {
        // The session's settings and what it needs to know of the server go in
        // one round trip: a new session on the server is slow enough.
        QString settings = QStringLiteral("SET client_min_messages = warning; SET datestyle = 'ISO, YMD'; "
                                          "SET intervalstyle = 'postgres'; SET bytea_output = 'hex'; ");
        if (m_readOnlySession)
            settings += QStringLiteral("SET default_transaction_read_only = on; ");
        // The query always returns one row, because of the LEFT JOIN LATERAL on a single-row
        // subquery. The row holds the schema and type number of citext, preferring the current
        // schema, or nulls when citext is missing, plus the ICU root collation's name when it
        // exists.
        const QString question = QStringLiteral(
            "SELECT found.nspname, found.oid, (SELECT collname FROM pg_collation WHERE collname = 'und-x-icu' LIMIT 1) "
            "FROM (SELECT 1) one LEFT JOIN LATERAL (SELECT n.nspname::text, t.oid FROM pg_type t JOIN pg_namespace n "
            "ON n.oid = t.typnamespace WHERE t.typname = 'citext' ORDER BY n.nspname = current_schema() DESC LIMIT 1) "
            "found ON true");
        // PQexec runs the SET statements and the question together and keeps the last result, so
        // NativeRow reads the question's row.
        QStringList known = NativeRow(settings + question);
        // Case-blind text needs the citext type; a database owner may add it (it
        // is a trusted extension), otherwise the administrator must. A session
        // that only reads adds nothing and does without.
        if (known.value(0).isEmpty() && m_readOnlySession) {
            m_citextOid = 0;
            m_citextSchema.clear();
            m_collation.clear();
            return;
        }
        if (known.value(0).isEmpty()) {
            try {
                ExecuteNative(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"));
            } catch (const OrmenaError &error) {
                throw OrmenaError(QStringLiteral("В базе данных на сервере нет расширения citext, а добавить его не "
                                                 "удалось. Администратору сервера: CREATE EXTENSION citext; (пакет "
                                                 "postgresql-contrib).\r%1")
                                      .arg(error.Message()));
            }
            // After the extension is created, the question is asked again, without the settings
            // that are already applied.
            known = NativeRow(question);
        }
        m_citextSchema = known.value(0);
        m_citextOid = known.value(1).toUInt();
        // ICU's root collation knows every alphabet's case; without ICU the
        // database's own (a UTF-8 locale) is used.
        m_collation = known.value(2);
    } catch (...) {
        PQfinish(m_conn);
        m_conn = nullptr;
        throw;
    }
}

// The column type used for text: citext qualified by its schema, plus the ICU collation when the
// server has one, for example "public".citext COLLATE "und-x-icu".
QString PostgresConnection::TextType() const
{
    QString type = QuoteIdentifier(m_citextSchema) + QStringLiteral(".citext");
    if (!m_collation.isEmpty())
        type += QStringLiteral(" COLLATE ") + QuoteIdentifier(m_collation);
    return type;
}

// AboutToClose is emitted first and may close the connection itself, hence the second check. The
// session is then made reusable: queries are detached, an open or failed transaction is rolled
// back, and prepared statements are deallocated. A healthy, idle session is parked as m_idle with
// the time noted; any other is finished.
void PostgresConnection::Close()
{
    if (!m_conn)
        return;
    emit AboutToClose();
    if (!m_conn)
        return;
    for (PostgresQuery *query : std::as_const(m_queries))
        query->Detach();
    m_queries.clear();
    m_transactionDepth = 0;
    // The session is kept for the next open (the program closes and opens the
    // connection around many catalogue questions); what it held is let go.
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        PQclear(PQexec(m_conn, "ROLLBACK"));
    // (Only when a statement was prepared since the last time: a round trip saved.)
    if (m_statementCounter != m_deallocatedAt) {
        PQclear(PQexec(m_conn, "DEALLOCATE ALL"));
        m_deallocatedAt = m_statementCounter;
    }
    m_unusedStatements.clear();
    if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        m_idle = m_conn;
        m_idleSince.start();
    } else {
        PQfinish(m_conn);
    }
    m_conn = nullptr;
}

void PostgresConnection::FinishIdle()
{
    if (m_idle)
        PQfinish(m_idle);
    m_idle = nullptr;
}

void PostgresConnection::EnsureOpen()
{
    if (!m_conn)
        Open();
}

// Opens on demand before handing out the raw libpq handle.
pg_conn *PostgresConnection::Handle()
{
    EnsureOpen();
    return m_conn;
}

QByteArray PostgresConnection::NextStatementName()
{
    // Names run ormena_q1, ormena_q2 and so on. The counter never restarts, so names stay unique
    // across the sessions of this object.
    return QByteArray("ormena_q") + QByteArray::number(++m_statementCounter);
}

void PostgresConnection::Forget(PostgresQuery *query)
{
    m_queries.remove(query);
}

// Drops everything tied to the broken session, including pending index drops and any idle session,
// then always throws. The next call reconnects through EnsureOpen.
void PostgresConnection::FailConnectionLost(const QString &reason)
{
    for (PostgresQuery *query : std::as_const(m_queries))
        query->Detach();
    m_queries.clear();
    m_transactionDepth = 0;
    m_pendingDrops.clear();
    m_unusedStatements.clear();
    PQfinish(m_conn);
    m_conn = nullptr;
    FinishIdle();
    throw OrmenaError(QStringLiteral("Потеряна связь с сервером базы данных (%1): %2\r"
                                     "Несохранённые изменения отменены. Следующее действие подключится заново.")
                          .arg(DatabasePath(), RedactPasswords(reason, {m_connectionString})));
}

// An empty statement name runs sql as plain text, which may hold several statements but no
// parameters. Otherwise the prepared statement runs with the given values, and results come back
// as text.
pg_result *PostgresConnection::Run(const QByteArray &statementName, const QByteArray &sql, int count,
                                   const char *const *values, const int *lengths, const int *formats)
{
    return Call([&](pg_conn *conn) {
        return statementName.isEmpty() ? PQexec(conn, sql.constData())
                                       : PQexecPrepared(conn, statementName.constData(), count, values, lengths, formats, 0);
    });
}

// Handles every statement's round trip: open on demand, flush unused statement names, wrap the
// statement in a savepoint inside a transaction, then either record the success or turn the
// failure into an error. guarded is false only for transaction control, which a savepoint must not
// wrap.
pg_result *PostgresConnection::Call(const std::function<pg_result *(pg_conn *)> &operation, bool guarded)
{
    EnsureOpen();
    // Statements of queries already gone are let go in one round trip.
    if (m_unusedStatements.size() >= 32 && PQtransactionStatus(m_conn) != PQTRANS_INERROR) {
        QByteArray drop;
        for (const QByteArray &name : std::as_const(m_unusedStatements))
            drop += "DEALLOCATE " + name + ";";
        m_unusedStatements.clear();
        PQclear(PQexec(m_conn, drop.constData()));
    }
    // Inside a transaction a failing statement undoes only itself, as on SQLite,
    // instead of spoiling the whole transaction.
    guarded = guarded && m_transactionDepth > 0;
    if (guarded)
        PQclear(PQexec(m_conn, "SAVEPOINT ormena_statement"));
    pg_result *result = operation(m_conn);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    // m_changes takes the row count from the tag: "UPDATE 3" gives 3, and tags without a count
    // give 0. CREATE, ALTER and DROP tags make the catalogue stale.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        const QByteArray command(PQcmdStatus(result));
        if (!command.isEmpty())
            m_changes = QByteArray(PQcmdTuples(result)).toLongLong();
        if (MayHaveWritten(command))
            ++m_ownWrites;
        if (command.startsWith("CREATE") || command.startsWith("ALTER") || command.startsWith("DROP"))
            ForgetCatalogue();
        if (guarded)
            PQclear(PQexec(m_conn, "RELEASE SAVEPOINT ormena_statement"));
        return result;
    }
    // A broken link is reported as a lost connection before any rollback is tried on it.
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        const QString reason = FromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQclear(result);
        FailConnectionLost(reason);
    }
    // The savepoint is rolled back before DescribeFailure runs, so its catalogue lookups run in a
    // transaction that is usable again.
    if (guarded)
        PQclear(PQexec(m_conn, "ROLLBACK TO SAVEPOINT ormena_statement; RELEASE SAVEPOINT ormena_statement"));
    const QString message = DescribeFailure(result);
    PQclear(result);
    throw OrmenaError(message);
}

void PostgresConnection::ExecuteNative(const QString &sql)
{
    // Runs the text as given, without translation, through Call.
    PQclear(Run(QByteArray(), sql.toUtf8(), 0, nullptr, nullptr, nullptr));
}

void PostgresConnection::TransactionControl(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    // Transaction commands run unguarded, because a savepoint around BEGIN, SAVEPOINT or ROLLBACK
    // TO would interfere with the transaction they control.
    PQclear(Call([&](pg_conn *conn) { return PQexec(conn, text.constData()); }, false));
}

// Returns the first row's values as text, with nulls as empty strings; no rows give an empty list.
QStringList PostgresConnection::NativeRow(const QString &sql)
{
    pg_result *result = Run(QByteArray(), sql.toUtf8(), 0, nullptr, nullptr, nullptr);
    QStringList row;
    if (PQntuples(result) > 0)
        for (int c = 0; c < PQnfields(result); ++c)
            row.append(PQgetisnull(result, 0, c) ? QString() : FromUtf8(PQgetvalue(result, 0, c)));
    PQclear(result);
    return row;
}

// Runs a parameterized question directly through libpq rather than through Call, so there is no
// savepoint, no catalogue forgetting and no update of m_changes. Parameters go as text, with types
// the server infers. The first value of the first row comes back, empty when it is null or absent.
// A failure throws with the SQL appended, or as a lost connection.
QString PostgresConnection::NativeScalar(const QString &sql, const QStringList &parameters)
{
    EnsureOpen();
    QList<QByteArray> texts;
    std::vector<const char *> values;
    for (const QString &p : parameters)
        texts.append(p.toUtf8());
    for (const QByteArray &t : texts)
        values.push_back(t.constData());
    pg_result *result = PQexecParams(m_conn, sql.toUtf8().constData(), static_cast<int>(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        if (PQstatus(m_conn) == CONNECTION_BAD) {
            PQclear(result);
            FailConnectionLost(FromUtf8(PQerrorMessage(m_conn)).trimmed());
        }
        const QString message = DescribeFailure(result);
        PQclear(result);
        throw OrmenaError(message + QStringLiteral("\r") + sql);
    }
    if (MayHaveWritten(PQcmdStatus(result)))
        ++m_ownWrites;
    QString value;
    if (PQntuples(result) > 0 && PQnfields(result) > 0 && !PQgetisnull(result, 0, 0))
        value = FromUtf8(PQgetvalue(result, 0, 0));
    PQclear(result);
    return value;
}

std::optional<QByteArray> PostgresConnection::ChangeMarker()
{
    // Two equal snapshots (xmin:xmax:the transactions still running) see the
    // same rows: a transaction that ends between them either leaves the list of
    // running ones or moves xmax past itself, so the text changes. In READ
    // COMMITTED the next statement reads with the current snapshot; inside a
    // repeatable-read transaction the function returns that transaction's. The
    // rows written by this session's own open transaction are not in any
    // snapshot: the count of its writing statements covers them.
    if (!m_conn || (PQtransactionStatus(m_conn) != PQTRANS_IDLE && PQtransactionStatus(m_conn) != PQTRANS_INTRANS))
        return std::nullopt;
    // Newer servers call the snapshot function pg_current_snapshot and older ones
    // txid_current_snapshot; the server's version decides which one is asked.
    const QByteArray sql = PQserverVersion(m_conn) >= 130000 ? QByteArrayLiteral("SELECT pg_current_snapshot()::text")
                                                             : QByteArrayLiteral("SELECT txid_current_snapshot()::text");
    const qint64 changes = m_changes; // the last write's count stays what it was
    pg_result *result = nullptr;
    try {
        result = Run(QByteArray(), sql, 0, nullptr, nullptr, nullptr);
    } catch (const OrmenaError &) {
        m_changes = changes;
        // FailConnectionLost clears m_conn before it throws, which tells a lost connection apart
        // from a statement that only failed.
        if (!m_conn)
            throw; // the connection is lost: said as for any other statement
        return std::nullopt; // the statement failed and undid only itself: lists are read again
    }
    m_changes = changes;
    std::optional<QByteArray> marker;
    if (PQntuples(result) == 1 && PQnfields(result) == 1 && !PQgetisnull(result, 0, 0))
        marker = QByteArray(PQgetvalue(result, 0, 0)) + ' ' + QByteArray::number(m_ownWrites);
    PQclear(result);
    return marker;
}

// Jet schema statements are carried out by PostgresSchemaEditor in the server's dialect. Any other
// statement is translated, prepared, run once and discarded, and anything not starting with select
// drops the catalogue.
void PostgresConnection::Execute(const QString &statement)
{
    EnsureOpen();
    const JetStatement parsed = ParseJetStatement(statement);
    if (parsed.type != JetStatementType::Other) {
        // The editor forgets the catalogue read when the statement changes the tables.
        PostgresSchemaEditor(*this).Apply(parsed);
        return;
    }
    std::unique_ptr<DbQuery> query = Prepare(statement);
    query->Exec();
    if (!statement.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive))
        ForgetCatalogue(); // the statement may have changed the tables
}

// Registers the query so Close and a lost connection can detach it; the query's destructor removes
// it again through Forget.
std::unique_ptr<DbQuery> PostgresConnection::Prepare(const QString &sql)
{
    EnsureOpen();
    if (sql.trimmed().isEmpty())
        throw OrmenaError(QStringLiteral("Пустой текст запроса."));
    auto query = std::make_unique<PostgresQuery>(this, sql);
    m_queries.insert(query.get());
    return query;
}

// Nested levels use savepoints named after the depth before it grows: the second level sets
// ormena_level_1, the third ormena_level_2. These match the names Commit and Rollback build after
// they decrement the depth.
void PostgresConnection::BeginTransaction()
{
    EnsureOpen();
    if (m_transactionDepth == 0)
        TransactionControl(QStringLiteral("BEGIN"));
    else
        TransactionControl(QStringLiteral("SAVEPOINT ormena_level_%1").arg(m_transactionDepth));
    ++m_transactionDepth;
}

// Starts a read-only repeatable-read transaction counted as depth 1, so Commit or Rollback ends
// it. If taking the snapshot fails, the transaction is rolled back, unless a lost connection has
// already cleared it.
void PostgresConnection::BeginReadSnapshot()
{
    EnsureOpen();
    if (m_transactionDepth > 0)
        throw OrmenaError(QStringLiteral("Чтение одного снимка базы данных нельзя начать внутри другой транзакции."));
    TransactionControl(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    m_transactionDepth = 1;
    // The snapshot is taken at the transaction's first statement: that is now.
    try {
        ExecuteNative(QStringLiteral("SELECT 1"));
    } catch (...) {
        if (m_transactionDepth > 0) {
            try {
                Rollback();
            } catch (const OrmenaError &) {
                // The connection is gone: nothing is held any more.
            }
        }
        throw;
    }
}

QString PostgresConnection::ExactMatchCondition(const QString &column, DbColumnKind kind) const
{
    // Text columns are citext, case-blind; as text (a deterministic
    // collation) they compare exactly. Other kinds compare as they are.
    if (kind == DbColumnKind::Text || kind == DbColumnKind::LongText)
        return QStringLiteral("CAST(%1 AS text) IS NOT DISTINCT FROM CAST(? AS text)").arg(column);
    return column + QStringLiteral(" IS NOT DISTINCT FROM ?");
}

// Inner levels release their savepoint. The outermost COMMIT bypasses Call, because a savepoint
// cannot surround it, and the depth is zeroed first so a failure never leaves a stale count. A
// COMMIT that the server answers with a ROLLBACK tag, or that fails, is followed by an explicit
// ROLLBACK and reported as changes not saved.
void PostgresConnection::Commit()
{
    if (m_transactionDepth == 0 || !m_conn)
        throw OrmenaError(QStringLiteral("Нет открытой транзакции для сохранения."));
    if (m_transactionDepth > 1) {
        --m_transactionDepth;
        TransactionControl(QStringLiteral("RELEASE ormena_level_%1").arg(m_transactionDepth));
        return;
    }
    m_transactionDepth = 0;
    pg_result *result = PQexec(m_conn, "COMMIT");
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    // COMMIT of a failed transaction answers ROLLBACK: that is no success.
    const bool committed = status == PGRES_COMMAND_OK && QByteArray(PQcmdStatus(result)) == "COMMIT";
    if (committed) {
        PQclear(result);
        return;
    }
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        PQclear(result);
        FailConnectionLost(FromUtf8(PQerrorMessage(m_conn)).trimmed());
    }
    const QString message = status == PGRES_COMMAND_OK ? QStringLiteral("транзакция была прервана ошибкой")
                                                        : DescribeFailure(result);
    PQclear(result);
    PQclear(PQexec(m_conn, "ROLLBACK"));
    throw OrmenaError(QStringLiteral("Изменения не сохранены и отменены: %1").arg(message));
}

// An inner level rolls back to its savepoint and releases it, keeping the outer transaction: depth
// 3 becomes 2 and runs "ROLLBACK TO ormena_level_2; RELEASE ormena_level_2". The outermost level
// rolls back everything and forgets the catalogue.
void PostgresConnection::Rollback()
{
    if (m_transactionDepth == 0 || !m_conn)
        throw OrmenaError(QStringLiteral("Нет открытой транзакции для отмены."));
    if (m_transactionDepth > 1) {
        --m_transactionDepth;
        const QString name = QStringLiteral("ormena_level_%1").arg(m_transactionDepth);
        TransactionControl(QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(name));
        return;
    }
    m_transactionDepth = 0;
    TransactionControl(QStringLiteral("ROLLBACK"));
    ForgetCatalogue(); // a rolled-back schema change is gone too
}

// ---------------------------------------------------------------------------
// Catalogue

void PostgresConnection::ReadCatalogue()
{
    // Part 0 gives one row per table column, or, from the LEFT JOIN, one row with a null column
    // number for a table without columns. Part 1 gives one row per index, keyed by its table's
    // oid. Comments carry the program's names: a table comment holds its original name, a column
    // comment holds the original name and the declared Jet type on separate lines, and an index
    // comment holds its name, a key line and an optional third line used as a sort key.
    EnsureOpen();
    // One question for the whole schema: the tables with their columns (part
    // 0) and every index (part 1). The schema check asks for each table's
    // columns and indexes, and a round trip per table costs far more. The
    // comments are joined rather than asked for row by row (obj_description
    // runs a query per call), and each column's sequence comes along for the
    // check's seeds.
    const QByteArray sql =
        "SELECT 0, c.oid, c.relname::text, coalesce(td.description, c.relname::text), "
        "a.attnum::bigint, a.attname::text, coalesce(cd.description, ''), "
        "coalesce(a.attidentity::text, ''), coalesce(format_type(a.atttypid, a.atttypmod), ''), ''::text, "
        "coalesce(pg_get_serial_sequence(format('%I.%I', n.nspname, c.relname), a.attname), '') "
        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "LEFT JOIN pg_description td ON td.objoid = c.oid AND td.classoid = 'pg_class'::regclass AND td.objsubid = 0 "
        "LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
        "LEFT JOIN pg_description cd ON cd.objoid = c.oid AND cd.classoid = 'pg_class'::regclass "
        "AND cd.objsubid = a.attnum "
        "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'v', 'p') "
        "UNION ALL "
        "SELECT 1, x.indrelid, i.relname::text, coalesce(id.description, i.relname::text), "
        "i.oid::bigint, x.indisunique::text, (x.indpred IS NOT NULL)::text, array_to_string(x.indkey::int2[], ','), "
        "'', coalesce(nullif(split_part(id.description, E'\\n', 3), ''), '~'), '' "
        "FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid JOIN pg_namespace n ON n.oid = i.relnamespace "
        "LEFT JOIN pg_description id ON id.objoid = i.oid AND id.classoid = 'pg_class'::regclass AND id.objsubid = 0 "
        "WHERE n.nspname = current_schema() "
        "ORDER BY 1, 2, 10, 5";
    // Rows arrive grouped by part and then by table oid, with columns in column-number order. The
    // loop relies on this to start a new TableMeta whenever the oid changes.
    pg_result *result = Run(QByteArray(), sql, 0, nullptr, nullptr, nullptr);
    m_catalogue.clear();
    m_indexCatalogue.clear();
    for (int r = 0; r < PQntuples(result); ++r) {
        // In index rows, unique and partial arrive as boolean text, "true" or "false", and the key
        // column numbers as a comma list such as "1,3".
        if (QByteArray(PQgetvalue(result, r, 0)) == "1") {
            IndexMeta index;
            index.serverName = FromUtf8(PQgetvalue(result, r, 2));
            index.comment = FromUtf8(PQgetvalue(result, r, 3));
            index.unique = QByteArray(PQgetvalue(result, r, 5)) == "true";
            index.partial = QByteArray(PQgetvalue(result, r, 6)) == "true";
            for (const QByteArray &number : QByteArray(PQgetvalue(result, r, 7)).split(','))
                if (!number.isEmpty())
                    index.attnums.append(number.toInt());
            m_indexCatalogue[QByteArray(PQgetvalue(result, r, 1)).toUInt()].append(index);
            continue;
        }
        const unsigned oid = QByteArray(PQgetvalue(result, r, 1)).toUInt();
        if (m_catalogue.isEmpty() || m_catalogue.last().oid != oid) {
            TableMeta table;
            table.oid = oid;
            table.pgName = FromUtf8(PQgetvalue(result, r, 2));
            table.name = FromUtf8(PQgetvalue(result, r, 3));
            m_catalogue.append(table);
        }
        // A table without columns still gets its TableMeta; its single row has no column number.
        if (PQgetisnull(result, r, 4))
            continue;
        TableMeta &table = m_catalogue.last();
        PgColumnMeta column;
        column.table = table.name;
        column.attnum = QByteArray(PQgetvalue(result, r, 4)).toInt();
        const QString stored = FromUtf8(PQgetvalue(result, r, 5));
        const QString comment = FromUtf8(PQgetvalue(result, r, 6));
        const QString identity = FromUtf8(PQgetvalue(result, r, 7));
        const QString serverType = FromUtf8(PQgetvalue(result, r, 8));
        column.sequence = FromUtf8(PQgetvalue(result, r, 10));
        // A comment made of a name, a newline and a declared type marks a column made by the
        // engine: "Fio\nTEXT(40)" gives name Fio, kind Text, size 40.
        const qsizetype newline = comment.indexOf(QLatin1Char('\n'));
        if (newline > 0) {
            column.info.name = comment.left(newline);
            column.info.declaredType = comment.mid(newline + 1);
            column.info.kind = KindOfDeclaredType(column.info.declaredType, &column.info.size);
        } else {
            // A column made by other means: its kind from the server's type.
            column.info.name = stored;
            column.info.declaredType = serverType;
            if (serverType == QLatin1String("integer") || serverType == QLatin1String("bigint")
                || serverType == QLatin1String("smallint"))
                column.info.kind = DbColumnKind::Integer;
            else if (serverType.endsWith(QLatin1String("citext")) || serverType == QLatin1String("text"))
                column.info.kind = DbColumnKind::LongText;
            else if (serverType.startsWith(QLatin1String("character varying"))) {
                column.info.kind = DbColumnKind::Text;
                // "character varying(40)" gives 40; without a length the section is empty and the
                // size is 0.
                column.info.size = serverType.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).toInt();
            } else if (serverType == QLatin1String("boolean"))
                column.info.kind = DbColumnKind::Bit;
            else if (serverType == QLatin1String("double precision") || serverType == QLatin1String("real"))
                column.info.kind = DbColumnKind::Float;
            else if (serverType.startsWith(QLatin1String("numeric")))
                column.info.kind = DbColumnKind::Money;
            else if (serverType.startsWith(QLatin1String("timestamp")) || serverType == QLatin1String("date"))
                column.info.kind = DbColumnKind::DateTime;
            else if (serverType == QLatin1String("bytea"))
                column.info.kind = DbColumnKind::Image;
        }
        // An identity column is AutoInc whatever its comment says. Its server name becomes the
        // table's identityColumn, which PostgresQuery uses for RETURNING.
        if (!identity.isEmpty()) {
            column.info.kind = DbColumnKind::AutoInc;
            column.info.identity = true;
            table.identityColumn = stored;
        }
        table.columns.append(column);
    }
    PQclear(result);
    m_catalogueRead = true;
}

const QList<PostgresConnection::IndexMeta> &PostgresConnection::IndexMetaOf(unsigned tableOid)
{
    // Tables without indexes share one empty list. The returned reference stays valid only until
    // the catalogue is read again.
    static const QList<IndexMeta> none;
    Catalogue();
    const auto found = m_indexCatalogue.constFind(tableOid);
    return found == m_indexCatalogue.constEnd() ? none : *found;
}

std::optional<QString> PostgresConnection::IndexComment(const QString &serverName)
{
    Catalogue();
    for (const QList<IndexMeta> &indexes : std::as_const(m_indexCatalogue))
        for (const IndexMeta &index : indexes)
            if (index.serverName == serverName)
                return index.comment;
    return std::nullopt;
}

// Reads the catalogue when it was forgotten or when no session is open; in the latter case
// ReadCatalogue opens one through EnsureOpen. Pointers into the list, such as tableMeta and
// ColumnMeta return, last only until the next read.
const QList<PostgresConnection::TableMeta> &PostgresConnection::Catalogue()
{
    if (!m_catalogueRead || !m_conn)
        ReadCatalogue();
    return m_catalogue;
}

// Finds a table by its server name (the lowercased form) or by its original name, ignoring case.
const PostgresConnection::TableMeta *PostgresConnection::tableMeta(const QString &name)
{
    const QString wanted = name.trimmed();
    const QString pgWanted = PgName(name);
    for (const TableMeta &table : Catalogue())
        if (table.pgName == pgWanted || CompareNoCase(table.name.trimmed(), wanted) == 0)
            return &table;
    return nullptr;
}

const PgColumnMeta *PostgresConnection::ColumnMeta(unsigned tableOid, int attnum)
{
    if (tableOid == 0 || attnum <= 0)
        return nullptr;
    for (const TableMeta &table : Catalogue())
        if (table.oid == tableOid)
            for (const PgColumnMeta &column : table.columns)
                if (column.attnum == attnum)
                    return &column;
    return nullptr;
}

// Tables whose server name starts with ormena_ are left out; the rest are sorted ignoring case.
QStringList PostgresConnection::TableNames()
{
    QStringList names;
    for (const TableMeta &table : Catalogue())
        if (!table.pgName.startsWith(QLatin1String("ormena_")))
            names.append(table.name);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return CompareNoCase(a, b) < 0; });
    return names;
}

QString PostgresConnection::FindTable(const QString &name)
{
    const TableMeta *table = tableMeta(name);
    return table ? table->name : QString();
}

QList<DbColumnInfo> PostgresConnection::Columns(const QString &table)
{
    const TableMeta *meta = tableMeta(table);
    if (!meta)
        throw OrmenaError(QStringLiteral("Нет таблицы \"%1\" в базе данных.").arg(table.trimmed()));
    QList<DbColumnInfo> result;
    for (const PgColumnMeta &column : meta->columns)
        result.append(column.info);
    return result;
}

// Builds the program's view of a table's indexes. Each name comes from the comment's first line.
// Partial indexes get IgnoreNull, and DisallowNull applies when the comment's second line ends
// with "|disallow". Columns are listed as original names in key order. Indexes waiting in
// m_pendingDrops are hidden, so a drop shows at once, before it is carried out.
QList<DbIndexInfo> PostgresConnection::Indexes(const QString &table)
{
    const TableMeta *meta = tableMeta(table);
    if (!meta)
        throw OrmenaError(QStringLiteral("Нет таблицы \"%1\" в базе данных.").arg(table.trimmed()));
    QList<DbIndexInfo> list;
    for (const IndexMeta &stored : IndexMetaOf(meta->oid)) {
        if (m_pendingDrops.contains(stored.serverName))
            continue;
        DbIndexInfo index;
        index.name = stored.comment.section(QLatin1Char('\n'), 0, 0);
        index.unique = stored.unique;
        if (stored.partial)
            index.nullMode = DbIndexNullMode::IgnoreNull;
        else if (stored.comment.section(QLatin1Char('\n'), 1, 1).endsWith(QLatin1String("|disallow")))
            index.nullMode = DbIndexNullMode::DisallowNull;
        for (const int attnum : stored.attnums)
            for (const PgColumnMeta &column : meta->columns)
                if (column.attnum == attnum)
                    index.columns.append(column.info.name);
        list.append(index);
    }
    return list;
}

void PostgresConnection::ApplyPendingIndexDrops()
{
    // Does nothing without pending drops or without an open session.
    if (m_pendingDrops.isEmpty() || !m_conn)
        return;
    // The set is copied and cleared before any work starts, and every drop runs inside one
    // transaction. For each index, its table is looked up first. Then the index and the constraint
    // named by PgNotNullConstraintName are dropped, both with IF EXISTS, so a missing one is no
    // error.
    const QSet<QString> drops = m_pendingDrops;
    m_pendingDrops.clear();
    DbTransaction transaction(*this);
    for (const QString &name : drops) {
        // An index that refused empty values has a check of the same name.
        const QString table = NativeScalar(
            QStringLiteral("SELECT t.relname FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
                           "JOIN pg_class t ON t.oid = x.indrelid JOIN pg_namespace n ON n.oid = i.relnamespace "
                           "WHERE i.relname = $1 AND n.nspname = current_schema()"),
            {name});
        ExecuteNative(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QuoteIdentifier(name)));
        if (!table.isEmpty())
            ExecuteNative(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT IF EXISTS %2")
                              .arg(QuoteIdentifier(table), QuoteIdentifier(PgNotNullConstraintName(name))));
    }
    transaction.Commit();
    ForgetCatalogue();
}

// Turns a failed result into a Russian message, with the server's primary text in parentheses,
// chosen by SQLSTATE. The cases are check and not-null violations, uniqueness, concurrent
// conflicts, read-only, rights, missing tables or fields, syntax, unsuitable values, resources and
// unavailability; anything else gets a general error. A null result falls back to the connection's
// error text and gets the general message.
QString PostgresConnection::DescribeFailure(pg_result *result)
{
    const QString own = result ? FromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)).trimmed()
                               : FromUtf8(PQerrorMessage(m_conn)).trimmed();
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    const QString constraint = result ? FromUtf8(PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME)) : QString();
    const QString tableName = result ? FromUtf8(PQresultErrorField(result, PG_DIAG_TABLE_NAME)) : QString();
    auto withOwn = [&own](const QString &text) { return text + QStringLiteral(" (") + own + QLatin1Char(')'); };

    if (state == "23514" || state == "23502") {
        // The engine's own checks carry their Russian message as a comment.
        if (!constraint.isEmpty() && PQtransactionStatus(m_conn) != PQTRANS_INERROR) {
            try {
                const QString message = NativeScalar(
                    QStringLiteral("SELECT obj_description(c.oid, 'pg_constraint') FROM pg_constraint c "
                                   "JOIN pg_class t ON t.oid = c.conrelid JOIN pg_namespace n ON n.oid = t.relnamespace "
                                   "WHERE c.conname = $1 AND t.relname = $2 AND n.nspname = current_schema()"),
                    {constraint, tableName});
                if (!message.isEmpty())
                    return message + QLatin1Char('.');
            } catch (const OrmenaError &) {
            }
        }
        return state == "23502" ? withOwn(QStringLiteral("Поле не может быть пустым"))
                                : withOwn(QStringLiteral("Значение не проходит проверку поля"));
    }
    if (state == "23505") {
        QString text = QStringLiteral("Нарушена уникальность: такое значение в таблице уже есть");
        const TableMeta *table = tableName.isEmpty() ? nullptr : tableMeta(tableName);
        if (table && PQtransactionStatus(m_conn) != PQTRANS_INERROR) {
            try {
                // Finds the unique index whose server name, as PgIndexName builds it, equals the
                // violated constraint. The message then names the table, the fields (singular or
                // plural wording by their count) and the index.
                for (const DbIndexInfo &index : Indexes(table->name))
                    if (PgIndexName(table->name, index.name) == constraint)
                        text = QStringLiteral("Нарушена уникальность: в таблице %1 повторяется значение %2 %3 "
                                              "(уникальный индекс \"%4\")")
                                   .arg(table->name,
                                        index.columns.size() == 1 ? QStringLiteral("поля") : QStringLiteral("полей"),
                                        index.columns.join(QStringLiteral(", ")), index.name);
            } catch (const OrmenaError &) {
            }
        }
        return withOwn(text);
    }
    if (state == "40001" || state == "40P01")
        return withOwn(QStringLiteral("Одновременно с Вами эти данные изменил другой оператор; действие отменено, "
                                      "повторите его"));
    if (state == "25006")
        return withOwn(QStringLiteral("База данных открыта только для чтения, изменения невозможны"));
    if (state == "42501")
        return withOwn(QStringLiteral("Нет прав на это действие с базой данных"));
    if (state == "42P01")
        return withOwn(QStringLiteral("Нет таблицы"));
    if (state == "42703")
        return withOwn(QStringLiteral("Нет поля"));
    if (state == "42601")
        return withOwn(QStringLiteral("Синтаксическая ошибка в тексте запроса"));
    if (state.startsWith("22"))
        return withOwn(QStringLiteral("Значение не подходит по типу или размеру поля"));
    if (state.startsWith("53"))
        return withOwn(QStringLiteral("Серверу базы данных не хватает ресурсов (места на диске или памяти)"));
    if (state == "57P01" || state == "57P02" || state == "57P03" || state.startsWith("08"))
        return withOwn(QStringLiteral("Сервер базы данных недоступен"));
    return withOwn(QStringLiteral("Ошибка базы данных"));
}

// Reflects only the session mode chosen with SetReadOnlySession; what the server's rights allow is
// not checked.
QString PostgresConnection::ReadOnlyReason() const
{
    if (!IsConnected() || !m_readOnlySession)
        return QString();
    return QStringLiteral("Соединение с сервером базы данных открыто только для чтения: изменения не сохраняются.");
}
