// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/jpegreader.h"

#include "common/regularfile.h"
#include "picture/exif.h"
#include "picture/picture.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <jerror.h>

namespace quorvel {
namespace {

// Multi-scan (progressive) pictures need libjpeg's whole-picture coefficient
// buffer; beyond this a picture is refused rather than exhausting memory.
constexpr long kMaxDecoderMemory = 1024L * 1024 * 1024;
// Hostile progressive files can carry thousands of tiny scans, each costing a
// pass over the coefficient buffer.
constexpr int kMaxScans = 500;

void checkScans(jpeg_common_struct* cinfo)
{
    if (cinfo->is_decompressor &&
        reinterpret_cast<jpeg_decompress_struct*>(cinfo)->input_scan_number > kMaxScans)
        jpeg::Fail(cinfo, "Too many scans in the JPEG data");
}

} // namespace

template <class F> void JpegReader::guardedAgainstSize(F&& call)
{
    try {
        jpeg::Guarded(m_err, failurePrefix(), std::forward<F>(call));
    } catch (const EPicture&) {
        // libjpeg's own words for a picture beyond its largest size, or (a
        // progressive one) beyond the memory it may use: it then asks for a
        // backing store it does not have. The user needs to know the size.
        const int code = m_err.pub.msg_code;
        if (code != JERR_NO_BACKING_STORE && code != JERR_IMAGE_TOO_BIG)
            throw;
        throw EPicture(PictureTooLarge(m_path, m_info.image_width, m_info.image_height));
    }
}

namespace {

RegularFile OpenForReading(const QString& path)
{
    RegularFile opened = OpenRegularFile(path);
    if (!opened.isOpen())
        throw EPicture(
            QStringLiteral("Cannot open the picture \"%1\": %2").arg(path, opened.errorString()));
    return opened;
}

} // namespace

JpegReader::JpegReader(const QString& path) : JpegReader(path, OpenForReading(path)) {}

JpegReader::JpegReader(const QString& path, RegularFile opened) : m_path(path)
{
    m_file.reset(::fdopen(opened.fd(), "rb"));
    if (!m_file)
        throw EPicture(QStringLiteral("Cannot open the picture \"%1\": %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    opened.release(); // the stream closes it now

    jpeg::InstallErrorManager(reinterpret_cast<jpeg_common_struct*>(&m_info), m_err);
    m_err.strictWarnings = true;
    guardedAgainstSize([this] {
        jpeg_create_decompress(&m_info);
        m_decompressor.created = true;
        m_info.mem->max_memory_to_use = kMaxDecoderMemory;
        m_progress.progress_monitor = checkScans;
        m_info.progress = &m_progress;
        jpeg_stdio_src(&m_info, m_file.get());
        // The EXIF block with the picture's orientation; a segment is at
        // most 64 KiB.
        jpeg_save_markers(&m_info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&m_info, TRUE);
    });
    for (jpeg_saved_marker_ptr m = m_info.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            m_orientation = ExifOrientation(m->data, m->data_length);
            break; // the first EXIF block counts
        }
    }
    m_info.dct_method = JDCT_ISLOW;
    m_cmyk = m_info.jpeg_color_space == JCS_CMYK || m_info.jpeg_color_space == JCS_YCCK;
}

JpegReader::~JpegReader() = default;

QString JpegReader::failurePrefix() const
{
    return PictureFailurePrefix(m_path);
}

void JpegReader::decodeCovering(int w, int h, bool resampled)
{
    // libjpeg has no vectorised inverse DCT at 3/8 (nor at the 6/8 it then
    // uses for subsampled colour), while 4/8 has one: measured on a
    // 6000x4000 photo zoomed to 1920x1080, the whole render costs about 4 %
    // less CPU, and the area average gets the finer decode.
    const unsigned covering = scaleCovering(w, h);
    setScale(resampled && covering == 3 ? 4 : covering);
}

void JpegReader::setScale(unsigned num)
{
    m_info.scale_num = std::clamp(num, 1u, 8u);
    m_info.scale_denom = 8;
}

unsigned JpegReader::scaleCovering(int w, int h) const
{
    for (unsigned num = 1; num < 8; ++num) {
        // libjpeg rounds scaled sizes up.
        const qint64 sw = (qint64(m_info.image_width) * num + 7) / 8;
        const qint64 sh = (qint64(m_info.image_height) * num + 7) / 8;
        if (sw >= w && sh >= h)
            return num;
    }
    return 8;
}

void JpegReader::startDecoding()
{
    if (m_cmyk)
        m_info.out_color_space = JCS_CMYK; // libjpeg turns YCCK into CMYK
    else
        m_info.out_color_space = layout() == Layout::BGR ? JCS_EXT_BGR : JCS_EXT_BGRA;
    guardedAgainstSize([this] { jpeg_start_decompress(&m_info); });
    const std::size_t width = m_info.output_width;
    m_decoded.resize(width * static_cast<std::size_t>(m_info.output_components));
    if (m_cmyk)
        m_row.resize(width * static_cast<std::size_t>(bytesPerPixel()));
}

int JpegReader::cropColumns(int first, int last)
{
    // libjpeg's smooth chroma upsampling treats the cut edges as picture
    // edges, which alters the outermost pixels: keep one iMCU of margin.
    const int align = m_info.min_DCT_scaled_size * m_info.max_h_samp_factor;
    first = std::max(0, first - align);
    last = std::min(outputWidth() - 1, last + align);
    JDIMENSION offset = static_cast<JDIMENSION>(first);
    JDIMENSION width = static_cast<JDIMENSION>(last - first + 1);
    if (offset == 0 && width >= m_info.output_width)
        return 0;
    jpeg::Guarded(m_err, failurePrefix(), [&] { jpeg_crop_scanline(&m_info, &offset, &width); });
    return static_cast<int>(offset);
}

void JpegReader::skipRows(int count)
{
    if (count <= 0)
        return;
    jpeg::Guarded(m_err, failurePrefix(),
                  [&] { jpeg_skip_scanlines(&m_info, static_cast<JDIMENSION>(count)); });
}

const unsigned char* JpegReader::readRow()
{
    JSAMPROW row = m_decoded.data();
    JDIMENSION got = 0;
    jpeg::Guarded(m_err, failurePrefix(), [&] { got = jpeg_read_scanlines(&m_info, &row, 1); });
    if (got != 1)
        throw EPicture(failurePrefix() + QStringLiteral("no more rows"));
    if (!m_cmyk)
        return m_decoded.data();
    convertCmykRow();
    return m_row.data();
}

void JpegReader::convertCmykRow()
{
    // Files with an Adobe marker store the inks inverted (0 = full ink), as
    // the usual writers of CMYK JPEG do; plain ones store them as they are.
    const bool inverted = m_info.saw_Adobe_marker;
    const int bpp = bytesPerPixel();
    const unsigned char* s = m_decoded.data();
    unsigned char* d = m_row.data();
    const std::size_t width = m_info.output_width;
    for (std::size_t i = 0; i < width; ++i, s += 4, d += bpp) {
        unsigned c = s[0], m = s[1], y = s[2], k = s[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Now each value is the light left (255 = no ink).
        d[0] = static_cast<unsigned char>((y * k + 127) / 255);
        d[1] = static_cast<unsigned char>((m * k + 127) / 255);
        d[2] = static_cast<unsigned char>((c * k + 127) / 255);
        if (bpp == 4)
            d[3] = 0xFF;
    }
}

} // namespace quorvel
