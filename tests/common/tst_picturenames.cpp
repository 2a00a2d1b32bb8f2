// SPDX-License-Identifier: GPL-3.0-or-later
// Which names are pictures, and the folder listings of them.
#include "common/ownfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvel;

// Checks the extension rule on bare names first, then on a real folder through two listings: one
// returns names in lower case, the other as they are on disk.
class TestPictureNames : public QObject
{
    Q_OBJECT

private slots:
    // The last extension alone decides, in any letter case: sea.bmp.jpeg is a picture and
    // a.jpg.bmp is not. A bare ".jpg" counts, while "ajpg" has no dot and fails.
    void isPictureName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("picture");
        for (const char* name :
             {"a.jpg", "A.JPG", "a.Jpg", "a.jpeg", "A.JPEG", "a.jpe", "A.JPE", "a.jfif", "A.JFIF",
              "a.JfIf", "a.b.jpg", "sea.bmp.jpeg", ".jpg", "a.png", "A.PNG", "a.webp", "A.WebP"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        for (const char* name : {"a.bmp", "a.jpg.bmp", "a.jpgx", "a.jp", "ajpg", "a.jpeg.txt",
                                 "a.jfi", "a.qwp", "QUORVEL.QSL", "a.gif", "a.pngx", "a.web", ""})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }

    void isPictureName()
    {
        QFETCH(QString, name);
        QFETCH(bool, picture);
        QCOMPARE(IsPictureName(name), picture);
    }

    void listsOnlyPictures()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* name : {"b.JPEG", "a.jpg", "C.Jfif", "d.jpe", "e.bmp", "f.txt", "g.PNG",
                                 "h.webp", ".NEXTPIC.BMP.tmp-abc", ".x.JPG.tmp-abc"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Ten files go in and six names come out. The hidden temporaries fail by their ".tmp-abc"
        // ending although one has .JPG inside.
        QCOMPARE(ListPictureCandidates(dir.path()),
                 (QStringList{"a.jpg", "b.jpeg", "c.jfif", "d.jpe", "g.png", "h.webp"}));
        QStringList names;
        // This listing fills a list passed in and gets the folder with its slash. The order
        // ignores case: by character code "C.Jfif" would come before "a.jpg".
        ListPicturesAsNamed(dir.path() + QLatin1Char('/'), names);
        QCOMPARE(names, (QStringList{"a.jpg", "b.JPEG", "C.Jfif", "d.jpe", "g.PNG", "h.webp"}));
        // A folder that does not exist gives an empty list, not an error.
        QVERIFY(ListPictureCandidates(dir.filePath(QStringLiteral("missing"))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPictureNames)
#include "tst_picturenames.moc"
