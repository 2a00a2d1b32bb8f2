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
};

// A numeric field: the number is built from the keys typed and always shown
// through its display pattern; text that arrives otherwise (pasting) changes
// only the display, never Value.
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
    void KeyDown(int& key) override;
    void KeyPress(QChar& key) override;
    void Entered() override;

private:
    void ShowValue();
    TNumberEntry m_entry;
};

} // namespace quorvel
