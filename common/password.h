// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The screen-saver password is stored only as a salted one-way hash.
namespace quorvel {

// Argon2id PHC string of UpperCase1250(password) as UTF-8, new salt each call.
QString HashAccessPassword(const QString& password);

// Empty stored matches only empty typed; a hashed value is verified (one
// whose stated cost exceeds what HashAccessPassword uses never matches); any
// other value is a plain legacy password compared after UpperCase1250.
bool CheckAccessPassword(const QString& typed, const QString& stored);

bool IsHashedPassword(const QString& stored);

} // namespace quorvel
