#include "bitvector.h"
#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "logger.h"
#include "parameter.h"
#include "toldrepeats.h"

#include <QSerialPort>
#include <QtTest>

#include <memory>

namespace {

// What a wait on the engine may take on a busy machine: it ends as soon as its condition holds.
constexpr int Patience = 30000;

QByteArray hex(const char *text)
{
    return ControllerSim::fromHex(text);
}

QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// Records the engine's outcome signals in order.
struct EngineLog
{
    explicit EngineLog(CorvaneCom *com)
    {
        QObject::connect(com, &CorvaneCom::comSuccess, [this] { events << "comSuccess"; });
        QObject::connect(com, &CorvaneCom::comError, [this] { events << "comError"; });
        QObject::connect(com, &CorvaneCom::errorMessage, [this](const QString &t, const QString &m) {
            events << "errorMessage:" + t;
            lastText = m;
        });
        QObject::connect(com, &CorvaneCom::flashSaveComplete,
                         [this] { events << "flashSaveComplete"; });
        QObject::connect(com, &CorvaneCom::motorRunning, [this] { events << "motorRunning"; });
        QObject::connect(com, &CorvaneCom::enableSaveButtons,
                         [this](bool on) { events << QString("enableSaveButtons(%1)").arg(on); });
        QObject::connect(com, &CorvaneCom::readAllComplete, [this] { events << "readAllComplete"; });
        QObject::connect(com, &CorvaneCom::timeoutOccured, [this] { ++timeouts; });
        QObject::connect(com, &CorvaneCom::replyMessageCreated,
                         [this](const QString &line) { lines << line; });
        QObject::connect(com, &CorvaneCom::comConnectError,
                         [this](int, const QString &) { events << "comConnectError"; });
        QObject::connect(com, &CorvaneCom::controllerConnected, [this] { events << "connected"; });
        QObject::connect(com, &CorvaneCom::controllerDisconnected,
                         [this] { events << "disconnected"; });
    }
    bool ended() const
    {
        return events.contains("comSuccess") || events.contains("comError");
    }
    QStringList events;
    QStringList lines;
    QString lastText;
    int timeouts = 0;
};

// The engine's thread busy elsewhere: what arrives on the port stays unread while this filters
// the application's events.
struct PortLeftUnread : QObject
{
    explicit PortLeftUnread(QSerialPort *port) : port(port) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return event->type() == QEvent::SockAct && watched->parent() == port;
    }
    QSerialPort *port;
};

} // namespace

class tst_CorvaneCom : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void crcAndHex();
    void frames_data();
    void frames();
    void readStoresValues();
    void replyLines();
    void readAllBlocks();
    void writeAllGrouping();
    void writeAllSmallRuns();
    void savedRegisterAnywhereIsFlashed();
    void faults_data();
    void faults();
    void silentControllerGivesUp();
    void overLimitIsNotResent();
    void portThatCannotOpen();
    void queuedRequestsWait();
    void abortEndsMessageInFlight();
    void readAllWaitsForItsOwnBlocks();
    void portChangeDropsQueuedWork_data();
    void portChangeDropsQueuedWork();
    void requestsAnsweringAbortStayOff_data();
    void requestsAnsweringAbortStayOff();
    void accessCodesMasked();
    void registersWithoutParameter();
    void flashSave_data();
    void flashSave();
    void flashReadBackAskedAgain();
    void clearFaultsFrames();
    void connectionCheck();
    void controllerType_data();
    void controllerType();
    void testLog();
    void lateControllerNeverShiftsValues();
    void lateRepliesAnswerOnlyTheirOwnRequest_data();
    void lateRepliesAnswerOnlyTheirOwnRequest();
    void editDuringWriteStaysUnsaved();
    void clampedReadStaysUnsaved();
    void saveRightAfterLateRead();
    void failedChecksLetQueuedReadStart();
    void refusedRequests_data();
    void refusedRequests();
    void errorCauses_data();
    void errorCauses();
    void doubledReplyDecidesNothing_data();
    void doubledReplyDecidesNothing();
    void doubledReadBackOfSave_data();
    void doubledReadBackOfSave();
    void doubledConnectionCheckFails();
    void replyWaitingAtResendIsKept();
    void resendReachesRepluggedAdapter();
    void babblingLineAfterResendIsGivenUp();
    void lateCopyAfterGiveUpIsNoReply();
    void refusalOwesNothingMore();

private:
    // The registers a reply was stored for while it lives.
    struct StoredRegisters
    {
        explicit StoredRegisters(CorvaneCom *com)
            : connection(QObject::connect(com, &CorvaneCom::registersRead,
                                          [this](int address, int count) {
                                              for (int a = address; a < address + count; ++a)
                                                  stored.insert(a);
                                          }))
        {
        }
        ~StoredRegisters() { QObject::disconnect(connection); }
        QSet<int> stored;
        QMetaObject::Connection connection;
    };
    // The first register of those stored whose word is not the one the controller holds, or
    // -1; the model's word then in *held.
    int registerNotAsHeld(const QSet<int> &stored, int first, const QVector<quint16> &words,
                          int *held) const;
    bool waitEnd(EngineLog &log)
    {
        return QTest::qWaitFor([&] { return log.ended(); }, Patience);
    }
    // The requests the simulator received, each repeat the engine told of taken out.
    QList<QByteArray> requestsSent() { return repeats->requests(*sim); }
    int requestsSentCount() { return requestsSent().size(); }

    ControllerSim *sim = nullptr;
    Corvane *device = nullptr;
    CorvaneCom *com = nullptr;
    std::unique_ptr<ToldRepeats> repeats;
};

void tst_CorvaneCom::init()
{
    sim = new ControllerSim;
    QString error;
    QVERIFY2(sim->start(&error), qPrintable(error));
    device = new Corvane;
    com = new CorvaneCom(device);
    repeats.reset(new ToldRepeats(com));
    com->setCurrentPortName(sim->portPath());
    // Replies on a pseudo-terminal are instant: a short reply time keeps the run quick.
    com->setBaseTimeout(40);
}

void tst_CorvaneCom::cleanup()
{
    repeats.reset();
    delete com;
    delete device;
    delete sim;
    com = nullptr;
    device = nullptr;
    sim = nullptr;
}

void tst_CorvaneCom::crcAndHex()
{
    QCOMPARE(CorvaneCom::crc16("123456789"), hex("37 4b"));
    QCOMPARE(CorvaneCom::crc16(QByteArray()), hex("ff ff"));
    QCOMPARE(CorvaneCom::crc16(hex("01 03 00 00 00 01")), hex("84 0a"));
    QCOMPARE(CorvaneCom::toSpacedHex("0a1b2c"), QString("0a 1b 2c"));
    QCOMPARE(CorvaneCom::toSpacedHex("0a"), QString("0a"));
    QCOMPARE(CorvaneCom::statusString(0), QString("Success"));
    QCOMPARE(CorvaneCom::statusString(5), QString("Controller disconnected"));
    QCOMPARE(CorvaneCom::statusString(7), QString("Unknown status"));
}

void tst_CorvaneCom::frames_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("replyLength");

    QTest::newRow("read 1 at 0") << false << 0 << 1 << 0 << hex("01 03 00 00 00 01 84 0a") << 7;
    QTest::newRow("read 42 at 258") << false << 258 << 42 << 0 << hex("01 03 01 02 00 2a 64 29")
                                    << 89;
    QTest::newRow("read 125 at 375") << false << 375 << 125 << 0
                                     << ControllerSim::withCrc(hex("01 03 01 77 00 7d")) << 255;
    QTest::newRow("write 32767 at 511") << true << 511 << 1 << 32767
                                        << hex("01 10 01 ff 00 01 02 7f ff c2 ef") << 8;
    // A signed register goes out as its two's complement.
    QTest::newRow("write -2 at 16") << true << 16 << 1 << -2
                                    << ControllerSim::withCrc(hex("01 10 00 10 00 01 02 ff fe"))
                                    << 8;
}

void tst_CorvaneCom::frames()
{
    QFETCH(bool, write);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, raw);
    QFETCH(QByteArray, request);
    QFETCH(int, replyLength);

    EngineLog log(com);
    if (write) {
        device->getParameter(address)->setRawValue(raw);
        com->oneWrite(address, count);
    } else {
        com->oneRead(address, count);
    }
    QVERIFY(QTest::qWaitFor([&] { return com->isIdle() && log.ended(); }, Patience));
    QVERIFY(log.events.contains("comSuccess"));
    // A write of a saved register is followed by the flash save.
    QCOMPARE(sim->requests().first(), request);
    QCOMPARE(sim->replies().first().size(), replyLength);
    QCOMPARE(com->getStatus(), 0);
}

void tst_CorvaneCom::readStoresValues()
{
    // 258 is unsigned, 259 signed.
    QVERIFY(sim->setRegisters(258, {0xFFF6, 0xFFF6}));
    EngineLog log(com);
    com->oneRead(258, 2);
    QVERIFY(waitEnd(log));
    QCOMPARE(device->getParameter(258)->getRawValue(), 0xFFF6);
    QCOMPARE(device->getParameter(259)->getRawValue(), -10);
    QCOMPARE(device->getConfirmedValues().value(259), -10);
    const QByteArray reply = sim->replies().first();
    QCOMPARE(com->getLastMessage(), "SUCCESS - Reply: " + spaced(reply) + "\n");
    QCOMPARE(com->getOperation(), 3);
    QVERIFY(com->isIdle());
}

