// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/choose.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/mathstr.h"
#include "common/ownfiles.h"

#include <QHash>
#include <random>

namespace quorvel {

// Draws a picture that this cycle has not shown yet and remembers it in a list file kept in the
// same folder. ChooseNextPictureName reads the folder and the list, lets RemainingCandidates take
// out the shown names, draws from what is left and writes the list back with the new name added.
// The list is the only memory between calls, so a list that cannot be written leaves the cycle
// where it was.
QStringList RemainingCandidates(const QStringList& candidates, const QStringList& shown)
{
    if (shown.size() >= candidates.size())
        return candidates;
    // Folded name -> positions of the candidates with that name, in order;
    // each shown name takes out the first one still left.
    QHash<QString, QList<qsizetype>> byName;
    byName.reserve(candidates.size());
    for (qsizetype i = 0; i < candidates.size(); ++i)
        byName[UpperCaseAscii(candidates.at(i))].append(i);
    QHash<QString, qsizetype> used;
    QList<bool> removed(candidates.size(), false);
    for (const QString& name : shown) {
        const QString key = UpperCaseAscii(name);
        const auto it = byName.constFind(key);
        if (it == byName.constEnd())
            continue;
        // Counts the entries of this name already taken, so a name shown twice removes two equal
        // candidates, and a third mention removes nothing.
        qsizetype& next = used[key];
        if (next < it->size())
            removed[it->at(next++)] = true;
    }
    QStringList left;
    left.reserve(candidates.size());
    for (qsizetype i = 0; i < candidates.size(); ++i)
        if (!removed.at(i))
            left.append(candidates.at(i));
    return left;
}

PictureChoice ChooseNextPictureName(const QString& folder, const IClock& clock,
                                    const WritableTest& writable)
{
    PictureChoice choice;
    QStringList candidates = ListPictureCandidates(folder);

    const QString listPath = ResolveName(folder, QString::fromLatin1(kSaverShownList));
    QStringList shown;
    try {
        shown = ReadNameList(listPath);
    } catch (const EQuorvel&) {
        shown.clear(); // unreadable counts as empty
    }
    // Cleared here because the same list is written back below: with 3 candidates and 3 stored
    // names, the new file holds just the name drawn now.
    if (shown.size() >= candidates.size())
        shown.clear();
    candidates = RemainingCandidates(candidates, shown);

    // Must come before the draw: with no candidates the upper bound would be -1, below the lower
    // bound 0.
    if (candidates.isEmpty()) {
        choice.failed = true;
        return choice;
    }
    std::mt19937 generator(quint32(clock.now().time().msecsSinceStartOfDay()));
    std::uniform_int_distribution<qsizetype> draw(0, candidates.size() - 1);
    choice.name = candidates.at(draw(generator));
    choice.path = ResolveName(folder, choice.name);

    shown.append(choice.name);
    if (!MayReplaceFile(listPath, writable)) {
        choice.failed = true; // a read-only list is the user's wish, not ours to replace
        return choice;
    }
    try {
        WriteNameList(listPath, shown);
    } catch (const EQuorvel&) {
        choice.failed = true; // reported, but the picture is still shown
    }
    return choice;
}

QString NoPicturesMessage(const QString& folder)
{
    return QStringLiteral("No .JPG files found! Please, check folder ") + folder +
           QStringLiteral("!");
}

} // namespace quorvel
