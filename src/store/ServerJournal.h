#pragma once

#include "JournalEntry.h"
#include "Outbox.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <thread>

class CourseDatabase;
class Dataset;

// Journal posts to a course on a server that may go away for a while (restarted, a cable
// pulled). A post whose connection is lost, and every post while it stays lost, goes to the
// outbox on the user's disk; the connection is tried again in the background, less often the
// longer it stays away, and once it is back the waiting records are sent, oldest first, before
// any new one. Each record carries its id, which the server keeps unique, so a record whose
// first sending got through unnoticed is not stored twice. Errors a retry cannot mend (a value
// the server refuses, no rights, a missing table) are thrown as before.
class ServerJournal : public QObject
{
    Q_OBJECT
public:
    ServerJournal(CourseDatabase& db, const QString& serverTag, QObject* parent = nullptr);
    ~ServerJournal() override;

    // Posts `entry` (giving it an id when it has none) and shows it in `journal` when that is
    // open. Returns the record's key on the server, or 0 when it waits in the outbox.
    qint64 post(Dataset& journal, JournalEntry entry);
    // The same without a dataset: the key, or std::nullopt when the record waits.
    std::optional<qint64> post(JournalEntry& entry);

    bool isConnected() const { return !m_lost; }
    // The id of the record posted last.
    QString lastPostedId() const { return m_lastId; }
    // Records waiting in the outbox.
    int waiting() const { return m_waiting; }
    Outbox& outbox() { return m_outbox; }
    // The status bar's text while records wait; "" when none do.
    static QString statusText(int waiting);

    // The connection could not be made or was lost: posts go to the outbox, and reconnecting
    // starts in the background.
    void connectionLost();
    // The waits between reconnection attempts: from the first, doubled up to the longest.
    static constexpr int kFirstRetryMs = 250;
    static constexpr int kLongestRetryMs = 8000;

signals:
    void waitingChanged(int count);
    void connectedChanged(bool connected);
    // The connection is back and the outbox is empty: the tables should be read again.
    void reconnected();
    // A waiting record the server refused; it was set aside in the outbox file.
    void recordRefused(const QString& message);

private:
    struct Probe;
    qint64 send(const JournalEntry& entry);
    bool alive();
    void startProbe();
    // `connection`: the name of a connection the attempt made and handed over, or empty.
    void probeDone(const QString& connection);
    void sendSome();
    void setWaiting(int count);

    CourseDatabase& m_db;
    Outbox m_outbox;
    bool m_lost = false;
    int m_waiting = 0;
    int m_retryMs = kFirstRetryMs;
    QTimer m_retry;
    QTimer m_sending;
    std::shared_ptr<Probe> m_probe;
    std::thread m_probeThread;
    bool m_probing = false;
    std::optional<bool> m_hasFunction;
    qint64 m_provisionalKey = 0;
    QString m_lastId;
};
