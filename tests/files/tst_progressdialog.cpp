/*
 * Checks the two modes of a modal progress dialog. A locked one hides its abort button, has no
 * close button in its title bar and refuses close(), so its owner ends it with done(); an unlocked
 * one offers both buttons. Escape and the abort button each disable the dialog and emit aborted
 * once, but Escape also hides it, while the abort button leaves it on screen. The tests find the
 * child widgets by object name, so renaming one in the dialog breaks them.
 */
#include "progressdialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

class tst_ProgressDialog : public QObject
{
    Q_OBJECT
private slots:
    void construction_data();
    void construction();
    void lockedIgnoresClose();
    void escapeHidesAndDisables();
    void abortButtonDisables();
    void progressRange();
};

void tst_ProgressDialog::construction_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("locked") << true;
    QTest::newRow("unlocked") << false;
}

void tst_ProgressDialog::construction()
{
    QFETCH(bool, locked);
    ProgressDialog d(QStringLiteral("Downloading Files"), locked);
    QCOMPARE(d.windowTitle(), QStringLiteral("Downloading Files"));
    QCOMPARE(d.findChild<QLabel *>("progressLabel")->text(), QString());
    QCOMPARE(d.findChild<QProgressBar *>("progressBar")->value(), 0);
    QCOMPARE(d.findChild<QProgressBar *>("progressBar")->maximum(), 100);
    QCOMPARE(d.size(), QSize(350, 200));
    QCOMPARE(d.windowModality(), Qt::ApplicationModal);
    QCOMPARE(bool(d.windowFlags() & Qt::WindowCloseButtonHint), !locked);
    QVERIFY(d.windowFlags() & Qt::WindowTitleHint);
    // A child widget counts as visible only once its window is shown, so show() has to come before
    // the button checks.
    d.show();
    QCOMPARE(d.findChild<QPushButton *>("abortButton")->isVisible(), !locked);
    QVERIFY(!d.findChild<QPushButton *>("doneButton")->isVisible());
}

void tst_ProgressDialog::lockedIgnoresClose()
{
    ProgressDialog d(QStringLiteral("t"), true);
    d.show();
    // close() returns false when the dialog ignores the close event.
    QVERIFY(!d.close());
    QVERIFY(d.isVisible());
    QVERIFY(d.isEnabled());
    d.done(100); // its owner ends it
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), 100);
}

void tst_ProgressDialog::escapeHidesAndDisables()
{
    ProgressDialog d(QStringLiteral("t"), true);
    QSignalSpy aborted(&d, &ProgressDialog::aborted);
    d.show();
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(!d.isVisible());
    QVERIFY(!d.isEnabled());
    QCOMPARE(aborted.size(), 1);
}

void tst_ProgressDialog::abortButtonDisables()
{
    ProgressDialog d(QStringLiteral("t"), false);
    QSignalSpy aborted(&d, &ProgressDialog::aborted);
    d.show();
    QTest::mouseClick(d.findChild<QPushButton *>("abortButton"), Qt::LeftButton);
    QVERIFY(d.isVisible());
    QVERIFY(!d.isEnabled());
    QCOMPARE(aborted.size(), 1);
}

void tst_ProgressDialog::progressRange()
{
    ProgressDialog d(QStringLiteral("t"), true);
    auto *bar = d.findChild<QProgressBar *>("progressBar");
    d.setProgress(100);
    QCOMPARE(bar->value(), 100);
    // 150 is past the maximum of 100 and must leave the bar full.
    d.setProgress(150);
    QCOMPARE(bar->value(), 100);
    d.setProgressText(QStringLiteral("Downloading Files... 1 done."));
    QCOMPARE(d.findChild<QLabel *>("progressLabel")->text(),
             QStringLiteral("Downloading Files... 1 done."));
}

QTEST_MAIN(tst_ProgressDialog)
#include "tst_progressdialog.moc"