void tst_CorvaneCom::replyLines()
{
    QVERIFY(sim->setRegisters(300, {10, 20}));
    EngineLog log(com);
    QSignalSpy processed(com, &CorvaneCom::replyProcessed);
    com->oneRead(300, 2);
    QVERIFY(waitEnd(log));
    QCOMPARE(processed.count(), 1);
    QCOMPARE(log.lines.size(), 2);
    const QString name300 = device->getParameter(300)->getName().leftJustified(35);
    QVERIFY(log.lines.at(0).startsWith("\nRead Res:\n"));
    QVERIFY(log.lines.at(0).endsWith(" - Addr: 300 - " + name300 + " - Value: "
                                     + QString::number(device->getParameter(300)->getValue())));
    QVERIFY(!log.lines.at(1).contains("Read Res"));
    QVERIFY(log.lines.at(1).contains(" - Addr: 301 - "));

    com->showHexMessage(true);
    log.events.clear();
    log.lines.clear();
    sim->clearLog();
    com->oneRead(300, 2);
    QVERIFY(waitEnd(log));
    QCOMPARE(log.lines, QStringList{spaced(sim->replies().first()) + "\n"});

    // A write reply gives one line per written register.
    com->showHexMessage(false);
    log.events.clear();
    log.lines.clear();
    com->oneWrite(300, 2);
    QVERIFY(waitEnd(log));
    QCOMPARE(log.lines.size(), 2);
    QVERIFY(log.lines.at(0).startsWith("\nWrite Res:\n"));
}

void tst_CorvaneCom::readAllBlocks()
{
    QVERIFY(sim->setRegister(256, 6019));
    QVERIFY(sim->setRegister(1881, 8 << 8));
    EngineLog log(com);
    QSignalSpy validated(device, &Corvane::validated);
    com->readAll();
    // The first block is on the wire and the others wait in the queue, among them the block
    // that marks a full read: the read is pending, and no longer once it has ended.
    QVERIFY(!com->isIdle());
    QVERIFY(com->isReadAllPending());
    QVERIFY(QTest::qWaitFor([&] { return log.events.contains("readAllComplete"); }, Patience));
    QVERIFY(!com->isReadAllPending());
    QCOMPARE(log.events, (QStringList{"comSuccess", "readAllComplete"}));
    QList<QByteArray> expected;
    const QList<QPair<int, int>> blocks = {{0, 125},  {125, 125}, {250, 125}, {375, 125},
                                           {500, 11}, {1683, 1},  {1880, 2},  {1919, 107}};
    for (const auto &b : blocks) {
        QByteArray frame = hex("01 03");
        frame.append(char(b.first >> 8)).append(char(b.first & 0xFF));
        frame.append(char(0)).append(char(b.second));
        expected << ControllerSim::withCrc(frame);
    }
    QCOMPARE(repeats->requests(*sim, expected), expected);
    QVERIFY(device->isValidated());
    QCOMPARE(validated.count(), 1);
    QCOMPARE(device->getParameter(256)->getRawValue(), 6019);
    QCOMPARE(device->getControllerModel().firmware, 6019);
    QVERIFY(!com->isReadAllPending());
}

void tst_CorvaneCom::writeAllGrouping()
{
    // 130 consecutive writable registers from 68 go out as 123 + 7.
    // Scales and limits in the run depend on these: give them controller values.
    const QList<QPair<int, int>> bases = {{0, 60}, {19, 1024}, {70, 48}, {212, 64}};
    for (const auto &b : bases) {
        device->getParameter(b.first)->setRawValue(b.second);
        device->confirmDeviceValue(b.first);
    }
    device->setValidated(true);
    for (int a = 68; a < 198; ++a)
        device->getParameter(a)->setRawValue(0x1000 + a);
    const QList<int> modified = device->getModifiedParameters().keys();
    QCOMPARE(modified.size(), 130);
    QCOMPARE(modified.first(), 68);
    QCOMPARE(modified.last(), 197);

    EngineLog log(com);
    com->writeAll();
    QVERIFY(waitEnd(log));
    const QList<QByteArray> requests = requestsSent();
    // Two block writes, then the flash save: its command and the read-back.
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests.at(0).left(7), hex("01 10 00 44 00 7b f6"));
    QCOMPARE(requests.at(0).size(), 9 + 2 * 123);
    QCOMPARE(requests.at(1).left(7), hex("01 10 00 bf 00 07 0e"));
    QCOMPARE(requests.at(2), hex("01 10 01 ff 00 01 02 7f ff c2 ef"));
    QCOMPARE(requests.at(3), ControllerSim::withCrc(hex("01 03 01 ff 00 01")));
    QCOMPARE(log.events, (QStringList{"enableSaveButtons(0)", "enableSaveButtons(1)",
                                      "comSuccess", "flashSaveComplete"}));
    QVERIFY(device->getModifiedParameters().isEmpty());
    for (int a = 68; a < 198; ++a)
        QCOMPARE(int(sim->registerValue(a)), device->getParameter(a)->getRawValue());
}

void tst_CorvaneCom::writeAllSmallRuns()
{
    device->setValidated(true);
    for (int a : {10, 11, 12, 20})
        device->getParameter(a)->setRawValue(0x2000);
    // 256 is read-only: it is skipped, and ends nothing but its own address.
    device->getParameter(256)->setRawValue(7);
    EngineLog log(com);
    com->writeAll();
    QVERIFY(waitEnd(log));
    const QList<QByteArray> requests = requestsSent();
    QVERIFY(requests.size() >= 2);
    QCOMPARE(requests.at(0).left(6), hex("01 10 00 0a 00 03"));
    QCOMPARE(requests.at(1).left(6), hex("01 10 00 14 00 01"));
    QCOMPARE(device->getModifiedParameters().keys(), QList<int>{256});

    // Only read-only registers modified: the empty write reports its failure.
    log.events.clear();
    repeats->clearLog(*sim);
    com->writeAll();
    QVERIFY(waitEnd(log));
    QCOMPARE(log.events, (QStringList{"enableSaveButtons(0)", "enableSaveButtons(1)", "comError",
                                      "errorMessage:Write Fail"}));
    QCOMPARE(sim->requestCount(), 0);

    // Nothing modified: nothing at all happens.
    device->confirmDeviceValue(256);
    log.events.clear();
    com->writeAll();
    QTest::qWait(100);
    QVERIFY(log.events.isEmpty());
    QCOMPARE(sim->requestCount(), 0);
}

void tst_CorvaneCom::savedRegisterAnywhereIsFlashed()
{
    // 480 and 481 live in RAM only, 482 is saved, 508 is a command: the saved value
    // sits inside the first of two blocks and must still reach flash.
    device->setValidated(true);
    for (int a : {480, 481, 482, 508})
        device->getParameter(a)->setRawValue(1);
    device->getParameter(482)->setRawValue(0x2000);
    QCOMPARE(device->getModifiedParameters().keys(), (QList<int>{480, 481, 482, 508}));
    QVERIFY(!device->getParameter(480)->isSaved());
    QVERIFY(device->getParameter(482)->isSaved());
    QVERIFY(!device->getParameter(508)->isSaved());
    EngineLog log(com);
    com->writeAll();
    QVERIFY2(QTest::qWaitFor([&] { return log.events.contains("flashSaveComplete"); }, Patience),
             qPrintable(log.events.join(",") + " " + com->getLastMessage()));
    const QList<QByteArray> sent = requestsSent();
    QCOMPARE(sent.size(), 4);
    QCOMPARE(sent.at(0).left(6), hex("01 10 01 e0 00 03"));
    QCOMPARE(sent.at(1).left(6), hex("01 10 01 fc 00 01"));
    QCOMPARE(sent.at(2), hex("01 10 01 ff 00 01 02 7f ff c2 ef"));
}

void tst_CorvaneCom::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("status");

    QTest::newRow("no reply, then a good one") << "drop" << 2 << true << 0;
    QTest::newRow("corrupted crc is resent") << "crc" << 2 << true << 0;
    QTest::newRow("truncated reply is resent") << "truncate" << 2 << true << 0;
    QTest::newRow("reply from another slave") << "address" << 2 << true << 0;
    QTest::newRow("wrong byte count") << "bytecount" << 2 << true << 0;
    QTest::newRow("wrong function") << "function" << 2 << true << 0;
    QTest::newRow("late reply is not taken") << "late" << 2 << true << 0;
    QTest::newRow("exception fails at once") << "exception" << 1 << false << 1;
    QTest::newRow("exception to a write") << "writeexception" << 1 << false << 1;
    QTest::newRow("write echo of another address") << "echo" << 2 << true << 0;
}

