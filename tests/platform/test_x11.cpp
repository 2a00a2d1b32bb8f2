// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "x11probe.h"

using namespace quorvel::linux_platform;

namespace {

// Fills the picture with seeded noise, so the same seed and size give the same pixels, and a
// shifted row or swapped channel shows up in a comparison. Returns an empty path when saving
// fails.
QString MakeBitmap(const QTemporaryDir& dir, const QString& name, quint32 seed, QSize size,
                   const char* format = "BMP")
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    // The top byte is set to 0xff, as Format_RGB32 expects; only the lower 24 bits are random.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, 0xff000000u | (random.generate() & 0xffffffu));
    const QString path = dir.path() + QLatin1Char('/') + name;
    if (!image.save(path, format))
        return {};
    return path;
}

// The same bitmap with a gap between the headers and the pixels, which the
// pixel offset in the file header accounts for.
bool InsertGapBeforePixels(const QString& path, int gap)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    // Bytes 10 to 13 of a BMP hold the pixel offset in little-endian order. With an offset of 54
    // and a gap of 6, the pixels move to 60.
    const quint32 offset = qFromLittleEndian<quint32>(data.constData() + 10);
    data.insert(offset, QByteArray(gap, '\x5a'));
    // Bytes 2 to 5 hold the file size. Both fields lie before the insertion point, so the gap does
    // not move them.
    qToLittleEndian<quint32>(quint32(data.size()), data.data() + 2);
    qToLittleEndian<quint32>(offset + quint32(gap), data.data() + 10);
    // readAll() left the position at the end. The data has only grown, so writing from the start
    // covers all the old bytes.
    file.seek(0);
    return file.write(data) == data.size();
}

} // namespace

// The tests share the root window of one X server, so each sets up the root state it checks and
// may find properties left by an earlier one.
class TestX11 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rootPixmapShownAndReadBack();
    void pixelsEqualTheFile_data();
    void pixelsEqualTheFile();
    void foreignPixmapNeverFreed();
    void clearRemovesPixmap();
    void unreadableBitmapRefused();
    void idleTimeFollowsInput();
};

// A skip here skips the whole class, so no test runs without a display.
void TestX11::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (DISPLAY)");
}

void TestX11::rootPixmapShownAndReadBack()
{
    QTemporaryDir dir;
    const QString first = MakeBitmap(dir, "first.bmp", 1, QSize(320, 200));
    const QString second = MakeBitmap(dir, "second.bmp", 2, QSize(320, 200));
    QVERIFY(x11::SetRootPixmap(first));

    x11probe::Connection c;
    QVERIFY(c.dpy);
    const auto rootId = x11probe::PixmapProperty(c, "_XROOTPMAP_ID");
    QVERIFY(rootId);
    // Both properties must name the same pixmap; foreignPixmapNeverFreed() covers the case where
    // only one is present.
    QCOMPARE(x11probe::PixmapProperty(c, "ESETROOT_PMAP_ID"), rootId);
    // Still there after the setter's connection closed (RetainPermanent).
    QVERIFY(x11probe::PixmapExists(c, *rootId));
    QCOMPARE(x11probe::PixmapImage(c, *rootId),
             QImage(first).convertToFormat(QImage::Format_RGB32));

    // The probe connection stays open across the second call, so it can ask about both the old and
    // the new id.
    QVERIFY(x11::SetRootPixmap(second));
    const auto nextId = x11probe::PixmapProperty(c, "_XROOTPMAP_ID");
    QVERIFY(nextId && *nextId != *rootId);
    QCOMPARE(x11probe::PixmapProperty(c, "ESETROOT_PMAP_ID"), nextId);
    QCOMPARE(x11probe::PixmapImage(c, *nextId),
             QImage(second).convertToFormat(QImage::Format_RGB32));
    // The previous one is freed, not leaked on the server.
    QVERIFY(!x11probe::PixmapExists(c, *rootId));
}

void TestX11::pixelsEqualTheFile_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("gap");
    // Rows of 3 * width bytes padded to 4; several bands of rows; a gap
    // before the pixels; a picture that is not a plain bitmap.
    QTest::newRow("odd width") << QSize(61, 37) << QByteArray("BMP") << 0;
    // One pixel takes 3 bytes, padded to 4. The row above has 61 * 3 = 183 bytes, padded to 184.
    QTest::newRow("one pixel") << QSize(1, 1) << QByteArray("BMP") << 0;
    // Here a row is 999 bytes, padded to 1000, so the pixels in the file come to 3,200,000 bytes.
    QTest::newRow("several bands") << QSize(333, 3200) << QByteArray("BMP") << 0;
    QTest::newRow("gap before pixels") << QSize(30, 20) << QByteArray("BMP") << 6;
    QTest::newRow("png") << QSize(45, 27) << QByteArray("PNG") << 0;
}

