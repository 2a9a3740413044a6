#include "docs/fill/zip_package.h"

#include "common/errors.h"

#include <QFile>
#include <QIODevice>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

QString ZipReason(zip_error_t *error)
{
    const int code = zip_error_code_zip(error);
    switch (code) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("файл не является zip-архивом");
    case ZIP_ER_INCONS:
        return QStringLiteral("архив повреждён (оглавление не согласовано с данными)");
    case ZIP_ER_CRC:
        return QStringLiteral("архив повреждён (не совпадает контрольная сумма)");
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
        return QStringLiteral("архив обрезан или повреждён");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("неизвестный способ сжатия");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("шаблон защищён паролем");
    case ZIP_ER_MEMORY:
        return QStringLiteral("недостаточно памяти");
    case ZIP_ER_ZLIB:
        return QStringLiteral("сжатые данные повреждены");
    default:
        return QStringLiteral("ошибка архива: %1").arg(QString::fromUtf8(zip_error_strerror(error)));
    }
}

[[noreturn]] void Fail(const QString &reason)
{
    throw OrmenaError(QStringLiteral("Шаблон повреждён: ") + reason);
}

// Buffers of a part's size (a few hundred KB for a contract's body) are kept
// per thread from one fill to the next. Freed, the C library hands memory of
// that size back to the system and maps it anew at the next fill, which costs
// more than the fill's own work; a batch fills one template after another.
// A buffer larger than this is freed after use, so one huge template does not
// stay in memory.
constexpr qsizetype kKeptBufferSize = 16 * 1024 * 1024;

// Kept buffers of one thread. A buffer handed out as a QByteArray is taken
// back only once nobody else holds it (it is detached again).
struct KeptBuffers {
    QByteArray inflated;           // the last part read
    QByteArray packed;             // its compressed bytes
    std::vector<QByteArray> spare; // compressed parts written before
};

KeptBuffers &Kept()
{
    static thread_local KeptBuffers buffers;
    return buffers;
}

// A buffer of size bytes, reusing kept's memory when nobody else holds it and
// it is large enough; kept is left empty when the size is beyond the bound.
QByteArray &Reuse(QByteArray &kept, qsizetype size)
{
    if (!kept.isDetached() || size > kKeptBufferSize)
        kept = QByteArray();
    if (kept.capacity() < size)
        kept.reserve(size);
    kept.resize(size);
    return kept;
}

// A spare buffer for a compressed part, empty when none is kept.
QByteArray TakeSpare()
{
    std::vector<QByteArray> &spare = Kept().spare;
    if (spare.empty())
        return QByteArray();
    QByteArray buffer = std::move(spare.back());
    spare.pop_back();
    return buffer;
}

void KeepSpare(QByteArray &&buffer)
{
    // A package has the body and a few headers and footers rewritten.
    std::vector<QByteArray> &spare = Kept().spare;
    if (buffer.isDetached() && buffer.capacity() <= kKeptBufferSize && spare.size() < 8)
        spare.push_back(std::move(buffer));
}

// A part compressed ahead of writing: its source tells libzip the method, the
// sizes and the CRC, so libzip copies the bytes as they are.
struct Deflated {
    QByteArray data;
    zip_uint64_t size = 0;
    zip_uint32_t crc = 0;
    qsizetype offset = 0;
    zip_error_t error;
};

zip_int64_t DeflatedSource(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *part = static_cast<Deflated *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        part->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qsizetype count = static_cast<qsizetype>(
            std::min<zip_uint64_t>(length, static_cast<zip_uint64_t>(part->data.size() - part->offset)));
        std::memcpy(data, part->data.constData() + part->offset, static_cast<std::size_t>(count));
        part->offset += count;
        return count;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *stat = static_cast<zip_stat_t *>(data);
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC
            | ZIP_STAT_ENCRYPTION_METHOD;
        stat->size = part->size;
        stat->comp_size = static_cast<zip_uint64_t>(part->data.size());
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->encryption_method = ZIP_EM_NONE;
        stat->crc = part->crc;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&part->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&part->error);
        KeepSpare(std::move(part->data));
        delete part;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&part->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The compressor's work buffer is allocated once per thread and kept: it
// costs more to allocate than a small part costs to compress, and a batch
// fills one template after another.
std::vector<std::uint8_t> &LevelBuffer()
{
    static thread_local std::vector<std::uint8_t> buffer(ISAL_DEF_LVL1_DEFAULT);
    return buffer;
}

