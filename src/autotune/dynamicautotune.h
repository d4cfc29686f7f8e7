#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class Corvane;
class CorvaneCom;
class UnitAccount;
class DiscoveryStop;
class HallChecker;

// The spinning autotune: the controller spins the motor by itself and measures Kv, the hall
// offset and the hall sector table, which are taken over, checked and saved to flash.
// A step machine over the protocol engine, advanced by its end signals.
class DynamicAutotune : public QObject
{
    Q_OBJECT
public:
    enum ErrorType {
        CommError = 1,
        ConnectionError = 2,
        FlashError = 3,
        FaultError = 4,
        MotionFaultError = 5,
    };
    Q_ENUM(ErrorType)

    DynamicAutotune(QObject *parent, Corvane *device, CorvaneCom *engine);
    ~DynamicAutotune() override;

    // The window's account of the units: a discovery left running is ended on the unit it
    // tells is the test's, also where that unit's identity words were repaired since.
    void followUnitsIn(const UnitAccount *account);

    HallChecker *hallChecker() const { return checker; }
    int currentStep() const { return step; }
    QString faultText() const { return lastFaultText; }
    // After an abort: whether it came while the motor discovery ran, and whether the write that
    // ends it was confirmed by the controller.
    bool discoveryWasStarted() const;
    bool motorWasStopped() const;
    // After an abort on a lost line: the words the test wrote to run the motor that the
    // controller last confirmed holding, which nothing could put back.
    QMap<int, int> wordsLeftOnController() const { return leftOnController; }

    static double wrapHallOffset(double degrees);

    static constexpr qint64 DiscoveryLimitMs = 20000;
    // The stall window: after the spin-up (at least this long), before the end of this.
    static constexpr qint64 StallWindowStartMs = 5000;
    static constexpr qint64 StallWindowEndMs = 14000;
    static constexpr double StandingRpm = 0.1;

signals:
    void stopLog();
    void dynamicSuccess();
    void reportError(DynamicAutotune::ErrorType type);
    void flippedMotor();
    void motionFault(const QString &text);

public slots:
    void startTest(bool flip);
    void runDynamicAutotune();
    void comError();
    void flashError();

private:
    void abortTest(ErrorType type, const QString &text);
    void finishAbort();
    bool faulted() const;
    void judgeStall(qint64 now);
    void notePhaseCurrents();
    QString motionFaultText() const;
    void checkHalls();
    void disconnectMachine();
    // A write of the test's own: the words it held before the test are noted first.
    void writeForTest(int address, int count);
    // A stall, a fault or a lost line ends the test without a result: what it wrote to run goes
    // back, in the window at once and, where the controller still answers and the motor is
    // stopped, on the controller, before the end is reported.
    static bool endsWithoutResult(ErrorType type);
    void putBackInWindow(bool controllersWords);
    void restoreUserWords();
    void reportAbort(ErrorType type);
    void putBackNext();
    void settleTestWrites();

    // The registers the test may write, as the window and the controller held them at its start.
    QMap<int, int> wordsAtStart;
    QMap<int, int> heldAtStart;
    // Of the registers the test wrote: the window's words, the controller's and what the
    // controller held only in its working memory, all as they were before the test.
    QMap<int, int> wordsBefore;
    QMap<int, int> heldBefore;
    QMap<int, int> unflashedBefore;
    // The user's unsaved words of the registers the put-back gives the controller's words to:
    // back in the window, marked, once the controller holds its own again.
    QMap<int, int> userWordsOverPutBack;
    // The registers the test writes back to the controller, the first of them on the wire.
    QList<int> toPutBack;
    // The controller stopped answering during the test: nothing more is sent for it.
    bool lineLost = false;
    QMap<int, int> leftOnController;

    CorvaneCom *engine;
    Corvane *device;
    HallChecker *checker;
    int step = 0;
    qint64 startTime = 0;
    bool flip = false;
    QString lastFaultText;
    bool blueSeen = false;
    bool yellowSeen = false;
    bool greenSeen = false;

    ErrorType pendingError = CommError;
    DiscoveryStop *discoveryStop;
    QList<QMetaObject::Connection> lifeConnections;
};
