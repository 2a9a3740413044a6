/*
 * Checks the settings store: an INI file in a folder chosen per scope, whose groups follow
 * registry-style key paths, with one process-wide open key reached through OpenSettingsKey,
 * SettingsKey and CloseSettingsKey. The fixture points the store at a fresh temporary folder and
 * records message boxes. PutRaw and GetRaw open the same file with a plain QSettings, so a case
 * can plant exact stored forms or inspect them without going through the store. The cases cover
 * the location, first-start defaults and stored forms, lenient reading, trimmed and case-blind
 * names, release of the earlier key, sub-keys, a store that cannot be created, and a damaged file.
 */
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Gives the stored form of a double: its sizeof(double) bytes in little-endian order whatever the
// host, so 2.0 becomes 00 00 00 00 00 00 00 40.
QByteArray DoubleBytes(double value)
{
    // Zero-filled to exactly the size of a double, because a byte array of any other length is
    // read back as no value at all.
    QByteArray bytes(sizeof(double), '\0');
    qToLittleEndian<double>(value, bytes.data());
    return bytes;
}

// A store in a folder of the test's own, with the boxes scripted.
class SettingsStoreTest : public ::testing::Test {
protected:
    // m_workspace is declared before m_folder, so it is built first and its path exists before the
    // folder scope uses it.
    SettingsStoreTest() : m_folder(m_workspace.File(QStringLiteral("config"))) {}
    // The destructor body runs before any member is destroyed, so the last open key is released
    // while the scoped folder still points at this workspace.
    ~SettingsStoreTest() override { CloseSettingsKey(); }

    // Writes values straight into the store's file, as another program or a
    // hand edit would, bypassing the value forms of the store.
    void PutRaw(const QString &path, const QVariant &value)
    {
        // The folder may not exist yet, since the store creates it only when it opens a key.
        QDir().mkpath(SettingsFolder());
        // This QSettings writes its change when it leaves scope at the end of the method, so the
        // value is in the file before the store reads it.
        QSettings raw(SettingsFilePath(), QSettings::IniFormat);
        raw.setValue(path, value);
    }
    QVariant GetRaw(const QString &path) const
    {
        QSettings raw(SettingsFilePath(), QSettings::IniFormat);
        return raw.value(path);
    }

    TempWorkspace m_workspace;
    ScopedSettingsFolder m_folder;
    // Records each box the store would show. The cases expect it to stay empty, or to hold exactly
    // one warning for a damaged file.
    ScriptedMessageBoxes m_boxes;
};

} // namespace

TEST_F(SettingsStoreTest, LivesInTheFolderItIsPointedAt)
{
    // The file name under the folder is fixed.
    EXPECT_EQ(SettingsFolder(), m_workspace.File(QStringLiteral("config")));
    EXPECT_EQ(SettingsFilePath(), m_workspace.File(QStringLiteral("config/Ormena.ini")));
    {
        ScopedSettingsFolder inner(m_workspace.File(QStringLiteral("other")));
        EXPECT_EQ(SettingsFolder(), m_workspace.File(QStringLiteral("other")));
    }
    EXPECT_EQ(SettingsFolder(), m_workspace.File(QStringLiteral("config")));

    // Without a folder of the caller's own, the environment names it.
    ScopedSettingsFolder none{QString()};
    // An empty scoped folder leaves the choice to the environment. The environment is shared by
    // the whole process, so its earlier value is kept to be put back.
    const QByteArray previous = qgetenv("ORMENA_CONFIG_DIR");
    qputenv("ORMENA_CONFIG_DIR", m_workspace.File(QStringLiteral("env")).toUtf8());
    EXPECT_EQ(SettingsFolder(), m_workspace.File(QStringLiteral("env")));
    qunsetenv("ORMENA_CONFIG_DIR");
    // With neither a scoped folder nor the variable, the folder falls back to a default path that
    // ends in the program's own folder name.
    EXPECT_TRUE(SettingsFolder().endsWith(QStringLiteral("/Ormena")));
    // qgetenv gives a null array only when the variable was unset, so a variable that was set but
    // empty is put back as well.
    if (!previous.isNull())
        qputenv("ORMENA_CONFIG_DIR", previous);
}

