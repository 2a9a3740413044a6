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

// The value of a key=value "password": quoted (backslash escapes, possibly
// never closed) or up to the next white space.
QString KeyValuePassword(const QString &text, qsizetype at, qsizetype *end)
{
    if (at < text.size() && text.at(at) == QLatin1Char('\'')) {
        QString value;
        qsizetype i = at + 1;
        for (; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                value += text.at(++i);
                continue;
            }
            if (c == QLatin1Char('\'')) {
                ++i;
                break;
            }
            value += c;
        }
        *end = i;
        return value;
    }
    qsizetype i = at;
    while (i < text.size() && !text.at(i).isSpace())
        ++i;
    *end = i;
    return text.mid(at, i - at);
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
        QStringLiteral("((?:^|[\\s;,(\"'])password\\s*=\\s*)(?:'(?:[^'\\\\]|\\\\.)*'?|[^\\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(keyValue, QStringLiteral("\\1") + hidden);
    // A URI's user:password@ (up to the last "@" of the word: a password may hold one).
    static const QRegularExpression userInfo(
        QStringLiteral("((?:postgres(?:ql)?[:/]++|[A-Za-z][A-Za-z0-9+.-]*://)[^:/@\\s\"]*:)[^\\s\"]*@"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(userInfo, QStringLiteral("\\1") + hidden + QLatin1Char('@'));
    return out;
}

QStringList PasswordsIn(const QString &connectionString)
{
    QStringList found;
    const QString text = connectionString;
    // key=value
    static const QRegularExpression key(QStringLiteral("(?:^|[\\s;])password\\s*=\\s*"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (auto it = key.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        qsizetype end = 0;
        found.append(KeyValuePassword(text, match.capturedEnd(), &end));
    }
    // A URI's query parameter.
    static const QRegularExpression query(QStringLiteral("[?&]password=([^&]*)"),
                                          QRegularExpression::CaseInsensitiveOption);
    for (auto it = query.globalMatch(text); it.hasNext();)
        found.append(it.next().captured(1));
    // A URI's user:password@, read as leniently as a malformed one needs: the
    // user information runs to the last "@" (libpq stops at a "/" and reads the
    // rest as host, port and database, so the password may be anywhere there).
    const QString source = text.trimmed();
    const QRegularExpressionMatch start =
        UriStart().match(source, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (start.hasMatch()) {
        const QString rest = source.mid(start.capturedEnd());
        const qsizetype lastAt = rest.lastIndexOf(QLatin1Char('@'));
        const qsizetype colon = lastAt > 0 ? rest.left(lastAt).indexOf(QLatin1Char(':')) : -1;
        if (colon >= 0)
            found.append(rest.mid(colon + 1, lastAt - colon - 1));
    }
    found.removeAll(QString());
    found.removeDuplicates();
    return found;
}

QString RedactPasswords(const QString &text, const QStringList &connectionStrings)
{
    QStringList secrets;
    for (const QString &connectionString : connectionStrings) {
        for (const QString &password : PasswordsIn(connectionString)) {
            const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(password.toUtf8()));
            for (const QString &whole : {password, decoded}) {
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
