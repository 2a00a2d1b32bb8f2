// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

namespace lzhtest {

// Loads fixture files from the qwp folder of the test data, converts between QByteArray and byte
// vectors, and makes repeatable noise for the codec tests.
inline QString fixturePath(const QString& name)
{
    return QStringLiteral(QUORVEL_TEST_DATA_DIR "/qwp/") + name;
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened yields an empty array, just like an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline std::vector<uint8_t> bytes(const QByteArray& a)
{
    return std::vector<uint8_t>(a.begin(), a.end());
}

inline QByteArray qbytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// The LZH stream of a QWP fixture (without its 4-byte signature).
inline std::vector<uint8_t> fixtureStream(const QString& name)
{
    const QByteArray file = readFile(fixturePath(name));
    return file.size() >= 4 ? bytes(file.mid(4)) : std::vector<uint8_t>{};
}

// Deterministic pseudo-random bytes.
inline std::vector<uint8_t> noise(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    // The + 1 keeps seed 0 from starting the xorshift at zero, where it would stay and give only
    // zero bytes.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return v;
}

} // namespace lzhtest