// First start: nothing stored, every read gives its default, the keys open
// (the folder is created), and what the program writes at exit is the whole
// layout in its stored forms.
TEST_F(SettingsStoreTest, FirstStartReadsDefaultsAndLeavesTheWholeLayoutAfterExit)
{
    ASSERT_FALSE(QFile::exists(SettingsFilePath()));
    // Opening a key creates the folder even though nothing has been written yet.
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Grids")));
    EXPECT_TRUE(QDir(SettingsFolder()).exists());
    TSettingsKey *grids = SettingsKey();
    ASSERT_NE(grids, nullptr);
    EXPECT_EQ(grids->KeyPath(), QStringLiteral("SOFTWARE\\Ormena\\Grids"));
    // ReadDouble takes no default: an absent value gives an empty optional, and the caller keeps
    // its own value.
    EXPECT_FALSE(grids->ReadDouble(QStringLiteral("ValueRow")).has_value());
    EXPECT_FALSE(grids->ReadDouble(QStringLiteral("FioRow")).has_value());
    EXPECT_EQ(grids->ReadInteger(QStringLiteral("Panel_Fio_Width"), 410), 410);
    // Reading with a default does not store that default.
    EXPECT_FALSE(grids->ValueExists(QStringLiteral("Panel_Fio_Width")));

    // grids is not used after this line, because opening another key releases the earlier object.
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Data")));
    TSettingsKey *data = SettingsKey();
    EXPECT_FALSE(data->ReadBool(QStringLiteral("SaveDocToDb"), false));
    EXPECT_EQ(data->ReadInteger(QStringLiteral("Shablon_Id"), 0), 0);
    EXPECT_EQ(data->ReadInteger(QStringLiteral("Fio_Id"), 0), 0);

    // What the exit writes.
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Grids")));
    SettingsKey()->WriteDouble(QStringLiteral("ValueRow"), 2);
    SettingsKey()->WriteDouble(QStringLiteral("FioRow"), 3);
    SettingsKey()->WriteInteger(QStringLiteral("Panel_Fio_Width"), 410);
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Data")));
    SettingsKey()->WriteBool(QStringLiteral("SaveDocToDb"), false);
    SettingsKey()->WriteInteger(QStringLiteral("Shablon_Id"), 12);
    SettingsKey()->WriteInteger(QStringLiteral("Fio_Id"), 0);
    // Closing writes the pending values to the file and leaves no open key.
    CloseSettingsKey();
    EXPECT_EQ(SettingsKey(), nullptr);

    // Doubles are stored as raw bytes; integers and flags are stored as decimal text, with false
    // written as "0".
    EXPECT_EQ(GetRaw(QStringLiteral("SOFTWARE/Ormena/Grids/ValueRow")), QVariant(DoubleBytes(2)));
    EXPECT_EQ(GetRaw(QStringLiteral("SOFTWARE/Ormena/Grids/FioRow")), QVariant(DoubleBytes(3)));
    EXPECT_EQ(GetRaw(QStringLiteral("SOFTWARE/Ormena/Grids/Panel_Fio_Width")), QVariant(QStringLiteral("410")));
    EXPECT_EQ(GetRaw(QStringLiteral("SOFTWARE/Ormena/Data/SaveDocToDb")), QVariant(QStringLiteral("0")));
    EXPECT_EQ(GetRaw(QStringLiteral("SOFTWARE/Ormena/Data/Shablon_Id")), QVariant(QStringLiteral("12")));
    EXPECT_EQ(GetRaw(QStringLiteral("SOFTWARE/Ormena/Data/Fio_Id")), QVariant(QStringLiteral("0")));

    // The next start reads back what was written.
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Grids")));
    // An optional compares equal to 2.0 only when it holds that value.
    EXPECT_EQ(SettingsKey()->ReadDouble(QStringLiteral("ValueRow")), 2.0);
    EXPECT_EQ(SettingsKey()->ReadDouble(QStringLiteral("FioRow")), 3.0);
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Data")));
    EXPECT_EQ(SettingsKey()->ReadInteger(QStringLiteral("Shablon_Id"), 0), 12);
    // A clean first start shows no box.
    EXPECT_TRUE(m_boxes.Shown().isEmpty());
}

