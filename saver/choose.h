// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/files.h"

#include <QString>
#include <QStringList>

namespace quorvel {

class IClock;

// The saver's own shown list in the picture folder.
inline constexpr const char* kSaverShownList = "QUORVEL.QSJ";

struct PictureChoice
{
    QString name;        // as ListFiles gives it (lower case); empty when none drawn
    QString path;        // the real file to load; empty when none drawn
    bool failed = false; // no picture at all, or the shown list not written
};

// The names left to show: `candidates` less one entry for each name of
// `shown` (compared with ASCII case folding), or all of them when `shown`
// already holds as many names as there are candidates (a new cycle). Keeps
// the candidates' order. Linear in the sizes of both lists.
QStringList RemainingCandidates(const QStringList& candidates, const QStringList& shown);

// Picks the next picture of `folder` at random among those not yet shown in
// this cycle and records it in QUORVEL.QSJ. The generator is seeded from the
// clock's time of day at each call.
// The list is written only when it and the folder are writable for the user
// (`writable`, replaced by tests); otherwise the choice counts as failed and
// the list stays as it is.
PictureChoice ChooseNextPictureName(const QString& folder, const IClock& clock,
                                    const WritableTest& writable = WritableForUser);

// The message shown, after a beep, when the choice failed.
QString NoPicturesMessage(const QString& folder);

} // namespace quorvel
