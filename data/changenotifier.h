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
class ChangeNotifier : public QObject {
    Q_OBJECT

public:
    ChangeNotifier(Connection &connection, const QString &channel, QObject *parent = nullptr);
    ~ChangeNotifier() override;

    bool isListening() const { return socket_ >= 0; }

Q_SIGNALS:
    void changed(const QStringList &payloads);

private:
    void attach();
    void collect();

    Connection &connection_;
    QString channel_;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> readable_;
    // Notices read with a statement's reply leave nothing on the socket to wake the notifier;
    // the timer picks them up.
    QTimer poll_;
};
