#include "db/engine/connection_string_redaction.h"

#include <QByteArray>
#include <QRegularExpression>

#include <algorithm>

namespace {

// A URI's scheme and the slashes after it: "postgresql://", also a misspelt
// one ("postgres:/", "postgresql//") that is refused and quoted back.
const QRegularExpression &UriStart()
{
    static const QRegularExpression start(QStringLiteral("(?:postgres(?:ql)?[:/]++|[A-Za-z][A-Za-z0-9+.-]*://)"),
                                          QRegularExpression::CaseInsensitiveOption);
    return start;
}

// libpq's blanks are the C locale's: ASCII only, so that the bytes of a
// multi-byte character read as Latin-1 never end a value.
bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f') || c == QLatin1Char('\v');
}

// The value of a key=value "password" that begins at `at`, as libpq reads it:
// in single quotes (possibly never closed) or up to the next blank, "\x"
// standing for x in both. The span is the value as written, quotes excluded.
PasswordSpan KeyValuePassword(const QString &text, qsizetype at)
{
    PasswordSpan span;
    const bool quoted = at < text.size() && text.at(at) == QLatin1Char('\'');
    qsizetype i = quoted ? at + 1 : at;
    span.start = i;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            if (i + 1 < text.size())
                span.value += text.at(++i);
            continue;
        }
        if (quoted ? c == QLatin1Char('\'') : IsBlank(c))
            break;
        span.value += c;
    }
    span.length = i - span.start;
    return span;
}

} // namespace

QString RedactPasswords(const QString &text)
{
    const QString hidden = QLatin1String(kRedactedPassword);
    QString out = text;
    // A URI's query parameter, up to the next parameter.
    static const QRegularExpression query(QStringLiteral("([?&]password=)[^&\\s\"]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    out.replace(query, QStringLiteral("\\1") + hidden);
    // The key=value form, quoted or not.
    static const QRegularExpression keyValue(
        QStringLiteral("((?:^|[\\s;,(\"'])password\\s*=\\s*)(?:'(?:[^'\\\\]|\\\\[\\s\\S])*'?|(?:[^\\s\\\\]|\\\\[\\s\\S])*\\\\?)"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(keyValue, QStringLiteral("\\1") + hidden);
    // A URI's user:password@ (up to the last "@" of the word: a password may hold one).
    static const QRegularExpression userInfo(
        QStringLiteral("((?:postgres(?:ql)?[:/]++|[A-Za-z][A-Za-z0-9+.-]*://)[^:/@\\s\"]*:)[^\\s\"]*@"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(userInfo, QStringLiteral("\\1") + hidden + QLatin1Char('@'));
    return out;
}

QList<PasswordSpan> PasswordSpansIn(const QString &connectionString)
{
    QList<PasswordSpan> found;
    const QString &text = connectionString;
    // key=value, the key found wherever it begins a word: a malformed string
    // that libpq refuses part-way still has its password found.
    static const QRegularExpression key(
        QStringLiteral("(?:^|[ \\t\\n\\r\\f\\v;])password[ \\t\\n\\r\\f\\v]*=[ \\t\\n\\r\\f\\v]*"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = key.globalMatch(text); it.hasNext();)
        found.append(KeyValuePassword(text, it.next().capturedEnd()));
    // A URI's query parameter.
    static const QRegularExpression query(QStringLiteral("[?&]password=([^&]*)"),
                                          QRegularExpression::CaseInsensitiveOption);
    for (auto it = query.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        found.append({match.capturedStart(1), match.capturedLength(1), match.captured(1)});
    }
    // A URI's user:password@, read as leniently as a malformed one needs: the
    // user information runs to the last "@" (libpq stops at a "/" and reads the
    // rest as host, port and database, so the password may be anywhere there).
    qsizetype begin = 0;
    while (begin < text.size() && IsBlank(text.at(begin)))
        ++begin;
    const QRegularExpressionMatch start =
        UriStart().match(text, begin, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (start.hasMatch()) {
        const qsizetype lastAt = text.lastIndexOf(QLatin1Char('@'));
        const qsizetype colon = lastAt > start.capturedEnd() ? text.indexOf(QLatin1Char(':'), start.capturedEnd()) : -1;
        if (colon >= 0 && colon < lastAt)
            found.append({colon + 1, lastAt - colon - 1, text.mid(colon + 1, lastAt - colon - 1)});
    }
    found.removeIf([](const PasswordSpan &span) { return span.length == 0 || span.value.isEmpty(); });
    return found;
}

QStringList PasswordsIn(const QString &connectionString)
{
    QStringList found;
    for (const PasswordSpan &span : PasswordSpansIn(connectionString))
        found.append(span.value);
    found.removeDuplicates();
    return found;
}

QString RedactPasswords(const QString &text, const QStringList &connectionStrings)
{
    QStringList secrets;
    for (const QString &connectionString : connectionStrings) {
        for (const PasswordSpan &span : PasswordSpansIn(connectionString)) {
            // As libpq reads it, as written (escapes and all), and percent-decoded.
            const QString &password = span.value;
            const QString written = connectionString.mid(span.start, span.length);
            const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(password.toUtf8()));
            for (const QString &whole : {password, written, decoded}) {
                secrets.append(whole);
                // Pieces libpq may quote on their own (a port, a host, a database name).
                static const QRegularExpression separators(QStringLiteral("[/:@?#&=,\\s]"));
                for (const QString &piece : whole.split(separators, Qt::SkipEmptyParts))
                    if (piece.size() >= 2)
                        secrets.append(piece);
            }
        }
    }
    secrets.removeDuplicates();
    // Longer ones first, so that a piece never leaves the rest of a whole password behind.
    std::sort(secrets.begin(), secrets.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QString out = text;
    for (const QString &secret : std::as_const(secrets))
        out.replace(secret, QLatin1String(kRedactedPassword));
    return RedactPasswords(out);
}
