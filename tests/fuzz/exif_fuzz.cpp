// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the EXIF block reader: any bytes give an orientation of
// 1..8, without reading outside the block.
#include "fuzzsupport.h"

#include "picture/exif.h"

#include <cstdlib>
#include <cstring>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so the sanitizer sees any read past it.
    auto* block = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(block, data, size);
    const int value = ExifOrientation(block, size);
    std::free(block);
    if (value < 1 || value > 8)
        fuzzsupport::Fail("an orientation outside 1..8");
    (void)Orientation::FromExif(value);
    return 0;
}
