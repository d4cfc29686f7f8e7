// How long the user waits for a firmware write, against the wire time it cannot beat.
//
// The simulated bootloader holds back every reply for the time its request and reply take on a
// 115200 bit/s line (10 bits a byte), so the write phase can be compared with that wire time.
//
// usage: bench_firmwareupdate [RECORDS] [--trace]   (default 2450 data records of 32 bytes;
//        --trace keeps the updater's per-frame debug lines on)

#include "bootloadersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "firmwarecontainerbuilder.h"
#include "firmwareupdater.h"
#include "uiseam.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kBaud = 115200;
const char* const kKey = "00112233445566778899aabbccddeeff";

double wireMs(int bytes)
{
    return bytes * 10.0 * 1000.0 / kBaud;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int records = 2450;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--trace")
            trace = true;
        else
            records = QByteArray(argv[i]).toInt();
    }
    if (!trace)
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    BootloaderSim sim;
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    sim.setKeys(kKey, kKey);
    sim.setBootWord(0x1234);
    sim.setBootMode(true);
    sim.setBaud(kBaud);

    QTemporaryDir dir;
    const QByteArray container =
        FirmwareContainerBuilder::container(FirmwareContainerBuilder::imageLines(records, 11));
    const FirmwareImage image{"6.023", dir.filePath("bench.ehx"), "6.023",
                              FirmwareContainerBuilder::sha256Hex(container)};
    QFile file(image.path);
    file.open(QIODevice::WriteOnly);
    file.write(container);
    file.close();
    {
        QSettings s(dir.filePath("preferences.ini"), QSettings::IniFormat);
        s.setValue(FirmwareUpdater::UnlockKeyOneSetting, kKey);
        s.setValue(FirmwareUpdater::UnlockKeyTwoSetting, kKey);
        s.setValue(FirmwareUpdater::BootWordSetting, "0x1234");
    }

    Corvane device;
    CorvaneCom com(&device);
    com.setCurrentPortName(sim.portPath());
    FirmwareUpdater updater(nullptr, &com);
    updater.setSettingsPath(dir.filePath("preferences.ini"));
    updater.setImages({image});
    FirmwareUpdater::setVersionPrompt(
        [](const UiSeam::MessageRequest&, const QStringList&) { return 0; });
    QString outcome;
    UiSeam::setMessageHandler([&outcome](const UiSeam::MessageRequest& request) {
        outcome = request.text;
        return QMessageBox::Ok;
    });

    QElapsedTimer run;
    run.start();
    updater.updateFirmware();
    const qint64 runMs = run.elapsed();
    if (!outcome.startsWith("Success!")) {
        std::fprintf(stderr, "update failed: %s\n", qPrintable(outcome));
        return 1;
    }

    // The write phase: from the first record frame to the reply to the last one.
    const QList<BootloaderSim::Frame> frames = sim.frames();
    qint64 firstUs = -1;
    qint64 lastUs = -1;
    int writeBytes = 0;
    int allBytes = 0;
    bool inRecord = false;
    int recordFrames = 0;
    for (const BootloaderSim::Frame& f : frames) {
        allBytes += f.bytes.size();
        QByteArray body; // the frame without its FF stuffing
        for (int i = 0; i < f.bytes.size(); ++i) {
            body.append(f.bytes.at(i));
            if (quint8(f.bytes.at(i)) == 0xFF && i + 1 < f.bytes.size()
                && quint8(f.bytes.at(i + 1)) == 0xFF)
                ++i;
        }
        const bool isRecord = f.received && body.size() > 5
            && quint8(body.at(body.size() - 5)) == 0xD5;
        if (f.received)
            inRecord = isRecord;
        if (isRecord) {
            ++recordFrames;
            if (firstUs < 0)
                firstUs = f.us;
        }
        if (inRecord) {
            writeBytes += f.bytes.size();
            if (!f.received)
                lastUs = f.us;
        }
    }
    const double measuredMs = (lastUs - firstUs) / 1000.0;
    const double wire = wireMs(writeBytes);
    std::printf("records written        %d\n", recordFrames);
    std::printf("write phase, wire time %.0f ms (%d bytes at %d bit/s)\n", wire, writeBytes,
                kBaud);
    std::printf("write phase, measured  %.0f ms (%.3f x wire time; goal <= 1.3)\n", measuredMs,
                measuredMs / wire);
    std::printf("whole run              %lld ms (wire time of all frames %.0f ms)\n",
                static_cast<long long>(runMs), wireMs(allBytes));
    return 0;
}