void TestX11::pixelsEqualTheFile()
{
    QFETCH(QSize, size);
    QFETCH(QByteArray, format);
    QFETCH(int, gap);
    QTemporaryDir dir;
    const QString path = MakeBitmap(dir, "p." + format.toLower(), 7, size, format.constData());
    QVERIFY(!path.isEmpty());
    // Only the BMP row has a gap, since a PNG has no such offset field to patch.
    if (gap)
        QVERIFY(InsertGapBeforePixels(path, gap));
    // Loaded after the gap is inserted, so the expected pixels come from the very file the setter
    // gets.
    const QImage expected = QImage(path).convertToFormat(QImage::Format_RGB32);
    // A failed load would give a null image, which would equal the null image PixmapImage()
    // returns on failure.
    QCOMPARE(expected.size(), size);

    QVERIFY(x11::SetRootPixmap(path));
    x11probe::Connection c;
    const auto id = x11probe::PixmapProperty(c, "_XROOTPMAP_ID");
    QVERIFY(id);
    QCOMPARE(x11probe::PixmapImage(c, *id), expected);
}

void TestX11::foreignPixmapNeverFreed()
{
    QTemporaryDir dir;
    const QString bitmap = MakeBitmap(dir, "b.bmp", 3, QSize(64, 48));
    // Another program's pixmap, named only in _XROOTPMAP_ID.
    x11probe::Connection other;
    const Pixmap foreign = XCreatePixmap(other.dpy, other.root(), 8, 8,
                                         static_cast<unsigned>(DefaultDepth(other.dpy, 0)));
    const Atom rootAtom = XInternAtom(other.dpy, "_XROOTPMAP_ID", False);
    // Xlib takes format 32 data as an array of longs. Pixmap is an unsigned long, so its address
    // can be passed as it is.
    XChangeProperty(other.dpy, other.root(), rootAtom, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&foreign), 1);
    const Atom esetroot = XInternAtom(other.dpy, "ESETROOT_PMAP_ID", False);
    // Earlier tests leave ESETROOT_PMAP_ID behind. It has to go, or the foreign pixmap would not
    // be named by _XROOTPMAP_ID alone.
    XDeleteProperty(other.dpy, other.root(), esetroot);
    // The setter uses another connection, so the server must have handled these requests before it
    // looks at the root window.
    XSync(other.dpy, False);

    QVERIFY(x11::SetRootPixmap(bitmap));
    // Neither the pixmap nor its owner (this connection) was killed.
    QVERIFY(x11probe::PixmapExists(other, foreign));
    XFreePixmap(other.dpy, foreign);
}

void TestX11::clearRemovesPixmap()
{
    QTemporaryDir dir;
    QVERIFY(x11::SetRootPixmap(MakeBitmap(dir, "c.bmp", 4, QSize(32, 32))));
    x11probe::Connection c;
    // The id is read before clearing, because afterwards no property names the pixmap whose
    // removal is checked.
    const auto id = x11probe::PixmapProperty(c, "_XROOTPMAP_ID");
    QVERIFY(id);
    QVERIFY(x11::ClearRootPixmap());
    QCOMPARE(x11probe::PixmapProperty(c, "_XROOTPMAP_ID"), std::nullopt);
    QCOMPARE(x11probe::PixmapProperty(c, "ESETROOT_PMAP_ID"), std::nullopt);
    QVERIFY(!x11probe::PixmapExists(c, *id));
}

void TestX11::unreadableBitmapRefused()
{
    QTemporaryDir dir;
    QFile junk(dir.path() + "/junk.bmp");
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("BM this is not a bitmap");
    // Closing writes the buffered text to disk before the setter opens the file. It starts with
    // the BMP signature but has no valid header after it.
    junk.close();
    QVERIFY(!x11::SetRootPixmap(junk.fileName()));
    QVERIFY(!x11::SetRootPixmap(dir.path() + "/missing.bmp"));
}

void TestX11::idleTimeFollowsInput()
{
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("needs xdotool");
    x11::Session session;
    QVERIFY(QProcess::execute("xdotool", {"mousemove", "10", "10"}) == 0);
    // Two different targets, so at least one call really moves the pointer, wherever it stood
    // before.
    QVERIFY(QProcess::execute("xdotool", {"mousemove", "20", "30"}) == 0);
    const auto justAfter = session.idleMs();
    QVERIFY(justAfter);
    QVERIFY2(*justAfter < 1000, qPrintable(QString::number(*justAfter)));
    // The wait leaves 200 ms above the 1000 ms checked next. Real input during it resets the idle
    // time and fails the test.
    QTest::qWait(1200);
    const auto later = session.idleMs();
    QVERIFY(later && *later >= 1000);
    // Suspending is undone at once, so the saver is not left suspended for the rest of the
    // session.
    QVERIFY(session.suspendSaver(true));
    QVERIFY(session.suspendSaver(false));
}

QTEST_GUILESS_MAIN(TestX11)
#include "test_x11.moc"
