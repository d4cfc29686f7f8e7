#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <algorithm>
#include <QtGlobal>

// Shared rules by which the curve editors and the voltage cutoff slider keep
// their nodes and thumbs in step with the device model's parameters.
namespace GraphBinding {

// Values compare the way the editors compare them: shifted by one, so that two
// values near zero that differ only by rounding noise count as equal.
inline bool differs(double a, double b)
{
    return !qFuzzyCompare(a + 1.0, b + 1.0);
}

namespace detail {

// A connection as the editors name it: sender, signal, receiver and slot.
struct Key
{
    const QObject *sender;
    QByteArray signal;
    const QObject *receiver;
    QByteArray slot;
    bool operator==(const Key &o) const
    {
        return sender == o.sender && receiver == o.receiver && signal == o.signal
               && slot == o.slot;
    }
};

template <typename F> QByteArray bytesOf(F f)
{
    return QByteArray(reinterpret_cast<const char *>(&f), int(sizeof f));
}

// The connections whose slot is held back while a write-back runs, innermost last.
inline QVector<Key> &heldBack()
{
    static QVector<Key> keys;
    return keys;
}

// The connections a receiver has made, so that none is made twice; a sender that goes takes
// its entries with it.
class Bindings : public QObject
{
public:
    explicit Bindings(QObject *receiver) : QObject(receiver) { setObjectName(name()); }
    static Bindings *of(QObject *receiver)
    {
        // Found by its name: the class carries no meta-object of its own to be cast by.
        QObject *found = receiver->findChild<QObject *>(name(), Qt::FindDirectChildrenOnly);
        return found ? static_cast<Bindings *>(found) : new Bindings(receiver);
    }
    static QString name() { return QStringLiteral("graphBindings"); }
    bool add(const Key &key)
    {
        if (keys.contains(key))
            return false;
        if (!senders.contains(key.sender)) {
            senders.insert(key.sender);
            QObject::connect(key.sender, &QObject::destroyed, this, [this](QObject *gone) {
                senders.remove(gone);
                keys.erase(std::remove_if(keys.begin(), keys.end(),
                                          [gone](const Key &k) { return k.sender == gone; }),
                           keys.end());
            });
        }
        keys.append(key);
        return true;
    }

private:
    QVector<Key> keys;
    QSet<const QObject *> senders;
};

} // namespace detail

// Every editor connection is made once, and stays: a signal's slots run in the order they
// were connected, whatever write-backs happened in between, so that the same values always
// meet the same rules in the same order.
template <typename Sender, typename Signal, typename Receiver, typename Slot>
void bind(Sender *sender, Signal signal, Receiver *receiver, Slot slot)
{
    const detail::Key key{sender, detail::bytesOf(signal), receiver, detail::bytesOf(slot)};
    if (!detail::Bindings::of(receiver)->add(key))
        return;
    QObject::connect(sender, signal, receiver, [key, receiver, slot] {
        if (!detail::heldBack().contains(key))
            (receiver->*slot)();
    });
}

// Runs work with the slot held back from the signal (it does not run when the signal comes),
// then lets it run again; nested, the slot runs again once the outermost work is done.
template <typename Sender, typename Signal, typename Receiver, typename Slot, typename Work>
void detachAround(Sender *sender, Signal signal, Receiver *receiver, Slot slot, Work &&work)
{
    detail::heldBack().append(
        detail::Key{sender, detail::bytesOf(signal), receiver, detail::bytesOf(slot)});
    work();
    detail::heldBack().removeLast();
}

// Blocks the signals of the objects given for as long as it lives, each given its own state
// back at the end: an editor placing its items from the model writes nothing on the way.
class Quiet
{
public:
    explicit Quiet(const QVector<QObject *> &objects) : objects(objects)
    {
        for (QObject *o : objects)
            wasBlocked.append(o->blockSignals(true));
    }
    ~Quiet()
    {
        for (int i = objects.size() - 1; i >= 0; --i)
            objects.at(i)->blockSignals(wasBlocked.at(i));
    }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

private:
    QVector<QObject *> objects;
    QVector<bool> wasBlocked;
};

} // namespace GraphBinding
