#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

class Corvane;
class CorvaneCom;
class UnitAccount;
class DiscoveryStop;

// The stationary autotune: the controller measures the winding resistance (Rs) and inductance
// (Ls) three times with the motor standing still; the means are written and saved to flash.
// A step machine over the protocol engine, advanced by its end signals.
class StaticAutotune : public QObject
{
    Q_OBJECT
public:
    enum ErrorType { CommError = 0, ConnectionError = 1, FaultError = 2, FlashError = 3 };
    Q_ENUM(ErrorType)

    StaticAutotune(QObject *parent, Corvane *device, CorvaneCom *engine);
    ~StaticAutotune() override;

    // The window's account of the units: a discovery left running is ended on the unit it
    // tells is the test's, also where that unit's identity words were repaired since.
    void followUnitsIn(const UnitAccount *account);

    using Results = QList<QPair<double, double>>;
    static bool resultsConsistent(const Results &results);
    Results results() const { return *runResults; }
    int currentStep() const { return step; }
    // After an abort: whether the stationary discovery had been started, and whether the write
    // that ends it was confirmed by the controller.
    bool discoveryWasStarted() const;
    bool discoveryWasStopped() const;

    // Waits, in ms, tested when the next reply arrives.
    static constexpr qint64 FaultClearWaitMs = 999;
    static constexpr qint64 DiscoveryWaitMs = 5000;
    // Kv x pole pairs x rated voltage above this is more than the controller can run.
    static constexpr double MaxElectricalSpeed = 61400;

signals:
    void stopLog();
    void staticSuccess();
    void reportError(StaticAutotune::ErrorType type);

public slots:
    void startTest();
    void runStaticAutotune();
    void comError();
    void flashError();

private:
    void abortTest(ErrorType type);
    void finishAbort();
    bool faulted() const;
    void limitKvAndWriteMotor();
    void evaluateRuns();
    void connectMachine(bool toFlash);
    void disconnectMachine();

    CorvaneCom *engine;
    Corvane *device;
    Results *runResults;
    int step = 0;
    qint64 startTime = 0;
    ErrorType pendingError = CommError;
    DiscoveryStop *discoveryStop;
    // The motor registers the test writes (Kv to pole pairs), as the controller held them at its
    // start, and what it held then only in its working memory; whether the write has gone out.
    QMap<int, int> motorWordsHeld;
    QMap<int, int> unflashedAtStart;
    bool motorWritten = false;
    QList<QMetaObject::Connection> lifeConnections;
};
