// The fill engine's answer for a template it reads but cannot fill
// faithfully (text in a code page no converter here reads, ...): not a
// damaged file, so the caller fills it through the word processor instead.
// Derived from OrmenaError so that a caller without that route still shows
// the Russian reason rather than losing it.
#pragma once

#include "common/errors.h"

class FillNeedsOffice : public OrmenaError {
public:
    using OrmenaError::OrmenaError;
};
