/*
 * Runs modal dialogs through one shared, replaceable runner.
 */
#include "dialogseam.h"

#include <QDialog>

namespace DialogSeam {

namespace {

Runner& currentRunner()
{
    // Built empty on first call, so even static initialisers may set it.
    static Runner runner;
    return runner;
}

} // namespace

int exec(QDialog* dialog)
{
    if (currentRunner())
        return currentRunner()(dialog);
    return dialog->exec();
}

void setRunner(Runner runner)
{
    currentRunner() = std::move(runner);
}

} // namespace DialogSeam
