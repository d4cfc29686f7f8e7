#pragma once

#include <QDialog>
#include <QList>
#include <QPair>

#include <memory>

class Corvane;
class QListWidgetItem;

namespace Ui {
class SelectParameters;
}

// Lists every parameter of the connected controller model, and every named bit of its
// bit-vector parameters, in name or address order with a search; reports the chosen entries
// as (address, bit) pairs, bit -1 for a whole parameter, and closes. Deletes itself on close.
class SelectParameters : public QDialog
{
    Q_OBJECT
public:
    SelectParameters(Corvane *device, QWidget *parent = nullptr);
    ~SelectParameters() override;

signals:
    void selectedParameters(QList<QPair<int, int>> addresses);

public slots:
    void signalParametersAndClose();
    void parameterDoubleClicked(QListWidgetItem *item);
    void sort_by_address();
    void sort_by_name();
    // Fewer than 2 characters show every entry; otherwise the entries whose whole text
    // contains the search text, ignoring case.
    void searchParameters(QString text);

protected:
    // In the search field, Down moves into the list and Return with one entry shown adds it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillByName();
    QListWidgetItem *onlyShownEntry() const;

    std::unique_ptr<Ui::SelectParameters> ui;
    Corvane *device;
    bool sortedByName = true;
};
