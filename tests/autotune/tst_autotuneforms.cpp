/*
 * Builds each form of the autotune wizard straight from its generated Ui class and compares what
 * setupUi() produced with tables of expected sizes, fonts, names, texts and properties. The data
 * slots name a form by text; buildForm() turns that text into a type, build() creates the widget,
 * and the test slot owns it until the slot ends. No controller, device model or wizard object
 * takes part, so a failure here points at a form and not at the wizard's logic. The object names
 * and addresses pinned here are also used by tst_autotunewizard.cpp to find widgets.
 */
#include "ui_autotunewizard.h"
#include "ui_calibrationcompleted.h"
#include "ui_commerror.h"
#include "ui_connectionerror.h"
#include "ui_faulterror.h"
#include "ui_motionfaulterror.h"
#include "ui_motionwarning.h"
#include "ui_secondautotunetest.h"
#include "ui_wizardinitialscreen.h"

#include <QtTest>

#include <memory>

namespace {

// The Ui object holds only pointers to the children, which belong to top, so it may die on return;
// the tests then reach the children by object name. Top has to be the class that the form's
// setupUi() accepts. The caller owns the returned widget.
template<class Form, class Top = QWidget>
QWidget *build()
{
    auto *top = new Top;
    Form form;
    form.setupUi(top);
    return top;
}

// Ui classes share no base class, so the choice by name needs one branch per form. A form needs
// its branch here before a data row can name it; other names give null.
QWidget *buildForm(const QString &name)
{
    // Created as a real QDialog, since frameLayout() casts the widget back to one and asks for its
    // size grip.
    if (name == "AutotuneWizard")
        return build<Ui_AutotuneWizard, QDialog>();
    if (name == "WizardInitialScreen")
        return build<Ui_WizardInitialScreen>();
    if (name == "SecondAutotuneTest")
        return build<Ui_SecondAutotuneTest>();
    if (name == "MotionWarning")
        return build<Ui_MotionWarning>();
    if (name == "CalibrationCompleted")
        return build<Ui_CalibrationCompleted>();
    if (name == "FaultError")
        return build<Ui_FaultError>();
    if (name == "ConnectionError")
        return build<Ui_ConnectionError>();
    if (name == "CommError")
        return build<Ui_CommError>();
    if (name == "MotionFaultError")
        return build<Ui_MotionFaultError>();
    return nullptr;
}

// QFont::family() reports the family that was asked for, not the one the system matched, so the
// comparison does not depend on the fonts installed.
const QString Sans = QStringLiteral("Liberation Sans");

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row.
// frameLayout() has no such partner and runs once.
class tst_AutotuneForms : public QObject
{
    Q_OBJECT
private slots:
    void topWidgets_data();
    void topWidgets();
    void objects_data();
    void objects();
    void addresses_data();
    void addresses();
    void frameLayout();
};

// The column types must be the very types fetched in topWidgets(), as QFETCH does not convert.
void tst_AutotuneForms::topWidgets_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("pointSize"); // -1: family only
    // 441 is also the width from which the widening test of the wizard starts.
    QTest::newRow("frame") << "AutotuneWizard" << QSize(441, 583) << "Wizard" << 11;
    QTest::newRow("static") << "WizardInitialScreen" << QSize(420, 519) << "Form" << 11;
    QTest::newRow("spinning") << "SecondAutotuneTest" << QSize(420, 552) << "Form" << 11;
    QTest::newRow("warning") << "MotionWarning" << QSize(420, 410) << "Form" << -1;
    QTest::newRow("completed") << "CalibrationCompleted" << QSize(416, 314) << "Form" << -1;
    QTest::newRow("fault") << "FaultError" << QSize(400, 300) << "Form" << -1;
    QTest::newRow("connection") << "ConnectionError" << QSize(400, 300) << "Form" << -1;
    QTest::newRow("comm") << "CommError" << QSize(420, 349) << "Form" << -1;
    QTest::newRow("motion fault") << "MotionFaultError" << QSize(400, 472) << "Form" << -1;
}

