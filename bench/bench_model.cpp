// Times what every start of the program pays for the parameter model: loading and
// parsing the built-in dictionary, evaluating every display value, and building the
// device model with both dictionaries. Prints the median of repeated runs.
#include "corvane.h"
#include "formulaparser.h"
#include "parameter.h"
#include "parameterlibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>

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
    QCoreApplication app(argc, argv);
    const int runs = 50;
    std::vector<double> loadParse, display, construct;
    double sink = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        ParameterLibrary library(QStringLiteral(":/VUZ.json"));
        QMap<int, Parameter *> parameters = Corvane::buildParameters(&library);
        FormulaParser(parameters).parseAll();
        loadParse.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        for (Parameter *p : qAsConst(parameters))
            sink += p->getValue();
        display.push_back(t.nsecsElapsed() / 1e6);
        qDeleteAll(parameters);

        t.restart();
        {
            Corvane device;
            sink += device.getParameters().size();
        }
        construct.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("dictionary load + parse (533 entries): %.3f ms (goal < 10 ms)\n",
                median(loadParse));
    std::printf("all 533 display values:                %.3f ms (goal < 0.5 ms)\n",
                median(display));
    std::printf("Corvane construction (both):           %.3f ms (goal < 20 ms)\n",
                median(construct));
    return sink < 0 ? 1 : 0;
}
