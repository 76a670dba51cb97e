#pragma once

// A two-way reference to a value owned by someone else: the screen that places
// a control hands it a getter and a setter, and the control reads and writes
// the value only through them. A control always uses the binding it holds at
// the moment of the call, so a caller may point a reused control at another
// value at any time.

#include <functional>
#include <memory>
#include <utility>

namespace ui {

template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T &)> set;

    bool isValid() const { return bool(get) && bool(set); }
    T value() const { return get ? get() : T{}; }
    void write(const T &v) const { if (set) set(v); }

    // A binding over a value that the binding itself keeps (for tests and
    // for controls placed without a model).
    static Binding constant(T initial)
    {
        auto box = std::make_shared<T>(std::move(initial));
        return Binding{[box] { return *box; }, [box](const T &v) { *box = v; }};
    }

    // A binding to a variable that outlives the control.
    static Binding to(T *variable)
    {
        return Binding{[variable] { return *variable; }, [variable](const T &v) { *variable = v; }};
    }
};

} // namespace ui