// The widget is not shown, so its size is still the one the form set and no window system has
// altered it.
void tst_AutotuneForms::topWidgets()
{
    QFETCH(QString, form);
    QFETCH(QSize, size);
    QFETCH(QString, title);
    QFETCH(int, pointSize);
    std::unique_ptr<QWidget> top(buildForm(form));
    // build() leaves the widget unnamed and setupUi() names it, so this also proves that
    // buildForm() chose the right form.
    QCOMPARE(top->objectName(), form);
    QCOMPARE(top->size(), size);
    QCOMPARE(top->windowTitle(), title);
    QCOMPARE(top->font().family(), Sans);
    // With -1 the form leaves the point size to the application's default font, which differs
    // between machines and so is not compared.
    if (pointSize > 0)
        QCOMPARE(top->font().pointSize(), pointSize);
    // Without a top layout the children would keep their places when the wizard resizes the page.
    QVERIFY(top->layout());
}

// The text column counts only for labels and buttons. An empty text on a QLabel row demands an
// empty label, while on a QProgressBar or QWidget row it is not looked at.
void tst_AutotuneForms::objects_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");

    // The form is part of the row's tag because names such as label and label_2 recur:
    // FaultError/label and CommError/label are separate rows.
    auto row = [](const char *form, const char *object, const char *kind, const QString &text) {
        QTest::addRow("%s/%s", form, object) << form << object << kind << text;
    };
    row("AutotuneWizard", "title", "QLabel", "Autotune Wizard");
    row("AutotuneWizard", "subtitle", "QLabel", "Step 1 - Motor Winding Static Test");
    row("AutotuneWizard", "mainFrame", "QFrame", "");
    row("AutotuneWizard", "buttonHolder", "QWidget", "");
    row("AutotuneWizard", "back", "QPushButton", "< Back");
    row("AutotuneWizard", "cancel", "QPushButton", "Cancel");
    row("AutotuneWizard", "next", "QPushButton", "Next >");

    row("WizardInitialScreen", "text", "QLabel",
        "This test will test the motor to determine its resistance and inductance. It is "
        "normal to make a buzzing sound.");
    row("WizardInitialScreen", "label", "QLabel", "Please Enter the Following Values:");
    row("WizardInitialScreen", "KvInputLabel", "QLabel",
        "Best guess for the Kv Constant of Motor:");
    row("WizardInitialScreen", "KvInput", "QDoubleSpinBox", "");
    row("WizardInitialScreen", "polePairsLabel", "QLabel",
        "Correct number of Pole Pairs of Motor:");
    row("WizardInitialScreen", "polePairsInput", "QDoubleSpinBox", "");
    row("WizardInitialScreen", "resultsLabel", "QLabel", "Results:");
    row("WizardInitialScreen", "results", "QWidget", "");
    row("WizardInitialScreen", "RsLabel", "QLabel", "Rs");
    row("WizardInitialScreen", "RsValue", "QDoubleSpinBox", "");
    row("WizardInitialScreen", "LsLabel", "QLabel", "Ls");
    row("WizardInitialScreen", "LsValue", "QDoubleSpinBox", "");
    row("WizardInitialScreen", "progress", "QProgressBar", "");
    row("WizardInitialScreen", "launch", "QPushButton", "Launch Static Test");

    row("SecondAutotuneTest", "flipLabel", "QLabel",
        "Flip Motor Spin Direction on next Autotuning?");
    // A check box is an abstract button, so its empty text is compared: the wording stands in
    // flipLabel beside it. The wizard's tests look the box up by this exact spelling.
    row("SecondAutotuneTest", "filpDirection", "QCheckBox", "");
    row("SecondAutotuneTest", "resultsLabel", "QLabel", "Results:");
    row("SecondAutotuneTest", "results", "QWidget", "");
    row("SecondAutotuneTest", "KvLabel", "QLabel", "Kv");
    row("SecondAutotuneTest", "KvValue", "QDoubleSpinBox", "");
    row("SecondAutotuneTest", "hallWarning", "QLabel", "");
    row("SecondAutotuneTest", "hallStatusText", "QLabel", " - ");
    row("SecondAutotuneTest", "hallOffsetWidget", "QWidget", "");
    row("SecondAutotuneTest", "hallOffsetLabel", "QLabel", "Hall Offset");
    // The text before any result. A passed spinning test replaces it, for example with -89.75
    // degrees.
    row("SecondAutotuneTest", "hallOffsetValue_2", "QLabel", "TextLabel");
    row("SecondAutotuneTest", "hallStandardLabel", "QLabel", "Inline with ZEzizu Standard");
    row("SecondAutotuneTest", "hallTable", "QTableWidget", "");
    row("SecondAutotuneTest", "progress", "QProgressBar", "");
    row("SecondAutotuneTest", "launch", "QPushButton", "Launch Motor Spinning Test");

    row("MotionWarning", "warningLabel", "QLabel", "Warning!");
    row("MotionWarning", "warningText", "QLabel",
        "The following test requires to spin the motor for at least 15 seconds. It will not be "
        "possible to pause the test once it starts.");
    row("MotionWarning", "label", "QLabel",
        "Please lift the wheel off the ground and ensure there are no wires or objects in its "
        "way. If the drive direction is inverted, the pedals might also spin backwards, so also "
        "keep those clear.");

    row("CalibrationCompleted", "label", "QLabel", "Motor Tuning Complete");
    row("CalibrationCompleted", "label_2", "QLabel",
        "Autotune complete. Please click the finish button to close this window.");
    row("CalibrationCompleted", "widget", "QWidget", "");

    row("FaultError", "label", "QLabel", "Fault Detected");
    // Also a text to be replaced: the wizard puts its list of active faults here.
    row("FaultError", "faultDescriptionLabel", "QLabel", "fault description");
    row("FaultError", "label_2", "QLabel",
        "Please ensure that all faults are cleared then try again.");
    row("ConnectionError", "label", "QLabel", "Motor Not Detected");
    row("ConnectionError", "label_2", "QLabel",
        "Please ensure that all 3 phases are connected to motor windings and try again.");
    row("CommError", "label", "QLabel", "Communication Error");
    row("CommError", "label_2", "QLabel",
        "Please check USB and power connection to the Corvane.");

    row("MotionFaultError", "label", "QLabel", "Failed Motor Spinning Test");
    row("MotionFaultError", "faultText", "QTextBrowser", "");
    row("MotionFaultError", "label_2", "QLabel", "Check sensorless starting parameters");
    row("MotionFaultError", "label_3", "QLabel", "Alignment Hold Time");
    row("MotionFaultError", "label_4", "QLabel", "Autostart Injection Current");
    row("MotionFaultError", "label_5", "QLabel", "Autostart Spinup Time");
    row("MotionFaultError", "label_6", "QLabel", "Autostart Max RPM");
    row("MotionFaultError", "label_7", "QLabel", "Current Regulator Bandwidth");
    row("MotionFaultError", "label_8", "QLabel", "PLL Bandwidth");
    row("MotionFaultError", "clearFaults", "QPushButton", "Clear Faults");
    row("MotionFaultError", "saveValues", "QPushButton", "Save Values");
}

