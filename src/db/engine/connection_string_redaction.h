// Hides database passwords in any text that may carry a connection string (a
// message, a log line, libpq's own error text): every password is replaced by
// "***" before the text reaches a person. Never throws; a text without a
// password comes back unchanged.
#pragma once

#include <QString>
#include <QStringList>

// What a hidden password is shown as.
inline constexpr const char *kRedactedPassword = "***";

// The text with every password written in it hidden: the value of
// "password=" in the key=value form (quoted or not, in any letter case), the
// password query parameter of a URI ("?password=" / "&password="), and the
// password of a URI's "user:password@" part.
QString RedactPasswords(const QString &text);

// The same, and besides every occurrence of the passwords the given connection
// strings hold (as written and percent-decoded, and for a malformed URI the
// pieces libpq may have read as a port or a database name), so that a message
// quoting a fragment of a malformed string does not show it either.
QString RedactPasswords(const QString &text, const QStringList &connectionStrings);

// The passwords a connection string holds, found without libpq (it may be
// malformed): the values described above, a key=value one as libpq reads it
// (quotes taken off, backslash escapes resolved), a URI's as written.
QStringList PasswordsIn(const QString &connectionString);

// Where a password stands in a connection string as written: its first
// character and how many follow (the quotes around a key=value one are not
// part of it, its backslash escapes are), and the value as PasswordsIn gives it.
struct PasswordSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    QString value;
};

// Every non-empty password of the connection string with its place, read as
// libpq reads the two forms: in key=value, "password" with optional blanks
// around "=", its value either in single quotes or up to the next ASCII blank,
// in both "\x" standing for x; in a URI, the user information's password and
// the "password" query parameter. A text decoded byte for byte (Latin-1)
// gives the places in bytes.
QList<PasswordSpan> PasswordSpansIn(const QString &connectionString);