void tst_CorvaneCom::faults()
{
    QFETCH(QString, fault);
    QFETCH(int, requests);
    QFETCH(bool, succeeds);
    QFETCH(int, status);

    QVERIFY(sim->setRegisters(300, {11, 22}));
    if (fault == "drop")
        QVERIFY(sim->dropRequests(1));
    else if (fault == "crc")
        QVERIFY(sim->corruptCrc(1));
    else if (fault == "truncate")
        QVERIFY(sim->truncateReply(1, 5));
    else if (fault == "address")
        QVERIFY(sim->replyFromAddress(1, 2));
    else if (fault == "bytecount")
        QVERIFY(sim->rawReply(1, hex("01 03 02 00 0b 00 16"), true));
    else if (fault == "function")
        QVERIFY(sim->rawReply(1, hex("01 04 04 00 0b 00 16"), true));
    else if (fault == "late")
        QVERIFY(sim->delayReply(1, 60));
    else if (fault == "exception")
        QVERIFY(sim->exceptionReply(1, 2));
    else if (fault == "writeexception")
        QVERIFY(sim->exceptionReply(1, 2));
    else if (fault == "echo")
        QVERIFY(sim->rawReply(1, hex("01 10 01 2d 00 02"), true));
    const bool write = fault == "writeexception" || fault == "echo";
    // A refusal is judged without a resend: a reply time no busy machine misses, so that a
    // resend can only be the engine's answer to the refusal.
    if (!succeeds)
        com->setBaseTimeout(1000);

    EngineLog log(com);
    if (write)
        com->oneWrite(300, 2);
    else
        com->oneRead(300, 2);
    QVERIFY(waitEnd(log));
    // Every request past the first is a resend the engine told of; a reply late on a loaded
    // machine may bring one more than the fault alone.
    const int sent = sim->requestCount();
    QCOMPARE(sent, 1 + log.timeouts);
    QVERIFY2(sent >= requests, qPrintable(QString::number(sent)));
    // Each resend is told of as the frame sent once more: one request is left.
    QCOMPARE(requestsSent(), sim->requests().mid(0, 1));
    QCOMPARE(log.events.contains("comSuccess"), succeeds);
    QCOMPARE(com->getStatus(), status);
    // Only the controller's refusal names an exception.
    QCOMPARE(com->getLastException(),
             status == 1 ? QString("exception code 2 (illegal data address)") : QString());
    if (succeeds) {
        QVERIFY(log.timeouts >= 1);
        if (!write) {
            QCOMPARE(device->getParameter(300)->getRawValue(), 11);
            QCOMPARE(device->getParameter(301)->getRawValue(), 22);
        }
    } else {
        QCOMPARE(log.timeouts, 0);
        QCOMPARE(log.events.last(), write ? QString("errorMessage:Write Fail")
                                          : QString("errorMessage:Read Fail"));
        QVERIFY(device->getParameter(300)->getRawValue() == 0);
    }
}

void tst_CorvaneCom::silentControllerGivesUp()
{
    com->setBaseTimeout(100);
    QVERIFY(sim->setSilent(true));
    EngineLog log(com);
    QElapsedTimer clock;
    clock.start();
    com->oneRead(0, 1);
    QVERIFY(waitEnd(log));
    const qint64 elapsed = clock.elapsed();
    // The frame and three resends, one reply time each.
    QCOMPARE(sim->requestCount(), 1 + CorvaneCom::MaxResends);
    QCOMPARE(log.timeouts, CorvaneCom::MaxResends);
    // It gives up: a busy machine lengthens the wait, but not to the next reply time's worth.
    QVERIFY2(elapsed >= 390 && elapsed < 10000, qPrintable(QString::number(elapsed)));
    QCOMPARE(com->getStatus(), 2);
    QCOMPARE(log.events, (QStringList{"enableSaveButtons(1)", "comError",
                                      "errorMessage:Read Fail"}));
    QVERIFY(log.lastText.startsWith("Communication fail. Could not write parameter(s) requested."
                                    "\nError code: 0 - Timeout Error\n\n"));
    QVERIFY(log.lastText.endsWith("straightening any loops of cable"));
    QCOMPARE(com->getLastMessage(), QString("Communication Error: - Timeout Error - Error code: 0"));
    QVERIFY(com->isIdle());

    // The line is free again for the next request.
    QVERIFY(sim->setSilent(false));
    log.events.clear();
    com->oneRead(0, 1);
    QVERIFY(waitEnd(log));
    QCOMPARE(log.events.last(), QString("comSuccess"));
}

void tst_CorvaneCom::overLimitIsNotResent()
{
    com->setBaseTimeout(20);
    com->setTimeout(200); // above eight times the base
    QVERIFY(sim->dropRequests(1));
    EngineLog log(com);
    com->oneRead(0, 1);
    QVERIFY(waitEnd(log));
    QCOMPARE(sim->requestCount(), 1);
    QCOMPARE(com->getStatus(), 2);
    QCOMPARE(com->getTimeout(), 20);
}

void tst_CorvaneCom::portThatCannotOpen()
{
    com->setCurrentPortName("/nonexistent/ttyCorvane");
    EngineLog log(com);
    com->oneRead(0, 1);
    // Reported from the event loop, after the call that queued the read returned.
    QCOMPARE(log.events, QStringList{"comConnectError"});
    QCOMPARE(com->getLastMessage(), QString("Failed sending read message"));
    QCOMPARE(com->getStatus(), 3);
    QVERIFY(waitEnd(log));
    QCOMPARE(log.events.last(), QString("errorMessage:Read Fail"));
    QVERIFY(com->isIdle());
}

void tst_CorvaneCom::queuedRequestsWait()
{
    EngineLog log(com);
    com->oneRead(258, 82);
    com->oneRead(300, 1); // joins the running sequence
    QVERIFY(com->isReadQueued(300, 1));
    QVERIFY(!com->isReadQueued(1, 300));
    com->oneWrite(509, 1); // waits for the read sequence to end
    QVERIFY(QTest::qWaitFor([&] { return log.events.count("comSuccess") == 2; }, Patience));
    const QList<QByteArray> requests = requestsSent();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).left(6), hex("01 03 01 02 00 52"));
    QCOMPARE(requests.at(1).left(6), hex("01 03 01 2c 00 01"));
    QCOMPARE(requests.at(2).left(6), hex("01 10 01 fd 00 01"));
    QVERIFY(com->isIdle());
}

void tst_CorvaneCom::abortEndsMessageInFlight()
{
    // Long enough a reply time for the message to be seen in flight on a busy machine.
    com->setBaseTimeout(1000);
    EngineLog log(com);
    QSignalSpy processed(com, &CorvaneCom::replyProcessed);
    com->oneRead(0, 1);
    com->oneRead(1, 1);
    QVERIFY(QTest::qWaitFor([&] { return requestsSentCount() == 1; }, Patience));
    QVERIFY(!com->isIdle());
    com->abortAndClearQueues();
    QVERIFY(com->isIdle());
    QTest::qWait(500);
    QCOMPARE(requestsSentCount(), 1);
    QCOMPARE(processed.count(), 0);
    QVERIFY(log.events.isEmpty());
    // The engine takes new requests normally afterwards.
    com->oneRead(2, 1);
    QVERIFY(waitEnd(log));
    QCOMPARE(log.events.last(), QString("comSuccess"));

    // A failure still waiting to be reported dies with the aborted sequence.
    log.events.clear();
    com->setCurrentPortName("/nonexistent/ttyCorvane");
    com->oneRead(0, 1);
    com->abortAndClearQueues();
    com->setCurrentPortName(sim->portPath());
    com->setBaseTimeout(300);
    com->oneRead(3, 1);
    QVERIFY(waitEnd(log));
    QCOMPARE(log.events, (QStringList{"comConnectError", "comSuccess"}));
}

// Requests queued for the controller on one port, a flash save under way among them, never
// reach the controller on the port chosen next.
void tst_CorvaneCom::portChangeDropsQueuedWork_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<int>("sentBefore");
    QTest::addColumn<QStringList>("events");

    const QStringList ended{"enableSaveButtons(1)", "comError"};
    // A saved register: the flash save's own write is on the line.
    QTest::newRow("flash save") << "save" << 2 << (ended + QStringList{"errorMessage:Save Error"});
    QTest::newRow("a save's write")
        << "writeAll" << 1
        << (QStringList{"enableSaveButtons(0)"} + ended + QStringList{"errorMessage:Save Error"});
    // Discovery mode is not saved: no flash save follows its write.
    QTest::newRow("write") << "write" << 1 << (ended + QStringList{"errorMessage:Write Fail"});
    QTest::newRow("reads") << "read" << 1 << (ended + QStringList{"errorMessage:Read Fail"});
    // The status line alone reports a dropped connection check.
    QTest::newRow("connection check") << "check" << 1 << ended;
    QTest::newRow("nothing") << "" << 0 << QStringList{};
}

