#include "mainwindow.h"

#include "corvane.h"
#include "factorypassword.h"
#include "hardwaresettings.h"
#include "ui_mainwindow.h"
#include "uiseam.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>

// Factory mode: behind a password, every hardware check passes and the Temperature page stays.

namespace {

constexpr int temperaturePageIndex = 2;

} // namespace

// Runs after each click on the entry, with the checked state the click produced. The entry
// stays unchecked unless the password was given; nothing is said about a wrong one.
void MainWindow::launchFactoryModePasswordPrompt()
{
    const bool wanted = ui->factory_Mode->isChecked();
    ui->factory_Mode->setChecked(false);

    QString entered;
    // A password setting of the file's own that could not be read opens nothing: the box says
    // so, rather than asking for a password that cannot be right.
    if (wanted && !hardwareSettings->factoryPasswordProblem.isEmpty()) {
        // A warning box as any other: it holds the connection check while it is open.
        showWarningBox(tr("Factory Mode"),
                       tr("The factory password setting in \"%1\" could not be read: %2. "
                          "Factory mode stays off until it is mended.")
                           .arg(QDir::toNativeSeparators(QFileInfo(settings->fileName())
                                                             .absoluteFilePath()),
                                hardwareSettings->factoryPasswordProblem));
    } else if (wanted) {
        UiSeam::TextRequest request;
        request.parent = this;
        request.title = tr("Password Required");
        request.label = tr("Password:");
        request.echoMode = QLineEdit::Password;
        const UiSeam::TextAnswer answer = UiSeam::getText(request);
        // A cancelled dialog gives no password, whatever was typed.
        if (answer.accepted)
            entered = answer.text;
    }

    QTabWidget* tabs = ui->tabWidget;
    if (wanted && FactoryPassword::matches(*hardwareSettings, entered)) {
        ui->factory_Mode->setChecked(true);
        if (tabs->indexOf(temperatureTab) < 0) {
            insertPage(temperatureTab, temperaturePageIndex, temperatureTabTitle);
            emitResizeEvent();
            emitResizeEvent();
        }
        return;
    }
    if (tabs->indexOf(temperatureTab) == temperaturePageIndex && connected
        && !device->hasTemperatureSensing())
        removePage(temperatureTab);
}