// Each reader against what may be stored: the value forms and the lenient reading.
TEST_F(SettingsStoreTest, ReadersTakeTheirDefaultForMalformedValues)
{
    // One expected double serves all three readers: a flag compares it with zero, a width casts it
    // to int, and NaN stands for an empty ReadDouble.
    enum Reader { Bool, Integer, Double };
    struct Case {
        const char *what;
        Reader reader;
        QVariant stored; // invalid: nothing stored
        double expected;
    };
    const double failed = std::numeric_limits<double>::quiet_NaN(); // a failed double read
    // A flag is true for any non-zero integer text, and false for other text and for bytes. A
    // width is trimmed, but any non-integer, out-of-range, empty or binary value gives the default
    // 333. A double needs exactly eight bytes that hold a finite number.
    const QList<Case> cases = {
        {"flag 1", Bool, QStringLiteral("1"), 1},
        {"flag 0", Bool, QStringLiteral("0"), 0},
        {"flag 2", Bool, QStringLiteral("2"), 1},
        {"flag -1", Bool, QStringLiteral("-1"), 1},
        {"flag x", Bool, QStringLiteral("x"), 0},
        {"flag empty", Bool, QStringLiteral(""), 0},
        {"flag binary", Bool, QByteArray("1"), 0},
        {"flag missing", Bool, QVariant(), 0},
        {"width with blanks", Integer, QStringLiteral(" 512 "), 512},
        {"negative width", Integer, QStringLiteral("-3"), -3},
        {"width not a number", Integer, QStringLiteral("широкая"), 333},
        {"width with unit", Integer, QStringLiteral("12px"), 333},
        {"width fraction", Integer, QStringLiteral("12.5"), 333},
        {"width out of range", Integer, QStringLiteral("99999999999"), 333},
        {"width empty", Integer, QStringLiteral(""), 333},
        {"width binary", Integer, DoubleBytes(512), 333},
        {"rows double", Double, DoubleBytes(3.5), 3.5},
        {"rows 4 bytes", Double, QByteArray(4, '\x01'), failed},
        {"rows 9 bytes", Double, DoubleBytes(2) + QByteArray(1, '\0'), failed},
        {"rows as text", Double, QStringLiteral("2"), failed},
        {"rows not finite", Double, DoubleBytes(std::numeric_limits<double>::infinity()), failed},
        {"rows missing", Double, QVariant(), failed},
    };
    // Every case has a value name of its own in the same key.
    for (int i = 0; i < cases.size(); ++i) {
        // A missing case writes nothing, so its reader sees an absent value.
        if (cases[i].stored.isValid())
            PutRaw(QStringLiteral("SOFTWARE/Ormena/Grids/Value%1").arg(i), cases[i].stored);
    }
    // The key is opened only after every raw write, so the store reads a file that already holds
    // them all.
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Grids")));
    TSettingsKey *key = SettingsKey();
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        // Names the failing row, since every row runs in the same loop.
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("Value%1").arg(i);
        switch (c.reader) {
        case Bool:
            EXPECT_EQ(key->ReadBool(name, false), c.expected != 0);
            break;
        case Integer:
            // The cast is exact because every integer expectation is a whole number.
            EXPECT_EQ(key->ReadInteger(name, 333), int(c.expected));
            break;
        case Double: {
            const std::optional<double> value = key->ReadDouble(name);
            // NaN never compares equal, so an expected failure is checked as absence.
            if (std::isnan(c.expected))
                EXPECT_FALSE(value.has_value());
            else
                EXPECT_EQ(value, c.expected);
            break;
        }
        }
    }
}

