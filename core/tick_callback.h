// What a PeriodicWorker calls on its thread, and what each call stands for.
#pragma once

#include <cstdint>

namespace orvelle {

// The code of one call: 0 for the first call, n >= 1 for a scheduled call
// that covers n ticks, -1 for the final call.
class TickCode {
public:
    // Made once as soon as the thread starts, before the schedule begins.
    static constexpr TickCode First() { return TickCode(0); }
    // A scheduled call covering `ticks` (at least 1) ticks: 1 when on time,
    // 1 + the ticks skipped when the thread was late.
    static constexpr TickCode Covering(std::int32_t ticks) { return TickCode(ticks); }
    // Made once when the loop has ended, whatever ended it.
    static constexpr TickCode Final() { return TickCode(-1); }

    constexpr bool IsFirst() const { return value == 0; }
    constexpr bool IsScheduled() const { return value > 0; }
    constexpr bool IsFinal() const { return value < 0; }
    // The code as a number: 0, the ticks covered, or -1.
    constexpr std::int32_t Value() const { return value; }

    friend constexpr bool operator==(TickCode, TickCode) = default;

private:
    explicit constexpr TickCode(std::int32_t code) : value(code) {}

    std::int32_t value;
};

// A member function of the owner's, bound to its object: answers each call
// with true to go on, false to end the loop (the final call's answer is
// ignored). Small and copyable; it refers to its object, which must outlive
// the run. A default-made callback is none, which Start refuses.
class TickCallback {
public:
    TickCallback() = default;

    // `Method` of `owner`: TickCallback::Bind<&Mp4Writer::WriterTick>(writer).
    template <auto Method, typename Owner>
    static TickCallback Bind(Owner& owner)
    {
        return TickCallback(
            &owner, [](void* object, TickCode code) -> bool { return (static_cast<Owner*>(object)->*Method)(code); });
    }

    explicit operator bool() const { return call != nullptr; }
    bool operator()(TickCode code) const { return call(object, code); }

private:
    using Call = bool (*)(void* object, TickCode code);

    TickCallback(void* boundObject, Call boundCall) : object(boundObject), call(boundCall) {}

    void* object = nullptr;
    Call call = nullptr;
};

} // namespace orvelle
