#pragma once

class UserDefaults;

namespace korvanaApp {

// Removes every user-defaults key whose text contains "(unknown context at $".
// The file is written back only when a key was removed. Returns the count.
int clearStaleDefaults(UserDefaults &defaults);

} // namespace korvanaApp
