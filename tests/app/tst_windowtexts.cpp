#include "mainwindow.h"

#include "corvane.h"
#include "customparameteredit.h"
#include "dialogseam.h"
#include "listunsavedparams.h"
#include "parameter.h"

#include "mainwindowprobe.h"
#include "serialportentry.h"
#include "simwindow.h"
#include "textfit.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMap>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>

using Probe = MainWindowProbe;

// Every tab and dialog of the window at the size it starts with on a 1280 x 800 screen,
// connected to the simulated controller: no caption, value, entry or button text is cut.
// With CORVANE_SHOTS naming a folder, each one is also saved there as a picture.
class tst_WindowTexts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyTabShowsItsTextsWhole();
    void everyDialogShowsItsTextsWhole();
    void unsavedListLinesUpItsColumns();
    void unsavedListKeepsEachLineWhole();
    void cutEntriesDrawnElided();
    void km5sMarkHasItsRoom();
    void saveDialogStartsInTheDocumentsFolder();

private:
    bool startConnected(SimWindow& s);
    void checkPage(QWidget* page, const QString& name);
    static void shoot(QWidget* w, const QString& name);
    QByteArray savedHome;
    QByteArray savedConfig;
    QTemporaryDir home;
};

void tst_WindowTexts::init()
{
    // A home of its own, as on a fresh machine: no documents folder yet.
    savedHome = qgetenv("HOME");
    savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
}

void tst_WindowTexts::cleanup()
{
    DialogSeam::setRunner({});
    qputenv("HOME", savedHome);
    if (savedConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);
}

void tst_WindowTexts::shoot(QWidget* w, const QString& name)
{
    const QString folder = qEnvironmentVariable("CORVANE_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}

// The layouts that the last change asked for are done.
static void settleLayouts()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

// The window as the program starts it on a 1280 x 800 screen at 96 dpi, on the simulator's
// line, connected and read.
bool tst_WindowTexts::startConnected(SimWindow& s)
{
    s.boxes.allowMessages();
    // A unit with temperature sensing, so that every page is there, starting its motor on the
    // hall sensors (the longest of the sensor entries).
    if (!s.start({{256, 5921}, {237, 0x0701}, {238, 513}, {19, 3584}, {77, 1}}))
        return false;
    MainWindow& w = *s.w;
    w.resize(1200, 940);
    w.fitStartupSize(96, QSize(1280, 800));
    if (!QTest::qWaitForWindowExposed(&w) || !s.connect())
        return false;
    // The PAS page as the menu brings it in.
    auto* showPas = w.findChild<QAction*>(QStringLiteral("show_pas_tab"));
    if (!showPas->isChecked())
        showPas->trigger();
    w.emitResizeEvent();
    settleLayouts();
    return Probe::isConnected(w) && w.size() == QSize(1200, 800);
}

void tst_WindowTexts::checkPage(QWidget* page, const QString& name)
{
    QVERIFY(QTest::qWaitForWindowExposed(page->window()));
    settleLayouts();
    shoot(page, name);
    const QList<TextFit::Cut> cuts = TextFit::cutTexts(page) + TextFit::cutParagraphs(page)
        + TextFit::cutHeaders(page);
    if (!cuts.isEmpty())
        qWarning("%s:\n%s", qPrintable(name), qPrintable(TextFit::describe(cuts)));
    QVERIFY2(cuts.isEmpty(), qPrintable(name));
}

void tst_WindowTexts::everyTabShowsItsTextsWhole()
{
    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        titles << tabs->tabText(i).trimmed();
        // The strip above the tabs is part of what the user reads on every page.
        checkPage(&w, QStringLiteral("tab-%1").arg(i));
        if (QTest::currentTestFailed())
            return;
    }
    // The port the user picked reads whole above every page.
    QString port;
    int needed = 0;
    int room = 0;
    QVERIFY(TextFit::measure(Probe::portSelector(w), port, needed, room));
    QCOMPARE(port, s.sim.portPath());
    QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 of %2").arg(needed).arg(room)));
    QCOMPARE(titles,
             QStringList({"Basic Setup", "Advanced Setup", "Temperature", "PAS Setup",
                          "Dashboard", "Dev Screen"}));
    // The Dev Screen writes a value and its unit apart, as every other page does.
    QVERIFY(w.findChild<QDoubleSpinBox*>(QStringLiteral("valueDisplay"))
                ->text()
                .endsWith(QStringLiteral(" km/h")));
}

void tst_WindowTexts::everyDialogShowsItsTextsWhole()
{
    SimWindow s;
    // A default-parameter folder as a download leaves it.
    QDir work(QDir::currentPath());
    QVERIFY(work.mkpath(QStringLiteral("ostrel_default_parameters/Controller")));
    QVERIFY(work.mkpath(QStringLiteral("ostrel_default_parameters/Acme Motors")));
    QFile(QStringLiteral("ostrel_default_parameters/Controller/Corvane_V6_48V_Standard.xml"))
        .open(QIODevice::WriteOnly);
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;

    // Two values changed but not saved, for the list of them.
    Corvane* device = Probe::device(w);
    device->getParameter(229)->setValue(31);
    device->getParameter(71)->setValue(12);

    QStringList checked;
    DialogSeam::setRunner([&](QDialog* dialog) {
        dialog->show();
        checkPage(dialog, QString::fromLatin1(dialog->metaObject()->className()));
        checked << QString::fromLatin1(dialog->metaObject()->className());
        return int(QDialog::Rejected);
    });
    w.launchDefaultChecker();
    w.launchAutotune();
    QVERIFY(!QTest::currentTestFailed());

    // The list of unsaved values runs in a loop of its own.
    QTimer::singleShot(0, [&] {
        QWidget* list = QApplication::activeModalWidget();
        if (qobject_cast<ListUnsavedParams*>(list)) {
            checkPage(list, QStringLiteral("ListUnsavedParams"));
            checked << QStringLiteral("ListUnsavedParams");
        }
        if (list)
            list->close();
    });
    w.on_list_unsaved_clicked();
    QVERIFY(!QTest::currentTestFailed());

    // The windows that stay open beside the main window.
    const std::function<void()> openers[] = {
        [&] { w.launchCommSpeedAdjust(); },
        [&] { w.showAboutProgramWindow(); },
        [&] { w.showHelpWindow(); },
        [&] { w.launchCustomParameterEdit(); },
    };
    for (const auto& open : openers) {
        const QWidgetList before = QApplication::topLevelWidgets();
        open();
        QWidget* opened = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top != &w
                && (!before.contains(top) || qobject_cast<CustomParameterEdit*>(top)))
                opened = top;
        }
        QVERIFY(opened);
        const QString name = QString::fromLatin1(opened->metaObject()->className());
        checkPage(opened, name);
        if (QTest::currentTestFailed())
            return;
        checked << name;
        if (auto* page = qobject_cast<CustomParameterEdit*>(opened)) {
            // Its picker.
            const QWidgetList beforePicker = QApplication::topLevelWidgets();
            page->showParameters();
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && !beforePicker.contains(top)) {
                    checkPage(top, QStringLiteral("SelectParameters"));
                    checked << QStringLiteral("SelectParameters");
                    top->close();
                }
            }
        }
        opened->close();
    }
    QCOMPARE(checked.size(), 8);
}

