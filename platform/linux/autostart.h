// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/services.h"

namespace quorvel::linux_platform {

// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
QString AutostartFolder();

// Quotes a program path for the Exec key of a desktop entry: reserved
// characters inside double quotes, '%' doubled, and the string escapes.
QString DesktopExecQuote(const QString& program);

// The Run value mirrored to `<folder>/quorvel.desktop`, written atomically.
class XdgAutostart : public IAutostart
{
public:
    // `fallbackProgram` is the Exec of a hidden entry when none was written.
    explicit XdgAutostart(QString folder, QString fallbackProgram);

    // A path writes an entry that starts it; "*" writes it hidden; "" removes
    // it. A value that is no absolute path (or holds a line break) is
    // refused and changes nothing.
    void apply(const QString& runValue) override;
    // An entry exists and neither Hidden=true nor
    // X-GNOME-Autostart-enabled=false turns it off.
    bool isEnabled() const override;

    QString entryPath() const;

private:
    QString m_folder;
    QString m_fallbackProgram;
};

} // namespace quorvel::linux_platform
