/*
 * Resolves a template or report file name to an existing file, and an application's database
 * folder through the organisation registry (TDBOrgan). FindReportFile keeps a path that already
 * names a file. Otherwise it tries, in order, the developer folder chosen by mode, the report
 * store folder from LocateAppDir, the local and network report folders, and the current folder and
 * its RPT entry, stopping at the first hit. Every try goes through TryReportDir, which writes path
 * only on success. The places come from CurrentTemplatePlaces, so a place is searched only after
 * SetTemplatePlaces has filled it.
 */
#include "docs/locator/template_locator.h"

#include "common/app_title.h"
#include "common/errors.h"
#include "common/file_utils.h"
#include "common/message_boxes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString NotFound(const QString &path)
{
    return QStringLiteral("Не найден файл\r") + path;
}

// Puts directory + file name into path when a file is there.
bool TryReportDir(const QString &directory, const QString &name, QString &path)
{
    // Only the file-name part of name is used: "sub/x.frx" tried in /t becomes /t/x.frx. With no
    // directory, the bare name is resolved against the current folder.
    const QString dir = NormalizeDir(directory);
    const QString fileName = QFileInfo(name).fileName();
    const QString candidate = dir.isEmpty() ? fileName : dir + QLatin1Char('/') + fileName;
    if (!QFileInfo(candidate).isFile())
        return false;
    path = candidate;
    return true;
}

bool TryPlace(const QString &place, const QString &name, QString &path)
{
    // A place left empty or blank in the settings is skipped rather than searched.
    return !place.trimmed().isEmpty() && TryReportDir(place, name, path);
}

enum class Access { Common, StartPath, None };

// Indexes 0, 4, 6, 9 and 14 take the common case with no start path, other indexes up to 17 take
// the start path, and any index above 17 leaves the organ unset.
Access AccessOf(quint8 index)
{
    switch (index) {
    case 0:
    case 4:
    case 6:
    case 9:
    case 14:
        return Access::Common;
    default:
        return index <= 17 ? Access::StartPath : Access::None;
    }
}

} // namespace

QString AppAlias(quint8 index)
{
    // Keys of the organisation's DBELIST.DBF, one per application of the
    // organisation; Ormena itself uses only the report store's (index 9).
    static const char *const aliases[] = {
        "APP00", "APP01", "APP02", "APP03", "APP04", "APP05", "APP06", "APP07", "APP08",
        "FASTREP", "APP10", "APP11", "APP12", nullptr, "APP14", "APP15", "APP16", "APP17",
    };
    // Indexes 18 and above and the null slot 13 give the fallback text, which then also appears in
    // LocateAppDir's error message.
    if (index < std::size(aliases) && aliases[index])
        return QString::fromLatin1(aliases[index]);
    return QStringLiteral("НЕТ АЛИАСА");
}

void SetupOrgan(TDBOrgan &organ, TAdminCase adminCase, const QString &alias, const QString &start)
{
    organ.SetAdminCase(adminCase);
    organ.SetStartPath(start);
    organ.SetDBAlias(alias);
}

void LocateAppDir(quint8 index, const QString &start, QString &directory)
{
    // Cleared first, so a throw leaves directory empty rather than holding an earlier value.
    directory.clear();
    const QString startDir = NormalizeDir(start.isEmpty() ? QDir::currentPath() : start);
    if (!DirectoryExists(startDir))
        throw OrmenaError(QStringLiteral("Каталог %1 не найден\rСообщите разработчику!").arg(startDir));

    TDBOrgan organ;
    switch (AccessOf(index)) {
    case Access::Common:
        SetupOrgan(organ, acCommon, AppAlias(index), QString());
        break;
    case Access::StartPath:
        SetupOrgan(organ, acStartPath, AppAlias(index), startDir);
        break;
    case Access::None:
        break;
    }
    // Index 13 reads the organ's admin path; every other index reads its database path.
    directory = NormalizeDir(index == 13 ? organ.AdminPath() : organ.DBPath());
    if (directory.isEmpty())
        throw OrmenaError(QStringLiteral("Не найден алиас базы данных <%1> для приложения\r< %2 >\r[ %3 ]\r"
                                         "AdminPach = %4\r\rОбратитесь к разаботчику!")
                              .arg(AppAlias(index), ApplicationTitle(), QCoreApplication::applicationFilePath(),
                                   organ.AdminPath()));
}

bool FindReportFile(QString &path, quint8 mode, bool failWhenMissing)
{
    if (QFileInfo(path).isFile())
        return true;
    const QString name = path.trimmed();
    const QString current = NormalizeDir(QDir::currentPath());

    if (mode == 0 && TryPlace(CurrentTemplatePlaces().developerTemplateDir, name, path))
        return true;
    if (mode == 1 && TryPlace(CurrentTemplatePlaces().developerReportDir, name, path))
        return true;
    QString reportStore;
    // A registry failure here throws, so the local and network places are never tried.
    LocateAppDir(kReportStoreApp, QString(), reportStore);
    if (TryReportDir(reportStore, name, path))
        return true;
    const TemplatePlaces &places = CurrentTemplatePlaces();
    if (TryPlace(places.localReportDir, name, path) || TryPlace(places.networkReportDir, name, path))
        return true;
    if (TryReportDir(QString(), name, path))
        return true;
    if (TryReportDir(EntryNoCase(current, QStringLiteral("RPT")), name, path))
        return true;

    // path is still the caller's untrimmed argument here, since no try succeeded.
    if (failWhenMissing)
        throw OrmenaError(NotFound(path));
    ShowMessageBox(NotFound(path), QString(), mkPlain);
    return false;
}

bool FindTemplateFile(QString &path)
{
    // Mode 0 starts with the developer template folder. With failWhenMissing set, FindReportFile
    // either returns true or throws, so true is the only result.
    QString found = path.trimmed();
    if (FindReportFile(found, 0, true))
        path = found;
    return true;
}