// Each line's arrow sits where the line above has it: the list's columns line up.
void tst_WindowTexts::unsavedListLinesUpItsColumns()
{
    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    // Names of 2 and 15 characters ("Kv", "Max Power Limit"), values of up to four figures.
    device->getParameter(72)->setValue(7);
    device->getParameter(229)->setValue(31);
    device->getParameter(73)->setValue(1250);

    // The arrow's x on the screen, by the column its text puts it at.
    QMap<int, QList<int>> arrows;
    QTimer::singleShot(0, [&] {
        QWidget* list = QApplication::activeModalWidget();
        auto* text = list ? list->findChild<QTextEdit*>(QStringLiteral("unsaved_list")) : nullptr;
        for (QTextBlock b = text ? text->document()->begin() : QTextBlock(); b.isValid();
             b = b.next()) {
            const int at = b.text().indexOf(QStringLiteral("--->"));
            if (at < 0)
                continue;
            QTextCursor cursor(b);
            cursor.setPosition(b.position() + at);
            arrows[at] << text->cursorRect(cursor).left();
        }
        if (list)
            list->close();
    });
    w.on_list_unsaved_clicked();
    // Register 72's line and 73's put the arrow at the same column; every line that does is
    // seen with its arrow at the same place.
    int lined = 0;
    for (auto it = arrows.cbegin(); it != arrows.cend(); ++it) {
        for (int x : it.value())
            QCOMPARE(x, it.value().first());
        lined = qMax(lined, it.value().size());
    }
    QVERIFY(lined >= 2);
}

// A list narrowed by its user keeps one line per parameter, scrolled sideways rather than
// broken: a broken line would lose its columns.
void tst_WindowTexts::unsavedListKeepsEachLineWhole()
{
    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    // The longest name of the dictionary's rows, and a short one.
    device->getParameter(70)->setValue(50);
    device->getParameter(72)->setValue(7);

    int lines = 0;
    QStringList broken;
    QTimer::singleShot(0, [&] {
        QWidget* list = QApplication::activeModalWidget();
        auto* text = list ? list->findChild<QTextEdit*>(QStringLiteral("unsaved_list")) : nullptr;
        if (text) {
            list->resize(420, list->height());
            settleLayouts();
            for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next()) {
                if (b.text().isEmpty())
                    continue;
                ++lines;
                QTextCursor first(b);
                QTextCursor last(b);
                last.setPosition(b.position() + b.length() - 1);
                if (text->cursorRect(first).top() != text->cursorRect(last).top())
                    broken << b.text();
            }
        }
        if (list)
            list->close();
    });
    w.on_list_unsaved_clicked();
    QVERIFY(lines >= 2);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
}