// DEFLATE by ISA-L's igzip at level 1: about four times the speed of
// libdeflate's fastest level for a part written anew at every fill, and
// about 4 % larger.
std::unique_ptr<Deflated> Deflate(const QByteArray &data)
{
    // The compressor counts in 32 bits; no template part comes near that.
    if (data.size() > std::numeric_limits<std::uint32_t>::max() / 2)
        return nullptr;
    auto part = std::make_unique<Deflated>();
    zip_error_init(&part->error);
    // Stored blocks are the worst case: the data and a few bytes per block.
    const qsizetype bound = data.size() + data.size() / 1000 + ISAL_DEF_MAX_HDR_SIZE + 1024;
    part->data = TakeSpare();
    Reuse(part->data, bound);
    std::vector<std::uint8_t> &level = LevelBuffer();
    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    stream.level = 1;
    stream.level_buf = level.data();
    stream.level_buf_size = static_cast<std::uint32_t>(level.size());
    stream.next_in = reinterpret_cast<std::uint8_t *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<std::uint32_t>(data.size());
    stream.next_out = reinterpret_cast<std::uint8_t *>(part->data.data());
    stream.avail_out = static_cast<std::uint32_t>(bound);
    stream.end_of_stream = 1;
    stream.flush = NO_FLUSH;
    if (isal_deflate_stateless(&stream) != COMP_OK || stream.avail_in != 0)
        return nullptr;
    part->data.resize(static_cast<qsizetype>(stream.total_out));
    part->size = static_cast<zip_uint64_t>(data.size());
    part->crc = crc32_gzip_refl(0, reinterpret_cast<const unsigned char *>(data.constData()),
                                static_cast<std::uint64_t>(data.size()));
    return part;
}

} // namespace

ZipPackage::ZipPackage(const QByteArray &data)
{
    zip_error_t error;
    zip_error_init(&error);
    // libzip gets a buffer of its own: writing the package anew replaces the
    // buffer's contents, and libzip frees what it replaced.
    void *copy = std::malloc(static_cast<std::size_t>(std::max<qsizetype>(data.size(), 1)));
    if (!copy)
        Fail(QStringLiteral("недостаточно памяти"));
    std::memcpy(copy, data.constData(), static_cast<std::size_t>(data.size()));
    m_size = data.size();
    m_source = zip_source_buffer_create(copy, static_cast<zip_uint64_t>(data.size()), 1, &error);
    if (!m_source) {
        std::free(copy);
        const QString reason = ZipReason(&error);
        zip_error_fini(&error);
        Fail(reason);
    }
    m_archive = zip_open_from_source(m_source, 0, &error);
    if (!m_archive) {
        const QString reason = ZipReason(&error);
        zip_error_fini(&error);
        zip_source_free(m_source);
        m_source = nullptr;
        Fail(reason);
    }
    zip_error_fini(&error);
    // The source outlives the archive: Save reads the written package from it.
    zip_source_keep(m_source);
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0
            && (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
            zip_discard(m_archive);
            m_archive = nullptr;
            zip_source_free(m_source);
            m_source = nullptr;
            throw OrmenaError(QStringLiteral("Шаблон защищён паролем: его части зашифрованы"));
        }
    }
}

ZipPackage::~ZipPackage()
{
    if (m_archive)
        zip_discard(m_archive);
    if (m_source)
        zip_source_free(m_source);
}

QStringList ZipPackage::Names() const
{
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char *name = zip_get_name(m_archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS))
            names << QString::fromUtf8(name);
    return names;
}

qint64 ZipPackage::IndexOf(const QString &name) const
{
    return zip_name_locate(m_archive, name.toUtf8().constData(), ZIP_FL_ENC_GUESS);
}

bool ZipPackage::Contains(const QString &name) const
{
    return IndexOf(name) >= 0;
}

