#pragma once

#include <QProcess>
#include <QString>
#include <QTest>

// Another program (a backup, a database browser) holding the word book
// locked: sqlite3 in a transaction of its own until release().
struct BookHolder {
    QProcess sqlite;
    explicit BookHolder(const QString& db)
    {
        sqlite.start("sqlite3", {db});
        sqlite.write("BEGIN EXCLUSIVE;\nSELECT COUNT(*) FROM WORDBOOK;\n.print locked\n");
    }
    // False where no sqlite3 runs.
    bool holds()
    {
        QByteArray said;
        return sqlite.waitForStarted() && QTest::qWaitFor([&] {
                   return (said += sqlite.readAllStandardOutput()).contains("locked");
               }, 10000);
    }
    // Waits for the program to end without turning the event loop.
    void release()
    {
        sqlite.write("COMMIT;\n");
        sqlite.closeWriteChannel();
        sqlite.waitForFinished();
    }
    ~BookHolder()
    {
        if (sqlite.state() != QProcess::NotRunning) {
            sqlite.kill();
            sqlite.waitForFinished();
        }
    }
};
