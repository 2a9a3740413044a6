/*
 * Overwrites passwords found in command-line arguments in place in argv, so the process's argument
 * list no longer shows them. A warning goes to stderr only when something was wiped. KeptArguments
 * holds its own copy of the strings, with an argv-style pointer array, and that copy does not
 * share memory with argv.
 */
#include "db/engine/command_line_passwords.h"

#include "db/engine/connection_string_redaction.h"

#include <QString>

#include <cstdio>
#include <cstring>

KeptArguments::KeptArguments(int argc, char **argv)
    : m_argc(argc)
{
    m_strings.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        m_strings.emplace_back(argv[i] ? argv[i] : "");
    // The pointers are taken only after every string is in place, so no later growth of m_strings
    // can move them. The trailing null mirrors argv's end.
    for (std::string &text : m_strings)
        m_pointers.push_back(text.data());
    m_pointers.push_back(nullptr);
}

int WipePasswordsFromArguments(int argc, char **argv)
{
    int wiped = 0;
    // The search starts at 1, which leaves the program name alone.
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        // Byte for byte: every place found is a place in the argument's
        // memory, whatever its encoding (the syntax is ASCII).
        const qsizetype length = static_cast<qsizetype>(std::strlen(argv[i]));
        // Latin-1 maps each byte to one QChar, so a span's start and length are byte offsets into
        // argv[i].
        const QString text = QString::fromLatin1(argv[i], length);
        // "--database=postgresql://..." names the string after the "=".
        qsizetype offset = 0;
        if (text.startsWith(QLatin1String("--")) && text.contains(QLatin1Char('=')))
            offset = text.indexOf(QLatin1Char('=')) + 1;
        const QList<PasswordSpan> spans = PasswordSpansIn(text.mid(offset));
        // The password as written: quotes stay, escapes go with what they escape.
        for (const PasswordSpan &span : spans)
            std::memset(argv[i] + offset + span.start, 'x', static_cast<size_t>(span.length));
        if (!spans.isEmpty())
            ++wiped;
    }
    return wiped;
}

const char *CommandLinePasswordWarning()
{
    return "Внимание: пароль указан в командной строке, а её видят все пользователи компьютера (ps). "
           "Пока программа запускалась, пароль был виден; в истории команд оболочки он остаётся. "
           "Пароль стёрт из списка аргументов процесса. Храните пароль в файле ~/.pgpass (права 0600) "
           "или в переменной окружения PGPASSWORD, а в строке подключения его не указывайте.\n";
}

void ProtectCommandLinePasswords(int argc, char **argv)
{
    if (WipePasswordsFromArguments(argc, argv) > 0) {
        std::fputs(CommandLinePasswordWarning(), stderr);
        std::fflush(stderr);
    }
}
