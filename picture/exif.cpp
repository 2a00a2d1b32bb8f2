// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/exif.h"

#include <cstdint>
#include <cstring>

namespace quorvel {
namespace {

constexpr unsigned char kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kEntrySize = 12;

// Reads the TIFF structure's numbers in its own byte order, never past its
// end (the callers check the range first).
class TiffBytes
{
public:
    TiffBytes(const unsigned char* data, std::size_t size, bool bigEndian)
        : m_data(data), m_size(size), m_bigEndian(bigEndian)
    {
    }
    std::size_t size() const { return m_size; }
    bool has(std::size_t offset, std::size_t count) const
    {
        return offset <= m_size && count <= m_size - offset;
    }
    std::uint16_t u16(std::size_t at) const
    {
        const unsigned a = m_data[at], b = m_data[at + 1];
        return std::uint16_t(m_bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    std::uint32_t u32(std::size_t at) const
    {
        const std::uint32_t hi = u16(at), lo = u16(at + 2);
        return m_bigEndian ? (hi << 16) | lo : (lo << 16) | hi;
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    bool m_bigEndian;
};

} // namespace

int ExifOrientation(const unsigned char* data, std::size_t size)
{
    if (data == nullptr || size < sizeof kHeader || std::memcmp(data, kHeader, sizeof kHeader) != 0)
        return 1;
    return TiffOrientation(data + sizeof kHeader, size - sizeof kHeader);
}

int TiffOrientation(const unsigned char* data, std::size_t size)
{
    if (data != nullptr && size >= sizeof kHeader &&
        std::memcmp(data, kHeader, sizeof kHeader) == 0) {
        data += sizeof kHeader;
        size -= sizeof kHeader;
    }
    if (data == nullptr || size < 8)
        return 1;
    bool bigEndian;
    if (data[0] == 'I' && data[1] == 'I')
        bigEndian = false;
    else if (data[0] == 'M' && data[1] == 'M')
        bigEndian = true;
    else
        return 1;
    const TiffBytes tiff(data, size, bigEndian);
    if (tiff.u16(2) != 42)
        return 1;
    const std::size_t directory = tiff.u32(4);
    if (directory < 8 || !tiff.has(directory, 2))
        return 1;
    const std::size_t count = tiff.u16(directory);
    // A count that claims more entries than the block holds marks a damaged
    // block: none of its entries is trusted.
    if (!tiff.has(directory + 2, count * kEntrySize))
        return 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = directory + 2 + i * kEntrySize;
        if (tiff.u16(entry) != kOrientationTag)
            continue;
        // One SHORT, stored in the entry's value field itself.
        if (tiff.u16(entry + 2) != kShortType || tiff.u32(entry + 4) != 1)
            return 1;
        const int value = tiff.u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

Orientation Orientation::FromExif(int value)
{
    // The shown picture, then the stored pixel each shown pixel reads.
    switch (value) {
    case 2: // mirrored left to right
        return {false, false, true};
    case 3: // turned half round
        return {false, true, true};
    case 4: // mirrored top to bottom
        return {false, true, false};
    case 5: // mirrored along the main diagonal
        return {true, false, false};
    case 6: // stored a quarter turn anticlockwise: shown turned clockwise
        return {true, true, false};
    case 7: // mirrored along the other diagonal
        return {true, true, true};
    case 8: // stored a quarter turn clockwise: shown turned anticlockwise
        return {true, false, true};
    default:
        return {};
    }
}

} // namespace quorvel
