// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The screen-saver password is stored only as a salted one-way hash.
namespace quorvel {

// Argon2id PHC string of UpperCase1250(password) as UTF-8, new salt each call.
QString HashAccessPassword(const QString& password);

// Empty stored matches only empty typed; a hashed value is verified; any
// other value is a plain legacy password compared after UpperCase1250.
//
// A stored hash that cannot be checked (malformed, cut short, over-long, of
// another variant, costing more than ours) counts as an empty password:
// only an empty typed text matches it.
bool CheckAccessPassword(const QString& typed, const QString& stored);

// False for a stored hash that cannot be checked (see above); true for an
// empty value, a plain legacy password and a hash of our own form and cost.
bool IsUsableStoredPassword(const QString& stored);

bool IsHashedPassword(const QString& stored);

} // namespace quorvel