TEST_F(SettingsStoreTest, OpenSettingsKeyTrimsTheNameAndIgnoresLetterCase)
{
    // Registry names do not depend on letter case; neither do these.
    PutRaw(QStringLiteral("software/ORMENA/grids/panel_fio_width"), QStringLiteral("500"));
    // The stored path differs in letter case at every level from what the store asks for, and it
    // is still found (500).
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Grids")));
    EXPECT_EQ(SettingsKey()->ReadInteger(QStringLiteral("Panel_Fio_Width"), 410), 500);
    SettingsKey()->WriteInteger(QStringLiteral("Panel_Fio_Width"), 600);
    CloseSettingsKey();
    EXPECT_EQ(GetRaw(QStringLiteral("software/ORMENA/grids/panel_fio_width")), QVariant(QStringLiteral("600")));
    EXPECT_FALSE(GetRaw(QStringLiteral("SOFTWARE/Ormena/Grids/Panel_Fio_Width")).isValid());

    // Blanks and tabs around the name are removed before the path is built.
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("  Data \t")));
    EXPECT_EQ(SettingsKey()->KeyPath(), QStringLiteral("SOFTWARE\\Ormena\\Data"));
    SettingsKey()->WriteBool(QStringLiteral("SaveDocToDb"), true);
    CloseSettingsKey();
    // The new Data key is written under the parents' existing spelling, while Data keeps the
    // caller's spelling.
    EXPECT_EQ(GetRaw(QStringLiteral("software/ORMENA/Data/SaveDocToDb")), QVariant(QStringLiteral("1")));

    // A blank name opens the root key itself. KeyExists ignores letter case, so GRIDS matches the
    // stored grids.
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("   ")));
    EXPECT_EQ(SettingsKey()->KeyPath(), QStringLiteral("SOFTWARE\\Ormena"));
    EXPECT_TRUE(SettingsKey()->KeyExists(QStringLiteral("Data")));
    EXPECT_TRUE(SettingsKey()->KeyExists(QStringLiteral("GRIDS")));
}

// One settings object per process: opening another key releases the earlier
// object and its changes reach the store.
TEST_F(SettingsStoreTest, OpeningAKeyReleasesTheEarlierObject)
{
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Grids")));
    SettingsKey()->WriteInteger(QStringLiteral("Panel_Fio_Width"), 377);
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Data")));
    EXPECT_EQ(SettingsKey()->KeyPath(), QStringLiteral("SOFTWARE\\Ormena\\Data"));
    // The Grids write reached the file without an explicit close, because opening Data released
    // that object.
    EXPECT_EQ(GetRaw(QStringLiteral("SOFTWARE/Ormena/Grids/Panel_Fio_Width")), QVariant(QStringLiteral("377")));
    {
        // The closer releases the open key when it leaves scope.
        SettingsKeyCloser closer;
    }
    EXPECT_EQ(SettingsKey(), nullptr);
}

TEST_F(SettingsStoreTest, SubKeysAreCreatedByWritingAndDeletedWithAllBelow)
{
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Grids")));
    TSettingsKey *key = SettingsKey();
    // The third argument names a sub-key under the open key, and writing to it creates it.
    key->WriteString(QStringLiteral("GridFio.NPP"), QStringLiteral("0,50,0,1,0,7,0"), QStringLiteral("TfMainGridFio"));
    key->WriteString(QStringLiteral("Deep"), QStringLiteral("1"), QStringLiteral("TfMainGridFio\\Inner"));
    key->WriteInteger(QStringLiteral("Panel_Fio_Width"), 410);
    EXPECT_TRUE(key->KeyExists(QStringLiteral("TfMainGridFio")));
    EXPECT_TRUE(key->KeyExists(QStringLiteral("TfMainGridFio\\Inner")));
    // ValueNames lists only the values of that sub-key, not the nested Inner key or the open key's
    // own values.
    EXPECT_EQ(key->ValueNames(QStringLiteral("TfMainGridFio")), QStringList{QStringLiteral("GridFio.NPP")});
    EXPECT_EQ(key->ReadString(QStringLiteral("Deep"), QString(), QStringLiteral("TfMainGridFio/Inner")),
              QStringLiteral("1"));

    key->DeleteKey(QStringLiteral("tfmaingridfio"));
    EXPECT_FALSE(key->KeyExists(QStringLiteral("TfMainGridFio")));
    EXPECT_FALSE(key->ValueExists(QStringLiteral("GridFio.NPP"), QStringLiteral("TfMainGridFio")));
    EXPECT_EQ(key->ReadInteger(QStringLiteral("Panel_Fio_Width"), 0), 410);
    key->DeleteKey(QString()); // not a sub-key: the open key stays
    EXPECT_EQ(key->ReadInteger(QStringLiteral("Panel_Fio_Width"), 0), 410);
}