// A port change ends whatever was under way as a failure, on the old port only: every waiter
// hears it, the status no longer reads as the last good reply, and the user is told what was
// cut off.
void tst_CorvaneCom::portChangeDropsQueuedWork()
{
    QFETCH(QString, work);
    QFETCH(int, sentBefore);
    QFETCH(QStringList, events);

    ControllerSim other;
    QVERIFY(other.start());
    // Long enough a reply time for the state below to be seen surely, on a busy machine too.
    com->setBaseTimeout(1000);
    EngineLog log(com);
    device->setValidated(true);
    if (work == "save") {
        device->getParameter(229)->setRawValue(30 * 256);
        com->oneWrite(229, 1);
    } else if (work == "writeAll") {
        device->getParameter(229)->setRawValue(30 * 256);
        device->getParameter(124)->setRawValue(20 * 256);
        com->writeAll();
    } else if (work == "write") {
        device->getParameter(481)->setRawValue(1);
        com->oneWrite(481, 1);
    } else if (work == "read") {
        com->oneRead(0, 1);
        com->oneRead(1, 1);
    } else if (work == "check") {
        com->checkConnection();
    }
    QVERIFY(QTest::qWaitFor([&] { return requestsSentCount() == sentBefore; }, Patience));
    const int statusBefore = com->getStatus();
    com->setCurrentPortName(other.portPath());
    QVERIFY(com->isIdle());
    QCOMPARE(log.events, events);
    if (!events.isEmpty()) {
        QCOMPARE(com->getStatus(), 5);
        QVERIFY2(com->getLastMessage().startsWith("Interrupted - the serial port changed"),
                 qPrintable(com->getLastMessage()));
    } else {
        QCOMPARE(com->getStatus(), statusBefore);
    }
    if (work == "save" || work == "writeAll")
        QVERIFY(log.lastText.contains("The save could not be confirmed"));
    QTest::qWait(700);
    QCOMPARE(requestsSentCount(), sentBefore);
    QCOMPARE(other.requestCount(), 0);

    // The engine goes on with the new port's own requests.
    log.events.clear();
    com->oneRead(0, 1);
    QVERIFY(waitEnd(log));
    QCOMPARE(log.events.last(), QString("comSuccess"));
    QCOMPARE(repeats->requestCount(other), 1);
    QCOMPARE(requestsSentCount(), sentBefore);
}

void tst_CorvaneCom::requestsAnsweringAbortStayOff_data()
{
    QTest::addColumn<QString>("answer");
    for (const char *answer : {"oneWrite", "oneRead", "readAll", "writeAll", "clearFaults",
                               "startSaveToFlash", "checkConnection"})
        QTest::newRow(answer) << QString(answer);
}

// Whoever hears of a port change's abort and asks for something in answer meant the unit that
// has gone: the request never reaches the unit on the new port, and the engine goes on with
// what is asked of it afterwards.
void tst_CorvaneCom::requestsAnsweringAbortStayOff()
{
    QFETCH(QString, answer);

    ControllerSim other;
    QVERIFY(other.start());
    com->setBaseTimeout(1000);
    device->setValidated(true);
    device->getParameter(229)->setRawValue(30 * 256);
    int answered = 0;
    const auto listener = connect(com, &CorvaneCom::comError, this, [&] {
        if (answered++ > 0)
            return;
        if (answer == "oneWrite") {
            device->getParameter(481)->setRawValue(0);
            com->oneWrite(481, 1);
        } else if (answer == "oneRead") {
            com->oneRead(481, 1);
        } else if (answer == "readAll") {
            com->readAll();
        } else if (answer == "writeAll") {
            com->writeAll();
        } else if (answer == "clearFaults") {
            com->clearFaults();
        } else if (answer == "startSaveToFlash") {
            com->startSaveToFlash();
        } else if (answer == "checkConnection") {
            com->checkConnection();
        }
    });
    EngineLog log(com);
    com->oneRead(0, 1);
    com->oneRead(1, 1);
    QVERIFY(QTest::qWaitFor([&] { return requestsSentCount() == 1; }, Patience));
    com->setCurrentPortName(other.portPath());
    QCOMPARE(answered, 1);
    disconnect(listener);
    QVERIFY(com->isIdle());
    QCOMPARE(log.events.count("comError"), 1);

    // The next request is the first the new unit receives, and the only one.
    log.events.clear();
    com->oneRead(2, 1);
    QVERIFY(waitEnd(log));
    QCOMPARE(log.events.last(), QString("comSuccess"));
    QVERIFY(com->isIdle());
    const QList<QByteArray> received = repeats->requests(other);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().left(6), hex("01 03 00 02 00 01"));
    QCOMPARE(requestsSentCount(), 1);
}

void tst_CorvaneCom::readAllWaitsForItsOwnBlocks()
{
    com->setBaseTimeout(300);
    device->getParameter(104)->setRawValue(4096);
    EngineLog log(com);
    bool validatedEarly = false;
    connect(com, &CorvaneCom::comSuccess, [&] {
        if (log.events.count("comSuccess") == 1 && device->isValidated())
            validatedEarly = true;
    });
    com->oneWrite(104, 1); // in flight
    com->readAll();        // queued behind it
    QVERIFY(QTest::qWaitFor([&] { return log.events.contains("readAllComplete"); }, Patience));
    QVERIFY(!validatedEarly);
    QCOMPARE(log.events.count("readAllComplete"), 1);
    QCOMPARE(requestsSentCount(), 1 + 2 + 8); // the write, its flash save, the full read
    QVERIFY(device->isValidated());
}

void tst_CorvaneCom::accessCodesMasked()
{
    QVERIFY(sim->setRegisters(508, {0, 4660}));
    EngineLog log(com);
    com->oneRead(509, 1);
    QVERIFY(waitEnd(log));
    QCOMPARE(device->getParameter(509)->getRawValue(), 4660);
    QVERIFY(log.lines.first().endsWith(" - Value: ****"));
    QVERIFY(!com->getLastMessage().contains("12 34"));
    QVERIFY(com->getLastMessage().startsWith("SUCCESS - Reply: 01 03 02 ** ** "));

    com->showHexMessage(true);
    log.events.clear();
    log.lines.clear();
    com->oneRead(508, 2);
    QVERIFY(waitEnd(log));
    QVERIFY(log.lines.first().startsWith("01 03 04 00 00 ** ** "));
}

void tst_CorvaneCom::registersWithoutParameter()
{
    // 1920 is not in the dictionary: its value must not land in the shared placeholder.
    QVERIFY(sim->setRegister(1920, 77));
    EngineLog log(com);
    com->oneRead(1919, 2);
    QVERIFY(waitEnd(log));
    QCOMPARE(device->getParameter(1920)->getRawValue(), 0);
    QVERIFY(!device->getConfirmedValues().contains(1920));
    // The word itself is kept apart, as the controller sent it.
    int held = 0;
    QVERIFY(com->unlistedRegisterValue(1920, held));
    QCOMPARE(held, 77);
    QVERIFY(!com->unlistedRegisterValue(1921, held));
    // Another port is another controller: its words are not known yet.
    com->setCurrentPortName(QStringLiteral("/nonexistent/ttyCorvane"));
    QVERIFY(!com->unlistedRegisterValue(1920, held));
    com->setCurrentPortName(sim->portPath());

    log.events.clear();
    com->oneWrite(1920, 1);
    QVERIFY(waitEnd(log));
    QCOMPARE(log.events.last(), QString("errorMessage:Write Fail"));
    QCOMPARE(requestsSentCount(), 1); // only the read went out
}

void tst_CorvaneCom::flashSave_data()
{
    QTest::addColumn<int>("readback");
    QTest::addColumn<int>("torque");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("requests");
    // The engine's last message starts so: a refusal is no time-out and no success.
    QTest::addColumn<QString>("message");

    QTest::newRow("confirmed") << 4096 << 0
                               << QStringList{"enableSaveButtons(1)", "comSuccess",
                                              "flashSaveComplete"}
                               << 3 << "SUCCESS - Reply: 01 03 02 10 00";
    // A refused save never looks like a success to whoever waits for it.
    QTest::newRow("refused") << 0 << 0
                             << QStringList{"enableSaveButtons(1)", "enableSaveButtons(1)",
                                            "comError", "errorMessage:Save to Flash Fail"}
                             << 4
                             << "Save to flash refused: register 511 reads 0 after the save "
                                "command, register 477 (torque command) reads 0";
    QTest::newRow("motor running") << 0 << 300
                                   << QStringList{"enableSaveButtons(1)", "motorRunning"} << 4
                                   << "Save to flash refused: register 511 reads 0 after the "
                                      "save command, register 477 (torque command) reads 300";
}

void tst_CorvaneCom::flashSave()
{
    QFETCH(int, readback);
    QFETCH(int, torque);
    QFETCH(QStringList, events);
    QFETCH(int, requests);
    QFETCH(QString, message);

    QVERIFY(sim->setFlashReadback(readback));
    QVERIFY(sim->setRegister(477, quint16(torque)));
    device->getParameter(4)->setRawValue(96);
    EngineLog log(com);
    com->oneWrite(4, 1); // register 4 is saved in flash
    QVERIFY(QTest::qWaitFor([&] { return log.events.size() >= events.size(); }, Patience));
    QTest::qWait(100);
    QCOMPARE(log.events, events);
    const QList<QByteArray> sent = requestsSent();
    QCOMPARE(sent.size(), requests);
    QCOMPARE(sent.at(0), ControllerSim::withCrc(hex("01 10 00 04 00 01 02 00 60")));
    QCOMPARE(sent.at(1), hex("01 10 01 ff 00 01 02 7f ff c2 ef"));
    QCOMPARE(sent.at(2), ControllerSim::withCrc(hex("01 03 01 ff 00 01")));
    if (requests == 4)
        QCOMPARE(sent.at(3), ControllerSim::withCrc(hex("01 03 01 dd 00 01")));
    QVERIFY2(com->getLastMessage().startsWith(message), qPrintable(com->getLastMessage()));
    QVERIFY(com->isIdle());
}

