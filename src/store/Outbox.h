#pragma once

#include "JournalEntry.h"

#include <QString>

#include <optional>

// Journal records posted while the course's server cannot be reached, kept in a small SQLite
// file of the user's own until they are sent. Each record is on disk (synchronous=FULL) before
// add() returns, so a program killed or a PC switched off loses none of them. Records are kept
// per server (`serverTag`, a digest of its connection string) and come back in the order they
// were added.
class Outbox
{
public:
    // `file`: the outbox file; "" for the user's data folder (outbox.sqlite there).
    Outbox(QString serverTag, QString file = QString());
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    static QString defaultFile();
    QString fileName() const { return m_file; }

    // Throws LkError when the record cannot be written.
    void add(const JournalEntry& entry);
    // The oldest waiting record of this server, if any.
    std::optional<JournalEntry> first();
    // Removes a record that arrived. Not flushed to disk on its own: a removal lost to a crash
    // only sends the record again, and the server keeps each record id once.
    void remove(const QString& id);
    // Moves a record the server refused (a value it does not take) aside, with the reason: it
    // is not sent again, and it is not lost either.
    void setAside(const QString& id, const QString& reason);
    int count();

private:
    void open();
    void removeRow(const QString& id);
    QString m_tag;
    QString m_file;
    QString m_connection;
};
