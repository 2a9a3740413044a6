// The order in which document production applies a replacement list: a pair
// whose find text is the beginning of another pair's find text would spoil the
// longer marker ("&ДАТА" inside "&ДАТАРОЖДЕНИЯ"), so it waits for that pair.
#pragma once

#include "docs/fill/replace_list.h"

// The list in production order: a pair whose find text begins another pair's
// find text (letter case ignored, Cyrillic included) comes after that longer
// pair; every other pair keeps its place relative to the rest, so a value that
// holds a later marker still gets that marker replaced.
TaReplace OrderForProduction(const TaReplace &list);

// True when shorter is the beginning of longer and not the whole of it, letter case ignored.
bool IsNamePrefix(const QString &shorter, const QString &longer);
