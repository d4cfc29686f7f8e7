#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

// Decides when the engine stops waiting for a reply. It keeps the last frame for
// a resend, and a base interval with a limit of eight times the base, above which
// the engine gives up instead of resending.
class CommTimer : public QObject
{
    Q_OBJECT
public:
    explicit CommTimer(QObject *parent = nullptr);

    void setTimeout(int ms, bool setDefault);
    void reset();
    int getTimeout() const { return currentInterval; }
    int getDefaultTimeout() const { return defaultInterval; }
    bool isOverLimit() const { return currentInterval > limitInterval; }
    void setMessage(const QByteArray &frame) { message = frame; }
    QByteArray getMessage() const { return message; }
    void startSingleShot();
    void stop() { timer.stop(); }
    bool isActive() const { return timer.isActive(); }

signals:
    void notifyTimeout();

public slots:
    void handleTimeout();

private:
    int currentInterval = 100;
    int defaultInterval = 100;
    int limitInterval = 800;
    QByteArray message;
    QTimer timer;
};
