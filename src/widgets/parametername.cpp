/*
 * Ties an address and a bit to a list row's text.
 */
#include "parametername.h"

ParameterName::ParameterName(const QString &text, int address, int bit, QListWidget *list)
    : QListWidgetItem(text, list), address(address), bit(bit)
{
}
