/*
 * Builds a zip archive in memory. libzip writes into a growable buffer source, which is read back
 * whole after zip_close. Each part is stored or deflated at level 9, and optionally AES-256
 * encrypted.
 */
#include "zip_fixture.h"

#include <zip.h>

QByteArray ZipOf(const std::vector<ArchivePart> &parts, const char *password)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The extra reference keeps the buffer alive after zip_close; it is released at
    // zip_source_free.
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const ArchivePart &part : parts) {
        // With freep 0 the bytes are not copied, so the parts must outlive zip_close.
        zip_source_t *source = zip_source_buffer(archive, part.data.constData(), part.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, part.name.constData(), source, 0);
        const bool stored = part.stored || part.name == "mimetype";
        zip_set_file_compression(archive, index, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        if (password)
            zip_file_set_encryption(archive, index, ZIP_EM_AES_256, password);
    }
    zip_close(archive);
    zip_source_open(buffer);
    zip_stat_t stat;
    zip_source_stat(buffer, &stat);
    QByteArray out(static_cast<qsizetype>(stat.size), '\0');
    zip_source_read(buffer, out.data(), stat.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}
