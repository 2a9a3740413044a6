/*
 * Keeps the program's settings in one INI file through QSettings, shaped like a registry key tree:
 * key and value names resolve case-insensitively against what is stored, whole numbers and flags
 * are written as decimal text and doubles as 8 little-endian bytes. OpenSettingsKey finds the file
 * (override, environment, user config folder), reads it once to learn its status, saves a damaged
 * file aside before QSettings may rewrite it, and installs the single process-wide TSettingsKey.
 * Releasing that object syncs the file, and changing the folder releases it first, so the next
 * open reads the new file.
 */
#include "common/settings_store.h"

#include "common/message_boxes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

const QString kFileName = QStringLiteral("Ormena.ini");
// The registry path of the program's keys, as QSettings groups.
const QStringList kRootSegments = {QStringLiteral("SOFTWARE"), QStringLiteral("Ormena")};

// Empty means no override; only SetSettingsFolder sets it, already trimmed.
QString g_folderOverride;
// Owns the one open key; resetting it runs the destructor that syncs the file.
std::unique_ptr<TSettingsKey> g_settingsKey;
// Damaged store files already saved aside in this process (one copy each).
QSet<QString> g_damagedFilesSaved;

QStringList splitPath(const QString &path)
{
    QString text = path;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList segments;
    for (const QString &segment : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString trimmed = segment.trimmed();
        if (!trimmed.isEmpty())
            segments.append(trimmed);
    }
    return segments;
}

QString joinGroup(const QString &group, const QString &child)
{
    return group.isEmpty() ? child : group + QLatin1Char('/') + child;
}

// The spelling already stored for a name, so that names differing only in
// letter case address the same key or value.
QString storedSpelling(const QStringList &existing, const QString &name)
{
    // The first case-insensitive match in stored order wins: with "Data" stored, "DATA" gives
    // "Data"; an unknown name comes back as given, which is the spelling a write then creates.
    for (const QString &candidate : existing) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return name;
}

// The group is entered and left again, so the QSettings object stays at its root group, which
// every full path built here relies on.
QStringList childGroupsOf(QSettings &settings, const QString &group)
{
    if (group.isEmpty())
        return settings.childGroups();
    settings.beginGroup(group);
    const QStringList groups = settings.childGroups();
    settings.endGroup();
    return groups;
}

QStringList childKeysOf(QSettings &settings, const QString &group)
{
    if (group.isEmpty())
        return settings.childKeys();
    settings.beginGroup(group);
    const QStringList keys = settings.childKeys();
    settings.endGroup();
    return keys;
}

// Walks one level at a time, replacing each segment with its stored spelling at that level;
// segments not stored yet stay as given, so the result serves both for reading and for the path a
// write creates.
QString resolveGroup(QSettings &settings, QString group, const QStringList &segments)
{
    for (const QString &segment : segments)
        group = joinGroup(group, storedSpelling(childGroupsOf(settings, group), segment));
    return group;
}

// QSettings rewrites a file it could only partly parse without the lines it
// did not understand. Before that happens, keep a copy of the file as it was
// and tell the operator where it is. False when no copy could be made: the
// store is then left alone.
bool SaveDamagedFileAside(const QString &file)
{
    // A later open of the same damaged file in this process succeeds with no second copy or
    // message.
    if (g_damagedFilesSaved.contains(file))
        return true;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString copy = file + QStringLiteral(".damaged-") + stamp;
    // An existing copy name gets "-2", "-3" and so on appended until a free one is found.
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = file + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    // OpenSettingsKey then refuses to open, so QSettings never gets the chance to rewrite the
    // unread lines away.
    if (!QFile::copy(file, copy)) {
        ShowMessageBox(QStringLiteral("Файл настроек \"%1\" повреждён: часть его строк не удалось прочитать.\r"
                                      "Сохранить его копию не удалось, поэтому настройки программы в него "
                                      "записываться не будут, пока файл не будет исправлен или удалён.")
                           .arg(QDir::toNativeSeparators(file)),
                       QString(), mkWarning);
        return false;
    }
    // Recorded only after a successful copy, so a failed copy is tried again on the next open.
    g_damagedFilesSaved.insert(file);
    ShowMessageBox(QStringLiteral("Файл настроек \"%1\" повреждён: часть его строк не удалось прочитать.\r"
                                  "Копия файла сохранена как \"%2\"; прочитанные настройки будут записаны в "
                                  "файл заново.")
                       .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(copy)),
                   QString(), mkWarning);
    return true;
}

} // namespace

