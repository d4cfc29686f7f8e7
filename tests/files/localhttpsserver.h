#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

// A real HTTPS server on 127.0.0.1 for the download tests (Python's http.server with ssl),
// serving a folder tree. start() makes a test CA and a server certificate with the openssl
// command; an untrusted server gets a self-signed certificate the CA did not sign instead.
// Requests whose path starts with slowPrefix are answered after slowSeconds.
// A connection without a TLS handshake is answered in plain http on the same port.
class LocalHttpsServer
{
public:
    explicit LocalHttpsServer(const QString &root);
    ~LocalHttpsServer();
    LocalHttpsServer(const LocalHttpsServer &) = delete;
    LocalHttpsServer &operator=(const LocalHttpsServer &) = delete;

    bool start(bool trusted = true, const QString &slowPrefix = QString(),
               double slowSeconds = 0.0);
    void stop();

    QString lastError() const { return error; }
    int port() const { return serverPort; }
    // Host and port as the download host setting takes them.
    QString host() const;
    // The test CA's certificate (PEM), to be trusted by the client.
    QString caFile() const;
    // Paths of the requests received so far, oldest first.
    QStringList requests() const;
    void clearRequests();

private:
    bool openssl(const QStringList &arguments);

    QString root;
    std::unique_ptr<QTemporaryDir> dir;
    QProcess *process = nullptr;
    int serverPort = 0;
    QString error;
};
