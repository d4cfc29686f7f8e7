/*
 * Runs a throwaway HTTPS server as a child process for tests. start() creates keys and
 * certificates in a temporary folder with the openssl command, launches the Python script on them
 * and waits for the script to print its port. From then on host() and port() describe the running
 * server, and requests() reads back the log file whose path was handed to the script. A failing
 * step leaves its reason in error, and the destructor stops the process.
 */
#include "localhttpsserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

LocalHttpsServer::LocalHttpsServer(const QString &root)
    : root(root), dir(std::make_unique<QTemporaryDir>())
{
}

LocalHttpsServer::~LocalHttpsServer()
{
    // The process must end here, before the members are destroyed, because the temporary folder
    // with its certificate, key and log is removed along with dir.
    stop();
}

bool LocalHttpsServer::openssl(const QStringList &arguments)
{
    QProcess p;
    // The file names in the commands are relative, so this is what puts keys and certificates into
    // the temporary folder.
    p.setWorkingDirectory(dir->path());
    p.start(QStringLiteral(CORVANE_OPENSSL_PATH), arguments);
    // A program that can't be started also ends up here, since waitForFinished() then returns
    // false.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit
        || p.exitCode() != 0) {
        error = QStringLiteral("openssl %1: %2")
                    .arg(arguments.join(QLatin1Char(' ')),
                         QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    return true;
}

bool LocalHttpsServer::start(bool trusted, const QString &slowPrefix, double slowSeconds)
{
    // -nodes leaves the private key unencrypted; otherwise openssl would ask for a passphrase.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"),
                            QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"),
                            QStringLiteral("-nodes")};
    const QStringList san = {QStringLiteral("-addext"),
                             QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")};
    // The CA is made in both modes, so caFile() names a valid certificate even when the server's
    // own was not signed by it.
    if (!openssl(QStringList{"req", "-x509"} + ec
                 + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                               "/CN=Corvane Test CA", "-addext",
                               "basicConstraints=critical,CA:TRUE", "-addext",
                               "keyUsage=critical,keyCertSign,cRLSign"}))
        return false;
    if (trusted) {
        QFile ext(dir->filePath(QStringLiteral("server.ext")));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n");
        ext.close();
        if (!openssl(QStringList{"req"} + ec
                     + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                   "/CN=127.0.0.1"})
            || !openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey",
                         "ca.key", "-CAcreateserial", "-out", "server.pem", "-days", "2",
                         "-extfile", "server.ext"}))
            return false;
    } else if (!openssl(QStringList{"req", "-x509"} + ec
                        + QStringList{"-keyout", "server.key", "-out", "server.pem", "-days", "2",
                                      "-subj", "/CN=127.0.0.1"}
                        + san)) {
        return false;
    }

    process = new QProcess;
    QStringList args = {QStringLiteral(CORVANE_HTTPS_SERVER_SCRIPT), root,
                        dir->filePath(QStringLiteral("server.pem")),
                        dir->filePath(QStringLiteral("server.key")),
                        dir->filePath(QStringLiteral("requests.log"))};
    if (!slowPrefix.isEmpty())
        args << slowPrefix << QString::number(slowSeconds);
    process->start(QStringLiteral(CORVANE_PYTHON3_PATH), args);
    QElapsedTimer t;
    t.start();
    QByteArray out;
    // Output may arrive in pieces, so it is gathered until a full line is there. The wait ends
    // early if the process exits, and after about 10 s at the latest.
    while (t.elapsed() < 10000 && !out.contains('\n')) {
        if (process->state() == QProcess::NotRunning)
            break;
        process->waitForReadyRead(100);
        out += process->readAllStandardOutput();
    }
    if (!out.startsWith("PORT ")) {
        error = QStringLiteral("server did not start: ")
            + QString::fromLocal8Bit(process->readAllStandardError());
        stop();
        return false;
    }
    // "PORT 8443\n" gives "8443\n" after mid(5), and 8443 once trimmed. Text that is no number
    // gives 0, and start() then returns false.
    serverPort = out.mid(5).trimmed().toInt();
    return serverPort > 0;
}

void LocalHttpsServer::stop()
{
    if (!process)
        return;
    process->terminate();
    // The process gets 3 s to end by itself before it is killed.
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
    delete process;
    // Resetting the pointer makes a second stop() do nothing, as when the destructor follows an
    // explicit call.
    process = nullptr;
}

QString LocalHttpsServer::host() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(serverPort);
}

QString LocalHttpsServer::caFile() const
{
    return dir->filePath(QStringLiteral("ca.pem"));
}

QStringList LocalHttpsServer::requests() const
{
    QFile log(dir->filePath(QStringLiteral("requests.log")));
    // No log file counts as no requests, which is also the state after clearRequests().
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void LocalHttpsServer::clearRequests()
{
    QFile::remove(dir->filePath(QStringLiteral("requests.log")));
}
