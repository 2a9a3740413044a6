// The failures of the database layer that callers must tell apart from an
// ordinary refused statement: a file that cannot be used at all (damaged, or
// not a database of the engine), a database that cannot be written, and one
// that cannot be reached for a reason of the environment. Each carries the
// Russian message the operator sees, like every OrmenaError.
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

// The database cannot be reached or made for a reason of the environment, not
// a fault of the program: a folder where the file should be, a folder or disk
// where the file cannot be created, a server that cannot be reached or a
// connection string that cannot be read. The message names the cause.
class DatabaseUnavailable : public OrmenaError {
public:
    using OrmenaError::OrmenaError;
};
