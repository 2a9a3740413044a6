// The failures of the database layer that callers must tell apart from an
// ordinary refused statement: a file that cannot be used at all (damaged, or
// not a database of the engine), and a database that cannot be written. Both
// carry the Russian message the operator sees, like every OrmenaError.
#pragma once

#include "common/errors.h"

// The file is damaged or is not a database of the engine. Nothing may be
// written to it; the operation that met it stops.
class UnusableDatabaseFile : public OrmenaError {
public:
    using OrmenaError::OrmenaError;
};

// The database, or the folder that holds it, cannot be written: the change was
// not saved, and what was typed must be kept.
class ReadOnlyDatabase : public OrmenaError {
public:
    using OrmenaError::OrmenaError;
};