QByteArray ZipPackage::Read(const QString &name, qint64 maxSize) const
{
    const qint64 index = IndexOf(name);
    if (index < 0)
        Fail(QStringLiteral("нет части «%1»").arg(name));
    zip_stat_t stat;
    if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        Fail(ZipReason(zip_get_error(m_archive)) + QStringLiteral(" («%1»)").arg(name));
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > static_cast<zip_uint64_t>(maxSize))
        Fail(QStringLiteral("часть «%1» распаковывается в %2 байт, больше допустимого").arg(name).arg(stat.size));
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    if ((stat.valid & needed) == needed && stat.comp_method == ZIP_CM_DEFLATE)
        return Inflate(index, stat, name);
    zip_file_t *file = zip_fopen_index(m_archive, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        Fail(ZipReason(zip_get_error(m_archive)) + QStringLiteral(" («%1»)").arg(name));
    // The size in the directory may lie: never read more than the bound.
    QByteArray data;
    const qint64 expected = (stat.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(stat.size) : 0;
    data.resize(expected + 1);
    qint64 total = 0;
    for (;;) {
        if (total == data.size()) {
            if (total > maxSize)
                break;
            data.resize(std::min<qint64>(maxSize + 1, total * 2 + 4096));
        }
        const zip_int64_t got = zip_fread(file, data.data() + total, static_cast<zip_uint64_t>(data.size() - total));
        if (got < 0) {
            const QString reason = ZipReason(zip_file_get_error(file));
            zip_fclose(file);
            Fail(reason + QStringLiteral(" («%1»)").arg(name));
        }
        if (got == 0)
            break;
        total += got;
    }
    zip_fclose(file);
    if (total > maxSize)
        Fail(QStringLiteral("часть «%1» распаковывается больше, чем в %2 байт").arg(name).arg(maxSize));
    data.resize(total);
    return data;
}

// A deflated part is read as it is stored and inflated by ISA-L in one call,
// into a buffer of the size the directory gives: several times faster than
// libzip's stream through zlib. The CRC is checked as libzip would.
QByteArray ZipPackage::Inflate(qint64 index, const zip_stat_t &stat, const QString &name) const
{
    zip_file_t *file = zip_fopen_index(m_archive, static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED);
    if (!file)
        Fail(ZipReason(zip_get_error(m_archive)) + QStringLiteral(" («%1»)").arg(name));
    // The compressed size can lie too: it is bounded by the package itself.
    if (stat.comp_size > static_cast<zip_uint64_t>(m_size)) {
        zip_fclose(file);
        Fail(QStringLiteral("архив обрезан или повреждён («%1»)").arg(name));
    }
    QByteArray &packed = Reuse(Kept().packed, static_cast<qsizetype>(stat.comp_size));
    const zip_int64_t got = zip_fread(file, packed.data(), stat.comp_size);
    QString reason;
    if (got < 0)
        reason = ZipReason(zip_file_get_error(file));
    else if (static_cast<zip_uint64_t>(got) != stat.comp_size)
        reason = QStringLiteral("архив обрезан или повреждён");
    zip_fclose(file);
    if (!reason.isEmpty())
        Fail(reason + QStringLiteral(" («%1»)").arg(name));
    // The caller gets the kept buffer itself (shared, not copied); once it lets
    // go, the next part read goes into the same memory.
    QByteArray &data = Reuse(Kept().inflated, static_cast<qsizetype>(stat.size));
    inflate_state state;
    isal_inflate_init(&state);
    state.next_in = reinterpret_cast<std::uint8_t *>(packed.data());
    state.avail_in = static_cast<std::uint32_t>(packed.size());
    state.next_out = reinterpret_cast<std::uint8_t *>(data.data());
    state.avail_out = static_cast<std::uint32_t>(data.size());
    // The part must end exactly where the directory says: a stream that stops
    // short or wants more room is damaged.
    if (isal_inflate_stateless(&state) != ISAL_DECOMP_OK || state.avail_out != 0
        || state.block_state != ISAL_BLOCK_FINISH)
        Fail(QStringLiteral("сжатые данные повреждены («%1»)").arg(name));
    if (crc32_gzip_refl(0, reinterpret_cast<const unsigned char *>(data.constData()),
                        static_cast<std::uint64_t>(data.size()))
        != stat.crc)
        Fail(QStringLiteral("архив повреждён (не совпадает контрольная сумма) («%1»)").arg(name));
    return data;
}

void ZipPackage::Replace(const QString &name, const QByteArray &data)
{
    const qint64 index = IndexOf(name);
    if (index < 0)
        Fail(QStringLiteral("нет части «%1»").arg(name));
    zip_stat_t stat;
    const bool haveTime = zip_stat_index(m_archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0
        && (stat.valid & ZIP_STAT_MTIME);
    std::unique_ptr<Deflated> part = Deflate(data);
    if (!part)
        throw OrmenaError(QStringLiteral("Не удалось сжать часть «%1» шаблона").arg(name));
    // The source owns the part from here on and frees it with itself.
    zip_source_t *source = zip_source_function(m_archive, &DeflatedSource, part.get());
    if (!source) {
        zip_error_fini(&part->error);
        throw OrmenaError(QStringLiteral("Не удалось записать часть «%1» шаблона: %2")
                              .arg(name, QString::fromUtf8(zip_strerror(m_archive))));
    }
    part.release();
    if (zip_file_replace(m_archive, static_cast<zip_uint64_t>(index), source, 0) != 0) {
        zip_source_free(source);
        throw OrmenaError(QStringLiteral("Не удалось записать часть «%1» шаблона: %2")
                              .arg(name, QString::fromUtf8(zip_strerror(m_archive))));
    }
    if (haveTime)
        zip_file_set_mtime(m_archive, static_cast<zip_uint64_t>(index), stat.mtime, 0);
}

QByteArray ZipPackage::Save()
{
    if (zip_close(m_archive) != 0) {
        const QString reason = QString::fromUtf8(zip_strerror(m_archive));
        zip_discard(m_archive);
        m_archive = nullptr;
        throw OrmenaError(QStringLiteral("Не удалось собрать заполненный документ: ") + reason);
    }
    m_archive = nullptr;
    // An archive without changes is not written: the source still holds the original.
    QByteArray out;
    zip_stat_t stat;
    if (zip_source_stat(m_source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(m_source) != 0)
        throw OrmenaError(QStringLiteral("Не удалось собрать заполненный документ"));
    out.resize(static_cast<qsizetype>(stat.size));
    qint64 total = 0;
    while (total < out.size()) {
        const zip_int64_t got =
            zip_source_read(m_source, out.data() + total, static_cast<zip_uint64_t>(out.size() - total));
        if (got <= 0)
            break;
        total += got;
    }
    zip_source_close(m_source);
    if (total != out.size())
        throw OrmenaError(QStringLiteral("Не удалось собрать заполненный документ"));
    return out;
}

// ---- ZipFileArchive

namespace {

QString TableZipReason(zip_error_t *error)
{
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("Файл защищён паролем");
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
        if (zip_error_code_system(error) != 0 && zip_error_code_zip(error) == ZIP_ER_OPEN)
            return QStringLiteral("Файл не открывается: %1").arg(QString::fromLocal8Bit(zip_error_strerror(error)));
        break;
    default:
        break;
    }
    return QStringLiteral("Файл повреждён: ") + ZipReason(error);
}

// The unpacked bytes of one part, read from libzip as they are asked for.
class ZipPartDevice : public QIODevice {
public:
    ZipPartDevice(zip_file_t *file, QString name) : m_file(file), m_name(std::move(name))
    {
        QIODevice::open(QIODevice::ReadOnly);
    }
    ~ZipPartDevice() override
    {
        if (m_file)
            zip_fclose(m_file);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!m_file)
            return -1;
        const zip_int64_t got = zip_fread(m_file, data, static_cast<zip_uint64_t>(maxSize));
        if (got < 0) {
            setErrorString(TableZipReason(zip_file_get_error(m_file)) + QStringLiteral(" («%1»)").arg(m_name));
            return -1;
        }
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    zip_file_t *m_file = nullptr;
    QString m_name;
};

} // namespace

ZipFileArchive::ZipFileArchive(const QString &path)
{
    int code = 0;
    m_archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!m_archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = TableZipReason(&error);
        zip_error_fini(&error);
        throw OrmenaError(reason);
    }
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0
            && (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
            zip_discard(m_archive);
            m_archive = nullptr;
            throw OrmenaError(QStringLiteral("Файл защищён паролем"));
        }
    }
}

