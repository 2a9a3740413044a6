/*
 * Finds an organisation's administration directory and, below it, a database directory by reading
 * dBase tables. In the start-path case TDBOrgan climbs to the nearest ADMIN folder and looks that
 * path up in organ.dbf of the login folder; in the alias cases it looks the alias up there to get
 * the admin path. Each Refresh clears what it derives before looking again, then has its TDB look
 * its own alias up in ADMIN/DBE/DBELIST.DBF. Folder and file names match without letter case.
 */
#include "docs/locator/db_organ.h"

#include "common/file_utils.h"
#include "common/text_utils.h"
#include "docs/locator/dbf_reader.h"
#include "docs/locator/template_places.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

namespace {

// Only the first 255 characters of QVR are searched.
constexpr int kEnvironmentLimit = 255;

bool IsSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool HasDrive(const QString &path)
{
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter();
}

// The parent directory as text; a drive root's parent is the root itself.
QString ParentOf(const QString &path)
{
    QString dir = path.trimmed();
    // A drive root keeps its separator: "C:\A\B\" gives "C:\A"; "C:\A" gives "C:" and then "C:\";
    // "C:\" gives "C:\" again; "/usr" gives "/"; a name with no separator gives empty.
    while (dir.size() > 1 && IsSeparator(dir.back()) && !(dir.size() == 3 && HasDrive(dir)))
        dir.chop(1);
    qsizetype cut = dir.size() - 1;
    while (cut >= 0 && !IsSeparator(dir.at(cut)))
        --cut;
    if (cut < 0)
        return QString();
    QString parent = dir.left(cut);
    if (parent.isEmpty())
        return QStringLiteral("/");
    if (parent.size() == 2 && HasDrive(parent))
        return parent + QLatin1Char('\\');
    return parent;
}

QString Trimmed(const std::optional<QString> &value)
{
    return value ? value->trimmed() : QString();
}

} // namespace

QString EntryNoCase(const QString &dir, const QString &name)
{
    const QString exact = dir.isEmpty() ? name : NormalizeDir(dir) + QLatin1Char('/') + name;
    // With no directory the name is returned as given; an existing exact path wins before the
    // directory is listed, and hidden entries count too.
    if (QFileInfo::exists(exact) || dir.isEmpty())
        return exact;
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return NormalizeDir(dir) + QLatin1Char('/') + entry;
    return exact;
}

QString GetLoginDir()
{
    const QString qvr = qEnvironmentVariable("QVR").left(kEnvironmentLimit);
    const qsizetype at = qvr.indexOf(QLatin1String("USR:"));
    if (at < 0)
        return CurrentTemplatePlaces().loginDir;
    // Example: QVR "X;USR: D:\LOGIN ;Y" gives "D:\LOGIN"; the tag itself must match in case.
    QString login = qvr.mid(at + 4);
    const qsizetype end = login.indexOf(QLatin1Char(';'));
    if (end >= 0)
        login.truncate(end);
    return login.trimmed();
}

QString FindAdminDir(const QString &start)
{
    QString dir = QDir::cleanPath(QDir::current().absoluteFilePath(start.isEmpty() ? QDir::currentPath() : start));
    for (;;) {
        const QString admin = EntryNoCase(dir, QStringLiteral("ADMIN"));
        if (QFileInfo(admin).isDir())
            return admin.trimmed();
        // ParentOf returns a root unchanged, so this root test is what ends the climb.
        if (QDir(dir).isRoot() || dir.isEmpty())
            return QString();
        dir = ParentOf(dir);
    }
}

