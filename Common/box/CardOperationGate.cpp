#include "Common/box/CardOperationGate.h"

#include "VexLibs/VexWait.h"

#include <QCoreApplication>
#include <QTimer>

CardOperationGate::CardOperationGate() : context_(std::make_unique<QObject>()) {}

CardOperationGate::~CardOperationGate() = default;

CardOperationGate::Hold::Hold(CardOperationGate& gate) : gate_(gate)
{
    if (gate_.holders_++ == 0) gate_.holderPumpDepth_ = PumpingWaitDepth();
}

CardOperationGate::Hold::~Hold()
{
    if (--gate_.holders_ == 0 && !gate_.queue_.empty()) gate_.ScheduleDrain();
}

bool CardOperationGate::FromRunningOperation() const
{
    // The running operation's events come through its waits, each one pump deeper.
    return PumpingWaitDepth() <= holderPumpDepth_;
}

bool CardOperationGate::Run(Operation operation)
{
    if (Busy()) {
        Enqueue([this, operation = std::move(operation)] { Run(operation); });
        return false;
    }
    Hold hold(*this);
    operation();
    return true;
}

bool CardOperationGate::After(Operation action)
{
    if (Busy()) {
        Enqueue(std::move(action));
        return false;
    }
    action();
    return true;
}

void CardOperationGate::Enqueue(Operation entry)
{
    queue_.push_back(std::move(entry));
}

void CardOperationGate::ScheduleDrain()
{
    if (QCoreApplication::instance() == nullptr) {
        Drain();
        return;
    }
    // From the event loop, once the code that ran the operation has returned: a queued request
    // runs as it would have, had it come a moment later.
    QTimer::singleShot(0, context_.get(), [this] { Drain(); });
}

void CardOperationGate::Drain()
{
    // One entry after the other, each to its end: an entry that waits lets events through, but
    // not the next entry.
    if (draining_) return;
    draining_ = true;
    while (!Running() && !queue_.empty()) {
        Operation next = std::move(queue_.front());
        queue_.pop_front();
        next();
    }
    draining_ = false;
}
