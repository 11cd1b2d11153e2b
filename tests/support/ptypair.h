#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QTimer>
#include <QtGlobal>

// A pseudo-terminal in raw mode: the program opens the slave path as its serial port, the test
// plays the indicator on the master side.
class PtyPair {
public:
    PtyPair() {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0)
            qFatal("openpty failed");
        path_ = QString::fromLocal8Bit(ttyname(slave_));
    }
    ~PtyPair() { close(); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    const QString &path() const { return path_; }

    bool write(QByteArrayView bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(master_, bytes.data() + done, std::size_t(bytes.size() - done));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // The device goes away, as when the indicator's cable is pulled.
    void close() {
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
        master_ = slave_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

// The indicator sends the frames in turn, ten a second, while the test waits.
class FrameSender {
public:
    FrameSender(PtyPair &pty, QList<QByteArray> frames) : frames_(std::move(frames)) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_,
                         [this, &pty] { pty.write(frames_[next_++ % frames_.size()]); });
        timer_.start(100);
    }

private:
    QList<QByteArray> frames_;
    qsizetype next_ = 0;
    QTimer timer_;
};