// A read-back the controller refuses is asked for again, each time told of as a repeat.
void tst_CorvaneCom::flashReadBackAskedAgain()
{
    device->getParameter(4)->setRawValue(96);
    const QByteArray readBack = hex("01 03 01 ff 00 01");
    QVERIFY(sim->refuse(1, 6, readBack));
    EngineLog log(com);
    com->oneWrite(4, 1);
    QVERIFY(waitEnd(log));
    QVERIFY2(log.events.contains("errorMessage:Read Fail"), qPrintable(log.events.join(',')));
    const QList<QByteArray> expected = {ControllerSim::withCrc(hex("01 10 00 04 00 01 02 00 60")),
                                        hex("01 10 01 ff 00 01 02 7f ff c2 ef"),
                                        ControllerSim::withCrc(readBack)};
    QVERIFY(sim->requests().size() > expected.size());
    QCOMPARE(repeats->requests(*sim, expected), expected);
}

void tst_CorvaneCom::clearFaultsFrames()
{
    EngineLog log(com);
    com->clearFaults();
    QVERIFY(QTest::qWaitFor([&] { return log.events.count("comSuccess") == 2; }, Patience));
    const QList<QByteArray> sent = requestsSent();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0), ControllerSim::withCrc(hex("01 10 01 fc 00 01 02 00 01")));
    QCOMPARE(sent.at(1), hex("01 03 01 02 00 2a 64 29"));
    QCOMPARE(sim->registerValue(508), quint16(1));
}

void tst_CorvaneCom::connectionCheck()
{
    EngineLog log(com);
    QSignalSpy processed(com, &CorvaneCom::replyProcessed);
    auto check = [&] {
        const int before = processed.count();
        com->checkConnection();
        QVERIFY(QTest::qWaitFor([&] { return processed.count() > before; }, Patience));
    };

    QVERIFY(sim->setSilent(true));
    check();
    check();
    QVERIFY(log.events.isEmpty());
    QCOMPARE(com->getStatus(), 5);
    check();
    check();
    QCOMPARE(log.events, (QStringList{"disconnected", "disconnected"}));
    QCOMPARE(sim->requestCount(), 4); // never resent

    // While a file dialog is open, a missed check counts for nothing.
    com->setFileDialogOpen(true);
    check();
    QCOMPARE(log.events.size(), 2);
    com->setFileDialogOpen(false);

    QVERIFY(sim->setSilent(false));
    check();
    QCOMPARE(log.events.last(), QString("connected"));
    QCOMPARE(com->getStatus(), 4);
    QVERIFY(sim->setSilent(true));
    check();
    check();
    QCOMPARE(log.events.last(), QString("connected")); // the count started again

    // Nothing is sent while a sequence runs.
    QVERIFY(sim->setSilent(false));
    repeats->clearLog(*sim);
    com->oneRead(0, 1);
    com->checkConnection();
    QVERIFY(QTest::qWaitFor([&] { return log.events.contains("comSuccess"); }, Patience));
    QCOMPARE(requestsSentCount(), 1);
}

void tst_CorvaneCom::controllerType_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("hardware237");
    QTest::addColumn<int>("hardware1881");
    QTest::addColumn<int>("rating");
    QTest::addColumn<int>("gainRaw");
    QTest::addColumn<int>("code");

    // Register 15 shows raw / 256.
    QTest::newRow("5920 small") << 5920 << 0 << 0 << 80 << 28 * 256 << -2;
    QTest::newRow("5857 mid") << 5857 << 0 << 0 << 110 << 27 * 256 << -3;
    QTest::newRow("5838 big") << 5838 << 0 << 0 << 120 << 31 * 256 << -1;
    QTest::newRow("rating 90") << 5838 << 0 << 0 << 90 << 28 * 256 << 0;
    QTest::newRow("rating 140") << 5838 << 0 << 0 << 140 << 31 * 256 << 0;
    QTest::newRow("5921 from 237") << 5921 << (4 << 8) << 0 << 0 << 0 << 4;
    QTest::newRow("5931 from 237") << 5931 << (6 << 8) + 3 << 0 << 0 << 0 << 6;
    QTest::newRow("6000 from 1881") << 6000 << (4 << 8) << (9 << 8) << 0 << 0 << 9;
    QTest::newRow("6025 from 1881") << 6025 << 0 << (11 << 8) << 0 << 0 << 11;
    QTest::newRow("unknown code") << 6019 << 0 << (12 << 8) << 0 << 0 << 0;
}

void tst_CorvaneCom::controllerType()
{
    QFETCH(int, firmware);
    QFETCH(int, hardware237);
    QFETCH(int, hardware1881);
    QFETCH(int, rating);
    QFETCH(int, gainRaw);
    QFETCH(int, code);

    QVERIFY(sim->setRegister(256, quint16(firmware)));
    QVERIFY(sim->setRegister(237, quint16(hardware237)));
    QVERIFY(sim->setRegister(1881, quint16(hardware1881)));
    QVERIFY(sim->setRegister(0, quint16(rating)));
    QVERIFY(sim->setRegister(15, quint16(gainRaw)));
    EngineLog log(com);
    com->readAll();
    QVERIFY(QTest::qWaitFor([&] { return log.events.contains("readAllComplete"); }, Patience));
    QCOMPARE(device->getControllerModel().code, code);
}

void tst_CorvaneCom::testLog()
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());

    com->startLog(3); // no such kind
    QVERIFY(!com->getTestLog());
    com->startLog(1);
    com->startLog(1); // keeps the open file
    QVERIFY(com->getTestLog());
    const QString firstPath = com->getTestLog()->filePath();
    QVERIFY(firstPath.endsWith(" Static.txt"));
    QCOMPARE(QDir("logs").entryList(QDir::Files).size(), 1);

    // While a test runs, a saved register is written without the automatic flash save.
    EngineLog log(com);
    QVERIFY(sim->corruptCrc(1));
    device->getParameter(104)->setRawValue(512);
    com->oneWrite(104, 1);
    QVERIFY(waitEnd(log));
    QCOMPARE(log.events, (QStringList{"enableSaveButtons(1)", "comSuccess"}));
    // Written once, and resent for the spoilt reply.
    QCOMPARE(requestsSentCount(), 1);
    QVERIFY(log.timeouts >= 1);
    log.events.clear();
    com->oneRead(104, 1);
    QVERIFY(waitEnd(log));
    com->haltLog();
    QVERIFY(!com->getTestLog());

    QFile file(firstPath);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.startsWith("TIMEOUT   - Timeout may be too short: 40\n"));
    QVERIFY(text.contains("\nWrite Res:\n"));
    QVERIFY(text.contains("\nRead Res:\n"));
    QVERIFY(text.contains("Addr: 104: Overload Foldback Start"));
    QVERIFY(text.endsWith("End of Test\n"));

    // A failure writes its message and closes the log.
    com->startLog(2);
    const QString secondPath = com->getTestLog()->filePath();
    QVERIFY(secondPath.endsWith(" Dynamic.txt"));
    QVERIFY(sim->exceptionReply(1, 2));
    log.events.clear();
    com->oneRead(0, 1);
    QVERIFY(waitEnd(log));
    QVERIFY(!com->getTestLog());
    QCOMPARE(com->getLogMode(), 0);
    QFile second(secondPath);
    QVERIFY(second.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(QString::fromUtf8(second.readAll()),
             QString("Communication Error: - Controller Error: exception code 2 (illegal data "
                     "address) - Error code: 0\nEnd of Test\n"));
    QDir::setCurrent(previous);
}

void tst_CorvaneCom::lateControllerNeverShiftsValues()
{
    // Every reply leaves 5 ms after the reply timer: each first send is resent, and the
    // reply to the resend is still on its way when the next block could go out.
    com->setBaseTimeout(100);
    QVERIFY(sim->setDelay(105));
    QVector<quint16> values(2026);
    for (int a = 0; a < values.size(); ++a)
        values[a] = quint16((a * 37 + 11) & 0x7FFF);
    values[256] = 6019;      // firmware
    values[1881] = 3 << 8;   // hardware code of a known model
    for (int a = 0; a < values.size(); a += 500)
        QVERIFY(sim->setRegisters(a, values.mid(a, qMin(500, values.size() - a))));

    EngineLog log(com);
    // A busy machine may fail the read half-way: only the registers the engine stored from a
    // reply are judged (the others hold what the model started with, not 0).
    QSet<int> stored;
    const auto noting = connect(com, &CorvaneCom::registersRead, this,
                                [&stored](int address, int count) {
                                    for (int a = address; a < address + count; ++a)
                                        stored.insert(a);
                                });
    const auto unnote = qScopeGuard([noting] { QObject::disconnect(noting); });
    com->readAll();
    QVERIFY(QTest::qWaitFor([&] { return log.events.contains("readAllComplete"); }, 30000));
    QVERIFY2(log.events.contains("comSuccess") || log.events.contains("errorMessage:Read Fail"),
             qPrintable(log.events.join(',')));
    // Whatever was stored is what the controller holds at that very register.
    const QMap<int, int> confirmed = device->getConfirmedValues();
    int checked = 0;
    for (int a = 0; a < values.size(); ++a) {
        if (!device->hasParameter(a) || !stored.contains(a))
            continue;
        const Parameter *p = device->getParameter(a);
        const int expected = p->isSigned() ? int(qint16(values[a])) : int(values[a]);
        // A writable register is confirmed as the controller holds it; a read-only one
        // holds the controller's value unless its limits clamp it.
        const int seen = p->isWritable() ? confirmed.value(a) : p->getRawValue();
        if (!p->isWritable() && !p->isWithinLimits(expected))
            continue;
        QVERIFY2(seen == expected, qPrintable(QString("register %1 holds %2, controller %3")
                                                  .arg(a).arg(seen).arg(expected)));
        ++checked;
    }
    if (log.events.contains("comSuccess")) {
        QVERIFY(checked > 400);
        QCOMPARE(device->getParameter(256)->getRawValue(), 6019);
        QVERIFY(device->isValidated());
        QVERIFY(device->getControllerModel().code == 3);
    }
}