// Looks up one named widget in a newly built form, then checks its class and, where it has one,
// its text.
void tst_AutotuneForms::objects()
{
    QFETCH(QString, form);
    QFETCH(QString, object);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    std::unique_ptr<QWidget> top(buildForm(form));
    // findChild() would return the first match and hide a second widget of the same name; the list
    // lets a duplicate fail the count.
    const QList<QWidget *> found = top->findChildren<QWidget *>(object);
    QCOMPARE(found.size(), 1);
    // The exact class name is compared, so a subclass fails here although qobject_cast would
    // accept it.
    QCOMPARE(QString(found.first()->metaObject()->className()), kind);
    if (auto *label = qobject_cast<QLabel *>(found.first()))
        QCOMPARE(label->text(), text);
    else if (auto *button = qobject_cast<QAbstractButton *>(found.first()))
        QCOMPARE(button->text(), text);
}

// The address property ties a widget to a parameter of the device model. KvInput and KvValue both
// carry 72, as the guess and the result are the same parameter. The column is a QVariant so that a
// row fixes the type of the property as well as its number.
void tst_AutotuneForms::addresses_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QVariant>("address");
    QTest::newRow("Kv input") << "WizardInitialScreen" << "KvInput" << QVariant(72);
    QTest::newRow("pole pairs") << "WizardInitialScreen" << "polePairsInput" << QVariant(78);
    QTest::newRow("Rs") << "WizardInitialScreen" << "RsValue" << QVariant(75);
    QTest::newRow("Ls") << "WizardInitialScreen" << "LsValue" << QVariant(74);
    QTest::newRow("Kv result") << "SecondAutotuneTest" << "KvValue" << QVariant(72);
    // On this form the address sits on the widget around each row and not on the spin box.
    // widget_5 is left out of the sequence; frameLayout() checks its spacing instead.
    QTest::newRow("alignment") << "MotionFaultError" << "widget" << QVariant(110);
    QTest::newRow("injection") << "MotionFaultError" << "widget_2" << QVariant(106);
    // Set with the texts, as a text that converts to the number.
    QTest::newRow("spin-up") << "MotionFaultError" << "widget_3" << QVariant(QString("109"));
    QTest::newRow("max rpm") << "MotionFaultError" << "widget_4" << QVariant(108);
    QTest::newRow("current bandwidth") << "MotionFaultError" << "widget_6" << QVariant(51);
    QTest::newRow("pll bandwidth") << "MotionFaultError" << "widget_7" << QVariant(52);
}

