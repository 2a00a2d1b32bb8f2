// SPDX-License-Identifier: GPL-3.0-or-later
// quortool list [--upper] MASK: the folder listing the programs build their
// picture lists from.
#include "tools/commands.h"

#include "common/files.h"

#include <QTextStream>

namespace quortool {

int CmdList(const QStringList& args)
{
    bool upper = false;
    QString mask;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--upper"))
            upper = true;
        else if (mask.isNull() && !(arg.startsWith(QLatin1String("--")) && arg.size() > 2))
            mask = arg;
        else
            return Fail(QStringLiteral("usage: quortool list [--upper] MASK"));
    }
    if (mask.isEmpty())
        return Fail(QStringLiteral("usage: quortool list [--upper] MASK"));
    QStringList names;
    if (upper)
        quorvel::ListFilesUpper(mask, names);
    else
        quorvel::ListFiles(mask, names);
    QTextStream out(stdout);
    for (const QString& name : names)
        out << name << '\n';
    return 0;
}

} // namespace quortool
