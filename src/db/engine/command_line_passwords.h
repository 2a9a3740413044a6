// Passwords given on a command line (a connection string in an argument) are
// readable by every local user in `ps` and /proc/<pid>/cmdline while the
// process runs. The program keeps its own copy of the arguments, warns in
// Russian on stderr, and overwrites each password in the process's argument
// memory at once, as database clients do. Never throws.
#pragma once

#include <string>
#include <vector>

// The arguments as given, kept before they are wiped: owns the strings and an
// argv-style array of pointers to them (null-terminated) for the toolkit.
class KeptArguments {
public:
    KeptArguments(int argc, char **argv);
    KeptArguments(const KeptArguments &) = delete;
    KeptArguments &operator=(const KeptArguments &) = delete;
    int &Argc() { return m_argc; }
    char **Argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char *> m_pointers;
    int m_argc = 0;
};

// Overwrites with 'x' every password that a connection string in argv[1..]
// holds (a URI's "user:password@", "?password=", the key=value "password=",
// quoted or not, with its backslash escapes; also after "--option="), in
// place and as written, so that the argument keeps its length and its quotes.
// Returns how many arguments held one.
int WipePasswordsFromArguments(int argc, char **argv);

// The warning printed on stderr when WipePasswordsFromArguments found one.
const char *CommandLinePasswordWarning();

// Keeps the arguments, wipes the passwords from argv and warns on stderr when
// there were any. The program goes on with the kept copy.
void ProtectCommandLinePasswords(int argc, char **argv);
