// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/gets.h"

#include "common/mathstr.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>

namespace quorvel {

TGetString::TGetString(QWidget* parent) : QLineEdit(parent) {}

// Switching windows or opening a popup takes the focus away for a moment
// only: the field is neither left nor entered by that.
static bool StaysInField(const QFocusEvent* event)
{
    return event->reason() == Qt::ActiveWindowFocusReason ||
           event->reason() == Qt::PopupFocusReason;
}

void TGetString::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (StaysInField(event))
        return;
    m_enterReason = event->reason();
    emit OnEnter();
    Entered();
    // A click that gave the focus would place the cursor afterwards; keep
    // the whole text selected as on entering by keyboard.
    QTimer::singleShot(0, this, [this] {
        if (hasFocus())
            selectAll();
    });
}

bool TGetString::EnteredByUser() const
{
    return m_enterReason == Qt::MouseFocusReason || m_enterReason == Qt::TabFocusReason ||
           m_enterReason == Qt::BacktabFocusReason || m_enterReason == Qt::ShortcutFocusReason;
}

void TGetString::Entered()
{
    selectAll();
}

void TGetString::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (StaysInField(event))
        return;
    emit OnExit();
    if (m_upperCase) {
        const QString upper = UpperCase1250(text());
        if (upper != text())
            setText(upper);
    }
    emit OnCorrect(this);
}

bool TGetString::IsEditingShortcut(QKeyEvent* event)
{
    static const QKeySequence::StandardKey kept[] = {QKeySequence::Copy, QKeySequence::Paste,
                                                     QKeySequence::Cut,  QKeySequence::SelectAll,
                                                     QKeySequence::Undo, QKeySequence::Redo};
    for (auto key : kept)
        if (event->matches(key))
            return true;
    return false;
}

void TGetString::keyPressEvent(QKeyEvent* event)
{
    int code = event->key();
    KeyDown(code);
    if (code == 0) {
        event->accept();
        return;
    }
    const QString typed = event->text();
    if (typed.isEmpty() || IsEditingShortcut(event) || typed == QString(QChar(0x7f))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    // A key may bring more than one character (a composed sequence).
    for (QChar key : typed) {
        KeyPress(key);
        if (key.isNull())
            continue;
        if (key == QChar(8))
            backspace();
        else if (key.isPrint())
            insert(QString(key));
        else if (typed.size() == 1)
            QLineEdit::keyPressEvent(event);
    }
}

void TGetString::KeyDown(int& key)
{
    if (OnKeyDown)
        OnKeyDown(key);
}

void TGetString::KeyPress(QChar& key)
{
    if (!key.isNull() && OnKeyPress)
        OnKeyPress(key);
    KeyCharTo1250(key);
}

TGetNumber::TGetNumber(QWidget* parent, const QString& picture)
    : TGetString(parent), m_entry(picture)
{
    setDragEnabled(false);
    setAcceptDrops(false);
    // Whatever edited the text other than a typed key (the context menu's
    // paste or delete, a drop): the value stays, and so does its text.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (text() != m_entry.Text())
            ShowValue();
    });
}

// Keys that would edit the text itself; selecting, moving and copying stay.
static bool EditsTextItself(QKeyEvent* event)
{
    static const QKeySequence::StandardKey edits[] = {QKeySequence::Paste,
                                                      QKeySequence::Cut,
                                                      QKeySequence::Undo,
                                                      QKeySequence::Redo,
                                                      QKeySequence::DeleteStartOfWord,
                                                      QKeySequence::DeleteEndOfWord,
                                                      QKeySequence::DeleteEndOfLine,
                                                      QKeySequence::DeleteCompleteLine};
    for (auto key : edits)
        if (event->matches(key))
            return true;
    return false;
}

void TGetNumber::keyPressEvent(QKeyEvent* event)
{
    if (EditsTextItself(event)) {
        event->accept();
        return;
    }
    TGetString::keyPressEvent(event);
    // Whatever the line edit did with a key it kept, the text shows the value.
    if (text() != m_entry.Text())
        ShowValue();
}

void TGetNumber::inputMethodEvent(QInputMethodEvent* event)
{
    // Composed text counts as typed keys; a composition in progress is not
    // shown, since the field shows only its value.
    for (QChar key : event->commitString()) {
        KeyPress(key);
    }
    event->accept();
}

void TGetNumber::SetPicture(const QString& picture)
{
    m_entry.SetPicture(picture);
    ShowValue();
}

void TGetNumber::SetValue(long double x)
{
    m_entry.SetValue(x);
    ShowValue();
}

void TGetNumber::ShowValue()
{
    setText(m_entry.Text());
}

void TGetNumber::Entered()
{
    TGetString::Entered();
    selectAll();
    m_entry.Enter();
}

void TGetNumber::KeyDown(int& key)
{
    TGetString::KeyDown(key);
    if (key == Qt::Key_Delete) {
        m_entry.Delete();
        ShowValue();
        key = 0;
    }
}

void TGetNumber::KeyPress(QChar& key)
{
    TGetString::KeyPress(key);
    m_entry.KeyPress(key);
    key = QChar();
    ShowValue();
}

} // namespace quorvel
