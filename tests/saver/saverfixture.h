// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared set-up of the saver's window and process tests: a settings store
// and a picture folder in temporary folders.
#include "common/registry.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QVariant>
#include <QtTest>

namespace saverfixture {

inline bool WriteJpeg(const QString& path, QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path, "JPG", 90);
}

// Writes the settings key's values afresh (a missing name is not written).
inline void WriteSettings(const QList<QPair<QString, QVariant>>& values)
{
    QFile::remove(quorvel::RegistryFilePath());
    quorvel::TRegistry reg;
    QVERIFY(reg.OpenKey(QString::fromLatin1(quorvel::kSettingsKey), true));
    for (const auto& [name, value] : values) {
        if (value.typeId() == QMetaType::Int)
            reg.WriteInteger(name, value.toInt());
        else
            reg.WriteString(name, value.toString());
    }
}

} // namespace saverfixture