void tst_CorvaneCom::lateRepliesAnswerOnlyTheirOwnRequest_data()
{
    QTest::addColumn<int>("lateMs");
    // The registers whose requests the controller is slow over; empty: every request.
    QTest::addColumn<QList<int>>("slowOver");
    QTest::addColumn<int>("lineBits");

    // The reply time is 100 ms: a reply after 190 ms answers the resend's window, and the
    // resend's own reply is still to come; after 250 ms two resends' replies are.
    QTest::newRow("one request late") << 190 << QList<int>{300} << 0;
    QTest::newRow("every request late") << 190 << QList<int>{} << 0;
    QTest::newRow("two sends outstanding") << 250 << QList<int>{300} << 0;
    QTest::newRow("every request, two sends outstanding") << 250 << QList<int>{} << 0;
    // 60 registers take 130 ms at 9600 bit/s, a single one 7 ms.
    QTest::newRow("9600 bit/s line") << 0 << QList<int>{} << 9600;
}

// A controller that works on one request after another and is slow to answer: every send of a
// frame gets its reply, the late ones after the next request has gone out. Each read must store
// the words of its own registers, never those a reply to an earlier request carried.
void tst_CorvaneCom::lateRepliesAnswerOnlyTheirOwnRequest()
{
    QFETCH(int, lateMs);
    QFETCH(QList<int>, slowOver);
    QFETCH(int, lineBits);

    com->setBaseTimeout(100);
    QVector<quint16> words;
    for (int i = 0; i < 60; ++i)
        words << quint16(1000 + 37 * i);
    QVERIFY(sim->setRegisters(300, words));
    if (lateMs > 0)
        QVERIFY(sim->setLate(lateMs, slowOver));
    if (lineBits > 0)
        QVERIFY(sim->setLineSpeed(lineBits));

    // Single registers of one reply length each, and a block longer than the reply time lets
    // through at 9600 bit/s.
    const QVector<QPair<int, int>> reads = {{300, 1}, {301, 1}, {302, 1}, {300, 60},
                                            {303, 1}, {300, 1}, {304, 1}};
    int answered = 0;
    EngineLog log(com);
    for (const auto &read : reads) {
        const int first = read.first;
        const int count = read.second;
        // What the model held before cannot pass for the reply.
        for (int a = first; a < first + count; ++a)
            device->getParameter(a)->setRawValue(7);
        log.events.clear();
        com->oneRead(first, count);
        QVERIFY2(waitEnd(log), qPrintable(QString("the read of %1 at %2 to end; last: %3")
                                              .arg(count)
                                              .arg(first)
                                              .arg(com->getLastMessage())));
        if (!log.events.contains("comSuccess"))
            continue;
        ++answered;
        for (int a = first; a < first + count; ++a) {
            const int held = device->getParameter(a)->getRawValue();
            QVERIFY2(held == words.at(a - 300),
                     qPrintable(QString("after the read of %1 at %2, register %3 holds %4, the "
                                        "controller %5")
                                    .arg(count)
                                    .arg(first)
                                    .arg(a)
                                    .arg(held)
                                    .arg(words.at(a - 300))));
        }
    }
    // The single registers come through on every line here; a busy machine may fail some.
    QVERIFY2(answered >= 3, qPrintable(QString::number(answered)));
}

void tst_CorvaneCom::editDuringWriteStaysUnsaved()
{
    device->setValidated(true);
    Parameter *pulses = device->getParameter(231);
    pulses->setValue(5);
    QVERIFY(device->getModifiedParameters().contains(231));
    QVERIFY(sim->setDelay(20));
    EngineLog log(com);
    com->writeAll();
    QTimer::singleShot(8, [pulses] { pulses->setValue(7); });
    QVERIFY(waitEnd(log));
    QVERIFY(log.events.contains("comSuccess"));
    QCOMPARE(sim->registerValue(231), quint16(5));
    // The controller holds 5: the 7 is still unsaved and the next save sends it.
    QCOMPARE(device->getConfirmedValues().value(231), 5);
    QCOMPARE(device->getModifiedParameters().value(231, -1), 7);
    log.events.clear();
    com->writeAll();
    QVERIFY(waitEnd(log));
    QCOMPARE(sim->registerValue(231), quint16(7));
    QVERIFY(!device->getModifiedParameters().contains(231));
}

void tst_CorvaneCom::clampedReadStaysUnsaved()
{
    // A wheel diameter of 0 is below the dictionary's 12 inch: the window shows 12, and the
    // controller, which holds 0, must get it with the next save.
    // Three messages must each be answered within four reply times: a busy machine keeps the
    // simulator from answering within four of the short ones.
    com->setBaseTimeout(200);
    QVERIFY(sim->setRegister(227, 0));
    QVERIFY(sim->setRegister(228, 0));
    device->setValidated(true);
    QSignalSpy marks(device, &Corvane::parameterIsOriginal);
    EngineLog log(com);
    com->oneRead(227, 1);
    QVERIFY(waitEnd(log));
    const Parameter *wheel = device->getParameter(227);
    QCOMPARE(wheel->getValue(), 12.0);
    QCOMPARE(device->getConfirmedValues().value(227), 0);
    QVERIFY(device->getModifiedParameters().contains(227));
    QCOMPARE(marks.last(), (QVariantList{227, -1, false}));

    log.events.clear();
    sim->clearLog();
    com->writeAll();
    // The save ends with its flash save, or with a failure that says why.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return log.events.contains("flashSaveComplete")
                            || log.events.contains("comError")
                            || log.events.contains("motorRunning");
                 },
                 Patience),
             qPrintable("the save to end; seen: " + log.events.join(',') + "; last: "
                        + com->getLastMessage()));
    QVERIFY2(log.events.contains("flashSaveComplete"),
             qPrintable(log.events.join(',') + "; last: " + com->getLastMessage()
                        + "; requests: " + QString::number(sim->requests().size())));
    QCOMPARE(sim->requests().first().left(6), hex("01 10 00 e3 00 01"));
    QCOMPARE(sim->registerValue(227), quint16(wheel->getRawValue()));
    QVERIFY(!device->getModifiedParameters().contains(227));
}

// The read that finds the wheel's word sent three times, the replies of two sends still to
// come, and the save asked for at once: on a busy machine the simulated controller answers as
// late as this. The write, the flash command and its read-back each take their own replies
// only, and the save ends confirmed instead of failing on the read's leftovers.
void tst_CorvaneCom::saveRightAfterLateRead()
{
    com->setBaseTimeout(100);
    QVERIFY(sim->setRegister(227, 0));
    QVERIFY(sim->setLate(250, {227}));
    device->setValidated(true);
    EngineLog log(com);
    com->oneRead(227, 1);
    QVERIFY2(waitEnd(log), "the read of 227 to end");
    QCOMPARE(log.events, QStringList{"comSuccess"});
    QCOMPARE(device->getConfirmedValues().value(227), 0);
    QVERIFY(device->getModifiedParameters().contains(227));

    log.events.clear();
    com->writeAll();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return log.events.contains("flashSaveComplete")
                            || log.events.contains("comError")
                            || log.events.contains("motorRunning");
                 },
                 Patience),
             qPrintable("the save to end; seen: " + log.events.join(',')));
    QVERIFY2(log.events.contains("flashSaveComplete"),
             qPrintable(log.events.join(',') + "; last: " + com->getLastMessage()));
    QCOMPARE(sim->registerValue(227), quint16(device->getParameter(227)->getRawValue()));
    QVERIFY(!device->getModifiedParameters().contains(227));
}

void tst_CorvaneCom::failedChecksLetQueuedReadStart()
{
    EngineLog log(com);
    QSignalSpy processed(com, &CorvaneCom::replyProcessed);
    QVERIFY(sim->setSilent(true));
    for (int failure = 1; failure <= 2; ++failure) {
        const int before = processed.count();
        com->checkConnection();
        com->oneRead(300, 1); // waits for the check to end
        QVERIFY(QTest::qWaitFor([&] { return processed.count() > before; }, Patience));
        // The check announced nothing, yet the queued read went out after it.
        QVERIFY(!log.events.contains("disconnected"));
        QVERIFY(sim->setSilent(false));
        QVERIFY(waitEnd(log));
        QCOMPARE(log.events.last(), QString("comSuccess"));
        log.events.clear();
        QVERIFY(sim->setSilent(true));
    }
}

void tst_CorvaneCom::refusedRequests_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");

    QTest::newRow("read of none") << false << 0 << 0;
    QTest::newRow("read of 126") << false << 0 << 126;
    QTest::newRow("read at a negative address") << false << -1 << 1;
    QTest::newRow("read past 65535") << false << 65535 << 2;
    QTest::newRow("read of register 70000") << false << 70000 << 1;
    QTest::newRow("write of 124") << true << 0 << 124;
    QTest::newRow("write of 128") << true << 0 << 128;
    QTest::newRow("write of none") << true << 10 << 0;
}

