#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Redirects file descriptor 1 into a temporary file for its lifetime, so a test
// can compare exactly what the model printed on standard output.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        file.open();
        std::fflush(stdout);
        saved = dup(1);
        dup2(file.handle(), 1);
    }
    ~StdoutCapture() { restore(); }

    QStringList lines()
    {
        restore();
        file.seek(0);
        const QString text = QString::fromLocal8Bit(file.readAll());
        QStringList result = text.split(QLatin1Char('\n'));
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        saved = -1;
    }

    QTemporaryFile file;
    int saved = -1;
};
