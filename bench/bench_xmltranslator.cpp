// Times an "All" export of the full device model into a parameter file in memory, and the
// re-import of that file (parse plus both passes). Prints the median of repeated runs.
#include "corvane.h"
#include "parameter.h"
#include "xmltranslator.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Corvane device;
    // Ratings and gains the scales divide by, as a controller reports them.
    const QList<QPair<int, int>> bases = {{0, 60}, {15, 256}, {19, 1024}, {70, 48}, {124, 256}};
    for (const auto &b : bases)
        device.getParameter(b.first)->setRawValue(b.second);
    XMLTranslator translator(&device);

    const int runs = 50;
    std::vector<double> exportMs, importMs;
    QByteArray xml;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        xml.clear();
        QBuffer buffer(&xml);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter writer(&buffer);
        writer.setAutoFormatting(true);
        translator.writeParameters(&writer, true, XMLTranslator::ExportAll);
        buffer.close();
        exportMs.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        translator.importXmlFromWeb(xml);
        importMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("\"All\" export of the device model (%d bytes): %.3f ms (goal < 20 ms)\n",
                int(xml.size()), median(exportMs));
    std::printf("re-import of that file, both passes:          %.3f ms (goal < 20 ms)\n",
                median(importMs));
    return 0;
}