// A store that cannot be created: the key does not open, nothing is shown,
// and the readers' callers skip their work.
TEST_F(SettingsStoreTest, AStoreThatCannotBeCreatedDoesNotOpen)
{
    // A plain file at "blocked" makes the folder below it impossible to create.
    QFile blocker(m_workspace.File(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedSettingsFolder inside(m_workspace.File(QStringLiteral("blocked/config")));
    EXPECT_FALSE(OpenSettingsKey(QStringLiteral("Grids")));
    EXPECT_EQ(SettingsKey(), nullptr);

    // The store's file name taken by a folder.
    ScopedSettingsFolder taken(m_workspace.File(QStringLiteral("taken")));
    // A folder takes the place of the INI file, so the file cannot be opened.
    ASSERT_TRUE(QDir().mkpath(SettingsFilePath()));
    EXPECT_FALSE(OpenSettingsKey(QStringLiteral("Data")));
    EXPECT_EQ(SettingsKey(), nullptr);
    // Neither failure shows a box; the caller just gets false.
    EXPECT_TRUE(m_boxes.Shown().isEmpty());
}

// A file with lines the store cannot read: the readable values are used, the
// file as it was is kept in a copy before anything rewrites it, and the
// operator is told once.
TEST_F(SettingsStoreTest, ADamagedFileIsKeptInACopyBeforeItIsRewritten)
{
    QDir().mkpath(SettingsFolder());
    // In the INI form, backslashes in a key below [SOFTWARE] stand for deeper levels, so two
    // values stay readable around the unreadable line.
    const QByteArray damaged = "[SOFTWARE]\nOrmena\\Grids\\Panel_Fio_Width=512\nthis line is garbage\n"
                               "Ormena\\Data\\SaveDocToDb=1\n";
    {
        QFile file(SettingsFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Grids")));
    EXPECT_EQ(SettingsKey()->ReadInteger(QStringLiteral("Panel_Fio_Width"), 410), 512);
    // This write leads to the file being rewritten, so the copy of the original must already exist
    // by then.
    SettingsKey()->WriteInteger(QStringLiteral("Panel_Fio_Width"), 420);
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Data")));
    EXPECT_TRUE(SettingsKey()->ReadBool(QStringLiteral("SaveDocToDb"), false));
    CloseSettingsKey();

    // Only one warning appears, although the file was used through two keys and reopened.
    ASSERT_EQ(m_boxes.Shown().size(), 1);
    EXPECT_EQ(m_boxes.Shown()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(m_boxes.Shown()[0].text.startsWith(QStringLiteral("Файл настроек \"")));
    // The copy is named after the store's file with a suffix, and exactly one is made.
    const QStringList copies = QDir(SettingsFolder()).entryList({QStringLiteral("Ormena.ini.damaged-*")});
    ASSERT_EQ(copies.size(), 1);
    QFile copy(QDir(SettingsFolder()).filePath(copies[0]));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    // The warning names the copy so it can be found.
    EXPECT_TRUE(m_boxes.Shown()[0].text.contains(copies[0]));

    // The rewritten file is whole again.
    EXPECT_EQ(GetRaw(QStringLiteral("SOFTWARE/Ormena/Grids/Panel_Fio_Width")), QVariant(QStringLiteral("420")));
    // Reopening the rewritten file brings no new warning, because the unreadable line is gone.
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Data")));
    EXPECT_TRUE(SettingsKey()->ReadBool(QStringLiteral("SaveDocToDb"), false));
    EXPECT_EQ(m_boxes.Shown().size(), 1);
}