// ---- Where the store lives -------------------------------------------------

QString SettingsFolder()
{
    if (!g_folderOverride.isEmpty())
        return g_folderOverride;
    // A blank or all-space variable counts as unset.
    const QString fromEnvironment = qEnvironmentVariable("ORMENA_CONFIG_DIR").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Ormena");
}

QString SettingsFilePath()
{
    return QDir(SettingsFolder()).filePath(kFileName);
}

void SetSettingsFolder(const QString &folder)
{
    // Releasing first writes pending changes to the file of the old folder; callers must
    // OpenSettingsKey again afterwards.
    CloseSettingsKey();
    g_folderOverride = folder.trimmed();
}

// Only the override is remembered, so an empty previous value puts back the environment or default
// lookup; construction and destruction both release the open key.
ScopedSettingsFolder::ScopedSettingsFolder(const QString &folder)
    : m_previous(g_folderOverride)
{
    SetSettingsFolder(folder);
}

ScopedSettingsFolder::~ScopedSettingsFolder()
{
    SetSettingsFolder(m_previous);
}

// ---- The settings object ---------------------------------------------------

TSettingsKey::TSettingsKey(std::unique_ptr<QSettings> settings, QString group, QString keyPath)
    : m_settings(std::move(settings)), m_group(std::move(group)), m_keyPath(std::move(keyPath))
{
}

TSettingsKey::~TSettingsKey()
{
    // A failed write is only logged; no caller learns of it.
    m_settings->sync();
    if (m_settings->status() == QSettings::AccessError)
        qWarning("Settings could not be written to %s", qPrintable(m_settings->fileName()));
}

QString TSettingsKey::GroupOf(const QString &subKey) const
{
    return resolveGroup(*m_settings, m_group, splitPath(subKey));
}

QString TSettingsKey::ValuePath(const QString &name, const QString &subKey) const
{
    const QString group = GroupOf(subKey);
    // E.g. group "SOFTWARE/Ormena/Data", sub-key "sub" and name "width", with "Sub" and "Width"
    // stored, give "SOFTWARE/Ormena/Data/Sub/Width".
    return joinGroup(group, storedSpelling(childKeysOf(*m_settings, group), name));
}

QVariant TSettingsKey::RawValue(const QString &name, const QString &subKey) const
{
    return m_settings->value(ValuePath(name, subKey));
}

std::optional<QString> TSettingsKey::ReadStringValue(const QString &name, const QString &subKey) const
{
    const QVariant value = RawValue(name, subKey);
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList:
        // An unquoted text with commas, edited into the file by hand, comes
        // back split; it is the same text.
        return value.toStringList().join(QLatin1Char(','));
    // Anything else, such as the byte array WriteDouble stores or the invalid QVariant of a
    // missing value, gives nothing.
    default:
        return std::nullopt;
    }
}

bool TSettingsKey::ValueExists(const QString &name, const QString &subKey) const
{
    return m_settings->contains(ValuePath(name, subKey));
}

bool TSettingsKey::KeyExists(const QString &subKey) const
{
    const QStringList segments = splitPath(subKey);
    // An empty sub-key names the open key itself, which exists.
    if (segments.isEmpty())
        return true;
    // Only the parent is resolved; the last segment is then matched case-insensitively, so "A\\b"
    // is true when the group for "A" has a child "B".
    const QString parent = resolveGroup(*m_settings, m_group, segments.mid(0, segments.size() - 1));
    const QStringList children = childGroupsOf(*m_settings, parent);
    return children.contains(segments.last(), Qt::CaseInsensitive);
}

QStringList TSettingsKey::ValueNames(const QString &subKey) const
{
    // Value names only, in their stored spelling; sub-keys are not listed.
    return childKeysOf(*m_settings, GroupOf(subKey));
}

QString TSettingsKey::ReadString(const QString &name, const QString &defaultValue, const QString &subKey) const
{
    return ReadStringValue(name, subKey).value_or(defaultValue);
}

