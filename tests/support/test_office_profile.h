#pragma once

#include <QString>

// The office profile of a test program: one of a few kept profiles, each held
// by one running test program at a time through a lock file beside it, so
// that the programs ctest runs side by side never share an office. LibreOffice
// runs one office per profile, and a program that ends stops the office it
// sees without documents, even while another program is about to open one.
// A kept profile starts warm. Empty when every profile is held: the program
// then uses the usual one.
QString TakeTestOfficeProfile();
