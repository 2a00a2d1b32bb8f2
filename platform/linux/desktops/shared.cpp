// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/desktops/backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace quorvel::linux_platform {

// Helpers that put text into a form another program parses, and sum up a series of writes as one
// Outcome.
QString FileUri(const QString& path)
{
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString JsString(const QString& text)
{
    // Qt's JSON writer does the escaping: say"hi" becomes ["say\"hi\""], and dropping the brackets
    // leaves "say\"hi\"".
    const QString array =
        QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

Outcome Fold(const QList<bool>& writes)
{
    Outcome outcome{false, true};
    for (const bool ok : writes) {
        if (ok)
            outcome.named = true;
        else
            outcome.confirmed = false;
    }
    // With no writes at all, confirmed would still be true here.
    outcome.confirmed = outcome.confirmed && outcome.named;
    return outcome;
}

} // namespace quorvel::linux_platform
