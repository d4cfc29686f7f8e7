#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// Files as the download tests lay them out, on the server's side or in the data folder.

// A listing in the server's mark-up: a blank between the anchor's tag and its text.
inline QByteArray listing(const QStringList &names)
{
    QByteArray html = "<html><body><h1>Index</h1>\n<ul>\n"
                      "<li><a href=\"/downloads/\"> Parent Directory</a></li>\n";
    for (const QString &n : names)
        html += "<li><a href=\"" + n.toUtf8() + "\"> " + n.toUtf8() + "</a></li>\n";
    return html + "</ul>\n</body></html>\n";
}

// Writes the bytes to the path, making its folders first.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
