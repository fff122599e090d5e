#pragma once
// Timer: a stopwatch on the system's wall clock that adds up the intervals it times.
//
//   kitrel::Timer t;                       // auto_reset: each start() clears the total
//   { auto scope = t.scope(); work(); }    // start() now, stop() when the scope ends
//   double seconds = t.elapsed_time();
//
// A Timer is a handle: copies (and a Value made from it) share one timer.
#include <memory>
#include <ostream>
#include <optional>
#include <string>

#include "kitrel/object.hpp"
#include "kitrel/value.hpp"

namespace kitrel::kitrel {

class TimerObject : public Object {
public:
    std::string type_name() const override { return "Timer"; }
    // [Timer (auto_reset)][running: False][elapsed_time: 0]
    std::string str() const override;
    Value state() const override;
    void set_state(const Value& state) override;

    double elapsed_time() const;

    bool auto_reset = true;
    bool running = false;
    // Total of the finished intervals; the integer 0 until an interval adds to it.
    Value total = 0;
    std::optional<double> start_time;
    std::optional<double> end_time;
};

class TimerScope;

class Timer {
public:
    explicit Timer(bool auto_reset = true);
    // The Timer a Value holds, shared (TypeError otherwise).
    static Timer from(const Value& v);

    // Starts a new interval (clearing the total first when auto_reset).
    void start();
    // Ends the running interval and adds it to the total; returns the total in every case.
    double stop();
    // The total, plus the running interval so far.
    double elapsed_time() const;
    // Sets the total to 0; a running timer keeps running.
    void reset();

    bool auto_reset() const;
    bool running() const;
    std::optional<double> start_time() const;  // seconds since the epoch
    std::optional<double> end_time() const;
    std::string str() const;

    // Times a scope: start() at construction, stop() at destruction (see TimerScope).
    [[nodiscard]] TimerScope scope() const;

    Value value() const;
    operator Value() const { return value(); }
    // Stream output writes the text form.
    friend std::ostream& operator<<(std::ostream& os, const Timer& t) { return os << t.str(); }
    friend bool operator==(const Timer& a, const Timer& b) { return a.object_ == b.object_; }

private:
    explicit Timer(std::shared_ptr<TimerObject> object) : object_(std::move(object)) {}
    std::shared_ptr<TimerObject> object_;
};

// Times a scope: start() at construction, stop() at destruction, also when the scope is left
// by an exception (which goes on to the caller). The total stays readable from the timer.
class TimerScope {
public:
    explicit TimerScope(Timer timer) : timer_(std::move(timer)) { timer_.start(); }
    ~TimerScope() { timer_.stop(); }
    TimerScope(const TimerScope&) = delete;
    TimerScope& operator=(const TimerScope&) = delete;

private:
    Timer timer_;
};

inline TimerScope Timer::scope() const { return TimerScope(*this); }

}  // namespace kitrel::kitrel
