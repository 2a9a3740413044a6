// The loadable SQLite extension "ormena": the collation ORMENA_NOCASE and the
// functions the program registers on its own connections, for the stock
// sqlite3 tool and other SQLite programs. With it loaded (".load ormena"),
// an Ormena database can be checked, backed up, queried and changed there.
#include "db/sqlite/sqlite_functions.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

extern "C" __attribute__((visibility("default"))) int sqlite3_ormena_init(sqlite3 *db, char **errorMessage,
                                                                         const sqlite3_api_routines *api)
{
    SQLITE_EXTENSION_INIT2(api);
    try {
        RegisterEngineFunctions(db);
    } catch (const std::exception &error) {
        if (errorMessage)
            *errorMessage = sqlite3_mprintf("%s", error.what());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}
