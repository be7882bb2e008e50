#pragma once
// Lets one card operation of a box run at a time. The card drivers let the user interface
// process events while they wait for a card (a retry, a pause between setups), and an event may
// ask for another card operation: run there, it would address another card in the middle of the
// first one's exchange, and the rest of the first one's bytes would go to the wrong card. Such a
// request is queued instead and runs once the running operation has ended, in the order asked;
// the running operation's own nested requests (made from its own code, not from an event) run at
// once. Nothing waits for the gate: a request either runs or is queued.
#include <QObject>

#include <deque>
#include <functional>
#include <memory>

class CardOperationGate {
public:
    using Operation = std::function<void()>;

    CardOperationGate();
    ~CardOperationGate();
    CardOperationGate(const CardOperationGate&) = delete;
    CardOperationGate& operator=(const CardOperationGate&) = delete;

    // Runs the operation as a card operation now, or queues it behind the running one. Returns
    // true when it ran now.
    bool Run(Operation operation);
    // Runs the action now when no card operation runs; otherwise queues it to run after the
    // running one has ended, without holding the gate itself (an action that shows a dialog or
    // waits before its card work, and takes the gate for that work through Run). Returns true
    // when it ran now.
    bool After(Operation action);

    bool Running() const { return holders_ > 0; }
    // A card operation runs and the code asking now is not its own: a request would be queued.
    bool Busy() const { return Running() && !FromRunningOperation(); }
    int Queued() const { return static_cast<int>(queue_.size()); }

private:
    // Marks a card operation as running for its scope.
    class Hold {
    public:
        explicit Hold(CardOperationGate& gate);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CardOperationGate& gate_;
    };

    // Whether a request made now is the running operation's own (not an event's).
    bool FromRunningOperation() const;
    void Enqueue(Operation entry);
    // Runs the queued entries in order while no card operation runs.
    void Drain();
    void ScheduleDrain();

    int holders_ = 0;
    int holderPumpDepth_ = 0;
    bool draining_ = false;
    std::deque<Operation> queue_;
    // Context of the queued call that drains the queue from the event loop; it goes with the
    // gate, and a drain still pending then with it.
    std::unique_ptr<QObject> context_;
};
