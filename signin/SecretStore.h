// The remembered password in the desktop's secret store, never waited on for long.
#pragma once

#include <QString>
#include <functional>

class QObject;

namespace zelvar {

// Each call waits at most a few seconds for the store, with user input held back meanwhile.
// After one time-out the store counts as unreachable for the rest of the run, and every
// later call gives up at once.

// The stored password; the empty text when there is none or the store cannot be reached.
QString readRememberedPassword();
// Replaces the stored password; false when the store did not take it.
bool storeRememberedPassword(const QString &password);
// Removes the stored password if there is one; false when the store could not be asked.
bool forgetRememberedPassword();

// The same read without waiting: returns at once, and onAnswer runs later from the event
// loop, once, with what readRememberedPassword would have given (the same time-out rule).
// It never runs inside this call, and never once context is gone.
void readRememberedPasswordLater(QObject *context, std::function<void(const QString &)> onAnswer);

bool secretStoreUnreachable();

// Tests: every case starts with a store that has not timed out yet.
void resetSecretStoreForTests();

} // namespace zelvar
