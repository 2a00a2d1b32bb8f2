// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/modes.h"

#include "common/errors.h"
#include "common/mathstr.h"
#include "platform/services.h"

namespace quorvel {

namespace {

// "/X", "-X" or a leading "X" after upper-casing.
bool Selects(const QString& arg, QChar letter)
{
    if (arg.isEmpty())
        return false;
    if (arg.at(0) == letter)
        return true;
    return arg.size() >= 2 && (arg.at(0) == QLatin1Char('/') || arg.at(0) == QLatin1Char('-')) &&
           arg.at(1) == letter;
}

} // namespace

SaverMode ParseSaverMode(const QStringList& args)
{
    const QString first = args.isEmpty() ? QString() : UpperCaseAscii(args.first());
    if (Selects(first, QLatin1Char('A')))
        return SaverMode::PasswordChange;
    if (Selects(first, QLatin1Char('P')))
        return SaverMode::Preview;
    if (first.isEmpty() || Selects(first, QLatin1Char('C')))
        return SaverMode::Configure;
    return SaverMode::Run;
}

quint32 ParsePreviewWindowId(const QStringList& args)
{
    if (args.size() < 2 || args.at(1).trimmed().isEmpty())
        throw EQuorvel(QStringLiteral("The preview needs the number of its window (quorvsrv /P "
                                      "<window id in decimal>)."));
    const QString text = args.at(1).trimmed();
    bool ok = false;
    const qulonglong id = text.toULongLong(&ok, 10);
    // Only plain decimal digits: toULongLong also takes a sign.
    bool digits = true;
    for (QChar ch : text)
        digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    if (!ok || !digits || id == 0 || id > 0xFFFFFFFFull)
        throw EQuorvel(QStringLiteral("\"%1\" is not a valid preview window number.").arg(text));
    return quint32(id);
}

EntryDecision StartSaverEntry(const QStringList& args, PlatformServices& platform,
                              const QString& settingsProgramPath)
{
    const SaverMode mode = ParseSaverMode(args);
    if (mode == SaverMode::Configure || mode == SaverMode::PasswordChange) {
        // A settings program that cannot be started is not reported.
        if (platform.processes)
            platform.processes->startDetached(settingsProgramPath,
                                              {QString::fromLatin1(kSettingsPageArg)});
        return {mode, false};
    }
    // Without a lock object the saver runs unprotected, as when the
    // original named object could not be created.
    if (platform.saverLock && !platform.saverLock->tryAcquire())
        return {mode, false};
    return {mode, true};
}

} // namespace quorvel
