// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/taskicon/taskicon.h"

namespace quorvel {

// Keeps one notification-area icon in step with the shell. Setters store a changed value and pass
// it on through update() only while the icon is active; otherwise the next SetActive(true) sends
// what has been stored. Mouse messages come back through the shell's notify hook, which the
// constructor binds to this object, and leave as the three events.
TTaskIcon::TTaskIcon(ITrayShell& shell) : m_shell(shell)
{
    m_shell.notify = [this](quint32 id, TrayMouse message) { HandleNotification(id, message); };
}

TTaskIcon::~TTaskIcon()
{
    if (m_active)
        m_shell.Delete(m_added);
    // The hook captured this, so it must not outlive the object.
    m_shell.notify = nullptr;
}

TrayIconRecord TTaskIcon::buildRecord() const
{
    // The shell's tip field holds 64 characters with its terminator.
    return TrayIconRecord{m_id, m_icon, m_toolTip.left(kToolTipLength - 1)};
}

void TTaskIcon::SetActive(bool active)
{
    if (active == m_active)
        return;
    if (active) {
        m_added = buildRecord();
        // A refused Add leaves m_active false, so a later SetActive(true) tries again.
        if (m_shell.Add(m_added))
            m_active = true;
    } else if (m_shell.Delete(m_added)) {
        m_active = false;
    }
}

void TTaskIcon::update()
{
    if (m_active)
        m_shell.Modify(buildRecord());
}

void TTaskIcon::SetIcon(const QIcon& icon)
{
    // Compares cache keys, not pixels: the same image loaded separately counts as a change.
    if (icon.cacheKey() == m_icon.cacheKey())
        return;
    m_icon = icon;
    update();
}

void TTaskIcon::SetToolTip(const QString& text)
{
    const QString cut = text.left(kToolTipLength);
    if (cut == m_toolTip)
        return;
    m_toolTip = cut;
    update();
}

void TTaskIcon::SetTaskIconID(quint32 id)
{
    if (id == m_id)
        return;
    m_id = id;
    update();
}

void TTaskIcon::HandleNotification(quint32 id, TrayMouse message)
{
    if (id != m_id)
        return;
    switch (message) {
    case TrayMouse::LeftButtonUp:
        if (OnClick)
            OnClick(*this);
        break;
    case TrayMouse::LeftDoubleClick:
        if (OnDblClick)
            OnDblClick(*this);
        break;
    case TrayMouse::RightButtonUp:
        if (OnRightClick) {
            // The message carries no position, so the pointer is read while handling it.
            const QPoint at = m_shell.CursorPos();
            OnRightClick(*this, Qt::RightButton, Qt::NoModifier, at.x(), at.y());
        }
        break;
    case TrayMouse::Other:
        break;
    }
}

} // namespace quorvel