void tst_CorvaneCom::refusedRequests()
{
    QFETCH(bool, write);
    QFETCH(int, address);
    QFETCH(int, count);

    EngineLog log(com);
    if (write)
        com->oneWrite(address, count);
    else
        com->oneRead(address, count);
    QVERIFY(waitEnd(log));
    QCOMPARE(log.events.last(), write ? QString("errorMessage:Write Fail")
                                      : QString("errorMessage:Read Fail"));
    QVERIFY2(log.lastText.contains(QString("refused: %1 register(s) from address %2")
                                       .arg(count).arg(address)),
             qPrintable(log.lastText));
    QVERIFY(!log.lastText.contains("Timeout"));
    QCOMPARE(com->getStatus(), 3);
    QCOMPARE(sim->requestCount(), 0);
    QVERIFY(com->isIdle());

    // The next good request goes out as usual.
    log.events.clear();
    com->oneRead(0, 1);
    QVERIFY(waitEnd(log));
    QCOMPARE(log.events.last(), QString("comSuccess"));
}

void tst_CorvaneCom::errorCauses_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("textStart");

    QTest::newRow("port that cannot open")
        << "open" << "Communication Error: No such file or directory - Error code: 1"
        << "Communication fail. Could not write parameter(s) requested.\nError code: 1 No such "
           "file or directory\n\n";
    QTest::newRow("exception reply")
        << "exception"
        << "Communication Error: - Controller Error: exception code 3 (illegal data value) - "
           "Error code: 0"
        << "Communication fail. Could not write parameter(s) requested.\nThe controller answered "
           "with an error: exception code 3 (illegal data value).\n";
    QTest::newRow("silence is a timeout")
        << "silent" << "Communication Error: - Timeout Error - Error code: 0"
        << "Communication fail. Could not write parameter(s) requested.\nError code: 0 - Timeout "
           "Error\n\n";
}

void tst_CorvaneCom::errorCauses()
{
    QFETCH(QString, cause);
    QFETCH(QString, message);
    QFETCH(QString, textStart);

    if (cause == "open")
        com->setCurrentPortName(sim->portPath() + ".missing");
    else if (cause == "exception")
        QVERIFY(sim->exceptionReply(1, 3));
    else
        QVERIFY(sim->setSilent(true));
    EngineLog log(com);
    com->oneRead(0, 1);
    QVERIFY(waitEnd(log));
    QCOMPARE(com->getLastMessage(), message);
    QVERIFY2(log.lastText.startsWith(textStart), qPrintable(log.lastText));
    // Only a timeout advises a longer time-out.
    QCOMPARE(log.lastText.contains("double the 'Communication Timeout'"), cause == "silent");
}

QTEST_MAIN(tst_CorvaneCom)
#include "tst_corvanecom.moc"

int tst_CorvaneCom::registerNotAsHeld(const QSet<int> &stored, int first,
                                      const QVector<quint16> &words, int *held) const
{
    const QMap<int, int> confirmed = device->getConfirmedValues();
    for (int a = first; a < first + words.size(); ++a) {
        if (!device->hasParameter(a) || !stored.contains(a))
            continue;
        const Parameter *p = device->getParameter(a);
        const quint16 word = words.at(a - first);
        const int expected = p->isSigned() ? int(qint16(word)) : int(word);
        // A writable register is confirmed as the controller holds it; a read-only one holds
        // the controller's value unless its limits clamp it.
        if (!p->isWritable() && !p->isWithinLimits(expected))
            continue;
        const int seen = p->isWritable() ? confirmed.value(a) : p->getRawValue();
        if (seen != expected) {
            *held = seen;
            return a;
        }
    }
    return -1;
}

void tst_CorvaneCom::doubledReplyDecidesNothing_data()
{
    QTest::addColumn<int>("againMs");
    QTest::addColumn<bool>("everyReply");
    // Every reply leaves this late, and the second request's this much later still.
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("secondLateMs");
    QTest::addColumn<bool>("mustRead");

    // The reply time is 100 ms. A copy within it comes in the window of its own reply; one
    // after it, in the window of the next request, before or after that one's own reply.
    QTest::newRow("first reply again 20 ms later") << 20 << false << 0 << 0 << true;
    QTest::newRow("first reply again 60 ms later") << 60 << false << 0 << 0 << true;
    QTest::newRow("first reply again 120 ms later, before the next one's own")
        << 120 << false << 0 << 40 << true;
    QTest::newRow("first reply again 120 ms later") << 120 << false << 0 << 0 << true;
    // Where every window hears two replies no read can end; where copies come after the
    // window, every other one does.
    QTest::newRow("every reply again 20 ms later") << 20 << true << 0 << 0 << false;
    QTest::newRow("every reply again 60 ms later") << 60 << true << 0 << 0 << false;
    QTest::newRow("every reply again 80 ms later, each reply 40 ms late")
        << 80 << true << 40 << 0 << false;
    QTest::newRow("every reply again 120 ms later") << 120 << true << 0 << 0 << false;
}

// A line or bridge that delivers a reply twice: the copy passes every check a read reply can
// be put to, so a window that heard more than one reply stores nothing, and the read is sent
// again once the line is quiet. Whatever is stored is what the controller holds there; a read
// that cannot end is a communication failure, never an answer.
void tst_CorvaneCom::doubledReplyDecidesNothing()
{
    QFETCH(int, againMs);
    QFETCH(bool, everyReply);
    QFETCH(int, delayMs);
    QFETCH(int, secondLateMs);
    QFETCH(bool, mustRead);

    com->setBaseTimeout(100);
    // Three blocks of 125 registers, each word its own.
    QVector<quint16> words;
    for (int a = 0; a < 375; ++a)
        words << quint16((a * 53 + 7) & 0x3FFF);
    QVERIFY(sim->setRegisters(0, words));
    if (everyReply)
        QVERIFY(sim->repeatReplies(againMs));
    else
        QVERIFY(sim->repeatReplies(againMs, 1, hex("01 03 00 00 00 7d")));
    if (delayMs > 0)
        QVERIFY(sim->setDelay(delayMs));
    if (secondLateMs > 0)
        QVERIFY(sim->delayReply(2, secondLateMs));

    StoredRegisters replies(com);
    EngineLog log(com);
    com->oneRead(0, 125);
    com->oneRead(125, 125);
    com->oneRead(250, 125);
    QVERIFY(waitEnd(log));
    QVERIFY(QTest::qWaitFor([&] { return com->isIdle(); }, Patience));
    int held = 0;
    const int wrong = registerNotAsHeld(replies.stored, 0, words, &held);
    QVERIFY2(wrong < 0, qPrintable(QString("register %1 holds %2, the controller %3")
                                       .arg(wrong)
                                       .arg(held)
                                       .arg(wrong >= 0 ? words.at(wrong) : 0)));
    if (mustRead)
        QVERIFY2(log.events.contains("comSuccess"), qPrintable(log.events.join(',')));
    if (!log.events.contains("comSuccess")) {
        // A communication failure: no refusal, no value.
        QCOMPARE(log.events.last(), QString("errorMessage:Read Fail"));
        QCOMPARE(com->getStatus(), 2);
        QCOMPARE(com->getLastException(), QString());
        QVERIFY(log.lastText.contains("Error code: 0 - Timeout Error"));
    }
}

void tst_CorvaneCom::doubledReadBackOfSave_data()
{
    QTest::addColumn<int>("flashWord");
    QTest::addColumn<QStringList>("ending");

    QTest::newRow("saved") << 4096
                           << QStringList{"enableSaveButtons(1)", "comSuccess",
                                          "flashSaveComplete", "comSuccess"};
    // The save refused with the motor running: the torque command read after it tells why.
    QTest::newRow("refused, motor running")
        << 0 << QStringList{"enableSaveButtons(1)", "motorRunning", "comSuccess"};
}

// The save's read of 511 delivered twice: the copy comes while the next one-register read waits
// for its own reply (every reply 40 ms late, the copy 80 ms after the first). That read, of the
// register written or of the torque command, must store the controller's word.
void tst_CorvaneCom::doubledReadBackOfSave()
{
    QFETCH(int, flashWord);
    QFETCH(QStringList, ending);

    com->setBaseTimeout(100);
    const int speed = 229;
    const int torque = 477;
    QVERIFY(sim->setRegister(torque, 50));
    QVERIFY(sim->setFlashReadback(flashWord));
    QVERIFY(sim->setDelay(40));
    QVERIFY(sim->repeatReplies(80, 1, hex("01 03 01 ff 00 01")));
    device->setValidated(true);
    device->getParameter(speed)->setRawValue(30 * 256);

    EngineLog log(com);
    com->writeAll();
    // Read once the save has ended: the register as the controller holds it.
    com->oneRead(speed, 1);
    QVERIFY(QTest::qWaitFor(
        [&] { return com->isIdle() && log.events.size() >= ending.size() + 1; }, Patience));
    QVERIFY(QTest::qWaitFor([&] { return com->isIdle(); }, Patience));
    QCOMPARE(int(sim->registerValue(speed)), 30 * 256);
    QCOMPARE(device->getConfirmedValues().value(speed), 30 * 256);
    QCOMPARE(device->getParameter(speed)->getRawValue(), 30 * 256);
    if (flashWord != 4096)
        QCOMPARE(device->getParameter(torque)->getRawValue(), 50);
    QCOMPARE(log.events.mid(1), ending);
    // The copy went out, and after it a request of the engine's.
    const QList<ControllerSim::Frame> frames = sim->frames();
    int copies = 0;
    for (const ControllerSim::Frame &f : frames)
        copies += !f.request && f.bytes.startsWith(hex("01 03 02"));
    QVERIFY(copies >= 3);
}

