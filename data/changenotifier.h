#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

class Connection;
class QSocketNotifier;

// Tells what other stations changed: listens on a channel of the connection and reports the
// payloads of the notices other connections sent there (the keys they changed). The notices
// of one burst come as one report. On an engine without notices it reports nothing.
//
// It also keeps watch over the connection while the station is idle: a connection the server
// dropped is seen on its next look (`connectionLost`), made again on its own without ever
// freezing the window (after a quarter of a second, then up to every second), and a new
// session is told (`reconnected`), since the notices sent while there was none are gone.
class ChangeNotifier : public QObject {
    Q_OBJECT

public:
    ChangeNotifier(Connection &connection, const QString &channel, QObject *parent = nullptr);
    ~ChangeNotifier() override;

    bool isListening() const { return socket_ >= 0; }

Q_SIGNALS:
    void changed(const QStringList &payloads);
    void connectionLost();
    void reconnected();
    // A connection made again was refused, and why (Engine::linkProblem); the retries go on.
    void refused(const QString &why);

private:
    void attach();
    void collect();
    void lost();
    void tryReconnect();

    Connection &connection_;
    QString channel_;
    int socket_ = -1;
    quint64 session_ = 0;  // the engine's session listened on
    bool lost_ = false;
    QString refusal_;  // told while the retries go on
    std::unique_ptr<QSocketNotifier> readable_;
    // Notices read with a statement's reply leave nothing on the socket to wake the notifier;
    // the timer picks them up, and sees a connection that was dropped.
    QTimer poll_;
    QTimer retry_;
};
