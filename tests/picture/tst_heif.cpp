// SPDX-License-Identifier: GPL-3.0-or-later
// HEIF and AVIF pictures: colours and alpha over black, the rotation boxes
// applied once, and hostile files refused with a clear error. The pictures
// are encoded here with the same library's HEVC and AV1 encoders.
#include "heiffixtures.h"
#include "jpegfixtures.h"
#include "picture/heifreader.h"
#include "picture/picture.h"
#include "picture/picturereader.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace quorvel;

namespace {

using fixtures::HeifCodec;

// Writes `image` encoded with `codec` to `path`; the encoder's error, empty
// on success.
QString WriteHeif(const QString& path, const QImage& image, HeifCodec codec,
                  const fixtures::HeifOptions& how = {})
{
    QString error;
    const QByteArray file = fixtures::EncodeHeif(image, codec, how, &error);
    if (!file.isEmpty())
        fixtures::WriteFile(path, file);
    return error;
}

// Red and green on top, blue and white below; the right half at alpha 128
// when `alpha`.
QImage Quadrants(int w, int h, bool alpha)
{
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb c = colours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
            image.setPixel(x, y,
                           qRgba(qRed(c), qGreen(c), qBlue(c), alpha && x >= w / 2 ? 128 : 255));
        }
    }
    return image;
}

// The whole picture through the reader, as BGR(A) rows.
std::vector<std::vector<unsigned char>> ReadAll(PictureReader& reader, PictureReader::Layout layout)
{
    reader.start(layout);
    const std::size_t bytes =
        std::size_t(reader.outputWidth()) * std::size_t(reader.bytesPerPixel());
    std::vector<std::vector<unsigned char>> rows;
    for (int y = 0; y < reader.outputHeight(); ++y) {
        const unsigned char* row = reader.readRow();
        rows.emplace_back(row, row + bytes);
    }
    return rows;
}

bool Near(int actual, int expected)
{
    // Lossy coding, and chroma at half resolution next to an edge.
    return std::abs(actual - expected) <= 16;
}

void PutBe32(QByteArray& data, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

} // namespace

Q_DECLARE_METATYPE(fixtures::HeifCodec)