ZipFileArchive::~ZipFileArchive()
{
    if (m_archive)
        zip_discard(m_archive);
}

bool ZipFileArchive::Contains(const QString &name) const
{
    return zip_name_locate(m_archive, name.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
}

std::unique_ptr<QIODevice> ZipFileArchive::Open(const QString &name) const
{
    const zip_int64_t index = zip_name_locate(m_archive, name.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        throw OrmenaError(QStringLiteral("Файл повреждён: нет части «%1»").arg(name));
    zip_file_t *file = zip_fopen_index(m_archive, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        throw OrmenaError(TableZipReason(zip_get_error(m_archive)) + QStringLiteral(" («%1»)").arg(name));
    return std::make_unique<ZipPartDevice>(file, name);
}

QByteArray ZipFileArchive::Read(const QString &name, qint64 maxSize) const
{
    std::unique_ptr<QIODevice> part = Open(name);
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const qint64 got = part->read(buffer, sizeof buffer);
        if (got < 0)
            throw OrmenaError(part->errorString());
        if (got == 0)
            break;
        data.append(buffer, got);
        if (data.size() > maxSize)
            throw OrmenaError(QStringLiteral("Файл повреждён: часть «%1» больше %2 байт").arg(name).arg(maxSize));
    }
    return data;
}

void WriteZipArchive(const QString &path, const QList<QPair<QString, QByteArray>> &parts, const QStringList &stored)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    auto fail = [&](const QString &reason) {
        if (archive)
            zip_discard(archive);
        throw OrmenaError(QStringLiteral("Файл %1 не записан: %2").arg(path, reason));
    };
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail(reason);
    }
    for (const auto &part : parts) {
        // libzip reads the bytes when the archive is closed: they live in parts until then.
        zip_source_t *source = zip_source_buffer(archive, part.second.constData(),
                                                 static_cast<zip_uint64_t>(part.second.size()), 0);
        if (!source)
            fail(QString::fromUtf8(zip_strerror(archive)));
        const zip_int64_t index = zip_file_add(archive, part.first.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail(QString::fromUtf8(zip_strerror(archive)));
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 stored.contains(part.first) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0)
        fail(QString::fromUtf8(zip_strerror(archive)));
}
