/*
 * Shows how far an operation has got and turns a request to stop it into the aborted() signal.
 * Button clicks and an accepted close request both arrive at QDialog's rejected signal, which runs
 * abort(). The owner supplies text and progress and listens for aborted().
 */
#include "progressdialog.h"

#include "ui_progressdialog.h"

#include <QCloseEvent>

ProgressDialog::ProgressDialog(const QString &title, bool locked, QWidget *parent)
    : QDialog(parent), form(new Ui_ProgressDialog), locked(locked)
{
    form->setupUi(this);
    form->progressBar->setValue(0);
    form->progressBar->setMaximum(100);
    form->progressLabel->setText(QString());
    setWindowTitle(title);

    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint;
    if (!locked)
        flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setWindowModality(Qt::ApplicationModal);

    form->abortButton->setVisible(!locked);
    form->doneButton->hide();
    // Emits the signal without calling reject(), so a click leaves the window open, disabled by
    // abort(), until the owner ends it.
    connect(form->abortButton, &QPushButton::clicked, this, &QDialog::rejected);
    connect(form->doneButton, &QPushButton::clicked, this, &QDialog::rejected);
    connect(this, &QDialog::rejected, this, &ProgressDialog::abort);
}

ProgressDialog::~ProgressDialog()
{
    delete form;
}

void ProgressDialog::setProgressText(QString progressText)
{
    form->progressLabel->setText(progressText);
    // Activating the layout first lets adjustSize() measure the new text.
    if (layout())
        layout()->activate();
    adjustSize();
}

void ProgressDialog::setProgress(int progress)
{
    form->progressBar->setValue(progress);
}

void ProgressDialog::abort()
{
    setEnabled(false);
    emit aborted();
}

void ProgressDialog::closeEvent(QCloseEvent *event)
{
    if (locked) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