int TSettingsKey::ReadInteger(const QString &name, int defaultValue, const QString &subKey) const
{
    const std::optional<QString> text = ReadStringValue(name, subKey);
    if (!text)
        return defaultValue;
    bool ok = false;
    // Trimmed and base 10: " 42 " gives 42, while "0x2A", "4.5" or a number outside int give the
    // default.
    const int value = text->trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool TSettingsKey::ReadBool(const QString &name, bool defaultValue, const QString &subKey) const
{
    const std::optional<QString> text = ReadStringValue(name, subKey);
    if (!text)
        return defaultValue;
    bool ok = false;
    // Parsed as 64-bit, so "5000000000" and "-1" are true, "0" false, and "yes" gives the default.
    const qlonglong value = text->trimmed().toLongLong(&ok, 10);
    return ok ? value != 0 : defaultValue;
}

std::optional<double> TSettingsKey::ReadDouble(const QString &name, const QString &subKey) const
{
    const QVariant value = RawValue(name, subKey);
    // Only a byte array counts; a double typed into the file as text is a failed read.
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray bytes = value.toByteArray();
    if (bytes.size() != static_cast<qsizetype>(sizeof(double)))
        return std::nullopt;
    // Reads least significant byte first whatever the host's byte order, matching WriteDouble.
    const double number = qFromLittleEndian<double>(bytes.constData());
    // A stored NaN or infinity reads back as a failure.
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

void TSettingsKey::WriteString(const QString &name, const QString &value, const QString &subKey)
{
    // Groups on the path that are not stored yet are created by setValue, which is how writing
    // creates a sub-key.
    m_settings->setValue(ValuePath(name, subKey), value);
}

void TSettingsKey::WriteInteger(const QString &name, int value, const QString &subKey)
{
    WriteString(name, QString::number(value), subKey);
}

void TSettingsKey::WriteBool(const QString &name, bool value, const QString &subKey)
{
    WriteString(name, value ? QStringLiteral("1") : QStringLiteral("0"), subKey);
}

void TSettingsKey::WriteDouble(const QString &name, double value, const QString &subKey)
{
    // Stored as the registry keeps a double: its 8 bytes, least significant first.
    QByteArray bytes(sizeof(double), '\0');
    qToLittleEndian<double>(value, bytes.data());
    m_settings->setValue(ValuePath(name, subKey), bytes);
}

void TSettingsKey::DeleteKey(const QString &subKey)
{
    // Without this guard GroupOf would return the open key's own group and remove would erase the
    // whole open key.
    if (splitPath(subKey).isEmpty())
        return; // the open key itself is not a sub-key
    // Removes the group with every key and group below it; a sub-key that is not stored resolves
    // to an absent path and nothing changes.
    m_settings->remove(GroupOf(subKey));
}

// ---- Opening and closing ---------------------------------------------------

bool OpenSettingsKey(const QString &name)
{
    // Released first, so SettingsKey() is null on every failure below.
    CloseSettingsKey();

    const QString folder = SettingsFolder();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return false;
    const QString file = SettingsFilePath();
    auto settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    settings->childGroups(); // reads the file, so that its status is known
    // A read-only file is refused rather than opened for reading only.
    if (settings->status() == QSettings::AccessError || !settings->isWritable())
        return false;
    // A partly parsed file is opened only once a copy of it is kept.
    if (settings->status() == QSettings::FormatError && !SaveDamagedFileAside(file))
        return false;

    QStringList segments = kRootSegments;
    const QStringList nameSegments = splitPath(name.trimmed());
    segments.append(nameSegments);
    // Resolved against the file's spelling, so opening "data" reuses a stored "Data" group.
    const QString group = resolveGroup(*settings, QString(), segments);
    // Built from the caller's segments as given: "data\\x" gives "SOFTWARE\\Ormena\\data\\x" even
    // when the group is "SOFTWARE/Ormena/Data/x".
    QString keyPath = QStringLiteral("SOFTWARE\\Ormena");
    if (!nameSegments.isEmpty())
        keyPath += QLatin1Char('\\') + nameSegments.join(QLatin1Char('\\'));
    g_settingsKey.reset(new TSettingsKey(std::move(settings), group, keyPath));
    return true;
}

void CloseSettingsKey()
{
    g_settingsKey.reset();
}

TSettingsKey *SettingsKey()
{
    return g_settingsKey.get();
}