QString ResolveDbePath(const QString &adminPath, const QString &value)
{
    QString base = ParentOf(NormalizeDir(adminPath));
    QString between;
    // With base C:\ORG: "\DOCS" keeps only the drive and gives C:\DOCS, "E:\X" drops the base,
    // "DATA" joins with a backslash into C:\ORG\DATA; a base without a drive joins with "/".
    if (!value.isEmpty() && IsSeparator(value.at(0))) {
        base = HasDrive(base) ? base.left(2) : QString();
    } else if (HasDrive(value)) {
        base.clear();
    } else if (!base.isEmpty() && !IsSeparator(base.back())) {
        between = HasDrive(base) ? QStringLiteral("\\") : QStringLiteral("/");
    }
    QString path = (base + between + value).trimmed();
    if (HasDrive(path))
        return path.toUpper();
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

void TDB::SetAlias(const QString &alias)
{
    const QString value = TrimUpper(alias);
    if (value == m_alias)
        return;
    m_alias = value;
    Refresh();
}

void TDB::Refresh()
{
    m_path.clear();
    m_name.clear();
    m_guideName.clear();
    const QString admin = m_owner.AdminPath();
    if (m_alias.isEmpty() || admin.isEmpty())
        return;
    // A missing table ends the lookup quietly, but DbfTable throws for an unreadable table or one
    // without an alias field.
    const QString table = EntryNoCase(EntryNoCase(admin, QStringLiteral("DBE")), QStringLiteral("DBELIST.DBF"));
    if (!QFileInfo(table).isFile())
        return;
    const DbfTable dbelist(table);
    const int row = dbelist.FindFirst(QStringLiteral("alias"), m_alias);
    if (row < 0)
        return;
    m_name = Trimmed(dbelist.Value(row, QStringLiteral("fullname")));
    const QString path = Trimmed(dbelist.Value(row, QStringLiteral("path")));
    if (!path.isEmpty())
        m_path = ResolveDbePath(admin, path);
    // A guide name is set only when the column holds a value; an empty path leaves Path empty
    // rather than resolving to the admin parent.
    if (const auto guide = dbelist.Value(row, QStringLiteral("guidename")))
        m_guideName = TrimUpper(*guide);
}

TDBOrgan::TDBOrgan()
    : m_db(std::make_unique<TDB>(*this))
{
    // m_adminCase starts as acOrgAlias, so this call differs and runs the switch and the first
    // Refresh; m_db must exist already because Refresh ends in it.
    SetAdminCase(acStartPath);
}

TDBOrgan::~TDBOrgan() = default;

void TDBOrgan::SetAdminCase(TAdminCase value)
{
    if (value == m_adminCase)
        return;
    m_adminCase = value;
    switch (value) {
    case acOrgAlias:
        m_startPathWritable = false;
        m_aliasWritable = true;
        m_startPath.clear();
        break;
    case acStartPath:
        m_startPathWritable = true;
        m_aliasWritable = false;
        break;
    case acCommon:
        m_aliasWritable = true;
        m_startPathWritable = false;
        m_orgAlias = QStringLiteral("COMMON");
        m_aliasWritable = false;
        m_startPath.clear();
        break;
    }
    Refresh();
}

QString TDBOrgan::StartPath() const
{
    if (m_startPath.isEmpty() && m_adminCase == acStartPath)
        return QDir::currentPath().trimmed();
    return m_startPath.trimmed();
}

void TDBOrgan::SetStartPath(const QString &value)
{
    if (!m_startPathWritable)
        return;
    // Compared trimmed, so a change in blanks alone stores and looks up nothing.
    if (value.trimmed() != m_startPath.trimmed()) {
        m_startPath = value;
        Refresh();
    }
    if (!m_startPath.isEmpty() && (m_adminCase == acOrgAlias || m_adminCase == acCommon))
        m_startPath.clear();
}

void TDBOrgan::SetOrgAlias(const QString &value)
{
    if (!m_aliasWritable)
        return;
    const QString alias = TrimUpper(value);
    if (alias == m_orgAlias)
        return;
    m_orgAlias = alias;
    Refresh();
}

void TDBOrgan::Refresh()
{
    m_adminPath.clear();
    m_orgName.clear();
    switch (m_adminCase) {
    case acStartPath:
        // An empty start path stays empty here, which FindAdminDir reads as the current directory.
        m_adminPath = FindAdminDir(m_startPath);
        LookupOrganByAdminPath(m_adminPath);
        break;
    case acOrgAlias:
    case acCommon:
        LookupOrganByAlias(m_orgAlias);
        m_startPath.clear();
        break;
    }
    // Last, because the database lookup reads the admin path just set.
    m_db->Refresh();
}

// Runs take on the row of organ.dbf in the login folder whose keyField holds
// key; nothing happens when there is no login folder, no table or no such row.
static void WithOrganRow(const QString &keyField, const QString &key,
                         const std::function<void(const DbfTable &, int)> &take)
{
    const QString login = GetLoginDir();
    if (login.isEmpty())
        return;
    const QString table = EntryNoCase(login, QStringLiteral("organ.dbf"));
    if (!QFileInfo(table).isFile())
        return;
    const DbfTable organ(table);
    // FindFirst matches trimmed and upper-cased, so an adm_path differing only in case is still
    // found.
    const int row = organ.FindFirst(keyField, key);
    if (row >= 0)
        take(organ, row);
}

void TDBOrgan::LookupOrganByAlias(const QString &alias)
{
    WithOrganRow(QStringLiteral("alias"), alias, [this](const DbfTable &organ, int row) {
        m_orgName = Trimmed(organ.Value(row, QStringLiteral("org_name")));
        m_adminPath = Trimmed(organ.Value(row, QStringLiteral("adm_path")));
    });
}

void TDBOrgan::LookupOrganByAdminPath(const QString &path)
{
    WithOrganRow(QStringLiteral("adm_path"), path, [this](const DbfTable &organ, int row) {
        m_orgName = Trimmed(organ.Value(row, QStringLiteral("org_name")));
        m_orgAlias = Trimmed(organ.Value(row, QStringLiteral("alias")));
    });
}
