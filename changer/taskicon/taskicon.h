// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPoint>
#include <QString>
#include <functional>

// One icon with a tooltip in the desktop's notification area, and the
// shell's mouse notifications for it turned into three events.
namespace quorvel {

// Mouse notifications the shell sends for an icon.
enum class TrayMouse
{
    LeftButtonUp,
    LeftDoubleClick,
    RightButtonUp,
    Other
};

// What the shell is told about one icon.
struct TrayIconRecord
{
    quint32 id = 0;
    QIcon icon;
    QString tip; // at most 63 characters reach the shell
};

// The notification-area service. Each call answers whether it was accepted.
class ITrayShell
{
public:
    virtual ~ITrayShell() = default;
    virtual bool Add(const TrayIconRecord& record) = 0;
    virtual bool Modify(const TrayIconRecord& record) = 0;
    virtual bool Delete(const TrayIconRecord& record) = 0;
    // The mouse pointer in screen coordinates, now.
    virtual QPoint CursorPos() const = 0;
    // Where the shell delivers notifications (identifier, mouse message).
    std::function<void(quint32 id, TrayMouse message)> notify;
};

class TTaskIcon
{
public:
    static constexpr int kToolTipLength = 64;

    explicit TTaskIcon(ITrayShell& shell);
    ~TTaskIcon();
    TTaskIcon(const TTaskIcon&) = delete;
    TTaskIcon& operator=(const TTaskIcon&) = delete;

    bool Active() const { return m_active; }
    void SetActive(bool active);
    const QIcon& Icon() const { return m_icon; }
    void SetIcon(const QIcon& icon);
    const QString& ToolTip() const { return m_toolTip; }
    void SetToolTip(const QString& text);
    quint32 TaskIconID() const { return m_id; }
    void SetTaskIconID(quint32 id);

    std::function<void(TTaskIcon& sender)> OnClick;
    std::function<void(TTaskIcon& sender)> OnDblClick;
    std::function<void(TTaskIcon& sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                       int x, int y)>
        OnRightClick;

    // A notification from the shell.
    void HandleNotification(quint32 id, TrayMouse message);

private:
    TrayIconRecord buildRecord() const;
    void update();

    ITrayShell& m_shell;
    bool m_active = false;
    QIcon m_icon;
    QString m_toolTip;
    quint32 m_id = 0;
    TrayIconRecord m_added; // removal uses exactly what was added
};

} // namespace quorvel