// An entry too long for its box is drawn with an ellipsis in place of what is left out: at
// its end, or for a port name in its middle, where port paths differ least.
void tst_WindowTexts::cutEntriesDrawnElided()
{
    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    // A port by its long name, as the system lists USB adapters.
    const QString port =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_AK05QXYZ-if00-port0");
    w.addPortToDropdown(SerialPortEntry(port));
    QComboBox* selector = Probe::portSelector(w);
    QCOMPARE(selector->currentText(), port);
    // The user widens the window a little: the strip is laid out again.
    w.resize(w.width() + 40, w.height());
    settleLayouts();
    QString text;
    int needed = 0;
    int room = 0;
    QVERIFY(TextFit::measure(selector, text, needed, room));
    QVERIFY2(needed > room, qPrintable(QStringLiteral("%1 of %2").arg(needed).arg(room)));
    const TextFit::Drawn drawn = TextFit::drawnText(selector, TextFit::comboTextArea(selector));
    QVERIFY2(drawn.elidedInside(), qPrintable(QStringLiteral("%1 marks, ellipsis at %2")
                                                  .arg(drawn.marks.size())
                                                  .arg(drawn.ellipsis)));

    // Every other entry cut on a page.
    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        settleLayouts();
        for (QComboBox* box : tabs->currentWidget()->findChildren<QComboBox*>()) {
            if (!box->isVisible() || box->isEditable() || !TextFit::measure(box, text, needed, room)
                || needed <= room)
                continue;
            QVERIFY2(TextFit::drawnText(box, TextFit::comboTextArea(box)).elidedAtEnd(),
                     qPrintable(text));
        }
    }
}

// Marked unsaved, the caption of the KM5S display's box shows its mark whole and the box
// stays where it was: the row asks its page for the marked caption's room before any mark,
// so that also a page laid out at its narrowest has it.
void tst_WindowTexts::km5sMarkHasItsRoom()
{
    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    tabs->setCurrentWidget(Probe::pasTab(w));
    settleLayouts();
    auto* box = w.findChild<QCheckBox*>(QStringLiteral("usingKM5S"));
    auto* label = w.findChild<QLabel*>(QStringLiteral("label_KM5S"));
    QVERIFY(box->isVisible() && !box->isChecked());
    const QString caption = label->text();
    QCOMPARE(caption, QStringLiteral("Using KM5S Display"));
    const int marked = label->fontMetrics().horizontalAdvance(caption + QStringLiteral("**"));
    // The least the page's layout gives the caption.
    const int least = QWidgetItem(label).minimumSize().width();
    QVERIFY2(least >= marked, qPrintable(QStringLiteral("%1 of %2").arg(least).arg(marked)));
    const QPoint at = box->mapTo(&w, QPoint(0, 0));

    QTest::mouseClick(box, Qt::LeftButton);
    settleLayouts();
    QCOMPARE(label->text(), caption + QStringLiteral("**"));
    QString text;
    int needed = 0;
    int room = 0;
    QVERIFY(TextFit::measure(label, text, needed, room));
    QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 of %2").arg(needed).arg(room)));
    QCOMPARE(box->mapTo(&w, QPoint(0, 0)), at);
}

// "Save Parameter File" opens in the user's documents folder with no name typed in, also on
// a machine where that folder does not exist yet.
void tst_WindowTexts::saveDialogStartsInTheDocumentsFolder()
{
    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    const QString documents = home.path() + QStringLiteral("/Documents");
    QVERIFY(!QFileInfo::exists(documents));

    QString startFolder;
    QString startName = QStringLiteral("(no dialog)");
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        startFolder = dialog->directory().absolutePath();
        startName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        shoot(dialog, QStringLiteral("QFileDialog"));
        dialog->reject();
    });
    // The real file dialog; the type box answered with "All".
    UiSeam::setFileHandler({});
    UiSeam::setMessageHandler([](const UiSeam::MessageRequest& box) {
        for (const UiSeam::MessageButton& b : box.customButtons) {
            if (b.text == QLatin1String("All"))
                return b.answer;
        }
        return QMessageBox::Cancel;
    });
    auto* exportEntry = w.findChild<QAction*>(QStringLiteral("exportXML"));
    exportEntry->setEnabled(true);
    exportEntry->trigger();
    QCOMPARE(startFolder, documents);
    QVERIFY2(startName.isEmpty() || startName == QLatin1String(".xml"), qPrintable(startName));
}

QTEST_MAIN(tst_WindowTexts)
#include "tst_windowtexts.moc"
