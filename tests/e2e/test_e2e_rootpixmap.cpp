// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/registry.h"
#include "e2eenv.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include "../platform/x11probe.h"

// The real changer in a plain X11 session: the wallpaper it makes is the
// root window's pixmap, pixel for pixel, and its start registers autostart.
class TestE2ERootPixmap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void twoChangesShowQuorvelBmp();

private:
    QString m_quorvel;
};

void TestE2ERootPixmap::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (DISPLAY)");
    m_quorvel = QStringLiteral(QUORVEL_BIN_DIR "/quorvel");
    if (!QFileInfo(m_quorvel).isExecutable())
        QSKIP("quorvel is not built yet");
}

void TestE2ERootPixmap::twoChangesShowQuorvelBmp()
{
    QTemporaryDir home;
    const QProcessEnvironment env = e2e::PlainX11Session(home);
    e2e::Adopt(env);
    const QString folder = home.path() + "/Wallpapers";
    QVERIFY(e2e::CopySamples(folder));
    {
        quorvel::TRegistry reg;
        QVERIFY(reg.OpenKey(QLatin1String(quorvel::kSettingsKey), true));
        reg.WriteString("WallpaperFolder", folder);
        reg.WriteString("ExitOnChange", "Yes");
        reg.WriteString("DisableScreenSaver", "Yes");
        reg.CloseKey();
    }

    // ExitOnChange: each run makes one change and ends. The first has
    // nothing prepared yet and takes both steps before it ends; the second
    // shows what the first prepared.
    for (int run = 0; run < 2; ++run) {
        QProcess changer;
        changer.setProcessEnvironment(env);
        changer.setProcessChannelMode(QProcess::ForwardedChannels);
        changer.start(m_quorvel, {});
        QVERIFY(changer.waitForStarted());
        QVERIFY2(changer.waitForFinished(90000), "quorvel did not end after its change");
        QCOMPARE(changer.exitStatus(), QProcess::NormalExit);
    }

    const QString bitmapPath = folder + "/QUORVEL.BMP";
    QVERIFY(QFileInfo::exists(bitmapPath));
    const QImage bitmap = QImage(bitmapPath).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!bitmap.isNull());

    x11probe::Connection c;
    QVERIFY(c.dpy);
    const auto rootId = x11probe::PixmapProperty(c, "_XROOTPMAP_ID");
    QVERIFY(rootId);
    QCOMPARE(x11probe::PixmapProperty(c, "ESETROOT_PMAP_ID"), rootId);
    const QImage shown = x11probe::PixmapImage(c, *rootId);
    QCOMPARE(shown.size(), bitmap.size());
    QVERIFY2(shown == bitmap, "the root pixmap differs from QUORVEL.BMP");

    // The start mirrored the Run value to the autostart entry.
    QSettings entry(home.path() + "/config/autostart/quorvel.desktop", QSettings::IniFormat);
    entry.beginGroup("Desktop Entry");
    QCOMPARE(entry.value("TryExec").toString(), m_quorvel);
    QCOMPARE(entry.value("X-GNOME-Autostart-enabled").toString(), QString("true"));
    QVERIFY(!entry.contains("Hidden"));
}

QTEST_GUILESS_MAIN(TestE2ERootPixmap)
#include "test_e2e_rootpixmap.moc"
