#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Faults a full or failing disk gives, made on purpose (tests/support/FaultyDisk.c,
// preloaded into tests that call mirvok_test_faulty_disk in CMake).
namespace faultydisk {

// Whether the preload is in this process.
bool available();

// One attempt of a sweep: which fault was armed and what came of it.
struct Round {
    int errnum = 0;
    int nth = 0;
    bool met = false;      // the armed call happened and failed
    bool reported = false; // the operation said it succeeded
};

// For ENOSPC, then EIO, and for n = 1, 2, ...: `prepare` sets the scene
// unarmed; `attempt` runs armed, the Nth write, fsync, close or rename of a
// file in `folder` failing, and returns whether the operation reported
// success; `check` judges the round, unarmed. Ends when an attempt meets no
// fault, or when `check` failed the test. Returns the rounds run.
int sweep(const QString& folder, const std::function<void()>& prepare, const std::function<bool()>& attempt,
          const std::function<void(const Round&)>& check);

// While on, unnamed files (O_TMPFILE) are refused, as where the file system
// has none: writers name their temporaries from the start.
void refuseUnnamed(bool refuse);

// While "nfs": flock fails (EBADF) on a descriptor open only for reading;
// while "vfat": the name limit is reported as 1530 bytes. Both refuse unnamed
// files. "" ends it.
void mimic(const char* fileSystem);

// From now on, each `call` ("fsync", "rename" or "open") on a file in `folder` (or on that file) makes
// `marker` and then waits while `holdFile` exists (a minute at most): slow
// media, where a test can kill the process.
void hold(const char* call, const QString& folder, const QString& marker, const QString& holdFile);

// The bytes of a file, or "<missing>".
QByteArray contents(const QString& path);
// Files in `folder` other than those named: a temporary left behind.
QStringList strays(const QString& folder, const QStringList& expected);

}  // namespace faultydisk
