// The program entry: title, splash, data module, windows, message loop, and
// shutdown in the reverse order of creation.
//
// The order around the working file: the schema check and the first reading
// of the lists run while the whole-file integrity check reads the file in
// another thread. Nothing is written to the file before that check has passed
// (a write waits for it); a damaged file ends the program with one message,
// during the start or from the message loop, with nothing written.
#pragma once

int RunOrmena(int argc, char **argv);
