// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/bitmapreader.h"
#include "picture/jpegerror.h"
#include "picture/picture.h"
#include "common/atomicfile.h"

#include <algorithm>
#include <vector>

namespace quorvel {
namespace {

constexpr int kQuality = 90;
// Rows handed over per step, which also bounds the converted copy: 40 rows go as 16, 16 and 8.
constexpr int kStripRows = 16;

// libjpeg's output goes straight into the temporary file.
struct FileDestination
{
    // Must stay the first member: libjpeg knows only this part, and of() casts its address back to
    // the whole object.
    jpeg_destination_mgr pub{};
    AtomicFile* file = nullptr;
    std::vector<JOCTET> buffer = std::vector<JOCTET>(64 * 1024);
    QByteArray failure; // why the last write failed

    static FileDestination& of(j_compress_ptr cinfo)
    {
        return *reinterpret_cast<FileDestination*>(cinfo->dest);
    }
    static void init(j_compress_ptr cinfo)
    {
        FileDestination& d = of(cinfo);
        d.pub.next_output_byte = d.buffer.data();
        d.pub.free_in_buffer = d.buffer.size();
    }
    static boolean empty(j_compress_ptr cinfo)
    {
        FileDestination& d = of(cinfo);
        // The whole buffer is written without looking at free_in_buffer, which libjpeg does not
        // keep current for this call. init() then makes the buffer empty again, and TRUE lets
        // compression go on.
        d.flush(cinfo, d.buffer.size());
        init(cinfo);
        return TRUE;
    }
    static void term(j_compress_ptr cinfo)
    {
        FileDestination& d = of(cinfo);
        // Only the used part is left to write: with 65000 of 65536 bytes free, that is 536.
        d.flush(cinfo, d.buffer.size() - d.pub.free_in_buffer);
    }
    void flush(j_compress_ptr cinfo, std::size_t size)
    {
        if (!file->tryWrite(buffer.data(), size)) {
            // Kept in a member, so the characters passed to Fail() outlive this call.
            failure = file->lastError().toLocal8Bit();
            jpeg::Fail(reinterpret_cast<j_common_ptr>(cinfo), failure.constData());
        }
    }
};

// The compress object, destroyed on every path.
struct Compressor
{
    jpeg_compress_struct info{};
    jpeg::ErrorManager err;
    bool created = false;
    ~Compressor()
    {
        // Without a finished jpeg_create_compress() there is nothing to destroy.
        if (created)
            jpeg_destroy_compress(&info);
    }
};

void writeJpeg(const QImage& bitmap, const QString& target)
{
    const int width = bitmap.width();
    const int height = bitmap.height();
    // Rows go to libjpeg as Qt's 32-bit pixels (B, G, R, X in memory);
    // other formats are converted a strip at a time.
    const bool direct =
        bitmap.format() == QImage::Format_RGB32 || bitmap.format() == QImage::Format_ARGB32;

    AtomicFile file(target);
    FileDestination dest;
    dest.file = &file;
    dest.pub.init_destination = FileDestination::init;
    dest.pub.empty_output_buffer = FileDestination::empty;
    dest.pub.term_destination = FileDestination::term;

    // Declared after `file` and `dest`, so it is destroyed first, while the objects it points to
    // still exist.
    Compressor c;
    jpeg::InstallErrorManager(reinterpret_cast<j_common_ptr>(&c.info), c.err);
    const QString prefix = QStringLiteral("Cannot write \"%1\": ").arg(target);
    jpeg::Guarded(c.err, prefix, [&] {
        jpeg_create_compress(&c.info);
        c.created = true;
        // Set after jpeg_create_compress(), which clears the structure. The input colour space
        // below must in turn precede jpeg_set_defaults(), which derives its choices from it.
        c.info.dest = &dest.pub;
        c.info.image_width = JDIMENSION(width);
        c.info.image_height = JDIMENSION(height);
        c.info.input_components = 4;
        c.info.in_color_space = JCS_EXT_BGRX;
        // libjpeg's defaults: baseline, YCbCr colour (also for a gray
        // bitmap), 2x2 chroma subsampling, accurate integer DCT.
        jpeg_set_defaults(&c.info);
        // Comes after the defaults, which would otherwise replace these quantization tables with
        // their own.
        jpeg_set_quality(&c.info, kQuality, TRUE);
        jpeg_start_compress(&c.info, TRUE);
    });
    QImage strip;
    std::vector<JSAMPROW> rows(kStripRows);
    for (int y = 0; y < height; y += kStripRows) {
        const int count = std::min(kStripRows, height - y);
        if (direct) {
            for (int i = 0; i < count; ++i)
                rows[std::size_t(i)] = const_cast<JSAMPROW>(bitmap.constScanLine(y + i));
        } else {
            // Converting a strip instead of the whole bitmap keeps the extra memory to 16 rows.
            // `strip` lives outside the loop body, so the row pointers stay valid during the
            // write.
            strip = bitmap.copy(0, y, width, count).convertToFormat(QImage::Format_RGB32);
            if (strip.isNull())
                throw EPicture(prefix + QStringLiteral("not enough memory"));
            for (int i = 0; i < count; ++i)
                rows[std::size_t(i)] = strip.scanLine(i);
        }
        jpeg::Guarded(c.err, prefix, [&] {
            JDIMENSION done = 0;
            // jpeg_write_scanlines() may take fewer rows than offered, so the rest is offered
            // again from where it stopped.
            while (done < JDIMENSION(count))
                done += jpeg_write_scanlines(&c.info, rows.data() + done, JDIMENSION(count) - done);
        });
    }
    // Finishing calls term(), which writes the last part of the buffer, so it has to come before
    // the commit.
    jpeg::Guarded(c.err, prefix, [&] { jpeg_finish_compress(&c.info); });
    // Reached only when every row and the end of the stream are written; an exception before this
    // skips the commit.
    file.commit();
}

} // namespace

void BitmapToJpeg(const QString& source, const QString& target)
{
    // The source is decoded completely before the target is opened, so an unreadable bitmap leaves
    // the target alone.
    const QImage bitmap = ReadBitmap(source);
    try {
        writeJpeg(bitmap, target);
    } catch (const EFileError& e) {
        throw EPicture(e.message()); // the picture layer reports EPicture only
    }
}

} // namespace quorvel