// A connection check whose window heard two replies is a check without an answer: nothing of
// it is stored, and the next message waits for the line to be quiet.
void tst_CorvaneCom::doubledConnectionCheckFails()
{
    com->setBaseTimeout(100);
    QVector<quint16> status(42);
    for (int i = 0; i < status.size(); ++i)
        status[i] = quint16(100 + i);
    QVERIFY(sim->setRegisters(258, status));
    QVERIFY(sim->repeatReplies(20, 1, hex("01 03 01 02 00 2a")));
    EngineLog log(com);
    StoredRegisters replies(com);
    com->checkConnection();
    QVERIFY(QTest::qWaitFor([&] { return com->isIdle(); }, Patience));
    QVERIFY(replies.stored.isEmpty());
    QVERIFY(!log.events.contains("connected"));
    QCOMPARE(com->getStatus(), 5);
    QCOMPARE(sim->requestCount(), 1);
    // The next check is answered once, and is good.
    com->checkConnection();
    QVERIFY(QTest::qWaitFor([&] { return log.events.contains("connected"); }, Patience));
    QCOMPARE(device->getParameter(258)->getRawValue(), 100);
}

// The engine's thread busy elsewhere while a reply arrives: the reply timer is handled before
// the port's bytes are read, and the frame is resent. The reply that came meanwhile answers the
// resend's window; here it is the only one (the replies to the resends are lost on the way).
void tst_CorvaneCom::replyWaitingAtResendIsKept()
{
    com->setBaseTimeout(100);
    QVERIFY(sim->setRegisters(300, {11, 22}));
    for (int nth = 2; nth <= 1 + CorvaneCom::MaxResends; ++nth)
        QVERIFY(sim->truncateReply(nth, 0));
    EngineLog log(com);
    // The port's bytes are left unread until the frame has been resent.
    PortLeftUnread unread(com->findChild<QSerialPort *>());
    QVERIFY(unread.port);
    qApp->installEventFilter(&unread);
    com->oneRead(300, 2);
    // The frame went out within the call; its reply has left the controller once this returns.
    QVERIFY(sim->sync());
    QCOMPARE(sim->replies().size(), 1);
    QVERIFY(QTest::qWaitFor([&] { return log.timeouts > 0; }, Patience));
    qApp->removeEventFilter(&unread);
    QCOMPARE(log.timeouts, 1);
    QVERIFY(waitEnd(log));
    QVERIFY2(log.events.contains("comSuccess"), qPrintable(log.events.join(',')));
    QCOMPARE(device->getParameter(300)->getRawValue(), 11);
    QCOMPARE(device->getParameter(301)->getRawValue(), 22);
    QCOMPARE(sim->requestCount(), 2);
}

// The adapter unplugged and another plugged in at the same path while a reply is awaited: the
// resend goes to the device now there, not to the one that has gone.
void tst_CorvaneCom::resendReachesRepluggedAdapter()
{
    com->setBaseTimeout(100);
    QVERIFY(sim->dropRequests(1));
    EngineLog log(com);
    com->oneRead(300, 2);
    // The frame went out within the call: the controller has it once the line carried it.
    QDeadlineTimer carried(Patience);
    while (sim->requestCount() < 1 && !carried.hasExpired())
        QThread::msleep(5);
    QCOMPARE(sim->requestCount(), 1);
    QString error;
    QVERIFY2(sim->replug(&error), qPrintable(error));
    QVERIFY(sim->setRegisters(300, {33, 44}));
    QVERIFY(waitEnd(log));
    QVERIFY2(log.events.contains("comSuccess"),
             qPrintable(log.events.join(',') + " / " + com->getLastMessage()));
    QCOMPARE(device->getParameter(300)->getRawValue(), 33);
    QCOMPARE(device->getParameter(301)->getRawValue(), 44);
    // The resend reached the new controller, and nothing else did.
    QVERIFY(sim->requestCount() >= 1);
    for (const QByteArray &request : sim->requests())
        QCOMPARE(request, ControllerSim::withCrc(hex("01 03 01 2c 00 02")));
}

// A line that never falls quiet after a resend: the wait for the reply still owed ends, so the
// read ends and later requests go out; once the line is quiet they are answered.
void tst_CorvaneCom::babblingLineAfterResendIsGivenUp()
{
    com->setBaseTimeout(40);
    QVERIFY(sim->setRegisters(300, {11, 22}));
    QVERIFY(sim->truncateReply(1, 0));
    // From the moment the resend's reply is stored, the line babbles.
    bool babbling = false;
    const auto babble = connect(com, &CorvaneCom::registersRead, this, [&] {
        if (!babbling)
            babbling = sim->setBabble(5);
    });
    const auto unbabble = qScopeGuard([babble] { QObject::disconnect(babble); });
    EngineLog log(com);
    com->oneRead(300, 2);
    QVERIFY2(waitEnd(log), "the read to end on a babbling line");
    QVERIFY(babbling);
    QVERIFY2(log.events.contains("comSuccess"), qPrintable(log.events.join(',')));
    QCOMPARE(device->getParameter(300)->getRawValue(), 11);
    QCOMPARE(device->getParameter(301)->getRawValue(), 22);

    // The next request, on the line still babbling, ends too: nothing of it is stored.
    StoredRegisters replies(com);
    log.events.clear();
    com->oneRead(302, 1);
    QVERIFY2(waitEnd(log), "a read on a babbling line to end");
    QVERIFY(com->isIdle());
    QVERIFY(replies.stored.isEmpty() || device->getParameter(302)->getRawValue() == 0);

    // Quiet again: answered.
    QVERIFY(sim->setBabble(0));
    QVERIFY(sim->setRegisters(300, {55, 66}));
    log.events.clear();
    com->oneRead(300, 2);
    QVERIFY(waitEnd(log));
    QVERIFY2(log.events.contains("comSuccess"), qPrintable(log.events.join(',')));
    QCOMPARE(device->getParameter(300)->getRawValue(), 55);
    QCOMPARE(device->getParameter(301)->getRawValue(), 66);
}

// After the wait on a babbling line was given up, the next message waits for the line as well,
// however cleanly it was answered: a copy of its reply that comes after its window must not be
// the next read's words, that read's own reply lost on the way.
void tst_CorvaneCom::lateCopyAfterGiveUpIsNoReply()
{
    com->setBaseTimeout(40);
    QVERIFY(sim->setRegisters(300, {11, 22, 33}));
    QVERIFY(sim->truncateReply(1, 0));
    bool babbling = false;
    const auto babble = connect(com, &CorvaneCom::registersRead, this, [&] {
        if (!babbling)
            babbling = sim->setBabble(5);
    });
    EngineLog log(com);
    com->oneRead(300, 1);
    QVERIFY2(waitEnd(log), "the read to end on a babbling line");
    QObject::disconnect(babble);
    QVERIFY(babbling);
    QCOMPARE(device->getParameter(300)->getRawValue(), 11);
    QVERIFY(sim->setBabble(0));
    QVERIFY(sim->sync());

    // A reply time with room for a busy machine: the copy of the reply to 301 leaves 300 ms
    // after it, once its window has closed and before the wait of a reply time after it ends.
    com->setBaseTimeout(200);
    QVERIFY(sim->repeatReplies(300, 1, hex("01 03 01 2d 00 01")));
    QVERIFY(sim->loseReplies(1, hex("01 03 01 2e 00 01")));
    device->getParameter(301)->setRawValue(7);
    device->getParameter(302)->setRawValue(7);
    log.events.clear();
    com->oneRead(301, 1);
    com->oneRead(302, 1);
    QVERIFY(waitEnd(log));
    QVERIFY2(log.events.contains("comSuccess"), qPrintable(log.events.join(',')));
    QCOMPARE(device->getParameter(301)->getRawValue(), 22);
    QCOMPARE(device->getParameter(302)->getRawValue(), 33);
}

// A refusal is a whole reply, shorter than the one asked for: nothing more is owed after it,
// so its failure is reported as it is judged, with nothing waited for in between.
void tst_CorvaneCom::refusalOwesNothingMore()
{
    com->setBaseTimeout(200);
    QVERIFY(sim->exceptionReply(1, 2));
    EngineLog log(com);
    com->oneRead(300, 1);
    // The refusal judged, its failure not yet reported: the engine waiting on the line.
    bool waitedAfterRefusal = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
            waitedAfterRefusal = waitedAfterRefusal
                                 || (!log.ended()
                                     && com->getLastMessage().startsWith("ERROR: Invalid"));
            return log.ended();
        },
        Patience));
    QVERIFY(!waitedAfterRefusal);
    QCOMPARE(log.events.last(), QString("errorMessage:Read Fail"));
    QCOMPARE(com->getLastException(), QString("exception code 2 (illegal data address)"));
    QCOMPARE(sim->requestCount(), 1);
}
