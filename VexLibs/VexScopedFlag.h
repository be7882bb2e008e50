#pragma once
// A program flag held for one scope: set on entry, put back to the value it had on exit (a
// return in the middle included). An action that holds a flag such as SetupInProgress inside
// another that holds it (a host selected while a recall pumps events between its sends) thus
// leaves it held for the outer one instead of clearing it under it.

class VexScopedFlag {
public:
    explicit VexScopedFlag(bool& flag, bool value = true) : flag_(flag), saved_(flag) { flag_ = value; }
    ~VexScopedFlag() { flag_ = saved_; }
    VexScopedFlag(const VexScopedFlag&) = delete;
    VexScopedFlag& operator=(const VexScopedFlag&) = delete;

private:
    bool& flag_;
    bool saved_;
};
