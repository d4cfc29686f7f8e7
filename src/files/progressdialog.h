#pragma once

#include <QDialog>
#include <QString>

class QCloseEvent;
class Ui_ProgressDialog;

// A line of text and a progress bar, application-modal. A locked window has no close button
// and no abort button, and ignores close requests; its owner ends it with a result code.
class ProgressDialog : public QDialog
{
    Q_OBJECT
public:
    ProgressDialog(const QString &title, bool locked, QWidget *parent = nullptr);
    ~ProgressDialog() override;

signals:
    void aborted();
    void completed();

public slots:
    void setProgressText(QString progressText);
    void setProgress(int progress);
    void abort();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui_ProgressDialog *form;
    const bool locked;
};
