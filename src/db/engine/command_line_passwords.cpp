#include "db/engine/command_line_passwords.h"

#include "db/engine/connection_string_redaction.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>

KeptArguments::KeptArguments(int argc, char **argv)
    : m_argc(argc)
{
    m_strings.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        m_strings.emplace_back(argv[i] ? argv[i] : "");
    for (std::string &text : m_strings)
        m_pointers.push_back(text.data());
    m_pointers.push_back(nullptr);
}

namespace {

// Overwrites every occurrence of the secret's bytes in the argument.
bool Overwrite(char *argument, const QByteArray &secret)
{
    if (secret.isEmpty())
        return false;
    bool found = false;
    const size_t length = std::strlen(argument);
    for (char *at = argument; static_cast<size_t>(at - argument) + secret.size() <= length;) {
        char *hit = static_cast<char *>(memmem(at, length - static_cast<size_t>(at - argument), secret.constData(),
                                               static_cast<size_t>(secret.size())));
        if (!hit)
            break;
        std::memset(hit, 'x', static_cast<size_t>(secret.size()));
        found = true;
        at = hit + secret.size();
    }
    return found;
}

} // namespace

int WipePasswordsFromArguments(int argc, char **argv)
{
    int wiped = 0;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        QString text = QString::fromLocal8Bit(argv[i]);
        // "--database=postgresql://..." names the string after the "=".
        if (text.startsWith(QLatin1String("--")) && text.contains(QLatin1Char('=')))
            text = text.mid(text.indexOf(QLatin1Char('=')) + 1);
        bool found = false;
        for (const QString &password : PasswordsIn(text)) {
            found = Overwrite(argv[i], password.toLocal8Bit()) || found;
            // A percent-encoded one as written, and decoded, wherever it stands.
            const QByteArray decoded = QByteArray::fromPercentEncoding(password.toUtf8());
            if (decoded != password.toUtf8())
                found = Overwrite(argv[i], decoded) || found;
        }
        if (found)
            ++wiped;
    }
    return wiped;
}

const char *CommandLinePasswordWarning()
{
    return "Внимание: пароль указан в командной строке, а её видят все пользователи компьютера (ps). "
           "Храните пароль в файле ~/.pgpass или в переменной окружения PGPASSWORD, а в строке подключения "
           "его не указывайте. Пароль стёрт из списка аргументов процесса.\n";
}

void ProtectCommandLinePasswords(int argc, char **argv)
{
    if (WipePasswordsFromArguments(argc, argv) > 0) {
        std::fputs(CommandLinePasswordWarning(), stderr);
        std::fflush(stderr);
    }
}
