/*
 * Steps through a command's arguments: Next splits a "--name=value" argument into its option and
 * inline value, and TakeValue returns that value or uses up the following argument.
 */
#include "app/command_option_reader.h"

bool CommandOptionReader::Next()
{
    if (m_next >= m_arguments.size())
        return false;
    m_index = m_next++;
    m_option = m_arguments.at(m_index);
    // Only "--" arguments are split, at the first '=': "--out=a=b" gives "--out" and "a=b", while
    // "-x=1" stays a whole option.
    m_hasInlineValue = m_option.startsWith(QLatin1String("--")) && m_option.contains(QLatin1Char('='));
    if (m_hasInlineValue) {
        const qsizetype equals = m_option.indexOf(QLatin1Char('='));
        m_inlineValue = m_option.mid(equals + 1);
        m_option = m_option.left(equals);
    }
    return true;
}

bool CommandOptionReader::TakeValue(QString &value, QString &error)
{
    if (m_hasInlineValue) {
        value = m_inlineValue;
        return true;
    }
    if (m_next >= m_arguments.size()) {
        error = QStringLiteral("Не указано значение параметра %1").arg(m_option);
        return false;
    }
    // The argument taken here is skipped by the next call to Next.
    value = m_arguments.at(m_next++);
    return true;
}
