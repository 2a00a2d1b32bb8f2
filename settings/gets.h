// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/numberentry.h"

#include <QLineEdit>
#include <functional>

namespace quorvel {

// A line edit that translates typed Central European letters and
// upper-cases its text when it is left, then reports OnCorrect.
class TGetString : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(bool UpperCase READ UpperCase WRITE SetUpperCase)
public:
    explicit TGetString(QWidget* parent = nullptr);

    bool UpperCase() const { return m_upperCase; }
    void SetUpperCase(bool on) { m_upperCase = on; }

    // May change the typed character or cancel it (set it to null).
    std::function<void(QChar& key)> OnKeyPress;
    // May consume the key by setting it to 0.
    std::function<void(int& key)> OnKeyDown;

signals:
    void OnEnter();
    void OnExit();
    void OnCorrect(quorvel::TGetString* sender);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // The key steps, overridden by the number field.
    virtual void KeyDown(int& key);
    virtual void KeyPress(QChar& key);
    virtual void Entered();
    // Keys that stay with the line edit: moving, selecting, the clipboard.
    static bool IsEditingShortcut(QKeyEvent* event);

private:
    bool m_upperCase = true;
    Qt::FocusReason m_enterReason = Qt::OtherFocusReason;

public:
    // How the focus came in when the field was last entered.
    Qt::FocusReason EnterReason() const { return m_enterReason; }
    // Whether that was the user's doing (a click, Tab, a shortcut) rather
    // than the focus coming back with a page or from code.
    bool EnteredByUser() const;
};

// A numeric field: the number is built from the keys typed and always shown
// through its display pattern. Text that arrives otherwise (pasting, undo,
// dropping, an input method's composition) never stays: the text is always
// the formatted Value.
class TGetNumber : public TGetString
{
    Q_OBJECT
    Q_PROPERTY(QString Picture READ Picture WRITE SetPicture)
public:
    explicit TGetNumber(QWidget* parent = nullptr, const QString& picture = QString());

    QString Picture() const { return m_entry.Picture(); }
    void SetPicture(const QString& picture);
    long double Value() const { return m_entry.Value(); }
    void SetValue(long double x);

    const TNumberEntry& Entry() const { return m_entry; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void KeyDown(int& key) override;
    void KeyPress(QChar& key) override;
    void Entered() override;

private:
    void ShowValue();
    TNumberEntry m_entry;
};

} // namespace quorvel