class TestHeif : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // A small HEVC picture, the base of the hostile files; larger than the
    // padding the reader allows coded pictures beyond their declared size.
    QByteArray m_valid;
    QByteArray m_grid; // a picture made of a grid of coded tiles
    QByteArray m_avif; // the same picture as the first, AV1 coded

    QString path(const QString& name) const { return m_dir.filePath(name); }

    static void requireEncoder(HeifCodec codec)
    {
        // Debian 12's libheif1 carries both encoders; a build without one
        // cannot make the fixture.
        if (!fixtures::CanEncodeHeif(codec))
            QSKIP("libheif has no encoder for this format here");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        requireEncoder(HeifCodec::Hevc);
        const QString base = path(QStringLiteral("base.heic"));
        QCOMPARE(WriteHeif(base, Quadrants(200, 150, false), HeifCodec::Hevc), QString());
        m_valid = fixtures::ReadFile(base);
        QVERIFY(m_valid.size() > 100);
        // At this size the encoder wraps the coded picture in a one-tile grid.
        QCOMPARE(WriteHeif(base, Quadrants(64, 48, false), HeifCodec::Hevc), QString());
        m_grid = fixtures::ReadFile(base);
        QVERIFY(m_grid.contains("grid"));
        if (fixtures::CanEncodeHeif(HeifCodec::Av1)) {
            QCOMPARE(WriteHeif(base, Quadrants(200, 150, false), HeifCodec::Av1), QString());
            m_avif = fixtures::ReadFile(base);
        }
    }

    void colours_data()
    {
        QTest::addColumn<HeifCodec>("codec");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<bool>("bgra");
        QTest::addColumn<int>("bits");
        QTest::newRow("heic") << HeifCodec::Hevc << false << false << 8;
        QTest::newRow("heic, alpha") << HeifCodec::Hevc << true << false << 8;
        QTest::newRow("heic, 4-byte rows") << HeifCodec::Hevc << false << true << 8;
        QTest::newRow("heic, 10 bits") << HeifCodec::Hevc << false << false << 10;
        QTest::newRow("heic, 10 bits, alpha") << HeifCodec::Hevc << true << true << 10;
        QTest::newRow("avif") << HeifCodec::Av1 << false << false << 8;
        QTest::newRow("avif, alpha, 4-byte rows") << HeifCodec::Av1 << true << true << 8;
    }

    void colours()
    {
        QFETCH(HeifCodec, codec);
        QFETCH(bool, alpha);
        QFETCH(bool, bgra);
        QFETCH(int, bits);
        requireEncoder(codec);
        const QString file = path(QStringLiteral("colours%1.%2")
                                      .arg(QTest::currentDataTag())
                                      .arg(codec == HeifCodec::Hevc ? "heic" : "avif"));
        fixtures::HeifOptions how;
        how.bits = bits;
        QCOMPARE(WriteHeif(file, Quadrants(64, 48, alpha), codec, how), QString());

        auto reader = OpenPicture(file);
        QVERIFY(dynamic_cast<HeifReader*>(reader.get()));
        QCOMPARE(reader->width(), 64);
        QCOMPARE(reader->height(), 48);
        QCOMPARE(reader->orientation(), 1);
        const auto rows =
            ReadAll(*reader, bgra ? PictureReader::Layout::BGRA : PictureReader::Layout::BGR);
        QCOMPARE(int(rows.size()), 48);
        const int bpp = bgra ? 4 : 3;
        // Quadrant centres, BGR; the right half over black at alpha 128.
        const int shade = alpha ? 128 : 255;
        const struct
        {
            int x, y, b, g, r;
        } expected[] = {{16, 12, 0, 0, 255},
                        {48, 12, 0, shade, 0},
                        {16, 36, 255, 0, 0},
                        {48, 36, shade, shade, shade}};
        for (const auto& e : expected) {
            const unsigned char* p = rows[std::size_t(e.y)].data() + e.x * bpp;
            QVERIFY2(Near(p[0], e.b) && Near(p[1], e.g) && Near(p[2], e.r),
                     qPrintable(QStringLiteral("at %1,%2: %3 %4 %5")
                                    .arg(e.x)
                                    .arg(e.y)
                                    .arg(p[0])
                                    .arg(p[1])
                                    .arg(p[2])));
            if (bgra)
                QCOMPARE(int(p[3]), 0xFF);
        }
    }

    // The rotation box turns the picture, and an EXIF block saying the same
    // turn is not applied on top of it.
    void rotationAppliedOnce_data()
    {
        QTest::addColumn<HeifCodec>("codec");
        QTest::newRow("heic") << HeifCodec::Hevc;
        QTest::newRow("avif") << HeifCodec::Av1;
    }

    void rotationAppliedOnce()
    {
        QFETCH(HeifCodec, codec);
        requireEncoder(codec);
        // Stored 64 x 32: red on the left, blue on the right. A quarter turn
        // clockwise puts red on top.
        QImage stored(64, 32, QImage::Format_RGB32);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x)
                stored.setPixel(x, y, x < 32 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
        }
        fixtures::HeifOptions how;
        how.orientation = 6; // a quarter turn clockwise
        how.exif = fixtures::ExifBlock(6);
        const QString file =
            path(QStringLiteral("turned.%1").arg(codec == HeifCodec::Hevc ? "heic" : "avif"));
        QCOMPARE(WriteHeif(file, stored, codec, how), QString());

        auto reader = OpenPicture(file);
        QCOMPARE(reader->width(), 32);
        QCOMPARE(reader->height(), 64);
        QCOMPARE(reader->orientation(), 1);

        const QImage shown = RenderPicture(file, QSize(32, 64), true);
        const QRgb top = shown.pixel(16, 12);
        const QRgb bottom = shown.pixel(16, 52);
        QVERIFY2(Near(qRed(top), 255) && Near(qBlue(top), 0), qPrintable(QString::number(top, 16)));
        QVERIFY2(Near(qRed(bottom), 0) && Near(qBlue(bottom), 255),
                 qPrintable(QString::number(bottom, 16)));
    }

    // A smaller picture asked for comes from the file's thumbnail where it
    // covers the size with the picture's proportions. The thumbnail here is
    // plain green, the picture red at the top left.
    void thumbnail_data()
    {
        QTest::addColumn<QSize>("thumbnail");
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<bool>("used");
        QTest::newRow("covers") << QSize(32, 24) << QSize(20, 15) << true;
        QTest::newRow("exactly") << QSize(32, 24) << QSize(32, 24) << true;
        QTest::newRow("a side rounded") << QSize(32, 22) << QSize(20, 15) << true;
        QTest::newRow("too small") << QSize(32, 24) << QSize(40, 30) << false;
        QTest::newRow("other proportions") << QSize(32, 32) << QSize(16, 12) << false;
    }

    void thumbnail()
    {
        QFETCH(QSize, thumbnail);
        QFETCH(QSize, asked);
        QFETCH(bool, used);
        fixtures::HeifOptions how;
        how.thumbnail = QImage(thumbnail, QImage::Format_RGB32);
        how.thumbnail.fill(qRgb(0, 255, 0));
        const QString file = path(QStringLiteral("thumbnail.heic"));
        QCOMPARE(WriteHeif(file, Quadrants(64, 48, false), HeifCodec::Hevc, how), QString());

        auto reader = OpenPicture(file);
        reader->decodeCovering(asked.width(), asked.height(), false);
        QCOMPARE(reader->width(), 64);
        QCOMPARE(reader->outputWidth(), used ? thumbnail.width() : 64);
        QCOMPARE(reader->outputHeight(), used ? thumbnail.height() : 48);
        const auto rows = ReadAll(*reader, PictureReader::Layout::BGR);
        const unsigned char* p = rows.front().data();
        QVERIFY(Near(p[1], used ? 255 : 0) && Near(p[2], used ? 0 : 255));

        // The preview asks for its own size.
        const QRgb shown = LoadPreview(file, asked).pixel(asked.width() / 4, asked.height() / 4);
        QVERIFY2(Near(qGreen(shown), used ? 255 : 0) && Near(qRed(shown), used ? 0 : 255),
                 qPrintable(QString::number(shown, 16)));
    }

    // The first bytes pick the decoder, whatever the name says.
    void nameDoesNotMatter()
    {
        const QString asJpeg = path(QStringLiteral("really-heif.jpg"));
        fixtures::WriteFile(asJpeg, m_valid);
        auto reader = OpenPicture(asJpeg);
        QVERIFY(dynamic_cast<HeifReader*>(reader.get()));

        const QString asHeic = path(QStringLiteral("really-jpeg.heic"));
        QImage grey(8, 8, QImage::Format_RGB888);
        grey.fill(Qt::gray);
        fixtures::WriteFile(asHeic, fixtures::EncodeJpeg(grey));
        QVERIFY(!dynamic_cast<HeifReader*>(OpenPicture(asHeic).get()));
    }

    void hostile_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("why");
        const QByteArray& v = m_valid;
        const qsizetype meta = v.indexOf("meta");
        QVERIFY(meta > 0 && v.indexOf("ispe") > 0);
        // In a grid the tiles and the whole declare their sizes.
        const auto withIspe = [](QByteArray d, quint32 w, quint32 h) {
            for (qsizetype at = d.indexOf("ispe"); at > 0; at = d.indexOf("ispe", at + 4)) {
                PutBe32(d, at + 8, w);
                PutBe32(d, at + 12, h);
            }
            return d;
        };
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("only the file type box") << v.left(32) << QString();
        QTest::newRow("cut in the boxes") << v.left(meta + 60) << QString();
        QTest::newRow("cut in the image data") << v.left(v.size() - 40) << QString();
        QTest::newRow("huge declared size")
            << withIspe(v, 60000, 60000) << QStringLiteral("too large (60000 x 60000 pixels)");
        QTest::newRow("beyond the largest side")
            << withIspe(v, 70000, 10) << QStringLiteral("too large (70000 x 10 pixels)");
        QTest::newRow("coded larger than declared")
            << withIspe(v, 16, 16) << QStringLiteral("larger than it declares");
        QTest::newRow("huge declared grid")
            << withIspe(m_grid, 60000, 60000) << QStringLiteral("too large (60000 x 60000 pixels)");
        QTest::newRow("grid tiles larger than declared") << withIspe(m_grid, 16, 16) << QString();
        QByteArray hugeGrid = m_grid;
        const qsizetype idat = hugeGrid.indexOf("idat");
        QVERIFY(idat > 0);
        hugeGrid[idat + 8] = char(0xFF); // the grid's output size, 16 bits a side
        hugeGrid[idat + 9] = char(0xFF);
        hugeGrid[idat + 10] = char(0xFF);
        hugeGrid[idat + 11] = char(0xFF);
        QTest::newRow("grid output larger than declared") << hugeGrid << QString();
        if (!m_avif.isEmpty()) {
            QTest::newRow("AV1, coded larger than declared")
                << withIspe(m_avif, 16, 16) << QStringLiteral("larger than it declares");
            QTest::newRow("AV1, huge declared size")
                << withIspe(m_avif, 60000, 60000)
                << QStringLiteral("too large (60000 x 60000 pixels)");
            QTest::newRow("AV1, cut in the image data")
                << m_avif.left(m_avif.size() - 20) << QString();
        }
        QTest::newRow("sides beyond an int")
            << withIspe(v, 0xFFFFFFFF, 0xFFFFFFFF) << QStringLiteral("safety limit");
        QTest::newRow("zero size") << withIspe(v, 0, 0) << QString();
        QByteArray lyingMeta = v;
        PutBe32(lyingMeta, meta - 4, 0x7FFFFFF0);
        QTest::newRow("meta box longer than the file") << lyingMeta << QString();
        QByteArray tinyMeta = v;
        PutBe32(tinyMeta, meta - 4, 9);
        QTest::newRow("meta box too short") << tinyMeta << QString();
        QByteArray garbage = v.left(32);
        for (int i = 0; i < 4000; ++i)
            garbage += char((i * 131 + 7) & 0xFF);
        QTest::newRow("noise after the file type box") << garbage << QString();
    }

    void hostile()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, why);
        const QString file = path(QStringLiteral("hostile.heic"));
        fixtures::WriteFile(file, data);
        try {
            auto reader = OpenPicture(file);
            ReadAll(*reader, PictureReader::Layout::BGR);
            QFAIL("a hostile file was read");
        } catch (const EPicture& e) {
            const QString message = e.message();
            QVERIFY2(message.startsWith(PictureFailurePrefix(file)), qPrintable(message));
            QVERIFY2(message.contains(why), qPrintable(message));
        }
    }

    void decodeLimit()
    {
        // 8-bit colour: about 89 megapixels pass; with alpha, fewer.
        QVERIFY(HeifReader::DecodeBytes(11000, 8000, 8, false) <= kMaxDecodeBytes);
        QVERIFY(HeifReader::DecodeBytes(12000, 9000, 8, false) > kMaxDecodeBytes);
        QVERIFY(HeifReader::DecodeBytes(11000, 8000, 10, false) > kMaxDecodeBytes);
        QVERIFY(HeifReader::DecodeBytes(65500, 65500, 16, true) > kMaxDecodeBytes);
    }
};

QTEST_GUILESS_MAIN(TestHeif)
#include "tst_heif.moc"
