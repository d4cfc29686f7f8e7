#pragma once

#include <QListWidgetItem>

// One entry of the parameter picker: a whole parameter (bit -1) or one named bit of a
// bit-vector parameter. The list owns its items.
class ParameterName : public QListWidgetItem
{
public:
    // Appends the item to list.
    ParameterName(const QString &text, int address, int bit, QListWidget *list);

    int getAddress() const { return address; }
    int getBit() const { return bit; }

private:
    int address;
    int bit;
};