void tst_AutotuneForms::addresses()
{
    QFETCH(QString, form);
    QFETCH(QString, object);
    QFETCH(QVariant, address);
    std::unique_ptr<QWidget> top(buildForm(form));
    QWidget *w = top->findChild<QWidget *>(object);
    QVERIFY(w);
    // For a property that was not set this is an invalid QVariant, which the type comparison below
    // rejects.
    const QVariant actual = w->property("address");
    // The type is compared on its own, so that a number 109 cannot pass for the text "109" through
    // a conversion inside QVariant's comparison.
    QCOMPARE(actual.userType(), address.userType());
    QCOMPARE(actual, address);
    // Holds for boxes that carry the address themselves; for a row widget the cast gives null and
    // the form check further down applies.
    if (auto *box = qobject_cast<QDoubleSpinBox *>(w)) {
        QCOMPARE(box->maximum(), 9999.0);
        // With tracking off, typing 1500 reports one change when the edit ends, and not 1, 15 and
        // 150 on the way.
        QVERIFY(!box->keyboardTracking());
    }
    // Every row of the failed spinning test page holds a label and a 117 wide spin box.
    if (form == "MotionFaultError") {
        QVERIFY(w->findChild<QLabel *>());
        auto *box = w->findChild<QDoubleSpinBox *>();
        QVERIFY(box);
        // Equal minimum and maximum widths fix the size, so the boxes line up from row to row
        // whatever the layout would give them.
        QCOMPARE(box->minimumWidth(), 117);
        QCOMPARE(box->maximumWidth(), 117);
    }
}

void tst_AutotuneForms::frameLayout()
{
    std::unique_ptr<QWidget> top(buildForm("AutotuneWizard"));
    auto *dialog = qobject_cast<QDialog *>(top.get());
    QVERIFY(dialog);
    QVERIFY(!dialog->isSizeGripEnabled());
    auto *frame = top->findChild<QFrame *>("mainFrame");
    // The width of 420 takes the widest page form: the sizes in topWidgets_data() run from 400 to
    // 420.
    QCOMPARE(frame->minimumSize(), QSize(420, 378));
    QCOMPARE(frame->maximumHeight(), 480);
    // Compared character by character, line feeds and tab included, so reformatting the style
    // sheet in the form fails here.
    QCOMPARE(frame->styleSheet(), QString("QFrame {\n\tbackground-color: white;\n}"));
    QCOMPARE(frame->frameShape(), QFrame::StyledPanel);
    QCOMPARE(frame->frameShadow(), QFrame::Raised);
    // Back, Cancel, a spacer, Next.
    QLayout *buttons = top->findChild<QWidget *>("buttonHolder")->layout();
    QCOMPARE(buttons->count(), 4);
    QCOMPARE(buttons->itemAt(0)->widget()->objectName(), QString("back"));
    QCOMPARE(buttons->itemAt(1)->widget()->objectName(), QString("cancel"));
    // spacerItem() is null for an item that holds a widget, so this proves the gap that sets Next
    // apart from the other two buttons.
    QVERIFY(buttons->itemAt(2)->spacerItem());
    QCOMPARE(buttons->itemAt(3)->widget()->objectName(), QString("next"));
    QCOMPARE(top->findChild<QLabel *>("title")->font().pointSize(), 14);
    QCOMPARE(top->findChild<QLabel *>("subtitle")->font().pointSize(), 12);

    // The rows touch each other and the page's upper edge; only widget_5 spreads its contents, by
    // 30.
    std::unique_ptr<QWidget> motion(buildForm("MotionFaultError"));
    QCOMPARE(motion->layout()->spacing(), 0);
    QCOMPARE(motion->layout()->contentsMargins().top(), 0);
    QCOMPARE(motion->findChild<QWidget *>("widget_5")->layout()->spacing(), 30);
    std::unique_ptr<QWidget> spinning(buildForm("SecondAutotuneTest"));
    QCOMPARE(spinning->findChild<QLabel *>("hallWarning")->styleSheet(), QString("color: red"));
}

// Supplies a main() that creates the application object before any slot runs, which widgets need.
QTEST_MAIN(tst_AutotuneForms)
#include "tst_autotuneforms.moc"
