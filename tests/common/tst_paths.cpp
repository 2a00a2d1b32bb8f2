// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/files.h"
#include "common/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

// Tests where the suite finds its programs, its data and the wallpaper folder. The results depend
// on environment variables, so each test gets a fresh home folder from init().
class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void programsFindEachOther();
    void dataFolder();
    void defaultWallpaperFolderIsCreatedAndSeededOnce();
    void defaultWallpaperFolderWithoutUserDirs();
    void wallpaperFolderFromSetting_data();
    void wallpaperFolderFromSetting();

private:
    std::unique_ptr<QTemporaryDir> m_home;
    QString home() const { return m_home->path(); }
};

// Qt Test calls this before every test and every data row. Replacing m_home deletes the previous
// folder, so nothing seeded by one test is seen by the next.
void TestPaths::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("HOME", QFile::encodeName(home()));
    // Set explicitly because a value inherited from the session would take precedence over .config
    // below HOME.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home() + QStringLiteral("/.config")));
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/.config")));
    QFile dirs(home() + QStringLiteral("/.config/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    // The pictures folder gets a name other than the default "Pictures", so a result with "Slike"
    // proves that this file was read.
    dirs.write("# written by the test\nXDG_PICTURES_DIR=\"$HOME/Slike\"\n");
}

void TestPaths::programsFindEachOther()
{
    QCOMPARE(ProgramFolder(), QCoreApplication::applicationDirPath());
    // Callers append "/name" themselves, so a slash at the end would be doubled.
    QVERIFY(!ProgramFolder().endsWith(QLatin1Char('/')));
    QCOMPARE(SiblingProgram(QStringLiteral("quorset")),
             QCoreApplication::applicationDirPath() + QStringLiteral("/quorset"));
}

void TestPaths::dataFolder()
{
    // Run from the build: nothing is installed beside the test program.
    const QString folder = DataFolder();
    QVERIFY2(folder == QStringLiteral(QUORVEL_INSTALLED_DATA_DIR) ||
                 folder == QStringLiteral(QUORVEL_BUILD_DATA_DIR),
             qPrintable(folder));
    // With an installed copy on the machine either folder may be right; the exact answer is
    // demanded only when the build folder alone exists.
    if (QFileInfo(QStringLiteral(QUORVEL_BUILD_DATA_DIR)).isDir() &&
        !QFileInfo(QStringLiteral(QUORVEL_INSTALLED_DATA_DIR)).isDir())
        QCOMPARE(folder, QStringLiteral(QUORVEL_BUILD_DATA_DIR));
}

void TestPaths::defaultWallpaperFolderIsCreatedAndSeededOnce()
{
    const QString expected = home() + QStringLiteral("/Slike/Wallpapers");
    QCOMPARE(DefaultWallpaperFolder(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    QStringList samples, seeded;
    ListFiles(DataFolder() + QStringLiteral("/samples/*.jpg"), samples);
    ListFiles(expected + QStringLiteral("/*"), seeded);
    QCOMPARE(seeded, samples);
    // The user's own choice of files is never undone: no second seeding.
    for (const QString& name : seeded)
        QVERIFY(QFile::remove(ResolveName(expected, name)));
    // The folder now exists but is empty. Existence, not content, must decide about seeding, or
    // deleted samples would come back.
    QCOMPARE(DefaultWallpaperFolder(), expected);
    QVERIFY(QDir(expected).isEmpty());
}

// With no user-dirs.dirs the folder falls back to "Pictures" below the home folder.
void TestPaths::defaultWallpaperFolderWithoutUserDirs()
{
    QVERIFY(QFile::remove(home() + QStringLiteral("/.config/user-dirs.dirs")));
    QCOMPARE(DefaultWallpaperFolder(), home() + QStringLiteral("/Pictures/Wallpapers"));
}

void TestPaths::wallpaperFolderFromSetting_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("folder"); // empty: the default folder
    QTest::newRow("trailing slash") << "/data/pics/"
                                    << "/data/pics";
    QTest::newRow("plain") << "/data/pics"
                           << "/data/pics";
    // The root keeps its slash: stripping it as in the first row would leave an empty path.
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("blanks") << " \t "
                            << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPaths::wallpaperFolderFromSetting()
{
    QFETCH(QString, value);
    QFETCH(QString, folder);
    // The default can't stand in the table, since init() makes a new home folder for each row
    // after the table has been built.
    if (folder.isEmpty())
        folder = home() + QStringLiteral("/Slike/Wallpapers");
    QCOMPARE(WallpaperFolderFromSetting(value), folder);
}

// The application object made by this main is what gives applicationDirPath() its answer.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
