// SPDX-License-Identifier: GPL-3.0-or-later
// Writes COUNT values named PREFIX0.. into the settings key, one write at a
// time, and prints each index once its write has returned.
#include "common/errors.h"
#include "common/registry.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: registry_writer PREFIX COUNT\n");
        return 2;
    }
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    try {
        for (int i = 0; i < count; ++i) {
            quorvel::TRegistry reg;
            if (!reg.OpenKey(QString::fromLatin1(quorvel::kSettingsKey), true))
                throw quorvel::ERegistry(QStringLiteral("cannot open the key"));
            reg.WriteInteger(prefix + QString::number(i), i);
            reg.WriteString(prefix + QStringLiteral("Last"), QString::number(i));
            std::printf("%d\n", i);
            std::fflush(stdout);
        }
    } catch (const quorvel::EQuorvel& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
