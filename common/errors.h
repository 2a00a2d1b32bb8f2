// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <stdexcept>

namespace quorvel {

// Base of the suite's own exceptions. The message is what the user sees in
// the error box, so it is kept as a QString and as UTF-8 in what().
class EQuorvel : public std::runtime_error
{
public:
    explicit EQuorvel(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// A value of the settings store that is missing or of the wrong type.
class ERegistry : public EQuorvel
{
public:
    using EQuorvel::EQuorvel;
};

// A file operation that failed (open, write, rename...).
class EFileError : public EQuorvel
{
public:
    using EQuorvel::EQuorvel;
};

} // namespace quorvel
