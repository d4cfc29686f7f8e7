// A program that writes one setting of a settings file again and again, as the suite writes its
// settings: a second program beside the one under test, or one whose writes are cut.
//
//   corvane_settings_writer FILE KEY FIRST LAST [LIMIT [PAUSE]]
//
// Stores KEY = FIRST, FIRST + 1, ... LAST, one write each, and prints one line per write: "ok" or
// "failed: " and why. With a LIMIT other than 0, no file of the program grows beyond LIMIT
// bytes. With PAUSE, each change takes that many milliseconds, as in a program that the system
// holds up half-way through its write, while another program goes on. Before each
// write after one that was ok, the file must still hold that value, as no other program writes
// KEY: where it does not, a line "lost" comes first.
#include "filesizelimit.h"
#include "wholefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: %s FILE KEY FIRST LAST [LIMIT [PAUSE]]\n", argv[0]);
        return 2;
    }
    const QString key = args.at(2);
    const int first = args.at(3).toInt();
    const int last = args.at(4).toInt();
    std::unique_ptr<FileSizeLimit> limit;
    if (args.size() > 5 && args.at(5).toULongLong() > 0)
        limit = std::make_unique<FileSizeLimit>(args.at(5).toULongLong());
    const unsigned long pauseMs = args.size() > 6 ? args.at(6).toULong() : 0;
    QSettings settings(args.at(1), QSettings::IniFormat);
    WholeFile::readAsWritten(settings);
    QByteArray kept;
    for (int i = first; i <= last; ++i) {
        QString why;
        // The change is made while no other program's write runs: the file is as the last
        // write of any program left it.
        const auto change = [&](QSettings &s) {
            QFile file(s.fileName());
            if (!kept.isEmpty() && file.open(QIODevice::ReadOnly)
                && !file.readAll().contains(kept))
                std::printf("lost %s", kept.constData());
            QThread::msleep(pauseMs);
            s.setValue(key, i);
        };
        if (WholeFile::storeSettings(settings, change, &why)) {
            std::printf("ok\n");
            kept = '\n' + key.toUtf8() + '=' + QByteArray::number(i) + '\n';
        } else {
            std::printf("failed: %s\n", qPrintable(why));
        }
        std::fflush(stdout);
        // Between two writes, as a program does other things: the other program's turn comes.
        QThread::msleep(2);
    }
    return 0;
}
