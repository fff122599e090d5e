/*
 * Measures intervals as differences between wall clock readings in seconds and sums them in total.
 * Timer forwards to a shared TimerObject: start() records start_time, stop() adds the finished
 * interval to total, and elapsed_time() adds the open interval without storing it. state() and
 * set_state() turn the same fields into a dictionary and back.
 */
#include "kitrel/timer.hpp"

#include <chrono>

#include "kitrel/errors.hpp"

namespace kitrel::kitrel {



namespace {

double wall_clock_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

Value optional_real(const std::optional<double>& t) { return t ? Value(*t) : Value(); }

std::optional<double> read_optional_real(const Value* v) {
    // A missing entry is an error, while a None entry stands for a time that was never set.
    if (!v || !(v->is_none() || v->is_number())) throw ValueError("malformed Timer state");
    return v->is_none() ? std::nullopt : std::optional<double>(v->as_real());
}

}  // namespace

double TimerObject::elapsed_time() const {
    double t = total.as_real();
    if (running && start_time) t += wall_clock_now() - *start_time;
    return t;
}

std::string TimerObject::str() const {
    std::string out = auto_reset ? "[Timer (auto_reset)][running: " : "[Timer][running: ";
    out += running ? "True" : "False";
    out += "][elapsed_time: ";
    // The integer total shows as 0 until time has been counted.
    (running ? Value(elapsed_time()) : total).write_str(out);
    out += "]";
    return out;
}

Value TimerObject::state() const {
    return Value::dict({{"auto_reset", auto_reset},
                        {"running", running},
                        {"total", total},
                        {"start_time", optional_real(start_time)},
                        {"end_time", optional_real(end_time)}});
}

void TimerObject::set_state(const Value& state) {
    if (!state.is_plain_dict()) throw ValueError("malformed Timer state");
    const Dict& d = state.as_dict();
    const Value* a = d.find("auto_reset");
    const Value* r = d.find("running");
    const Value* t = d.find("total");
    if (!a || !a->is_bool() || !r || !r->is_bool() || !t || !(t->is_int() || t->is_real())) {
        throw ValueError("malformed Timer state");
    }
    auto start = read_optional_real(d.find("start_time"));
    auto end = read_optional_real(d.find("end_time"));
    // stop() dereferences start_time whenever running is set, so a running state must bring one.
    // The fields are assigned only after the last check, which leaves the timer unchanged on
    // failure.
    if (r->as_bool() && !start) throw ValueError("malformed Timer state");
    auto_reset = a->as_bool();
    running = r->as_bool();
    total = *t;
    start_time = start;
    end_time = end;
}

Timer::Timer(bool auto_reset) : object_(std::make_shared<TimerObject>()) { object_->auto_reset = auto_reset; }

Timer Timer::from(const Value& v) {
    auto t = v.object_as<TimerObject>();
    if (!t) throw TypeError("expected a Timer, got '" + v.type_name() + "'");
    return Timer(std::move(t));
}

// Calling this on a running timer moves start_time, so the time since the earlier start is not
// added to total.
void Timer::start() {
    if (object_->auto_reset) object_->total = 0;
    object_->running = true;
    object_->start_time = wall_clock_now();
}

double Timer::stop() {
    TimerObject& t = *object_;
    if (t.running) {
        t.end_time = wall_clock_now();
        // With total 2.0, start 100.0 and end 103.5 the new total is 5.5. The sum is a real, so
        // the initial integer 0 is gone after the first stop.
        t.total = Value(t.total.as_real() + (*t.end_time - *t.start_time));
        t.running = false;
    }
    return t.total.as_real();
}

double Timer::elapsed_time() const { return object_->elapsed_time(); }

// start_time stays, so an open interval still counts from its start: with total 10 and 3 seconds
// running, elapsed_time() drops from 13 to 3.
void Timer::reset() { object_->total = 0; }

bool Timer::auto_reset() const { return object_->auto_reset; }

bool Timer::running() const { return object_->running; }

std::optional<double> Timer::start_time() const { return object_->start_time; }

std::optional<double> Timer::end_time() const { return object_->end_time; }

std::string Timer::str() const { return object_->str(); }

// The Value shares ownership of the object, so Timer::from() on it gives a handle that compares
// equal to this one.
Value Timer::value() const { return Value(std::static_pointer_cast<Object>(object_)); }

}  // namespace kitrel::kitrel
