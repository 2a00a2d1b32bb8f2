// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2eenv.h"
#include "platform/services.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QUrl>

// The GNOME back-end against the installed schemas, stored by GIO's keyfile
// back-end in a temporary folder, read back by the gsettings tool.
class TestE2EGnome : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots, and a QSKIP in it skips them too, so they can rely
    // on m_env being filled.
    void initTestCase();
    void bothUrisChangeAtEveryChange();
    void autostartEntry();

private:
    QString get(const QString& key);
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
};

void TestE2EGnome::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (DISPLAY)");
    if (QStandardPaths::findExecutable("gsettings").isEmpty())
        QSKIP("needs the gsettings tool");
    // Kept in a member because get() hands the same environment to the gsettings child, which must
    // read the store this process writes.
    m_env = e2e::PlainX11Session(m_home);
    m_env.insert("XDG_CURRENT_DESKTOP", "GNOME");
    m_env.insert("GSETTINGS_BACKEND", "keyfile");
    // Before GIO is first used in this process: it picks its back-end once.
    e2e::Adopt(m_env);
}

QString TestE2EGnome::get(const QString& key)
{
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start("gsettings", {"get", "org.gnome.desktop.background", key});
    // The marker is not empty, so a failed read cannot pass for the cleared value that
    // bothUrisChangeAtEveryChange() expects at its end.
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QStringLiteral("<gsettings failed>");
    QString value = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
        value = value.mid(1, value.size() - 2);
    return value;
}

void TestE2EGnome::bothUrisChangeAtEveryChange()
{
    quorvel::PlatformServices platform = quorvel::MakeLinuxPlatform();
    QCOMPARE(platform.wallpaper->backendName(), QString("gnome"));
    QVERIFY(platform.wallpaper->keepsWallpaper());

    const QString bitmap = m_home.path() + "/QUORVEL.BMP";
    QStringList seen;
    for (int change = 0; change < 3; ++change) {
        QImage image(64, 32, QImage::Format_RGB32);
        // Hues 0, 100 and 200 give each round other bytes under the same file name, so the
        // comparison below would catch a stale copy.
        image.fill(QColor::fromHsv(change * 100, 200, 200));
        QVERIFY(image.save(bitmap, "BMP"));
        QVERIFY(platform.wallpaper->apply(bitmap));

        const QString uri = get("picture-uri");
        QCOMPARE(get("picture-uri-dark"), uri);
        // Only the previous URI is compared, because going back to an older one is allowed.
        QVERIFY2(seen.isEmpty() || seen.last() != uri,
                 qPrintable("the path did not change: " + uri));
        seen << uri;
        const QString shown = QUrl(uri).toLocalFile();
        QVERIFY(shown.startsWith(m_home.path() + "/cache/quorvel/"));
        QFile a(shown);
        QFile b(bitmap);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());
    }
    // Alternating names: the third change uses the first name again.
    QCOMPARE(seen[2], seen[0]);

    // An empty path clears both keys.
    QVERIFY(platform.wallpaper->apply(QString()));
    QCOMPARE(get("picture-uri"), QString());
    QCOMPARE(get("picture-uri-dark"), QString());
}

void TestE2EGnome::autostartEntry()
{
    quorvel::PlatformServices platform = quorvel::MakeLinuxPlatform();
    const QString entry = m_home.path() + "/config/autostart/quorvel.desktop";
    // Reads the file again at each call, so every check sees the latest write; a missing file
    // gives an empty text, which fails the contains() checks.
    const auto text = [&] {
        QFile f(entry);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    // The space in the folder name makes the quotes in Exec necessary: without them the command
    // would split at "/opt/quorvel".
    platform.autostart->apply("/opt/quorvel bin/quorvel");
    QVERIFY(platform.autostart->isEnabled());
    QVERIFY(text().contains("\nExec=\"/opt/quorvel bin/quorvel\" --autostart\n"));
    QVERIFY(text().contains("\nX-GNOME-Autostart-enabled=true\n"));

    // "*" disables the entry but keeps the file; the Exec line checked below still carries the
    // path from the first apply().
    platform.autostart->apply("*");
    QVERIFY(!platform.autostart->isEnabled());
    QVERIFY(text().contains("\nHidden=true\n"));
    QVERIFY(text().contains("\nExec=\"/opt/quorvel bin/quorvel\" --autostart\n"));

    platform.autostart->apply("");
    QVERIFY(!QFile::exists(entry));
    QVERIFY(!platform.autostart->isEnabled());
}

QTEST_GUILESS_MAIN(TestE2EGnome)
#include "test_e2e_gnome.moc"
