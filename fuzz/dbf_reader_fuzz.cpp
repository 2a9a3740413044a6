// Feeds arbitrary bytes to the DBF reader as a table file: a malformed table
// must end in OrmenaError, never in a crash, an endless loop or a read past
// the data.
#include "common/errors.h"
#include "docs/locator/dbf_reader.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// One in-memory file reused for every input, reached by its /proc path.
int TableFile()
{
    static const int fd = [] {
        const int created = ::memfd_create("ormena-dbf-fuzz", MFD_CLOEXEC);
        if (created < 0)
            std::abort();
        return created;
    }();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = TableFile();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    try {
        const DbfTable table(QStringLiteral("/proc/self/fd/%1").arg(fd));
        const int fields = static_cast<int>(table.Fields().size());
        const int records = table.RecordCount();
        for (int record = 0; record < records && record < 64; ++record) {
            (void)table.IsDeleted(record);
            for (int field = 0; field < fields; ++field)
                (void)table.Value(record, field);
        }
        if (fields > 0)
            (void)table.FindFirst(table.Fields().first().name, QStringLiteral("KEY"));
        (void)table.FieldIndex(QStringLiteral("ALIAS"));
    } catch (const OrmenaError &) {
        // a table the reader refuses, with its message
    }
    return 0;
}
