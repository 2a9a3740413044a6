// Reads the options of a command line one by one: "--name value" and
// "--name=value" alike. A missing value is reported with the option's name,
// in Russian; what the options mean is the caller's.
#pragma once

#include <QString>
#include <QStringList>

class CommandOptionReader {
public:
    explicit CommandOptionReader(const QStringList &arguments) : m_arguments(arguments) {}

    // Moves to the next argument; false after the last one.
    bool Next();
    // The option's name (the part before "=" of "--name=value").
    const QString &Option() const { return m_option; }
    // The argument as it was written.
    const QString &Argument() const { return m_arguments.at(m_index); }
    // The option's value: the part after "=", or else the next argument, which
    // is then used up. False, with error set, when there is none.
    bool TakeValue(QString &value, QString &error);

private:
    const QStringList &m_arguments;
    qsizetype m_index = -1;
    qsizetype m_next = 0;
    QString m_option;
    QString m_inlineValue;
    bool m_hasInlineValue = false;
};
