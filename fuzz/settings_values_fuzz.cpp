// Feeds arbitrary text to the readers of stored settings: the grid column
// layout parser directly, and the whole-number, flag, double and string
// readers through a settings file of that content. Every reader must give a
// value or its default, never crash.
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "ui/widgets/grid_layout_store.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

const QString &Folder()
{
    static QTemporaryDir folder;
    if (!folder.isValid())
        std::abort();
    static const QString path = folder.path();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    SetSettingsFolder(Folder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    // A damaged file is reported in a message box: answered here, never shown.
    ScriptedMessageBoxes boxes;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    TColumnLayout current;
    const TColumnLayout parsed = ParseColumnLayout(text, current);
    (void)FormatColumnLayout(parsed);

    {
        QFile file(SettingsFilePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    if (OpenSettingsKey(QStringLiteral("Data"))) {
        SettingsKeyCloser closer;
        TSettingsKey *key = SettingsKey();
        for (const QString &name : key->ValueNames()) {
            (void)key->ReadInteger(name, 7);
            (void)key->ReadBool(name, true);
            (void)key->ReadDouble(name);
            (void)key->ReadString(name);
            (void)ParseColumnLayout(key->ReadString(name), current);
        }
        (void)key->ReadInteger(QStringLiteral("Panel_Fio_Width"), 100);
    }
    // Nothing of this input reaches the next one: neither the file nor a
    // damaged copy of it put aside.
    QDir folder(Folder());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
        folder.remove(name);
    return 0;
}
